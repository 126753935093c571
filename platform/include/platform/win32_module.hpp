#pragma once
// Dynamic libraries and the program's own module, over the ELF loader.

#include "platform/win32_types.hpp"

#define MAX_PATH 260

// Loads a shared library (".so") with all symbols bound now and kept local.
// Fails with GetLastError() = ERROR_MOD_NOT_FOUND (126) for a missing file or a
// missing dependency, ERROR_BAD_EXE_FORMAT (193) for a folder or a file that
// is no loadable library, ERROR_ACCESS_DENIED (5) for an unreadable file.
HMODULE LoadLibraryA(LPCSTR file_name);
// Null with ERROR_PROC_NOT_FOUND (127) when the module exports no such name.
FARPROC GetProcAddress(HMODULE module, LPCSTR proc_name);
BOOL FreeLibrary(HMODULE module);
// Null names the program itself; a path answers a module that is already
// loaded, without taking a reference, or null with ERROR_MOD_NOT_FOUND.
HMODULE GetModuleHandleA(LPCSTR module_name);
// The full path of a module (null: the running executable), UTF-8 with "/".
// Returns the length written; a short buffer receives a truncated, terminated
// path and the result is `size` with ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameA(HMODULE module, LPSTR file_name, DWORD size);
