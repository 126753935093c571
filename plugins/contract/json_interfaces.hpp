#pragma once
// The two one-operation JSON interfaces that every store, scene serializer and
// plug-in filter serializer implements. The plug-ins implement them too, so
// their virtual slots are part of the plug-in contract: keep the order.

#include <nlohmann/json_fwd.hpp>

namespace corvan::k5 {

class IJsonSerialize {
 public:
  virtual ~IJsonSerialize() = default;
  // Never throws: an implementation deals with its own errors.
  virtual nlohmann::json serialize() noexcept = 0;
};

class IJsonDeserialize {
 public:
  virtual ~IJsonDeserialize() = default;
  // Never throws: an implementation deals with its own errors.
  virtual void deserialize(const nlohmann::json& value) noexcept = 0;
};

}  // namespace corvan::k5
