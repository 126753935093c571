#pragma once
// Where the video widgets get plug-in objects: a new video filter, a settings
// panel, a serializer or a deserializer of a filter kind. A kind is named by
// its plug-in's settings panel ("Crop Filter", ...).

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "plugins/contract/plugin.hpp"

namespace corvan::k5 {

class TVideoFilter;
class IFilterPluginLoader;
namespace v_filter {
class FltLoader;
}

namespace vid {

class IFltCreator {
 public:
  virtual ~IFltCreator() = default;
  // One new panel per filter plug-in, in load order.
  virtual std::vector<std::unique_ptr<corvan::v_filter::IFilterExecUI>> create_filter_uis() = 0;
  // The operations below throw std::runtime_error "Pluing Flt not available "
  // for a kind that no loaded plug-in offers.
  virtual std::unique_ptr<TVideoFilter> create_filter(std::string_view kind) = 0;
  virtual std::unique_ptr<corvan::v_filter::IFilterSerializer> create_serializer(std::string_view kind) = 0;
  virtual std::unique_ptr<corvan::v_filter::IFilterDeserializer> create_deserializer(std::string_view kind) = 0;
};

}  // namespace vid

// The creator over the program's plug-in loader, which must outlive it.
class FltCreator final : public vid::IFltCreator {
 public:
  explicit FltCreator(v_filter::FltLoader& loader);
  // The same loader as the UI host holds it.
  explicit FltCreator(IFilterPluginLoader& loader);

  std::vector<std::unique_ptr<corvan::v_filter::IFilterExecUI>> create_filter_uis() override;
  std::unique_ptr<TVideoFilter> create_filter(std::string_view kind) override;
  std::unique_ptr<corvan::v_filter::IFilterSerializer> create_serializer(std::string_view kind) override;
  std::unique_ptr<corvan::v_filter::IFilterDeserializer> create_deserializer(std::string_view kind) override;

 private:
  corvan::v_filter::FltPlugin& find_by_ui_name(std::string_view kind) const;

  std::function<std::vector<corvan::v_filter::FltPlugin*>()> plugins_;
};

}  // namespace corvan::k5
