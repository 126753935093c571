// A filter plug-in of the tests. Its objects report their construction and
// destruction, and the library its unloading, to a journal the test attaches,
// so a test can see in which order plug-in code ran. Built in several broken
// variants (PROBE_VARIANT) to test how the host refuses them.

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "plugins/contract/plugin.hpp"

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Recorder = void (*)(void* context, const char* event);
Recorder recorder = nullptr;
void* recorder_context = nullptr;

void record(const char* event) {
  if (recorder != nullptr) recorder(recorder_context, event);
}

__attribute__((destructor)) void library_unloaded() { record("library unloaded"); }

class ProbeFilter final : public corvan::v_filter::ImageFilter {
 public:
  explicit ProbeFilter(int gain) : gain(gain) {}
  ~ProbeFilter() override { record("filter destroyed"); }
  void process(corvan::v_filter::FrameImage& frame) override {
    for (auto& byte : frame.data) byte = static_cast<std::uint8_t>(byte + gain);
  }
  int gain;
};

class ProbePanel final : public corvan::v_filter::TFilterExecUI<ProbeFilter> {
 public:
  ~ProbePanel() override { record("panel destroyed"); }
  void exec(ProbeFilter* filter) override { filter->gain += 1; }
  std::string name() const override { return PROBE_KIND; }
};

class ProbeSerializer final : public corvan::v_filter::IFilterSerializer {
 public:
  ProbeSerializer() : IFilterSerializer("Probe Serializer") {}
  ~ProbeSerializer() override { record("serializer destroyed"); }
  nlohmann::json serialize() noexcept override {
    if (filter() == nullptr) return nullptr;
    return {{"gain", static_cast<ProbeFilter*>(filter())->gain}};
  }
};

class ProbeDeserializer final : public corvan::v_filter::IFilterDeserializer {
 public:
  ProbeDeserializer() : IFilterDeserializer("Probe Deserializer") {}
  ~ProbeDeserializer() override { record("deserializer destroyed"); }
  void deserialize(const nlohmann::json& value) noexcept override {
    set_result(nullptr);
    if (!value.is_object()) return;
    const auto gain = value.find("gain");
    if (gain == value.end() || !gain->is_number_integer()) return;
    set_result(std::make_unique<ProbeFilter>(gain->get<int>()));
  }
};

class ProbePlugin final : public corvan::v_filter::FltPlugin {
 public:
  ProbePlugin() : FltPlugin(PROBE_NAME) {}
  ~ProbePlugin() override { record("plugin destroyed"); }
  std::unique_ptr<corvan::v_filter::ImageFilter> create_filter() override { return std::make_unique<ProbeFilter>(1); }
  std::unique_ptr<corvan::v_filter::IFilterExecUI> create_ui() override { return std::make_unique<ProbePanel>(); }
  std::unique_ptr<corvan::v_filter::IFilterSerializer> create_serializer() override {
    return std::make_unique<ProbeSerializer>();
  }
  std::unique_ptr<corvan::v_filter::IFilterDeserializer> create_deserializer() override {
    return std::make_unique<ProbeDeserializer>();
  }
  void set_imgui_context(ImGuiContext*) override { record("imgui context"); }
  void set_imgui_allocators(ImGuiMemAllocFunc, ImGuiMemFreeFunc, void*) override { record("imgui allocators"); }
};

// A plug-in object of some other kind of plug-in.
class OtherPlugin final : public corvan::k5::IPlugin {
 public:
  ~OtherPlugin() override { record("plugin destroyed"); }
  std::string name() const override { return PROBE_NAME; }
};

[[maybe_unused]] std::unique_ptr<corvan::k5::IPlugin> create_plugin() {
#if defined(PROBE_NULL_PLUGIN)
  return nullptr;
#elif defined(PROBE_THROWING_FACTORY)
  throw std::runtime_error("probe refuses");
#elif defined(PROBE_OTHER_KIND)
  return std::make_unique<OtherPlugin>();
#else
  return std::make_unique<ProbePlugin>();
#endif
}

}  // namespace

PROBE_EXPORT void probe_attach(Recorder function, void* context) {
  recorder = function;
  recorder_context = context;
}

#if !defined(PROBE_NO_CREATE)
PROBE_EXPORT const void* create() {
#if defined(PROBE_NULL_FACTORY)
  return nullptr;
#else
  return reinterpret_cast<const void*>(&create_plugin);
#endif
}
#endif
