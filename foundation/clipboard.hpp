#pragma once
// Text exchange with the system clipboard, in UTF-8.

#include <cstdint>
#include <string>

namespace corvan::utils::clipboard {

// The system's text format; the only one the program asks for.
inline constexpr std::uint64_t text_format = 1;

// A scoped hold on the system clipboard. Opening is tried 5 times, 20 ms
// apart; when every try fails, std::runtime_error "Cannot lock clipboard".
class Lock {
 public:
  Lock();
  ~Lock();
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  bool locked = false;
};

// True when the clipboard holds text; `text` then receives it (empty when it
// could not be read). Without text, `text` is left unchanged and the result
// is false.
bool get_text(std::string& text);
// Whether the clipboard holds `format`; for the text format, any text form.
bool has_format(std::uint64_t format);
// Replaces the clipboard's content by `text`. The empty text leaves the
// clipboard empty and gives false.
bool set_text(const std::string& text);

}  // namespace corvan::utils::clipboard
