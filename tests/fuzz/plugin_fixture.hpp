#pragma once
// The program's filter plug-ins, loaded once per fuzzing process from the
// build's plug-in folder, and a frame to run the filters they make on.

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/image.hpp"
#include "widgets/plugin_host/flt_creator.hpp"
#include "widgets/plugin_host/flt_loader.hpp"

namespace corvan::fuzz {

struct Plugins {
  Plugins() {
    loader.load({});
    for (const auto& ui : creator.create_filter_uis()) kinds.push_back(ui->name());
    if (kinds.empty()) std::abort();  // a fuzz run without the plug-ins would test nothing
  }
  k5::v_filter::FltLoader loader{HALVERN_PLUGIN_DIR};
  k5::FltCreator creator{loader};
  std::vector<std::string> kinds;
};

inline Plugins& plugins() {
  static Plugins* loaded = new Plugins();  // kept to the end: filters keep their library
  return *loaded;
}

// A small RGBA8 frame with every byte set.
inline utils::Image<> test_frame() {
  utils::Image<> frame({7, 5}, utils::pix::RGBA8);
  for (std::size_t i = 0; i < frame.data.size(); ++i) frame.data[i] = static_cast<std::uint8_t>(i * 37);
  return frame;
}

}  // namespace corvan::fuzz
