/*
 * Demangles type names through the C++ ABI call and falls back to the raw name.
 */
#include "engine/scene/type_name.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace corvan::engine {

std::string type_name(const std::type_info& type) {
  int status = 0;
  // The demangled buffer is allocated with malloc, so std::free releases it.
  std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                   &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

}  // namespace corvan::engine
