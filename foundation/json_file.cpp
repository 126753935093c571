#include "foundation/json_file.hpp"

#include <fstream>

namespace corvan::utils {

nlohmann::json read_json_file(const std::filesystem::path& path) {
  // Only a file that is not there reads as null; any other status failure
  // (a link loop, a name too long) is the error it is, not a missing file.
  if (!std::filesystem::exists(path)) return nullptr;
  std::ifstream in(path, std::ios_base::in | std::ios_base::binary);
  nlohmann::json value;
  in >> value;
  return value;
}

}  // namespace corvan::utils
