/*
 * Loads Windows libraries. load_library checks that the path exists, loads it by its generic
 * string and hands the handle to a DllLib, which resolves exports with GetProcAddress and frees
 * the handle when destroyed. Loader and lookup failures are logged with the thread's last error
 * code.
 */
#include "foundation/dll_lib.hpp"

#include <spdlog/logger.h>

#include <system_error>

#include "foundation/loggers.hpp"
#include "platform/win32.hpp"

namespace corvan::utils::dll {

namespace {
// Module is opaque: the HMODULE is stored cast to it and cast back here.
HMODULE handle_of(DllLib::Module* module) { return reinterpret_cast<HMODULE>(module); }
}  // namespace

DllLib::DllLib(Module* module, std::filesystem::path path, std::string name)
    : module_(module), path_(std::move(path)), name_(std::move(name)) {}

DllLib::~DllLib() { FreeLibrary(handle_of(module_)); }

std::filesystem::path DllLib::path() const { return path_; }

std::string DllLib::name() const { return name_; }

void* DllLib::get_symbol(std::string_view symbol) const {
  const FARPROC address = GetProcAddress(handle_of(module_), symbol.data());
  if (address == nullptr) {
    log_last_error();
    return nullptr;
  }
  return reinterpret_cast<void*>(address);
}

std::unique_ptr<IDllLib> load_library(const std::filesystem::path& path) {
  std::error_code error;
  const bool exists = std::filesystem::exists(path, error);
  // A failed existence query throws, unlike a missing path, which returns null.
  if (error) throw std::filesystem::filesystem_error("exists", path, error);
  if (!exists) return nullptr;

  // The generic form is both what the loader receives and what name() reports.
  std::string name = path.generic_string();
  const HMODULE module = LoadLibraryA(name.c_str());
  if (module == nullptr) {
    log_last_error();
    return nullptr;
  }
  return std::make_unique<DllLib>(reinterpret_cast<DllLib::Module*>(module), path, std::move(name));
}

void log_last_error() { logger()->error("DLL Error {}", static_cast<std::uint32_t>(GetLastError())); }

}  // namespace corvan::utils::dll
