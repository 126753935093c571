#pragma once
// Loading a shared library by path, looking up its exports and calling them.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace corvan::utils::dll {

class IDllLib {
 public:
  virtual ~IDllLib() = default;
  // The path exactly as it was given to load_library.
  virtual std::filesystem::path path() const = 0;
  // The path's generic form, as handed to the loader.
  virtual std::string name() const = 0;
  // The address of an exported symbol, or null (logged as "DLL Error {}").
  // `symbol` must be followed by a terminating zero.
  virtual void* get_symbol(std::string_view symbol) const = 0;

  // Wraps a function address of this library as a callable R(Args...):
  // get_fn<std::unique_ptr<Plugin>>(address). The callable is valid only while
  // the library stays loaded.
  template <class R, class... Args>
  std::function<R(Args...)> get_fn(void* address) const {
    return _get_fn<R, std::tuple<Args...>>(address, std::index_sequence_for<Args...>{});
  }

 private:
  template <class R, class ArgTuple, std::size_t... I>
  static std::function<R(std::tuple_element_t<I, ArgTuple>...)> _get_fn(void* address,
                                                                        std::integer_sequence<std::size_t, I...>) {
    using Function = R (*)(std::tuple_element_t<I, ArgTuple>...);
    const auto function = reinterpret_cast<Function>(address);
    return [function](std::tuple_element_t<I, ArgTuple>... args) -> R {
      return function(std::forward<std::tuple_element_t<I, ArgTuple>>(args)...);
    };
  }
};

// Holds one loader reference to its library and frees it once, on destruction.
class DllLib final : public IDllLib {
 public:
  struct Module;  // the loader's handle

  DllLib(Module* module, std::filesystem::path path, std::string name);
  ~DllLib() override;
  DllLib(const DllLib&) = delete;
  DllLib& operator=(const DllLib&) = delete;

  std::filesystem::path path() const override;
  std::string name() const override;
  void* get_symbol(std::string_view symbol) const override;

 private:
  Module* module_;
  std::filesystem::path path_;
  std::string name_;
};

// Null for a path that does not exist (nothing logged) and for a file the
// loader refuses ("DLL Error {}" on the "utilities" logger). Throws
// std::filesystem::filesystem_error when the existence query itself fails.
std::unique_ptr<IDllLib> load_library(const std::filesystem::path& path);

// Logs "DLL Error {}" with the calling thread's last platform error code.
void log_last_error();

}  // namespace corvan::utils::dll
