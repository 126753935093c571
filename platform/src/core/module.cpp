#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/win32_module.hpp"

namespace {

HMODULE to_module(void* handle) { return reinterpret_cast<HMODULE>(handle); }
void* to_handle(HMODULE module) { return reinterpret_cast<void*>(module); }

bool has_elf_magic(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char magic[4] = {};
  const ssize_t got = ::read(fd, magic, sizeof magic);
  ::close(fd);
  return got == 4 && magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

// The loader's own error text is lost after this: dlerror() is cleared.
DWORD error_of_failed_load(const char* path) {
  const char* reason = ::dlerror();
  if (std::strchr(path, '/') == nullptr) return ERROR_MOD_NOT_FOUND;  // searched by name
  struct stat info {};
  if (::stat(path, &info) != 0) return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_MOD_NOT_FOUND;
  if (!S_ISREG(info.st_mode)) return ERROR_BAD_EXE_FORMAT;
  if (::access(path, R_OK) != 0) return ERROR_ACCESS_DENIED;
  if (!has_elf_magic(path)) return ERROR_BAD_EXE_FORMAT;
  // An ELF file of another class or machine is not loadable here either.
  if (reason != nullptr && (std::strstr(reason, "wrong ELF class") || std::strstr(reason, "invalid ELF header")))
    return ERROR_BAD_EXE_FORMAT;
  return ERROR_MOD_NOT_FOUND;  // a library it depends on is missing
}

bool copy_out(const std::string& text, LPSTR buffer, DWORD size, DWORD& written) {
  if (size == 0) {
    written = 0;
    return false;
  }
  if (text.size() + 1 > size) {
    std::memcpy(buffer, text.data(), size - 1);
    buffer[size - 1] = '\0';
    written = size;
    return false;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  written = static_cast<DWORD>(text.size());
  return true;
}

}  // namespace

HMODULE LoadLibraryA(LPCSTR file_name) {
  if (file_name == nullptr || *file_name == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Only a regular file is handed to the loader: a folder would make it
  // report a read error, and it opens a fifo by name and waits for a writer.
  struct stat info {};
  if (std::strchr(file_name, '/') != nullptr && ::stat(file_name, &info) == 0 && !S_ISREG(info.st_mode)) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  void* handle = ::dlopen(file_name, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    SetLastError(error_of_failed_load(file_name));
    return nullptr;
  }
  return to_module(handle);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR proc_name) {
  if (module == nullptr || proc_name == nullptr) {
    SetLastError(module == nullptr ? ERROR_INVALID_HANDLE : ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  ::dlerror();
  void* symbol = ::dlsym(to_handle(module), proc_name);
  if (symbol == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module) {
  if (module == nullptr || ::dlclose(to_handle(module)) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

HMODULE GetModuleHandleA(LPCSTR module_name) {
  if (module_name == nullptr) {
    // The program's own handle stays valid for the whole run.
    static void* const self = ::dlopen(nullptr, RTLD_NOW);
    return to_module(self);
  }
  void* handle = ::dlopen(module_name, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) {
    ::dlerror();
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  ::dlclose(handle);  // answers the module without keeping a reference
  return to_module(handle);
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR file_name, DWORD size) {
  std::string path;
  if (module == nullptr || module == GetModuleHandleA(nullptr)) {
    char buffer[4096];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length <= 0) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return 0;
    }
    path.assign(buffer, static_cast<std::size_t>(length));
  } else {
    link_map* map = nullptr;
    if (::dlinfo(to_handle(module), RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    path = map->l_name;
  }
  DWORD written = 0;
  if (!copy_out(path, file_name, size, written)) SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return written;
}
