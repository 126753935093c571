// "Cam_Points.json" of a presentation set: the stored camera positions. A
// file that reads must also write back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "widgets/camera_move/camera_positions_file.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  corvan::fuzz::quiet_logs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = corvan::fuzz::scratch() / corvan::k5::camera_positions_file_name;
  corvan::fuzz::write_file(file, corvan::fuzz::as_text(data, size));
  std::vector<corvan::k5::CameraPosition> positions;
  const corvan::k5::OpResult read = corvan::k5::read_camera_positions(file, positions);
  if (!read) {
    // A refusal says why and leaves the positions as they were.
    if (read.error.empty() || !positions.empty()) std::abort();
    return 0;
  }
  corvan::k5::write_camera_positions(corvan::fuzz::scratch() / "written.json", positions);
  return 0;
}
