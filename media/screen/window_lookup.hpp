#pragma once
// Finding a listed window again: the lookup compares the same titles that
// the list shows.

#include <cstdint>
#include <string>
#include <vector>

#include "media/screen/screen.hpp"

namespace corvan::screen {

// In a list: the window `preferred` when it is there with this title, else the
// first window with exactly this title; null when none.
const Window_pms* pick_listed_window(const std::vector<Window_pms>& windows, const std::string& title,
                                     std::uint64_t preferred);
// The id of the listed window `preferred` when it is listed with this title,
// else of the first listed window with exactly this title; 0 when none.
std::uint64_t find_listed_window(const std::string& title, std::uint64_t preferred = 0);

}  // namespace corvan::screen
