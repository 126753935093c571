#pragma once
// Global memory blocks, as the clipboard exchanges them.

#include "platform/win32_types.hpp"

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

// Blocks never move here, so a handle and its locked address are the same
// pointer; the lock count is still kept, as callers pair GlobalLock/GlobalUnlock.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
LPVOID GlobalLock(HGLOBAL memory);
// FALSE when the block is no longer locked (GetLastError() is then NO_ERROR).
BOOL GlobalUnlock(HGLOBAL memory);
SIZE_T GlobalSize(HGLOBAL memory);
// Null on success; the handle itself when it was not a global block.
HGLOBAL GlobalFree(HGLOBAL memory);
