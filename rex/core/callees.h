#pragma once
// The one way a test replaces a callee: the code reaches it through a table of callees kept in
// the service registry, whose default is the real functions.
#include "rex/core/service.h"

namespace rex {

// The table installed in the registry, else the one made by T's default constructor, which holds
// the real functions.
template <typename T>
const T& Callees() {
  static const T real{};
  const T* over = GetService<T>();
  return over ? *over : real;
}

}  // namespace rex
