#pragma once
// The writer and reader of one filter kind's settings ("flt_data").

#include <memory>
#include <string>
#include <utility>

#include "plugins/contract/image_filter.hpp"
#include "plugins/contract/json_interfaces.hpp"

namespace corvan::v_filter {

class IFilterSerializer : public k5::IJsonSerialize {
 public:
  explicit IFilterSerializer(std::string name) : name_(std::move(name)) {}
  ~IFilterSerializer() override = default;

  // Compiled into both sides: the host attaches, the plug-in's serialize reads.
  void set_filter(ImageFilter* filter) { filter_ = filter; }
  const std::string& name() const { return name_; }

 protected:
  ImageFilter* filter() const { return filter_; }

 private:
  std::string name_;
  ImageFilter* filter_ = nullptr;
};

class IFilterDeserializer : public k5::IJsonDeserialize {
 public:
  explicit IFilterDeserializer(std::string name) : name_(std::move(name)) {}
  ~IFilterDeserializer() override = default;

  // Hands out the filter built by the last deserialize, once.
  virtual std::unique_ptr<ImageFilter> take_filter() { return std::move(result_); }
  const std::string& name() const { return name_; }

 protected:
  void set_result(std::unique_ptr<ImageFilter> filter) { result_ = std::move(filter); }

 private:
  std::string name_;
  std::unique_ptr<ImageFilter> result_;
};

}  // namespace corvan::v_filter
