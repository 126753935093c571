#include "foundation/json_file.hpp"

#include <sstream>
#include <stdexcept>
#include <string>

#include "foundation/file_io.hpp"

namespace corvan::utils {

nlohmann::json read_json_file(const std::filesystem::path& path) {
  std::string text;
  if (const auto failure = read_regular_file(path, text, kMaxDocumentBytes)) {
    // Only a file that is not there reads as null; any other failure (a link
    // loop, a name too long, a fifo) is the error it is, not a missing file.
    if (failure->error == std::errc::no_such_file_or_directory) return nullptr;
    throw std::runtime_error(failure->message);
  }
  nlohmann::json value;
  // A stream parse: text after the first value is not examined.
  std::istringstream(std::move(text)) >> value;
  return value;
}

}  // namespace corvan::utils
