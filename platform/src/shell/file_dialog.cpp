// The common item dialog over the desktop's dialog program.
#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/shell_dialogs.hpp"
#include "platform/utf.hpp"
#include "shell/dialog_program.hpp"

namespace platform::shell {
namespace {

class ShellItem final : public ComObject<IShellItem> {
 public:
  explicit ShellItem(std::u16string path) : path_(std::move(path)) {}

  HRESULT GetDisplayName(SIGDN form, LPWSTR* name) override {
    if (name == nullptr) return E_POINTER;
    *name = nullptr;
    std::u16string text = path_;
    if (form == SIGDN_NORMALDISPLAY) {
      const auto slash = text.find_last_of(u'/');
      if (slash != std::u16string::npos && slash + 1 < text.size()) text.erase(0, slash + 1);
    } else if (form != SIGDN_FILESYSPATH) {
      return E_INVALIDARG;
    }
    const std::size_t bytes = (text.size() + 1) * sizeof(WCHAR);
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (copy == nullptr) return E_OUTOFMEMORY;
    std::memcpy(copy, text.c_str(), bytes);
    *name = copy;
    return S_OK;
  }

  const std::u16string& path() const { return path_; }

 private:
  std::u16string path_;
};

std::u16string copy_text(LPCWSTR text) { return text == nullptr ? std::u16string() : std::u16string(text); }

// Turns "*.htm;*.html" into "*.htm *.html" for the dialog program.
std::string blank_separated(const std::u16string& spec) {
  std::string out = utf::to_utf8(spec);
  for (char& c : out) {
    if (c == ';') c = ' ';
  }
  return out;
}

class FileOpenDialog final : public ComObject<IFileOpenDialog> {
 public:
  ~FileOpenDialog() override {
    for (auto& [cookie, sink] : sinks_) sink->Release();
    if (folder_ != nullptr) folder_->Release();
    if (result_ != nullptr) result_->Release();
  }

  HRESULT Show(HWND) override {
    if (result_ != nullptr) {
      result_->Release();
      result_ = nullptr;
    }
    testing::FileDialogRequest request;
    request.pick_folder = (options_ & FOS_PICKFOLDERS) != 0;
    request.title = utf::to_utf8(title_);
    if (folder_ != nullptr) request.start_folder = utf::to_utf8(static_cast<ShellItem*>(folder_)->path());
    if (!request.pick_folder && !filters_.empty()) {
      // The dialog program offers its first filter first, so the chosen type leads.
      const std::size_t chosen = type_index_ >= 1 && type_index_ <= filters_.size() ? type_index_ - 1 : 0;
      request.filters.emplace_back(utf::to_utf8(filters_[chosen].first), blank_separated(filters_[chosen].second));
      for (std::size_t i = 0; i < filters_.size(); ++i) {
        if (i != chosen)
          request.filters.emplace_back(utf::to_utf8(filters_[i].first), blank_separated(filters_[i].second));
      }
    }
    const DialogOutcome outcome = run_dialog(request, control_);
    if (control_.closed()) return FAILED(close_result_) ? close_result_.load() : HRESULT_FROM_WIN32(ERROR_CANCELLED);
    if (!outcome.ran) return E_FAIL;
    if (!outcome.path) return HRESULT_FROM_WIN32(ERROR_CANCELLED);
    for (auto& [cookie, sink] : sinks_) sink->OnFileOk(this);
    result_ = new ShellItem(utf::to_utf16(*outcome.path));
    return S_OK;
  }

