#pragma once
// Text from a document, cut for quoting in a message. A document may hold a
// string of a gigabyte; an error or log line naming it whole would be as
// large, so a message quotes only its beginning.

#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace corvan::utils {

inline constexpr std::size_t kQuotedChars = 80;

// The text itself when it has at most `max_chars` characters; otherwise its
// first `max_chars` characters followed by "…". The cut never falls inside a
// UTF-8 sequence; a byte that starts none counts as one character. Only the
// beginning of the text is looked at, however long it is.
std::string quoted_excerpt(std::string_view text, std::size_t max_chars = kQuotedChars);

// A value for a message: a string, number, boolean or null as its JSON text
// (a string in quotes), cut as quoted_excerpt cuts; an array, object or
// binary value by its size ("an array of 3 values", "an object of 1 member",
// "binary data of 2 bytes"), never written out.
std::string json_excerpt(const nlohmann::json& value, std::size_t max_chars = kQuotedChars);

}  // namespace corvan::utils
