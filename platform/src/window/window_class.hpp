#pragma once
// Registered window classes.

#include <string>

#include "platform/win32_window.hpp"

namespace platform::window {
// Class names compare without regard to case.
std::string class_key(LPCSTR name);
// Under windows_mutex(): the procedure of a registered class, or null.
WNDPROC class_procedure(const std::string& key);
}  // namespace platform::window
