#pragma once
// The desktop's top-level windows: enumeration, lookup by title and the
// questions asked of a window found that way.
//
// On X11 the desktop is every top-level client window on the server, ours
// and other programs', in stacking order from the top; headless it is our
// own windows, newest first. Windows of other programs have handles of their
// own, which IsWindow, IsWindowVisible, GetWindowRect, GetClientRect and the
// title functions answer like those of our windows. Titles are UTF-8, read
// from _NET_WM_NAME or else WM_NAME.
//
// GetWindowRect of another program's window is its outer rectangle, the
// window manager's frame included; GetClientRect is the area a capture of it
// shows.

#include "platform/win32_types.hpp"

using WNDENUMPROC = BOOL (*)(HWND, LPARAM);

// Calls `callback` once per top-level window, hidden ones included, until it
// returns FALSE (then EnumWindows returns FALSE too).
BOOL EnumWindows(WNDENUMPROC callback, LPARAM lparam);
// The first top-level window whose title equals `window_name`, ignoring the
// case of ASCII letters, and whose class (our window class, or the X
// WM_CLASS name or class of another program's window) is `class_name`; a
// null argument matches any. Null when there is none.
HWND FindWindowA(LPCSTR class_name, LPCSTR window_name);
// The title in UTF-16, cut to `size` - 1 units; returns the units copied.
int GetWindowTextW(HWND window, LPWSTR text, int size);
// Length of the title in bytes of UTF-8 (A) or in UTF-16 units (W).
int GetWindowTextLengthA(HWND window);
int GetWindowTextLengthW(HWND window);
