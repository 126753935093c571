#pragma once
// The widgets' buttons and other clickable items, in the fixed sizes the
// widgets use. Each item drawn can be recorded with its place on the screen,
// so that a test can click it the way a user would.

#include <imgui.h>

#include <string>
#include <string_view>
#include <vector>

namespace corvan::k5::im {

inline const ImVec2 wide_button{130, 26};
inline const ImVec2 wider_button{160, 26};
inline const ImVec2 small_button{60, 26};
inline const ImVec2 medium_button{80, 26};
inline const ImVec2 square_button{90, 90};
inline const ImVec2 tiny_button{40, 26};

bool button(const char* label, const ImVec2& size = ImVec2(0, 0));
bool selectable(const char* label, bool selected = false);
bool checkbox(const char* label, bool* value);
bool collapsing_header(const char* label);
bool begin_combo(const char* label, const char* preview);
bool begin_tab_item(const char* label);
// An image, recorded under `label`.
void image(const char* label, ImTextureID texture, const ImVec2& size);

// A drawn item: its label and its rectangle in screen pixels.
struct DrawnItem {
  std::string label;
  ImVec2 min;
  ImVec2 max;
};

// While a recorder lives, the items drawn on its thread are appended to it.
class ItemRecorder {
 public:
  ItemRecorder();
  ~ItemRecorder();
  ItemRecorder(const ItemRecorder&) = delete;
  ItemRecorder& operator=(const ItemRecorder&) = delete;

  const std::vector<DrawnItem>& items() const { return items_; }
  // The `index`th item of that label, or null.
  const DrawnItem* find(std::string_view label, std::size_t index = 0) const;
  void clear() { items_.clear(); }
  void add(DrawnItem item) { items_.push_back(std::move(item)); }

 private:
  ItemRecorder* previous_;
  std::vector<DrawnItem> items_;
};

// Places the current window in the main viewport's work area, given as
// fractions of it, unless the window was placed before (a saved layout, the
// user, or an earlier frame). Floating windows would otherwise start as small
// as their first frame's contents.
void place_on_first_use(const ImVec2& position, const ImVec2& size);

// A modal message in a pop-up of the given name, with an "OK" button that
// closes it.
void warning_popup(const char* name, std::string_view text);

}  // namespace corvan::k5::im
