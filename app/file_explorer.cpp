/*
 * Runs native folder or file pickers on background tasks and hands each result to the callback
 * that was set when that picker was opened. open_file_explorer snapshots the current settings and
 * callback into a Selection. poll, called by the owner, collects the finished selections and runs
 * their callbacks on the polling thread. Each Selection's DialogSlot holds the shown dialog so
 * that close_all can cancel it from another thread, even before it appears. FileExplorer forwards
 * every call to one WindowsFileExpImpl.
 */
#include "app/file_explorer.hpp"

#include <chrono>

#include "app/dialog_event_handler.hpp"
#include "app/file_explorer_impl.hpp"
#include "foundation/log.hpp"
#include "platform/shell_dialogs.hpp"
#include "platform/utf.hpp"

namespace corvan::k5 {

namespace {

// The filters offered when picking a file, in this order; set_file_type chooses one by its
// one-based position.
const COMDLG_FILTERSPEC kFileTypes[] = {
    {u"Word Document (*.doc)", u"*.doc"},
    {u"Web Page (*.htm; *.html)", u"*.htm;*.html"},
    {u"Text Document (*.txt)", u"*.txt"},
    {u"JSON file (*.json)", u"*.json"},
    {u"3D Model (*.obj; *.stl; *.dae; *fbx; *.3ds)", u"*.obj;*.stl;*.dae;*fbx;*.3ds"},
    {u"K5 Editor Workspace (*.vomk)", u"*.vomk"},
    {u"Images (*.jpg; *.jpeg; *.png; *.bmp)", u"*.jpg;*.jpeg;*.png;*.bmp"},
    {u"Videos (*.mp4; *.avi; *.mkv; *.flv)", u"*.mp4;*.avi;*.mkv;*.flv"},
    {u"All Documents (*.*)", u"*.*"},
};

template <class T>
void release(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

}  // namespace

std::optional<std::string> WindowsFileExpImpl::run_picker(const Settings& settings,
                                                          const std::function<void(IFileDialog*)>& on_dialog) {
  std::string result;
  IFileDialog* dialog = nullptr;
  IFileDialogEvents* events = nullptr;
  // Each step runs only while every earlier one succeeded; the first failing HRESULT skips the
  // rest, and the picker returns no result.
  HRESULT hr = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog));
  DWORD cookie = 0;
  if (SUCCEEDED(hr)) hr = create_dialog_event_handler(IID_PPV_ARGS(&events));
  if (SUCCEEDED(hr)) hr = dialog->Advise(events, &cookie);
  FILEOPENDIALOGOPTIONS options = 0;
  if (SUCCEEDED(hr)) hr = dialog->GetOptions(&options);
  // Folder mode adds FOS_PICKFOLDERS; file mode adds FOS_FORCEFILESYSTEM, so only file-system
  // items can be chosen.
  if (SUCCEEDED(hr)) hr = dialog->SetOptions(options | (settings.pick_file ? FOS_FORCEFILESYSTEM : FOS_PICKFOLDERS));
  if (SUCCEEDED(hr) && settings.pick_file) {
    hr = dialog->SetFileTypes(static_cast<UINT>(std::size(kFileTypes)), kFileTypes);
    if (SUCCEEDED(hr)) hr = dialog->SetFileTypeIndex(static_cast<UINT>(settings.file_type));
    if (SUCCEEDED(hr)) hr = dialog->SetDefaultExtension(platform::utf::to_utf16(settings.extensions).c_str());
  }
  // The title and the start folder are shown where the dialog program can.
  if (SUCCEEDED(hr) && !settings.title.empty()) hr = dialog->SetTitle(platform::utf::to_utf16(settings.title).c_str());
  if (SUCCEEDED(hr) && !settings.default_path.empty()) {
    IShellItem* folder = nullptr;
    // A start folder that cannot be parsed is skipped without failing the picker.
    if (SUCCEEDED(SHCreateItemFromParsingName(platform::utf::to_utf16(settings.default_path).c_str(), nullptr,
                                              IID_PPV_ARGS(&folder)))) {
      dialog->SetFolder(folder);
      folder->Release();
    }
  }
  if (SUCCEEDED(hr)) {
    // The dialog is placed in the slot just before it is shown and cleared once Show returns, so a
    // close request reaches it only while it is open.
    on_dialog(dialog);
    hr = dialog->Show(nullptr);
    on_dialog(nullptr);
  }
  IShellItem* item = nullptr;
  // A cancelled dialog makes Show fail, so no item is read and the result stays empty.
  if (SUCCEEDED(hr)) hr = dialog->GetResult(&item);
  LPWSTR path = nullptr;
  if (SUCCEEDED(hr)) hr = item->GetDisplayName(SIGDN_FILESYSPATH, &path);
  if (SUCCEEDED(hr)) {
    result = platform::utf::to_utf8(path);
    if (settings.pick_file) {
      log_debug("Selected File from Windows: {}", result);
    } else {
      log_debug("Selected Folder from Windows: {}", result);
    }
    CoTaskMemFree(path);
  }
  release(item);
  // Unadvise runs only when Advise gave a cookie; the sink and the dialog are released afterwards.
  if (events != nullptr && dialog != nullptr && cookie != 0) dialog->Unadvise(cookie);
  release(events);
  release(dialog);
  // An empty path is returned as nullopt, like any failure.
  if (result.empty()) return std::nullopt;
  return result;
}

