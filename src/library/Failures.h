// Failures: how the library hands a failure to its caller. Inside, a stage
// that finds a fault throws a Failure (see Error.h); at the library's door
// it becomes a zorbin::Error with the message the command line would print,
// the place in the file included, and the same exit status.
#pragma once

#include <new>

#include "Error.h"
#include "write/Report.h"
#include "zorbin/zorbin.h"

namespace zorbin {

// The value of `call`, its Failure, or memory running out, as an Error.
template <class Call>
auto asLibraryCall(Call call) -> decltype(call()) {
  try {
    return call();
  } catch (const Failure& failure) {
    throw Error(static_cast<int>(failure.status), failureText(failure));
  } catch (const std::bad_alloc&) {
    throw Error(static_cast<int>(ExitStatus::ioError), "zorbin: out of memory");
  }
}

}  // namespace zorbin
