/*
 * Supplies every factory and Dear ImGui method of FltPlugin for one library from its four named
 * classes. Each create_ call returns a new, default-constructed object of the matching template
 * argument, and the two ImGui setters pass straight on to the shared support helpers.
 */
#pragma once
// The plug-in object of a video-filter library, over the library's own
// filter, panel, serializer and deserializer classes.

#include <memory>
#include <string_view>

#include "plugins/contract/framework/plugin_support.hpp"
#include "plugins/contract/plugin.hpp"

namespace corvan::v_filter {

template <class Filter, class Panel, class Serializer, class Deserializer>
class TFltPlugin : public FltPlugin {
 public:
  explicit TFltPlugin(std::string_view name) : FltPlugin(name) {}

  std::unique_ptr<ImageFilter> create_filter() override { return std::make_unique<Filter>(); }
  std::unique_ptr<IFilterExecUI> create_ui() override { return std::make_unique<Panel>(); }
  std::unique_ptr<IFilterSerializer> create_serializer() override { return std::make_unique<Serializer>(); }
  std::unique_ptr<IFilterDeserializer> create_deserializer() override { return std::make_unique<Deserializer>(); }
  // Panels of this library draw into whatever context this sets, and Dear ImGui needs one current
  // before any panel's exec runs.
  void set_imgui_context(ImGuiContext* context) override { adopt_imgui_context(context); }
  void set_imgui_allocators(ImGuiMemAllocFunc alloc_func, ImGuiMemFreeFunc free_func, void* user_data) override {
    adopt_imgui_allocators(alloc_func, free_func, user_data);
  }
};

}  // namespace corvan::v_filter
