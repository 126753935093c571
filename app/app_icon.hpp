#pragma once
// The program's window icon: a 538 x 461 RGBA PNG carried in the program.

#include <string>

namespace corvan::k5 {
// The PNG file's bytes.
std::string app_icon_png();
}  // namespace corvan::k5
