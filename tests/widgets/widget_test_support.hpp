#pragma once
// What the widget tests share: the plug-in folders of the build, a journal
// the probe plug-ins write into, and loggers whose lines a test can read.

#include <imgui.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/dll_lib.hpp"
#include "platform/win32.hpp"
#include "support/log_capture.hpp"
#include "widgets/plugin_host/flt_loader.hpp"

namespace corvan::test {

inline std::filesystem::path real_plugins_folder() { return HALVERN_PLUGIN_DIR; }

// What a loader hands its plug-ins: `context` with the program's allocators.
inline k5::v_filter::ImGuiHandOver imgui_of(ImGuiContext* context) {
  k5::v_filter::ImGuiHandOver hand_over;
  hand_over.context = context;
  ImGui::GetAllocatorFunctions(&hand_over.alloc_func, &hand_over.free_func, &hand_over.user_data);
  return hand_over;
}
inline std::filesystem::path probe_file(const std::string& name) {
  return std::filesystem::path(WIDGETS_PROBE_DIR) / (name + ".so");
}

// Whether the loader holds the library at that path.
inline bool is_loaded(const std::filesystem::path& library) {
  return GetModuleHandleA(library.generic_string().c_str()) != nullptr;
}

// What probe plug-ins report. Lives until the program ends, since a probe
// library may report its unloading late.
class Journal {
 public:
  static Journal& of(const std::string& name) {
    static std::mutex mutex;
    static auto* journals = new std::vector<std::pair<std::string, Journal*>>();
    std::lock_guard lock(mutex);
    for (auto& [key, journal] : *journals)
      if (key == name) return *journal;
    journals->emplace_back(name, new Journal());
    return *journals->back().second;
  }
  static void record(void* journal, const char* event) {
    auto* self = static_cast<Journal*>(journal);
    std::lock_guard lock(self->mutex_);
    self->events_.emplace_back(event);
  }
  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> events_;
};

// Loads the library at `file` and points its journal at `journal`; the
// returned handle keeps the library (and so the journal) in place until the
// test lets it go.
inline std::unique_ptr<utils::dll::IDllLib> attach_journal(const std::filesystem::path& file, Journal& journal) {
  auto library = utils::dll::load_library(file);
  if (!library) return nullptr;
  using Attach = void (*)(void (*)(void*, const char*), void*);
  const auto attach = reinterpret_cast<Attach>(library->get_symbol("probe_attach"));
  if (attach == nullptr) return nullptr;
  journal.clear();
  attach(&Journal::record, &journal);
  return library;
}

// The lines of the "TBasePlugin" logger while the capture lives.
class PluginLogCapture {
 public:
  PluginLogCapture() {
    spdlog::drop("TBasePlugin");
    auto logger = std::make_shared<spdlog::logger>("TBasePlugin", sink_);
    logger->set_level(spdlog::level::trace);
    spdlog::register_logger(logger);
  }
  ~PluginLogCapture() { spdlog::drop("TBasePlugin"); }
  CapturingSink& sink() { return *sink_; }

 private:
  std::shared_ptr<CapturingSink> sink_ = std::make_shared<CapturingSink>();
};

}  // namespace corvan::test
