// The Python module's native half, a client of the library as the command
// line is: networks, one-off answers and prepared models, evidence given as
// Python values, a batch's rows as a matrix of state codes and its answers
// as NumPy arrays, and the library's errors as the Python exceptions their
// status calls for. Every call that may take long runs on a thread of its
// own, the interpreter's lock let go, while the calling thread listens for
// Ctrl-C and stops it. The package around it (zorbin/__init__.py) speaks pandas.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "zorbin/zorbin.h"

namespace py = pybind11;

namespace {

// An error of the library as Python raises it, its exit status kept as
// `status`: bad input is a ValueError, a file that cannot be read an
// OSError, memory running out a MemoryError, an engine that gives no answer
// (or runs out of its time, or was stopped) a RuntimeError.
void raise(const zorbin::Error& error) {
  const std::string message = error.what();
  PyObject* type = error.status() == 5 || error.status() == 6 || error.status() == 130 ? PyExc_RuntimeError
                   : error.status() != 1                                               ? PyExc_ValueError
                   : message == "zorbin: out of memory"                                ? PyExc_MemoryError
                                                                                       : PyExc_OSError;
  py::object instance = py::reinterpret_borrow<py::object>(type)(message);
  instance.attr("status") = error.status();
  PyErr_SetObject(type, instance.ptr());
}

[[noreturn]] void refuse(const std::string& message) { throw zorbin::Error(3, "zorbin: " + message); }

zorbin::Query queryNamed(const std::string& name) {
  if (name == "pr") return zorbin::Query::probability;
  if (name == "mar") return zorbin::Query::marginals;
  refuse("unknown query '" + name + "' (expected pr or mar)");
}

zorbin::Engine engineNamed(const std::string& name) {
  if (name == "auto") return zorbin::Engine::automatic;
  if (name == "elimination") return zorbin::Engine::elimination;
  if (name == "counter") return zorbin::Engine::counter;
  if (name == "circuit") return zorbin::Engine::circuit;
  if (name == "solver") return zorbin::Engine::solver;
  refuse("unknown engine '" + name + "' (expected auto, elimination, counter, circuit or solver)");
}

// A variable named by its name (str) or index (int).
int variableOf(const zorbin::Network& network, py::handle key) {
  if (py::isinstance<py::str>(key)) return network.variable(key.cast<std::string>());
  if (py::isinstance<py::int_>(key) && !py::isinstance<py::bool_>(key)) {
    const int variable = key.cast<int>();
    network.name(variable);  // refuses an index that is no variable's
    return variable;
  }
  throw py::type_error("zorbin: a variable is named by its name (str) or its index (int), not " +
                       std::string(py::str(key.get_type().attr("__name__"))));
}

std::vector<int> variablesOf(const zorbin::Network& network, const py::object& listed) {
  std::vector<int> variables;
  if (listed.is_none()) return variables;
  if (py::isinstance<py::str>(listed)) return {variableOf(network, listed)};
  for (py::handle key : listed) variables.push_back(variableOf(network, key));
  return variables;
}

bool unobserved(py::handle value) {
  return value.is_none() || (py::isinstance<py::float_>(value) && std::isnan(value.cast<double>()));
}

// Adds to `evidence` what `value` says of `variable`: a state by its name or
// index, or a likelihood as a weight per state (a sequence in the states'
// order, or a dict from state to weight, a state left out weighing 0).
void addFinding(const zorbin::Network& network, int variable, py::handle value, zorbin::Evidence& evidence) {
  if (py::isinstance<py::str>(value)) {
    evidence.observe(variable, network.state(variable, value.cast<std::string>()));
  } else if (py::isinstance<py::int_>(value) && !py::isinstance<py::bool_>(value)) {
    evidence.observe(variable, value.cast<int>());
  } else if (py::isinstance<py::dict>(value)) {
    std::vector<double> weights(network.states(variable).size(), 0.0);
    for (auto [state, weight] : value.cast<py::dict>()) {
      const int index =
          py::isinstance<py::str>(state) ? network.state(variable, state.cast<std::string>()) : state.cast<int>();
      if (index < 0 || static_cast<size_t>(index) >= weights.size())
        refuse("variable '" + network.name(variable) + "' has no state " + std::to_string(index));
      weights[static_cast<size_t>(index)] = weight.cast<double>();
    }
    evidence.weigh(variable, std::move(weights));
  } else if (py::isinstance<py::sequence>(value) || py::hasattr(value, "__array__")) {
    evidence.weigh(variable, value.cast<std::vector<double>>());
  } else {
    throw py::type_error("zorbin: the evidence on '" + network.name(variable) +
                         "' is a state (str or int) or weights per state (a list or a dict), not " +
                         std::string(py::str(value.get_type().attr("__name__"))));
  }
}

// Evidence from a dict from variable to what is known of it; None or NaN
// leaves a variable unobserved.
zorbin::Evidence evidenceOf(const zorbin::Network& network, const py::object& given) {
  zorbin::Evidence evidence;
  if (given.is_none()) return evidence;
  for (auto [key, value] : given.cast<py::dict>())
    if (!unobserved(value)) addFinding(network, variableOf(network, key), value, evidence);
  return evidence;
}

zorbin::Options optionsOf(const zorbin::Network& network, const std::string& engine, const py::object& variables,
                          const py::object& observed, const std::string& counter, const std::string& compiler,
                          long long tableLimit) {
  zorbin::Options options;
  options.engine = engineNamed(engine);
  options.variables = variablesOf(network, variables);
  options.observable = variablesOf(network, observed);
  options.counter = counter;
  options.compiler = compiler;
  options.tableLimit = tableLimit;
  return options;
}

// An answer as Python takes it: P(e), its log10, its decimal text and the
// marginals, a list of probabilities per variable asked about.
py::tuple answerTuple(const zorbin::Answer& answer) {
  return py::make_tuple(answer.probability, answer.log10Probability, answer.probabilityText, answer.marginals);
}

// Runs `work` on a thread of its own while this one, holding the
// interpreter's lock only to look, listens for Ctrl-C every 50 ms. On it,
// `stop` is set, the work ends at its next step (see zorbin::Options::stop),
// and KeyboardInterrupt is raised; else the work's result or error.
template <class Work>
auto interruptible(std::atomic<bool>& stop, Work work) -> decltype(work()) {
  stop = false;
  std::optional<decltype(work())> result;
  std::exception_ptr failure;
  std::mutex guard;
  std::condition_variable ended;
  bool done = false;
  bool interrupted = false;
  {
    py::gil_scoped_release unlocked;
    std::thread worker([&] {
      try {
        result.emplace(work());
      } catch (...) {
        failure = std::current_exception();
      }
      const std::lock_guard<std::mutex> lock(guard);
      done = true;
      ended.notify_all();
    });
    std::unique_lock<std::mutex> lock(guard);
    while (!ended.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; })) {
      if (interrupted) continue;
      lock.unlock();
      {
        py::gil_scoped_acquire locked;
        interrupted = PyErr_CheckSignals() != 0;
      }
      if (interrupted) stop = true;
      lock.lock();
    }
    lock.unlock();
    worker.join();
  }
  if (interrupted) throw py::error_already_set();  // what the signal's handler raised
  if (failure) std::rethrow_exception(failure);
  return std::move(*result);
}

