#pragma once
// The event sink the file dialog is given: it accepts everything and changes
// nothing, as the pickers need no reaction of their own.

#include <atomic>

#include "platform/shell_dialogs.hpp"

namespace corvan::k5 {

class CDialogEventHandlerDev final : public IFileDialogEvents, public IFileDialogControlEvents {
 public:
  CDialogEventHandlerDev() = default;

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT OnFileOk(IFileDialog*) override { return S_OK; }
  HRESULT OnFolderChanging(IFileDialog*, IShellItem*) override { return S_OK; }
  HRESULT OnFolderChange(IFileDialog*) override { return S_OK; }
  HRESULT OnSelectionChange(IFileDialog*) override { return S_OK; }
  HRESULT OnShareViolation(IFileDialog*, IShellItem*, FDE_SHAREVIOLATION_RESPONSE*) override { return S_OK; }
  HRESULT OnTypeChange(IFileDialog* dialog) override;
  HRESULT OnOverwrite(IFileDialog*, IShellItem*, FDE_OVERWRITE_RESPONSE*) override { return S_OK; }

  HRESULT OnItemSelected(IFileDialogCustomize* customize, DWORD control, DWORD item) override;
  HRESULT OnButtonClicked(IFileDialogCustomize*, DWORD) override { return S_OK; }
  HRESULT OnCheckButtonToggled(IFileDialogCustomize*, DWORD, BOOL) override { return S_OK; }
  HRESULT OnControlActivating(IFileDialogCustomize*, DWORD) override { return S_OK; }

 private:
  ~CDialogEventHandlerDev() = default;  // only Release destroys it
  std::atomic<long> refs_{1};
};

// A new sink queried for `riid` into `object`; the caller holds the only reference.
HRESULT create_dialog_event_handler(REFIID riid, void** object);

}  // namespace corvan::k5
