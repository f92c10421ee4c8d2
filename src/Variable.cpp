#include "Variable.h"

#include <cstdio>

int Variable::globalIdVariable = 0;
int Variable::globalIdxValue = 0;

Variable::Variable(int domainSize)
    : domainSize(domainSize), id(globalIdVariable++), values(globalIdxValue, domainSize) {
  globalIdxValue += domainSize;
}

void Variable::print() const {
  std::printf("[V%d, size = %d] ", id, domainSize);
  for (size_t j = 0; j < values.size(); ++j) std::printf("(%zu, %d)", j, values[j]);
  std::printf("\n");
}
