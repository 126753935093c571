/*
 * Keeps registered window classes in a map keyed by the lowercased name, guarded by the
 * windows_mutex() that also guards the windows. RegisterClassA adds entries with rising atoms,
 * CreateWindowExA finds a class's procedure through class_procedure, and UnregisterClassA refuses
 * while live windows still use the class.
 */
#include "window/window_class.hpp"

#include <cctype>
#include <unordered_map>

#include "window/window.hpp"

namespace platform::window {

namespace {
struct ClassEntry {
  WNDPROC procedure = nullptr;
  HINSTANCE instance = nullptr;
  ATOM atom = 0;
};

// Guarded by windows_mutex().
std::unordered_map<std::string, ClassEntry>& classes() {
  static auto* registered = new std::unordered_map<std::string, ClassEntry>;
  return *registered;
}
// Atoms count up from 0xC000 under windows_mutex() and are not reused after a class is removed.
ATOM next_atom = 0xC000;
}  // namespace

std::string class_key(LPCSTR name) {
  std::string key = name ? name : "";
  // Bytes pass through unsigned char so values above 0x7F reach tolower non-negative; "MyClass"
  // and "MYCLASS" share a key, and a null name gives an empty key.
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

WNDPROC class_procedure(const std::string& key) {
  auto found = classes().find(key);
  return found == classes().end() ? nullptr : found->second.procedure;
}

}  // namespace platform::window

using namespace platform::window;

ATOM RegisterClassA(const WNDCLASSA* window_class) {
  if (window_class == nullptr || window_class->lpszClassName == nullptr || window_class->lpfnWndProc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard lock(windows_mutex());
  // A second registration under the same key fails and leaves the first entry as it was.
  auto [entry, added] = classes().try_emplace(class_key(window_class->lpszClassName));
  if (!added) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  entry->second = ClassEntry{window_class->lpfnWndProc, window_class->hInstance, next_atom++};
  return entry->second.atom;
}

BOOL UnregisterClassA(LPCSTR class_name, HINSTANCE) {
  std::lock_guard lock(windows_mutex());
  const std::string key = class_key(class_name);
  auto found = classes().find(key);
  if (found == classes().end()) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // A class cannot be removed while any live window was made with it.
  if (class_has_windows(key)) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  classes().erase(found);
  return TRUE;
}
