/*
 * Emulates COM apartment initialisation per thread, with a thread-local count and threading model.
 * CoInitializeEx and CoUninitialize adjust them, the winrt helpers wrap them, and the testing hook
 * reads the count. Task memory uses malloc and free.
 */
#include <cstdlib>

#include "platform/com.hpp"
#include "platform/testing_core.hpp"
#include "platform/winrt.hpp"

namespace {
// Win32 keeps one apartment per thread with a count of initialisations.
struct Apartment {
  int count = 0;
  DWORD model = 0;
};
thread_local Apartment apartment;
}  // namespace

HRESULT CoInitializeEx(void* reserved, DWORD coinit) {
  if (reserved != nullptr) return E_INVALIDARG;
  // Only the apartment-threaded bit is kept. A repeated initialisation asking for the other model
  // gets RPC_E_CHANGED_MODE and leaves the count unchanged.
  const DWORD model = coinit & COINIT_APARTMENTTHREADED;
  if (apartment.count > 0) {
    if (apartment.model != model) return RPC_E_CHANGED_MODE;
    ++apartment.count;
    return S_FALSE;
  }
  apartment.model = model;
  apartment.count = 1;
  return S_OK;
}

void CoUninitialize() {
  if (apartment.count > 0) --apartment.count;
}

void* CoTaskMemAlloc(SIZE_T bytes) { return std::malloc(bytes); }
void CoTaskMemFree(void* memory) { std::free(memory); }

namespace winrt {
void init_apartment() { check_hresult(CoInitializeEx(nullptr, COINIT_MULTITHREADED)); }
void uninit_apartment() { CoUninitialize(); }
}  // namespace winrt

namespace platform::testing {
int apartment_depth() { return apartment.count; }
}  // namespace platform::testing
