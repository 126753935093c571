#include "foundation/json_file.hpp"

#include <fstream>
#include <string_view>

namespace corvan::utils {

nlohmann::json read_json_file(const std::filesystem::path& path) {
  // Only a file that is not there reads as null; any other status failure
  // (a link loop, a name too long) is the error it is, not a missing file.
  if (!std::filesystem::exists(path)) return nullptr;
  std::ifstream in(path, std::ios_base::in | std::ios_base::binary);
  nlohmann::json value;
  try {
    in >> value;
  } catch (const std::ios_base::failure&) {
    // What exists but cannot be read (a folder) is input without a value,
    // reported by the JSON library like an empty file.
    return nlohmann::json::parse(std::string_view{});
  }
  return value;
}

}  // namespace corvan::utils
