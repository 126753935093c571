#pragma once
// What every plug-in library provides to the framework's export `create`.

#include <memory>

#include "plugins/contract/plugin.hpp"

namespace corvan::v_filter {

// Defined once per library: a new plug-in object carrying the library's name.
std::unique_ptr<k5::IPlugin> create_plugin();

}  // namespace corvan::v_filter