void WindowsFileExpImpl::DialogSlot::set(IFileDialog* shown) {
  std::lock_guard lock(mutex);
  // The slot holds its own reference to the dialog and drops the one it held before; a close
  // requested before the dialog arrived is applied as soon as it is set.
  if (dialog != nullptr) dialog->Release();
  dialog = shown;
  if (dialog == nullptr) return;
  dialog->AddRef();
  if (closed) dialog->Close(HRESULT_FROM_WIN32(ERROR_CANCELLED));
}

void WindowsFileExpImpl::DialogSlot::close() {
  std::lock_guard lock(mutex);
  closed = true;
  // closed stays set, so a dialog passed to set later is closed at once.
  if (dialog != nullptr) dialog->Close(HRESULT_FROM_WIN32(ERROR_CANCELLED));
}

WindowsFileExpImpl::WindowsFileExpImpl() : callback_([](const std::optional<std::string>&) {}) {}

// Pending pickers are told to cancel and then awaited, and their callbacks are not run. The waits
// hold mutex_, which the picker tasks never take.
WindowsFileExpImpl::~WindowsFileExpImpl() {
  close_all();
  std::lock_guard lock(mutex_);
  for (auto& selection : selections_) {
    if (selection.task.valid()) selection.task.wait();
  }
}

void WindowsFileExpImpl::set_title(const std::string& title) { settings_.title = title; }

void WindowsFileExpImpl::set_extensions(const std::vector<std::string>& extensions) {
  std::string text;
  for (const auto& extension : extensions) {
    // Drops the first character of each extension and joins the rest with spaces: {".obj", ".stl"}
    // gives "obj stl". An empty entry still adds a space.
    if (!extension.empty()) text += extension.substr(1);
    text += ' ';
  }
  if (!text.empty() && text.back() == ' ') text.pop_back();
  settings_.extensions = text;
}

void WindowsFileExpImpl::set_pick_file(bool pick_file) { settings_.pick_file = pick_file; }

void WindowsFileExpImpl::set_file_type(std::int32_t file_type) {
  // Values outside 1 to 6 leave the previous file type in place.
  if (file_type >= 1 && file_type <= 6) settings_.file_type = file_type;
}

void WindowsFileExpImpl::set_default_path(const std::string& path) { settings_.default_path = path; }

void WindowsFileExpImpl::set_callback(const FileExplorerCallback& callback) { callback_ = callback; }

void WindowsFileExpImpl::open_file_explorer() {
  auto slot = std::make_shared<DialogSlot>();
  // The settings are copied into the task and the callback into the selection, so later setter
  // calls affect only pickers opened afterwards.
  auto task = std::async(std::launch::async, [settings = settings_, slot] {
    return run_picker(settings, [&slot](IFileDialog* dialog) { slot->set(dialog); });
  });
  std::lock_guard lock(mutex_);
  // std::async throws when no thread can be started; the selection is then never recorded.
  selections_.push_back({std::move(task), callback_, std::move(slot)});
}

void WindowsFileExpImpl::poll() {
  std::vector<Selection> finished;
  {
    std::lock_guard lock(mutex_);
    for (auto it = selections_.begin(); it != selections_.end();) {
      // Ready tasks are moved out under the lock, and their callbacks run after it is released, so
      // a callback may open another picker or call running.
      if (it->task.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        finished.push_back(std::move(*it));
        it = selections_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& selection : finished) {
    std::optional<std::string> result;
    try {
      // A picker that threw a std::exception is logged and reported to its callback as nullopt.
      result = selection.task.get();
    } catch (const std::exception& error) {
      log_error("File Explorer Failed {}", error.what());
    }
    // Every finished selection is already out of the list: a callback that
    // throws must not lose the results of the others.
    try {
      selection.callback(result);
    } catch (const std::exception& error) {
      log_error("File Explorer Callback Failed {}", error.what());
    } catch (...) {
      log_error("File Explorer Callback Failed");
    }
    log_info("File Explorer Close");
  }
}

// Stays true until poll has collected every opened picker, including ones whose dialogs have
// already closed.
bool WindowsFileExpImpl::running() const {
  std::lock_guard lock(mutex_);
  return !selections_.empty();
}

void WindowsFileExpImpl::close_all() {
  std::lock_guard lock(mutex_);
  // Only asks the dialogs to cancel; the selections stay listed until poll collects them.
  for (auto& selection : selections_) selection.slot->close();
}

// The facade owns one implementation for its whole life, and every member below forwards to it.
FileExplorer::FileExplorer() : impl_(std::make_unique<WindowsFileExpImpl>()) {}
FileExplorer::~FileExplorer() = default;
void FileExplorer::set_title(const std::string& title) { impl_->set_title(title); }
void FileExplorer::set_extensions(const std::vector<std::string>& extensions) { impl_->set_extensions(extensions); }
void FileExplorer::set_pick_file(bool pick_file) { impl_->set_pick_file(pick_file); }
void FileExplorer::set_file_type(std::int32_t file_type) { impl_->set_file_type(file_type); }
void FileExplorer::set_default_path(const std::string& path) { impl_->set_default_path(path); }
void FileExplorer::set_callback(const FileExplorerCallback& callback) { impl_->set_callback(callback); }
void FileExplorer::open_file_explorer() { impl_->open_file_explorer(); }
void FileExplorer::poll() { impl_->poll(); }
bool FileExplorer::running() const { return impl_->running(); }
void FileExplorer::close_all() { impl_->close_all(); }

}  // namespace corvan::k5
