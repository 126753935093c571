#include "foundation/quoted.hpp"

#include <nlohmann/json.hpp>

#include "platform/utf.hpp"

namespace corvan::utils {

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// The byte length of the first `chars` characters of `text`, or of all of it
// when it has fewer.
std::size_t prefix_bytes(std::string_view text, std::size_t chars) {
  std::size_t at = 0;
  for (std::size_t count = 0; count < chars && at < text.size(); ++count) {
    const std::size_t length = platform::utf::utf8_length(text, at);
    at += length == 0 ? 1 : length;
  }
  return at;
}

std::string counted(const char* what, std::size_t count, const char* one, const char* many) {
  return std::string(what) + std::to_string(count) + ' ' + (count == 1 ? one : many);
}

}  // namespace

std::string quoted_excerpt(std::string_view text, std::size_t max_chars) {
  const std::size_t kept = prefix_bytes(text, max_chars);
  if (kept == text.size()) return std::string(text);
  std::string excerpt(text.substr(0, kept));
  excerpt += kEllipsis;
  return excerpt;
}

std::string json_excerpt(const nlohmann::json& value, std::size_t max_chars) {
  using nlohmann::json;
  switch (value.type()) {
    case json::value_t::array:
      return counted("an array of ", value.size(), "value", "values");
    case json::value_t::object:
      return counted("an object of ", value.size(), "member", "members");
    case json::value_t::binary:
      return counted("binary data of ", value.get_binary().size(), "byte", "bytes");
    case json::value_t::string: {
      // One character more than is kept: its text is longer than the cut
      // whenever the string is, and the rest is never written out.
      const std::string& text = value.get_ref<const std::string&>();
      const json head = text.substr(0, prefix_bytes(text, max_chars + 1));
      return quoted_excerpt(head.dump(-1, ' ', false, json::error_handler_t::replace), max_chars);
    }
    default:
      return quoted_excerpt(value.dump(), max_chars);
  }
}

}  // namespace corvan::utils
