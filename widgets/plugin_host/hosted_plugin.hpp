#pragma once
// The program's side of every object a filter plug-in makes. Each one holds
// its plug-in's origin, which keeps the plug-in's library loaded for as long
// as any object made from it lives: a filter left in a video source's list
// at shut-down still finds its code when it is destroyed. The origin also
// lets a settings panel or a serializer check that a filter is of its own
// plug-in before the plug-in casts it to its own type.

#include <memory>
#include <string>

#include "foundation/dll_lib.hpp"
#include "plugins/contract/plugin.hpp"

namespace corvan::k5::v_filter {

// One loaded filter plug-in library; compared by address.
struct PluginOrigin {
  std::shared_ptr<utils::dll::IDllLib> library;
  std::string plugin_name;
};
using OriginPtr = std::shared_ptr<const PluginOrigin>;

// A plug-in's filter. process passes the very frame on to the plug-in.
class HostedFilter final : public corvan::v_filter::ImageFilter {
 public:
  HostedFilter(OriginPtr origin, std::unique_ptr<corvan::v_filter::ImageFilter> filter);
  ~HostedFilter() override;
  void process(corvan::v_filter::FrameImage& frame) override { filter_->process(frame); }

  const OriginPtr& origin() const { return origin_; }
  corvan::v_filter::ImageFilter* plugin_filter() const { return filter_.get(); }

 private:
  OriginPtr origin_;  // released after the plug-in's object
  std::unique_ptr<corvan::v_filter::ImageFilter> filter_;
};

// The plug-in filter inside `filter` when it was made by `origin`'s plug-in;
// null (and logged, naming `user`) otherwise.
corvan::v_filter::ImageFilter* plugin_filter_of(corvan::v_filter::ImageFilter* filter, const OriginPtr& origin,
                                                const std::string& user);

class HostedFilterUI final : public corvan::v_filter::IFilterExecUI {
 public:
  HostedFilterUI(OriginPtr origin, std::unique_ptr<corvan::v_filter::IFilterExecUI> panel);
  ~HostedFilterUI() override;
  // Draws only for a filter of the same plug-in; any other is refused.
  void exec(corvan::v_filter::ImageFilter* filter) override;
  std::string name() const override { return name_; }
  const OriginPtr& origin() const { return origin_; }

 private:
  OriginPtr origin_;
  std::unique_ptr<corvan::v_filter::IFilterExecUI> panel_;
  std::string name_;
};

class HostedSerializer final : public corvan::v_filter::IFilterSerializer {
 public:
  HostedSerializer(OriginPtr origin, std::unique_ptr<corvan::v_filter::IFilterSerializer> serializer);
  ~HostedSerializer() override;
  // The attached filter's settings; null without a filter or for a filter of
  // another plug-in.
  nlohmann::json serialize() noexcept override;

 private:
  OriginPtr origin_;
  std::unique_ptr<corvan::v_filter::IFilterSerializer> serializer_;
};

class HostedDeserializer final : public corvan::v_filter::IFilterDeserializer {
 public:
  HostedDeserializer(OriginPtr origin, std::unique_ptr<corvan::v_filter::IFilterDeserializer> deserializer);
  ~HostedDeserializer() override;
  void deserialize(const nlohmann::json& value) noexcept override;
  // The plug-in's filter, held as a HostedFilter.
  std::unique_ptr<corvan::v_filter::ImageFilter> take_filter() override;

 private:
  OriginPtr origin_;
  std::unique_ptr<corvan::v_filter::IFilterDeserializer> deserializer_;
};

// Stands for a loaded filter plug-in: everything it makes comes out hosted.
class HostedPlugin final : public corvan::v_filter::FltPlugin {
 public:
  HostedPlugin(OriginPtr origin, corvan::v_filter::FltPlugin* plugin);

  std::unique_ptr<corvan::v_filter::ImageFilter> create_filter() override;
  std::unique_ptr<corvan::v_filter::IFilterExecUI> create_ui() override;
  std::unique_ptr<corvan::v_filter::IFilterSerializer> create_serializer() override;
  std::unique_ptr<corvan::v_filter::IFilterDeserializer> create_deserializer() override;
  void set_imgui_context(ImGuiContext* context) override;
  void set_imgui_allocators(ImGuiMemAllocFunc alloc_func, ImGuiMemFreeFunc free_func, void* user_data) override;

  // The name of the plug-in's settings panel: the filter kind it makes.
  // Empty when the plug-in made no panel (or one without a name): such a
  // plug-in offers no kind, and no name, the empty one included, finds it.
  const std::string& kind_name();
  const OriginPtr& origin() const { return origin_; }

 private:
  OriginPtr origin_;
  corvan::v_filter::FltPlugin* plugin_;  // owned by the plug-in manager
  std::string kind_name_;
  bool kind_known_ = false;
};

}  // namespace corvan::k5::v_filter
