/*
 * Gives the Win32 scalar names fixed widths, so LONG and DWORD stay 32-bit on LP64 Linux, where a
 * plain long is 64-bit. It also declares the handle types, the HRESULT and Win32 error constants,
 * and the last-error accessors that the other headers of the layer build on.
 */
#pragma once
// Win32 base types, result codes and the thread's last-error slot.

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using INT = int;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using BOOL = int;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using CHAR = char;
using WCHAR = char16_t;
using FLOAT = float;
using INT8 = std::int8_t;
using UINT8 = std::uint8_t;
using INT16 = std::int16_t;
using UINT16 = std::uint16_t;
using INT32 = std::int32_t;
using UINT32 = std::uint32_t;
using INT64 = std::int64_t;
using UINT64 = std::uint64_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using SIZE_T = std::size_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = ULONG_PTR;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using ATOM = WORD;
using HRESULT = std::int32_t;
using LPVOID = void*;
using LPCVOID = const void*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using PWSTR = WCHAR*;
using PCWSTR = const WCHAR*;

#ifndef TRUE
// Guarded so that a header included earlier that already defines TRUE or FALSE is not redefined.
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define WINAPI
#define CALLBACK
#define APIENTRY

using HANDLE = void*;

// Opaque handles: distinct pointer types, as with STRICT.
#define PLATFORM_DECLARE_HANDLE(name) \
  struct name##__;                    \
  using name = name##__*
// Each use declares an incomplete struct and a pointer to it, so an HWND and an HICON cannot be
// swapped without a cast. HGDIOBJ below is void*, so any of these handles converts to it
// implicitly.
PLATFORM_DECLARE_HANDLE(HWND);
PLATFORM_DECLARE_HANDLE(HINSTANCE);
PLATFORM_DECLARE_HANDLE(HICON);
PLATFORM_DECLARE_HANDLE(HDC);
PLATFORM_DECLARE_HANDLE(HBITMAP);
PLATFORM_DECLARE_HANDLE(HMONITOR);
PLATFORM_DECLARE_HANDLE(HMENU);
PLATFORM_DECLARE_HANDLE(HBRUSH);
PLATFORM_DECLARE_HANDLE(HGDIOBJ_);
using HMODULE = HINSTANCE;
using HCURSOR = HICON;
using HGDIOBJ = void*;
using HANDLE = void*;
using HGLOBAL = void*;
using FARPROC = void (*)();

// -1 goes through LONG_PTR so that the pointer has every bit set, which keeps it apart from a null
// handle.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))

struct POINT {
  LONG x;
  LONG y;
};
struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
struct SIZE {
  LONG cx;
  LONG cy;
};
// QuadPart shares storage with u. On a little-endian target such as x86-64, u.LowPart and
// u.HighPart are its low and high 32 bits.
union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};

// Result codes, with their real numeric values.
constexpr HRESULT platform_hr(std::uint32_t v) { return static_cast<HRESULT>(v); }
// Codes are written as unsigned hex and converted by platform_hr, so codes with the top bit set,
// such as E_FAIL 0x80004005, become negative HRESULTs.
#define S_OK platform_hr(0x00000000u)
#define S_FALSE platform_hr(0x00000001u)
#define E_NOTIMPL platform_hr(0x80004001u)
#define E_NOINTERFACE platform_hr(0x80004002u)
#define E_POINTER platform_hr(0x80004003u)
#define E_ABORT platform_hr(0x80004004u)
#define E_FAIL platform_hr(0x80004005u)
#define E_UNEXPECTED platform_hr(0x8000FFFFu)
#define E_ACCESSDENIED platform_hr(0x80070005u)
#define E_HANDLE platform_hr(0x80070006u)
#define E_OUTOFMEMORY platform_hr(0x8007000Eu)
#define E_INVALIDARG platform_hr(0x80070057u)
#define E_BOUNDS platform_hr(0x8000000Bu)
#define E_ILLEGAL_METHOD_CALL platform_hr(0x8000000Eu)
#define RPC_E_CHANGED_MODE platform_hr(0x80010106u)
#define CO_E_NOTINITIALIZED platform_hr(0x800401F0u)
#define CLIPBRD_E_CANT_OPEN platform_hr(0x800401D0u)

// Only the sign decides, so S_FALSE (1) counts as success.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
// Zero or negative values pass through unchanged. A positive code keeps its low 16 bits and gains
// 0x80070000, so ERROR_ACCESS_DENIED (5) becomes 0x80070005, the value of E_ACCESSDENIED.
#define HRESULT_FROM_WIN32(x) \
  (static_cast<HRESULT>(x) <= 0 ? static_cast<HRESULT>(x) \
                                : static_cast<HRESULT>((static_cast<DWORD>(x) & 0x0000FFFFu) | 0x80070000u))

// Win32 error codes the system meets.
#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_BAD_EXE_FORMAT 193L
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#define ERROR_CLASS_DOES_NOT_EXIST 1411L
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_CLIPBOARD_NOT_OPEN 1418L

DWORD GetLastError();
void SetLastError(DWORD code);