  HRESULT SetFileTypes(UINT count, const COMDLG_FILTERSPEC* filters) override {
    if (count > 0 && filters == nullptr) return E_INVALIDARG;
    // The common dialog takes the file types once.
    if (!filters_.empty()) return E_UNEXPECTED;
    for (UINT i = 0; i < count; ++i)
      filters_.emplace_back(copy_text(filters[i].pszName), copy_text(filters[i].pszSpec));
    return S_OK;
  }
  HRESULT SetFileTypeIndex(UINT index) override {
    type_index_ = index;
    return S_OK;
  }
  HRESULT GetFileTypeIndex(UINT* index) override {
    if (index == nullptr) return E_POINTER;
    *index = type_index_;
    return S_OK;
  }
  HRESULT Advise(IFileDialogEvents* events, DWORD* cookie) override {
    if (events == nullptr || cookie == nullptr) return E_INVALIDARG;
    events->AddRef();
    sinks_.emplace(next_cookie_, events);
    *cookie = next_cookie_++;
    return S_OK;
  }
  HRESULT Unadvise(DWORD cookie) override {
    const auto found = sinks_.find(cookie);
    if (found == sinks_.end()) return E_INVALIDARG;
    found->second->Release();
    sinks_.erase(found);
    return S_OK;
  }
  HRESULT SetOptions(FILEOPENDIALOGOPTIONS options) override {
    options_ = options;
    return S_OK;
  }
  HRESULT GetOptions(FILEOPENDIALOGOPTIONS* options) override {
    if (options == nullptr) return E_POINTER;
    *options = options_;
    return S_OK;
  }
  HRESULT SetFolder(IShellItem* folder) override {
    // Only items of this layer carry a path we can read.
    auto* ours = dynamic_cast<ShellItem*>(folder);
    if (folder != nullptr && ours == nullptr) return E_INVALIDARG;
    if (ours != nullptr) ours->AddRef();
    if (folder_ != nullptr) folder_->Release();
    folder_ = ours;
    return S_OK;
  }
  HRESULT SetTitle(LPCWSTR title) override {
    title_ = copy_text(title);
    return S_OK;
  }
  HRESULT SetDefaultExtension(LPCWSTR extension) override {
    // Completes typed names in a save dialog; an open dialog only keeps it.
    default_extension_ = copy_text(extension);
    return S_OK;
  }
  HRESULT Close(HRESULT result) override {
    close_result_ = result;
    control_.close();
    return S_OK;
  }
  HRESULT GetResult(IShellItem** item) override {
    if (item == nullptr) return E_POINTER;
    *item = result_;
    if (result_ == nullptr) return E_UNEXPECTED;
    result_->AddRef();
    return S_OK;
  }

 private:
  // The open dialog's defaults.
  FILEOPENDIALOGOPTIONS options_ = FOS_PATHMUSTEXIST | FOS_FILEMUSTEXIST | FOS_NOCHANGEDIR;
  std::vector<std::pair<std::u16string, std::u16string>> filters_;
  UINT type_index_ = 1;
  std::u16string title_;
  std::u16string default_extension_;
  IShellItem* folder_ = nullptr;
  IShellItem* result_ = nullptr;
  std::map<DWORD, IFileDialogEvents*> sinks_;
  DWORD next_cookie_ = 1;
  DialogControl control_;
  std::atomic<HRESULT> close_result_{S_OK};
};

}  // namespace
}  // namespace platform::shell

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  if (!(clsid == CLSID_FileOpenDialog)) return REGDB_E_CLASSNOTREG;
  auto* dialog = new (std::nothrow) platform::shell::FileOpenDialog();
  if (dialog == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = dialog->QueryInterface(riid, object);
  dialog->Release();
  return hr;
}

HRESULT SHCreateItemFromParsingName(PCWSTR path, void*, REFIID riid, void** item) {
  if (item == nullptr) return E_POINTER;
  *item = nullptr;
  if (path == nullptr || path[0] == u'\0') return E_INVALIDARG;
  auto* created = new (std::nothrow) platform::shell::ShellItem(path);
  if (created == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = created->QueryInterface(riid, item);
  created->Release();
  return hr;
}

HRESULT QISearch(void* object, const QITAB* table, REFIID riid, void** result) {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  if (object == nullptr || table == nullptr || table[0].piid == nullptr) return E_NOINTERFACE;
  for (const QITAB* entry = table; entry->piid != nullptr; ++entry) {
    if (*entry->piid == riid) {
      *result = static_cast<char*>(object) + entry->dwOffset;
      break;
    }
  }
  if (*result == nullptr && riid == __uuidof(IUnknown)) *result = static_cast<char*>(object) + table[0].dwOffset;
  if (*result == nullptr) return E_NOINTERFACE;
  static_cast<IUnknown*>(*result)->AddRef();
  return S_OK;
}
