/*
 * Emulates global memory blocks with malloc. Each block carries a hidden header just before the
 * bytes handed out, and the handle is the address just past that header. Every call checks the
 * header's marker before it touches the size or the lock count.
 */
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/win32_memory.hpp"

namespace {

constexpr std::uint32_t kMagic = 0x474C424Bu;  // marks a live block

// Sits just before the bytes a handle points at.
struct alignas(std::max_align_t) BlockHeader {
  SIZE_T size;
  LONG locks;
  std::uint32_t magic;
};

// Steps back one header from the handle; a null handle, or a block whose marker is not kMagic,
// yields null.
BlockHeader* header_of(HGLOBAL memory) {
  if (memory == nullptr) return nullptr;
  auto* header = static_cast<BlockHeader*>(memory) - 1;
  return header->magic == kMagic ? header : nullptr;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  void* raw =
      (flags & GMEM_ZEROINIT) ? std::calloc(1, sizeof(BlockHeader) + bytes) : std::malloc(sizeof(BlockHeader) + bytes);
  if (raw == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // The handle and the locked pointer are the same address; aligning the header to max_align_t
  // keeps the payload aligned as malloc's own.
  auto* header = new (raw) BlockHeader{bytes, 0, kMagic};
  return header + 1;
}

LPVOID GlobalLock(HGLOBAL memory) {
  BlockHeader* header = header_of(memory);
  if (header == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  ++header->locks;
  return memory;
}

BOOL GlobalUnlock(HGLOBAL memory) {
  BlockHeader* header = header_of(memory);
  if (header == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Unlocking an unlocked block leaves the count at zero; setting ERROR_SUCCESS lets a caller tell
  // the FALSE of a fully unlocked block from a failure.
  if (header->locks > 0) --header->locks;
  SetLastError(ERROR_SUCCESS);
  return header->locks > 0 ? TRUE : FALSE;
}

SIZE_T GlobalSize(HGLOBAL memory) {
  BlockHeader* header = header_of(memory);
  if (header == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return header->size;
}

HGLOBAL GlobalFree(HGLOBAL memory) {
  if (memory == nullptr) return nullptr;
  BlockHeader* header = header_of(memory);
  if (header == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return memory;
  }
  // The marker is cleared before release. Success returns null, and failure returns the handle.
  header->magic = 0;
  std::free(header);
  return nullptr;
}
