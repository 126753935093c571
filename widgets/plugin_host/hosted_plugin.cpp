/*
 * Wraps each object a filter plug-in makes in a host type that carries the shared PluginOrigin.
 * HostedPlugin forwards each creation call to the plug-in and wraps the result. Panels and
 * serializers receive HostedFilter objects and unwrap them through plugin_filter_of, which exposes
 * the inner filter only when the origin pointer matches. Each destructor resets the plug-in object
 * before origin_ is released, so the library is still loaded while the plug-in's code runs.
 * kind_name asks the plug-in for its panel name once and caches the answer.
 */
#include "widgets/plugin_host/hosted_plugin.hpp"

#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>

#include "widgets/plugin_host/plugin_manager.hpp"

namespace corvan::k5::v_filter {

namespace {
// Logs a null result, naming the plug-in and what was asked for, and returns the object as it
// came. The caller decides what null means.
template <class T>
std::unique_ptr<T> made(std::unique_ptr<T> object, const OriginPtr& origin, const char* what) {
  if (!object) plugin_logger()->error("Plugin {} made no {}", origin->plugin_name, what);
  return object;
}
}  // namespace

HostedFilter::HostedFilter(OriginPtr origin, std::unique_ptr<corvan::v_filter::ImageFilter> filter)
    : origin_(std::move(origin)), filter_(std::move(filter)) {}

// The plug-in's filter is destroyed while origin_ still holds the library.
HostedFilter::~HostedFilter() { filter_.reset(); }

corvan::v_filter::ImageFilter* plugin_filter_of(corvan::v_filter::ImageFilter* filter, const OriginPtr& origin,
                                                const std::string& user) {
  if (filter == nullptr) return nullptr;
  const auto* hosted = dynamic_cast<const HostedFilter*>(filter);
  // Origins are compared by pointer. Each plug-in gets its own origin in load, so a filter is
  // accepted only by objects made from that same origin. A filter that is not a HostedFilter is
  // refused too.
  if (hosted == nullptr || hosted->origin() != origin) {
    plugin_logger()->error("{} refused a filter of another plugin", user);
    return nullptr;
  }
  return hosted->plugin_filter();
}

HostedFilterUI::HostedFilterUI(OriginPtr origin, std::unique_ptr<corvan::v_filter::IFilterExecUI> panel)
    : origin_(std::move(origin)), panel_(std::move(panel)), name_(panel_->name()) {}

HostedFilterUI::~HostedFilterUI() { panel_.reset(); }

void HostedFilterUI::exec(corvan::v_filter::ImageFilter* filter) {
  // A null or refused filter makes the panel draw nothing this frame.
  if (auto* own = plugin_filter_of(filter, origin_, name_)) panel_->exec(own);
}

HostedSerializer::HostedSerializer(OriginPtr origin, std::unique_ptr<corvan::v_filter::IFilterSerializer> serializer)
    : IFilterSerializer(serializer->name()), origin_(std::move(origin)), serializer_(std::move(serializer)) {}

HostedSerializer::~HostedSerializer() { serializer_.reset(); }

nlohmann::json HostedSerializer::serialize() noexcept {
  corvan::v_filter::ImageFilter* attached = filter();
  corvan::v_filter::ImageFilter* own = plugin_filter_of(attached, origin_, name());
  // A filter of another plug-in yields a null JSON without calling the plug-in. With no filter
  // attached, the plug-in's serializer runs with null.
  if (attached != nullptr && own == nullptr) return nullptr;
  serializer_->set_filter(own);
  nlohmann::json settings = serializer_->serialize();
  // The plug-in's serializer must not keep a filter it does not own.
  serializer_->set_filter(nullptr);
  return settings;
}

HostedDeserializer::HostedDeserializer(OriginPtr origin,
                                       std::unique_ptr<corvan::v_filter::IFilterDeserializer> deserializer)
    : IFilterDeserializer(deserializer->name()), origin_(std::move(origin)), deserializer_(std::move(deserializer)) {}

HostedDeserializer::~HostedDeserializer() { deserializer_.reset(); }

void HostedDeserializer::deserialize(const nlohmann::json& value) noexcept { deserializer_->deserialize(value); }

std::unique_ptr<corvan::v_filter::ImageFilter> HostedDeserializer::take_filter() {
  // The result is wrapped so panels and serializers of the same plug-in later recognize the filter
  // as theirs.
  auto filter = deserializer_->take_filter();
  if (!filter) return nullptr;
  return std::make_unique<HostedFilter>(origin_, std::move(filter));
}

HostedPlugin::HostedPlugin(OriginPtr origin, corvan::v_filter::FltPlugin* plugin)
    : FltPlugin(origin->plugin_name), origin_(std::move(origin)), plugin_(plugin) {}

std::unique_ptr<corvan::v_filter::ImageFilter> HostedPlugin::create_filter() {
  // Each create_ method follows the same pattern: a null result is logged and returned as null,
  // and anything made is wrapped with this plug-in's origin.
  auto filter = made(plugin_->create_filter(), origin_, "filter");
  if (!filter) return nullptr;
  return std::make_unique<HostedFilter>(origin_, std::move(filter));
}

std::unique_ptr<corvan::v_filter::IFilterExecUI> HostedPlugin::create_ui() {
  auto panel = made(plugin_->create_ui(), origin_, "panel");
  if (!panel) return nullptr;
  return std::make_unique<HostedFilterUI>(origin_, std::move(panel));
}

std::unique_ptr<corvan::v_filter::IFilterSerializer> HostedPlugin::create_serializer() {
  auto serializer = made(plugin_->create_serializer(), origin_, "serializer");
  if (!serializer) return nullptr;
  return std::make_unique<HostedSerializer>(origin_, std::move(serializer));
}

std::unique_ptr<corvan::v_filter::IFilterDeserializer> HostedPlugin::create_deserializer() {
  auto deserializer = made(plugin_->create_deserializer(), origin_, "deserializer");
  if (!deserializer) return nullptr;
  return std::make_unique<HostedDeserializer>(origin_, std::move(deserializer));
}

void HostedPlugin::set_imgui_context(ImGuiContext* context) { plugin_->set_imgui_context(context); }

void HostedPlugin::set_imgui_allocators(ImGuiMemAllocFunc alloc_func, ImGuiMemFreeFunc free_func, void* user_data) {
  plugin_->set_imgui_allocators(alloc_func, free_func, user_data);
}

// kind_known_ is set even when the attempt fails or throws, so a plug-in is asked at most once.
const std::string& HostedPlugin::kind_name() {
  if (kind_known_) return kind_name_;
  // A plug-in that cannot make its panel is asked once: it stays without a
  // kind (the empty name, which the filter creator never matches) instead of
  // failing again on every look-up.
  try {
    // The panel is made only to read its name and is destroyed at the end of this statement.
    if (auto panel = plugin_->create_ui()) kind_name_ = panel->name();
  } catch (const std::exception& error) {
    plugin_logger()->error("Plugin {} made no panel: {}", origin_->plugin_name, error.what());
  } catch (...) {
    plugin_logger()->error("Plugin {} made no panel", origin_->plugin_name);
  }
  kind_known_ = true;
  return kind_name_;
}

}  // namespace corvan::k5::v_filter
