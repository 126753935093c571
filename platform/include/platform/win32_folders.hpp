#pragma once
// The shell's known folders, from the XDG user directories.

#include "platform/com.hpp"
#include "platform/win32_text.hpp"

using KNOWNFOLDERID = GUID;
using REFKNOWNFOLDERID = const KNOWNFOLDERID&;

inline constexpr KNOWNFOLDERID FOLDERID_Desktop{
    0xB4BFCC3A, 0xDB2C, 0x424C, {0xB0, 0x29, 0x7F, 0xE9, 0x9A, 0x87, 0xC6, 0x41}};
inline constexpr KNOWNFOLDERID FOLDERID_Videos{
    0x18989B1D, 0x99B5, 0x455B, {0x84, 0x1C, 0xAB, 0x7C, 0x74, 0xE4, 0xDD, 0xFC}};
inline constexpr KNOWNFOLDERID FOLDERID_RoamingAppData{
    0x3EB685DB, 0x65F9, 0x4CF6, {0xA0, 0x3A, 0xE3, 0xEF, 0x65, 0x72, 0x9F, 0x3D}};

#define KF_FLAG_DEFAULT 0x00000000

// Desktop and Videos are XDG_DESKTOP_DIR and XDG_VIDEOS_DIR of
// $XDG_CONFIG_HOME/user-dirs.dirs (default $HOME/Desktop, $HOME/Videos) and
// must exist; RoamingAppData is $XDG_CONFIG_HOME (default $HOME/.config) and
// is created when missing, as the XDG base directories are. `*path` receives
// a CoTaskMemAlloc'd UTF-16 path with "/" separators, or null on failure:
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) for a missing folder, E_INVALIDARG
// for another folder id, E_FAIL when no home folder is known.
HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID id, DWORD flags, HANDLE token, PWSTR* path);
