#pragma once
// The Win32 subset the system calls, implemented on Linux.

#include "platform/win32_types.hpp"
#include "platform/win32_error.hpp"
#include "platform/win32_text.hpp"
#include "platform/win32_module.hpp"
#include "platform/win32_memory.hpp"
#include "platform/win32_folders.hpp"
#include "platform/win32_clipboard.hpp"
#include "platform/win32_time.hpp"
#include "platform/win32_window.hpp"
#include "platform/win32_window_list.hpp"
#include "platform/win32_gdi.hpp"
#include "platform/win32_input.hpp"