// A network prepared for one question, with the network its names come
// from, and the flag that stops its calls (the model holds its address).
struct NamedModel {
  zorbin::Network network;
  std::unique_ptr<std::atomic<bool>> stop;
  zorbin::Model model;
};

// The rows of `codes` from `first` on, `count` of them, as evidence sets:
// a code is a state, -1 nothing observed, -2 - k the k-th of `likelihoods`.
std::vector<zorbin::Evidence> rowsOf(const int32_t* codes, size_t width, size_t first, size_t count,
                                     const std::vector<int>& columns,
                                     const std::vector<std::vector<double>>& likelihoods) {
  std::vector<zorbin::Evidence> rows(count);
  for (size_t row = 0; row < count; ++row)
    for (size_t column = 0; column < width; ++column) {
      const int32_t code = codes[(first + row) * width + column];
      if (code >= 0)
        rows[row].observe(columns[column], code);
      else if (code <= -2)
        rows[row].weigh(columns[column], likelihoods.at(static_cast<size_t>(-2 - code)));
    }
  return rows;
}

// The answers to every row of `codes`, on `threads` threads: P(e), its
// log10, and a row of marginals each (NaN where P(e) is 0). Answered a
// slice of rows at a time, so that the evidence and answers held at once
// stay few whatever the rows; Ctrl-C stops it between two rows.
py::tuple answerBatch(NamedModel& prepared, py::array_t<int32_t, py::array::c_style | py::array::forcecast> codes,
                      const std::vector<int>& columns, const std::vector<std::vector<double>>& likelihoods,
                      int threads) {
  if (codes.ndim() != 2 || static_cast<size_t>(codes.shape(1)) != columns.size())
    refuse("a batch's codes are a matrix with a column per observable variable");
  const size_t rows = static_cast<size_t>(codes.shape(0));
  const size_t width = columns.size();
  size_t states = 0;
  for (int variable : prepared.model.variables()) states += prepared.network.states(variable).size();
  py::array_t<double> probability(static_cast<py::ssize_t>(rows));
  py::array_t<double> log10Probability(static_cast<py::ssize_t>(rows));
  py::array_t<double> marginals({static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(states)});
  double* const probabilityOut = probability.mutable_data();
  double* const log10Out = log10Probability.mutable_data();
  double* const marginalsOut = marginals.mutable_data();
  const int32_t* const codesIn = codes.data();
  interruptible(*prepared.stop, [&] {
    constexpr size_t slice = 4096;
    for (size_t done = 0; done < rows; done += slice) {
      const size_t count = std::min(slice, rows - done);
      const std::vector<zorbin::Answer> answers =
          prepared.model.answer(rowsOf(codesIn, width, done, count, columns, likelihoods), threads);
      for (size_t row = 0; row < count; ++row) {
        const zorbin::Answer& answer = answers[row];
        probabilityOut[done + row] = answer.probability;
        log10Out[done + row] = answer.log10Probability;
        double* out = marginalsOut + (done + row) * states;
        if (answer.marginals.empty()) std::fill(out, out + states, std::numeric_limits<double>::quiet_NaN());
        for (const std::vector<double>& marginal : answer.marginals)
          out = std::copy(marginal.begin(), marginal.end(), out);
      }
    }
    return 0;
  });
  return py::make_tuple(probability, log10Probability, marginals);
}

}  // namespace

