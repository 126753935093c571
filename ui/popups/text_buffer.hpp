#pragma once
// The fixed-size, zero-filled character buffer behind a text field.

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace corvan::k5 {

// Always holds a zero-terminated text of at most N - 1 characters.
template <std::size_t N>
class TextBuffer {
  static_assert(N > 0);

 public:
  TextBuffer() = default;
  explicit TextBuffer(std::string_view text) { assign(text); }

  // Replaces the whole content with `text`, cut to N - 1 characters.
  void assign(std::string_view text) {
    const std::size_t length = std::min(text.size(), N - 1);
    std::copy_n(text.data(), length, chars_.begin());
    std::fill(chars_.begin() + length, chars_.end(), '\0');
  }

  static constexpr std::size_t capacity() { return N; }
  char* data() { return chars_.data(); }
  const char* data() const { return chars_.data(); }
  // The text up to the first zero.
  std::string_view view() const { return std::string_view(chars_.data()); }
  bool empty() const { return chars_[0] == '\0'; }

 private:
  std::array<char, N> chars_{};
};

}  // namespace corvan::k5
