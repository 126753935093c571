#include "widgets/common/atomic_file.hpp"

#include <utility>

#include "foundation/file_io.hpp"
#include "foundation/json_file.hpp"

namespace corvan::k5 {

OpResult write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  // Every file written here is a document its reader takes only up to the
  // limit: one over it is never put in place of one that loads.
  if (std::string refusal = utils::document_too_large(path, bytes.size()); !refusal.empty()) {
    return OpResult::failed(std::move(refusal));
  }
  if (std::string refusal = utils::document_memory_too_large(path, bytes); !refusal.empty()) {
    return OpResult::failed(std::move(refusal));
  }
  const auto failure = utils::write_file_atomically(path, bytes);
  if (!failure) return OpResult::ok();
  const char* what = "Cannot write ";
  if (failure->step == utils::WriteFailure::Step::create) what = "Cannot create ";
  if (failure->step == utils::WriteFailure::Step::replace) what = "Cannot replace ";
  return OpResult::failed(what + path.string() + ": " + failure->error.message());
}

OpResult read_whole_file(const std::filesystem::path& path, std::string& bytes) {
  std::string why = utils::read_whole_file(path, bytes);
  return why.empty() ? OpResult::ok() : OpResult::failed(std::move(why));
}

OpResult read_json_document(const std::filesystem::path& path, nlohmann::json& value) {
  try {
    if (const auto failure = utils::read_json(path, value, utils::JsonTail::refused)) {
      return OpResult::failed(failure->message);
    }
  } catch (const nlohmann::json::exception& error) {
    return OpResult::failed(path.string() + " is not valid JSON: " + error.what());
  } catch (const std::runtime_error& error) {
    // Nested too deep, or more than a document's memory.
    return OpResult::failed(error.what());
  }
  return OpResult::ok();
}

}  // namespace corvan::k5
