#pragma once
// The registry of filter serializers and deserializers made by the loaded
// plug-ins, keyed by the name each one carries.

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "plugins/contract/filter_serializer.hpp"

namespace corvan::k5 {

class IVideoFilterService {
 public:
  virtual ~IVideoFilterService() = default;
  virtual void add_serializer(std::unique_ptr<corvan::v_filter::IFilterSerializer>&& serializer) = 0;
  virtual std::optional<corvan::v_filter::IFilterSerializer*> find_serializer(std::string_view name) const = 0;
  virtual void add_deserializer(std::unique_ptr<corvan::v_filter::IFilterDeserializer>&& deserializer) = 0;
  virtual std::optional<corvan::v_filter::IFilterDeserializer*> find_deserializer(std::string_view name) const = 0;
  // Destroys every held object. Must run while the plug-ins that made them are
  // still loaded: their destructors live in the plug-in libraries.
  virtual void clear() = 0;
};

// Owns what is added; found pointers stay valid until clear() or destruction.
// Main thread only.
class VideoFilterParserManager final : public IVideoFilterService {
 public:
  VideoFilterParserManager() = default;
  ~VideoFilterParserManager() override;
  VideoFilterParserManager(const VideoFilterParserManager&) = delete;
  VideoFilterParserManager& operator=(const VideoFilterParserManager&) = delete;

  void add_serializer(std::unique_ptr<corvan::v_filter::IFilterSerializer>&& serializer) override;
  std::optional<corvan::v_filter::IFilterSerializer*> find_serializer(std::string_view name) const override;
  void add_deserializer(std::unique_ptr<corvan::v_filter::IFilterDeserializer>&& deserializer) override;
  std::optional<corvan::v_filter::IFilterDeserializer*> find_deserializer(std::string_view name) const override;
  void clear() override;

 private:
  std::vector<std::unique_ptr<corvan::v_filter::IFilterSerializer>> serializers_;
  std::vector<std::unique_ptr<corvan::v_filter::IFilterDeserializer>> deserializers_;
};

}  // namespace corvan::k5
