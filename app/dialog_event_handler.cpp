/*
 * A COM event sink for the file dialog, with its reference count in an atomic that starts at one.
 * create_dialog_event_handler hands that one reference to the caller. The two handlers that have
 * bodies only query the dialog for another interface, release it and return the query's result.
 */
#include "app/dialog_event_handler.hpp"

#include <new>

namespace corvan::k5 {

HRESULT CDialogEventHandlerDev::QueryInterface(REFIID riid, void** object) {
  static const QITAB table[] = {
      QITABENT(CDialogEventHandlerDev, IFileDialogEvents),
      QITABENT(CDialogEventHandlerDev, IFileDialogControlEvents),
      {nullptr, 0},
  };
  return QISearch(this, table, riid, object);
}

ULONG CDialogEventHandlerDev::AddRef() { return static_cast<ULONG>(++refs_); }

ULONG CDialogEventHandlerDev::Release() {
  // The count is read from the decrement itself, so the value returned never touches the object
  // after it has been deleted at zero.
  const long left = --refs_;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT CDialogEventHandlerDev::OnTypeChange(IFileDialog* dialog) {
  IFileSaveDialog* save = nullptr;
  const HRESULT hr = dialog->QueryInterface(IID_PPV_ARGS(&save));
  if (SUCCEEDED(hr)) save->Release();
  return hr;
}

HRESULT CDialogEventHandlerDev::OnItemSelected(IFileDialogCustomize* customize, DWORD, DWORD) {
  IFileDialog* dialog = nullptr;
  const HRESULT hr = customize->QueryInterface(IID_PPV_ARGS(&dialog));
  if (SUCCEEDED(hr)) dialog->Release();
  return hr;
}

HRESULT create_dialog_event_handler(REFIID riid, void** object) {
  auto* handler = new (std::nothrow) CDialogEventHandlerDev();
  if (handler == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = handler->QueryInterface(riid, object);
  // Drops the creator's own reference: on success the caller holds the only one, and on a failed
  // query this call deletes the sink.
  handler->Release();
  return hr;
}

}  // namespace corvan::k5
