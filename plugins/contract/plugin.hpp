#pragma once
// The plug-in object of a video-filter library, as the program sees it.
//
// A library exports only `create`, which returns the address of its factory;
// the program reaches everything else through virtual calls on the objects
// the library makes. Both sides must compile these headers identically, so
// the slot order of every class below is fixed.

#include <stddef.h>

#include <memory>
#include <string>
#include <string_view>

#include "plugins/contract/filter_serializer.hpp"
#include "plugins/contract/image_filter.hpp"

// Dear ImGui's own declarations, repeated so that users of the contract need
// not include imgui.h.
struct ImGuiContext;
typedef void* (*ImGuiMemAllocFunc)(size_t sz, void* user_data);
typedef void (*ImGuiMemFreeFunc)(void* ptr, void* user_data);

namespace corvan::k5 {

class IPlugin {
 public:
  virtual ~IPlugin() = default;
  virtual std::string name() const = 0;
};

}  // namespace corvan::k5

namespace corvan::v_filter {

class FltPlugin : public k5::IPlugin {
 public:
  explicit FltPlugin(std::string_view name) : name_(name) {}
  std::string name() const override { return name_; }

  virtual std::unique_ptr<ImageFilter> create_filter() = 0;
  virtual std::unique_ptr<IFilterExecUI> create_ui() = 0;
  virtual std::unique_ptr<IFilterSerializer> create_serializer() = 0;
  virtual std::unique_ptr<IFilterDeserializer> create_deserializer() = 0;
  // The program's Dear ImGui state: panels then draw into the program's UI
  // frame and allocate from the program's allocator.
  virtual void set_imgui_context(ImGuiContext* context) = 0;
  virtual void set_imgui_allocators(ImGuiMemAllocFunc alloc_func, ImGuiMemFreeFunc free_func, void* user_data) = 0;

 private:
  std::string name_;
};

// What the export `create` hands out: a plug-in object per call.
using PluginFactory = std::unique_ptr<k5::IPlugin> (*)();

// The name of the one symbol a plug-in library exports.
inline constexpr const char* plugin_entry_name = "create";
using PluginEntry = const void* (*)();

// Turns the untyped result of `create` back into the factory it points at.
inline PluginFactory to_plugin_factory(const void* address) {
  return reinterpret_cast<PluginFactory>(const_cast<void*>(address));
}

}  // namespace corvan::v_filter
