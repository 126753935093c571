#pragma once
// The system clipboard. With a display it is the X11 CLIPBOARD selection
// (text as UTF8_STRING), served by the layer while this program owns it;
// without one, a clipboard inside the process.

#include "platform/win32_memory.hpp"
#include "platform/win32_text.hpp"
#include "platform/win32_types.hpp"

#define CF_TEXT 1
#define CF_BITMAP 2
#define CF_OEMTEXT 7
#define CF_DIB 8
#define CF_UNICODETEXT 13

// Fails with ERROR_ACCESS_DENIED while another thread or program holds it open.
BOOL OpenClipboard(HWND new_owner);
BOOL CloseClipboard();
// Removes every format; the clipboard must be open.
BOOL EmptyClipboard();
// CF_TEXT, CF_OEMTEXT and CF_UNICODETEXT stand for each other: the narrow
// forms are UTF-8 on this platform.
BOOL IsClipboardFormatAvailable(UINT format);
// The clipboard keeps ownership of the block; it stays valid until the
// clipboard is closed or emptied. Null when the format is not there.
HANDLE GetClipboardData(UINT format);
// On success the clipboard takes ownership of `memory` (a GlobalAlloc block).
HANDLE SetClipboardData(UINT format, HANDLE memory);
