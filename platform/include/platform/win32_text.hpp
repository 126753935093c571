#pragma once
// Text conversion between UTF-16 and narrow text. The narrow code page of this
// platform is UTF-8: CP_ACP, CP_OEMCP and CP_UTF8 all mean UTF-8.

#include "platform/win32_types.hpp"

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_UTF8 65001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_ERR_INVALID_CHARS 0x00000080

// A length of -1 means "up to and including the terminating zero". A
// destination size of 0 asks for the needed length. Invalid input becomes
// U+FFFD unless the *_ERR_INVALID_CHARS flag asks for failure
// (ERROR_NO_UNICODE_TRANSLATION). Empty input fails with ERROR_INVALID_PARAMETER.
int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR source, int source_length, LPWSTR destination,
                        int destination_length);
int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR source, int source_length, LPSTR destination,
                        int destination_length, LPCSTR default_char, BOOL* used_default_char);

#define ERROR_NO_UNICODE_TRANSLATION 1113L
