#pragma once
// Readable names of C++ types for messages.

#include <string>
#include <typeinfo>

namespace corvan::engine {

// The demangled name of `type` ("corvan::engine::RenderSystem"); the raw
// name when it cannot be demangled.
std::string type_name(const std::type_info& type);

}  // namespace corvan::engine