PYBIND11_MODULE(_zorbin, module) {
  module.doc() = "zorbin's native half: see the zorbin package";
  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (const zorbin::Error& error) {
      raise(error);
    }
  });

  py::class_<zorbin::Network>(module, "Network")
      .def_static(
          "read",
          [](const std::string& path, const std::string& format) {
            py::gil_scoped_release unlocked;
            return zorbin::Network::read(path, format);
          },
          py::arg("path"), py::arg("format") = "")
      .def_static(
          "read_text",
          [](const py::bytes& bytes, const std::string& format) {
            std::string text = bytes;
            py::gil_scoped_release unlocked;
            return zorbin::Network::readText(text, format);
          },
          py::arg("bytes"), py::arg("format") = "")
      .def_property_readonly("variables",
                             [](const zorbin::Network& network) {
                               std::vector<std::string> names;
                               for (int variable = 0; variable < network.variableCount(); ++variable)
                                 names.push_back(network.name(variable));
                               return names;
                             })
      .def("index", &variableOf)
      .def("states", [](const zorbin::Network& network,
                        py::handle variable) { return network.states(variableOf(network, variable)); })
      .def("state", [](const zorbin::Network& network, py::handle variable,
                       const std::string& name) { return network.state(variableOf(network, variable), name); })
      .def("answer", [](const zorbin::Network& network, const std::string& query, const py::object& evidence,
                        const py::object& variables, const std::string& engine, const std::string& counter,
                        const std::string& compiler, long long tableLimit) {
        const zorbin::Evidence given = evidenceOf(network, evidence);
        zorbin::Options options = optionsOf(network, engine, variables, py::none(), counter, compiler, tableLimit);
        std::atomic<bool> stop{false};
        options.stop = &stop;
        const zorbin::Query asked = queryNamed(query);
        return answerTuple(interruptible(stop, [&] { return zorbin::answerOnce(network, asked, given, options); }));
      })
      .def("explain", [](const zorbin::Network& network, const py::object& evidence, const py::object& variables,
                         const std::string& engine, const std::string& solver, long long tableLimit) {
        const zorbin::Evidence given = evidenceOf(network, evidence);
        zorbin::Options options = optionsOf(network, engine, variables, py::none(), "", "", tableLimit);
        options.solver = solver;
        std::atomic<bool> stop{false};
        options.stop = &stop;
        const zorbin::Explanation found =
            interruptible(stop, [&] { return zorbin::explain(network, given, options); });
        return py::make_tuple(found.variables, found.states, found.probability, found.log10Probability);
      });

  py::class_<NamedModel>(module, "Model")
      .def(py::init([](const zorbin::Network& network, const std::string& query, const py::object& variables,
                       const py::object& observed, const std::string& engine, const std::string& counter,
                       const std::string& compiler, long long tableLimit) {
        zorbin::Options options = optionsOf(network, engine, variables, observed, counter, compiler, tableLimit);
        auto stop = std::make_unique<std::atomic<bool>>(false);
        options.stop = stop.get();
        const zorbin::Query asked = queryNamed(query);
        zorbin::Model model = interruptible(*stop, [&] { return zorbin::Model(network, asked, options); });
        return new NamedModel{network, std::move(stop), std::move(model)};
      }))
      .def_property_readonly("engine", [](const NamedModel& prepared) { return prepared.model.engine(); })
      .def_property_readonly("variables", [](const NamedModel& prepared) { return prepared.model.variables(); })
      .def("answer",
           [](NamedModel& prepared, const py::object& evidence) {
             const zorbin::Evidence given = evidenceOf(prepared.network, evidence);
             return answerTuple(interruptible(*prepared.stop, [&] { return prepared.model.answer(given); }));
           })
      .def("batch", &answerBatch);

  module.def("cores_available", &zorbin::coresAvailable);
}
