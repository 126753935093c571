#include "foundation/json_file.hpp"

#include <fstream>

namespace corvan::utils {

nlohmann::json read_json_file(const std::filesystem::path& path) {
  std::error_code ignored;
  if (!std::filesystem::exists(path, ignored)) return nullptr;
  std::ifstream in(path, std::ios_base::in | std::ios_base::binary);
  nlohmann::json value;
  in >> value;
  return value;
}

}  // namespace corvan::utils
