#pragma once
// The small modal warnings inside a dialog: spacing, the message, spacing, an
// "OK" button (40 x 26) that closes the warning only, spacing.

#include <string_view>

namespace corvan::k5 {

// Opens the warning of that name; it is drawn by draw_warning.
void open_warning(const char* name);
// Draws the warning when it is open; the message is shown as it stands.
void draw_warning(const char* name, std::string_view message);

}  // namespace corvan::k5
