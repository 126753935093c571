#pragma once
// "Cam_Points.json": the stored camera positions, null when there are none,
// otherwise [{"Name", "Position": {"Translate", "Rotate", "Scale": {"x", "y",
// "z"}}}] with four-space indentation.

#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <vector>

#include "widgets/camera_move/camera_motion.hpp"
#include "widgets/common/op_result.hpp"

namespace corvan::k5 {

inline constexpr const char* camera_positions_file_name = "Cam_Points.json";

nlohmann::json camera_positions_to_json(const std::vector<CameraPosition>& positions);
// Every position of the document, or a failure naming what is wrong; a
// number beyond the range of float is wrong.
OpResult camera_positions_from_json(const nlohmann::json& document, std::vector<CameraPosition>& positions);

// Replaces the file as a whole; logs "Camera Position saved to file {}".
// Positions holding a value that is not finite are refused: nothing is written.
OpResult write_camera_positions(const std::filesystem::path& file, const std::vector<CameraPosition>& positions);
// Replaces `positions` only when the whole file was read; otherwise they stay.
OpResult read_camera_positions(const std::filesystem::path& file, std::vector<CameraPosition>& positions);

}  // namespace corvan::k5
