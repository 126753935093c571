/*
 * Converts camera positions to and from a JSON array and stores them in a file. Writing first
 * refuses any pose that is not finite, then replaces the file atomically with the document
 * indented by four spaces. Reading parses the whole file, checks every element and its members and
 * assigns the positions only when all of them are valid, so a failure leaves the caller's list as
 * it was. No positions is written as null, and null reads back as an empty list.
 */
#include "widgets/camera_move/camera_positions_file.hpp"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "foundation/json_file.hpp"
#include "foundation/log.hpp"
#include "foundation/quoted.hpp"
#include "widgets/common/atomic_file.hpp"

namespace corvan::k5 {

namespace {
using nlohmann::json;

// Widening float to double keeps every value exactly.
json vector_to_json(const glm::vec3& v) {
  return {{"x", static_cast<double>(v.x)}, {"y", static_cast<double>(v.y)}, {"z", static_cast<double>(v.z)}};
}

// The member's value, or null with `error` set.
const json* member(const json& object, const char* key, const std::string& where, std::string& error) {
  // Errors name the place by the path built up in `where`, e.g. `Camera position 2 Translate has
  // no "y"`.
  if (!object.is_object()) {
    error = where + " is not an object";
    return nullptr;
  }
  const auto found = object.find(key);
  if (found == object.end()) {
    error = where + " has no \"" + key + "\"";
    return nullptr;
  }
  return &*found;
}

// Axes are written into `out` as they pass, so a failure can leave it partly filled; callers read
// into a position that they discard on failure.
bool read_vector(const json& position, const char* key, const std::string& where, glm::vec3& out, std::string& error) {
  const json* vector = member(position, key, where, error);
  if (vector == nullptr) return false;
  const char* axes[] = {"x", "y", "z"};
  for (int axis = 0; axis < 3; ++axis) {
    const json* value = member(*vector, axes[axis], where + " " + key, error);
    if (value == nullptr) return false;
    if (!value->is_number()) {
      error = where + " " + key + " " + axes[axis] + " is not a number";
      return false;
    }
    // A number beyond float would be stored as infinity and then written back as null.
    const double number = value->get<double>();
    // E.g. 1e39 is finite as a double but above the float maximum of about 3.4e38, so it is
    // refused.
    if (!std::isfinite(number) || std::fabs(number) > std::numeric_limits<float>::max()) {
      error = where + " " + key + " " + axes[axis] + " is out of the range of float";
      return false;
    }
    out[axis] = static_cast<float>(number);
  }
  return true;
}

bool read_position(const json& element, const std::string& where, CameraPosition& position, std::string& error) {
  const json* name = member(element, "Name", where, error);
  if (name == nullptr) return false;
  if (!name->is_string()) {
    error = where + " has a name that is not text";
    return false;
  }
  const json* pose = member(element, "Position", where, error);
  if (pose == nullptr) return false;
  // The name is stored only after both members were found.
  position.name = name->get<std::string>();
  return read_vector(*pose, "Translate", where, position.pose.translate, error) &&
         read_vector(*pose, "Rotate", where, position.pose.rotate, error) &&
         read_vector(*pose, "Scale", where, position.pose.scale, error);
}
}  // namespace

json camera_positions_to_json(const std::vector<CameraPosition>& positions) {
  json document;  // null without positions
  for (const CameraPosition& position : positions) {
    document.push_back({{"Name", position.name},
                        {"Position",
                         {{"Translate", vector_to_json(position.pose.translate)},
                          {"Rotate", vector_to_json(position.pose.rotate)},
                          {"Scale", vector_to_json(position.pose.scale)}}}});
  }
  return document;
}

// Results collect in `read` and replace `positions` only after every element passed, so the first
// bad element returns with the list untouched.
OpResult camera_positions_from_json(const json& document, std::vector<CameraPosition>& positions) {
  std::vector<CameraPosition> read;
  // Null, as written for an empty list, reads back as no positions.
  if (document.is_null()) {
    positions.clear();
    return OpResult::ok();
  }
  // An object is also taken: iterating it yields its values, which are read as positions in key
  // order.
  if (!document.is_array() && !document.is_object()) return OpResult::failed("Camera positions are not a list");
  std::size_t number = 0;
  for (const json& element : document) {
    std::string error;
    CameraPosition position;
    // Positions are counted from 1 in error messages.
    if (!read_position(element, "Camera position " + std::to_string(++number), position, error))
      return OpResult::failed(error);
    read.push_back(std::move(position));
  }
  positions = std::move(read);
  return OpResult::ok();
}

OpResult write_camera_positions(const std::filesystem::path& file, const std::vector<CameraPosition>& positions) {
  // JSON has no infinity: such a number would be written as null and the
  // whole file refused when it is read again.
  for (const CameraPosition& position : positions) {
    if (!is_finite_pose(position.pose)) {
      OpResult refused =
          OpResult::failed("Camera position " + utils::quoted_excerpt(position.name) + " is not a finite pose");
      log_error(refused.error);
      return refused;
    }
  }
  // The document is built and serialised in full before the atomic write.
  OpResult written = write_file_atomically(file, camera_positions_to_json(positions).dump(4));
  if (!written) {
    log_error(written.error);
    return written;
  }
  log_info("Camera Position saved to file {}", file.string());
  return OpResult::ok();
}

OpResult read_camera_positions(const std::filesystem::path& file, std::vector<CameraPosition>& positions) {
  json document;
  const utils::DisposeAtExit free_document(document);
  OpResult result = read_json_document(file, document);
  // The content is checked only when the file was read and parsed.
  if (result) result = camera_positions_from_json(document, positions);
  if (!result) {
    log_error(result.error);
    return result;
  }
  log_debug("Data read from {} finished", file.string());
  return result;
}

}  // namespace corvan::k5
