#include "workspace/workspace_files.hpp"

#include <spdlog/spdlog.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>

#include "foundation/file_io.hpp"

namespace corvan::k5 {

nlohmann::json read_json_file(const fs::path& path) {
  if (!fs::exists(path)) {
    spdlog::default_logger()->debug("Path doesn't exist {}", path.generic_string());
    return nullptr;
  }
  std::ifstream in(path, std::ios_base::in | std::ios_base::binary);
  nlohmann::json value;
  try {
    in >> value;
  } catch (const nlohmann::json::parse_error& error) {
    throw std::runtime_error(path.filename().generic_string() + ": " + error.what());
  }
  return value;
}

FileBatch::~FileBatch() {
  for (const auto& [temporary, target] : staged_) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
  }
}

void FileBatch::stage_text(const fs::path& target, std::string_view text) {
  stage(target, [text](const fs::path& temporary) { return utils::write_file(temporary, text); });
}

void FileBatch::stage(const fs::path& target, const std::function<bool(const fs::path& temporary)>& write) {
  fs::path temporary = target;
  temporary.replace_filename("." + target.filename().string() + ".saving");
  // Registered before writing, so a half-written temporary is removed too.
  staged_.emplace_back(temporary, target);
  if (!write(temporary)) throw std::runtime_error("Cannot write " + target.generic_string());
}

void FileBatch::commit() {
  while (!staged_.empty()) {
    const auto [temporary, target] = staged_.front();
    std::error_code error;
    fs::rename(temporary, target, error);
    if (error) throw std::runtime_error("Cannot replace " + target.generic_string() + ": " + error.message());
    staged_.erase(staged_.begin());
  }
}

std::string safe_file_stem(std::string_view name) {
  constexpr std::size_t kMaxBytes = 200;
  std::string stem;
  stem.reserve(name.size());
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    const bool forbidden = byte < 0x20 || byte == 0x7f || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' ||
                           c == '"' || c == '<' || c == '>' || c == '|';
    stem.push_back(forbidden ? '_' : c);
  }
  if (stem.size() > kMaxBytes) {
    std::size_t cut = kMaxBytes;
    // Never in the middle of a UTF-8 sequence: continuation bytes are 10xxxxxx.
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    stem.resize(cut);
  }
  if (stem.find_first_not_of('.') == std::string::npos) stem = "texture";
  return stem;
}

bool inside_folder(const fs::path& folder, const fs::path& path) {
  std::error_code error;
  const fs::path base = fs::weakly_canonical(folder, error);
  if (error) return false;
  const fs::path resolved = fs::weakly_canonical(path, error);
  if (error) return false;
  const fs::path relative = resolved.lexically_relative(base);
  if (relative.empty() || relative == ".") return false;
  return *relative.begin() != "..";
}

}  // namespace corvan::k5
