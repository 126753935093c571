/*
 * Stores filter chains as JSON files and reads them back. A preset is an array of filter-list
 * objects, each tagged with the "Name" of a video object, kept as
 * folder/"filter_presets"/<name>.json. save_preset serializes each source's chain through the
 * creator. load_preset builds every chain before touching any source, so a failing entry leaves
 * all sources as they were. Single filter-list files are written and read by write_filter_file and
 * read_filter_file. Failures come back as OpResult, and most are also logged through logged.
 */
#include "widgets/filters/filter_presets.hpp"

#include <memory>
#include <nlohmann/json.hpp>
#include <utility>

#include "foundation/json_file.hpp"
#include "foundation/log.hpp"
#include "foundation/paths.hpp"
#include "foundation/quoted.hpp"
#include "widgets/common/atomic_file.hpp"
#include "widgets/filters/filter_list_file.hpp"

namespace corvan::k5::vid {

namespace {
using nlohmann::json;

// Logs a failed result's error and hands the result back, so one return statement both logs and
// returns.
OpResult logged(OpResult result) {
  if (!result) log_error(result.error);
  return result;
}
}  // namespace

OpResult check_plain_file_name(std::string_view name) {
  // The checker's message becomes the failure text when the name is not plain.
  auto [plain, message] = paths::check_plain_name(name);
  return plain ? OpResult::ok() : OpResult::failed(std::move(message));
}

std::vector<std::string> scan_presets(const std::filesystem::path& folder) {
  const auto presets = folder / presets_folder_name;
  std::vector<std::string> found;
  std::error_code error;
  // The error_code overload does not throw, so an error while checking also counts as no folder.
  if (!std::filesystem::is_directory(presets, error)) {
    log_error("No Directory at {}", presets.string());
    return found;
  }
  // Every entry is listed, files and subfolders alike. If iteration hits an error, the loop stops
  // and the entries found so far are returned.
  for (std::filesystem::directory_iterator item(presets, error), end; !error && item != end; item.increment(error))
    found.push_back(item->path().string());
  return found;
}

OpResult save_preset(const std::filesystem::path& folder, std::string_view name,
                     const std::vector<NamedSource>& sources, IFltCreator& creator) {
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    log_error("No Directory at {}", folder.string());
    return OpResult::failed("No Directory at " + folder.string());
  }
  // The name is checked before anything is serialized or any folder is created.
  if (OpResult valid = check_plain_file_name(name); !valid) return logged(valid);

  // With no sources, or only null ones, an empty array is still written as the preset.
  json preset = json::array();
  // write_filter_list can throw, for example when the creator has no plug-in for a kind. Any
  // exception ends the save before a file is touched.
  try {
    for (const NamedSource& named : sources) {
      if (named.source == nullptr) {
        log_warn("Preset skips {}: it has no video source", utils::quoted_excerpt(named.name));
        continue;
      }
      json list = write_filter_list(*named.source, creator);
      list["Name"] = named.name;
      preset.push_back(std::move(list));
    }
  } catch (const std::exception& failure) {
    return logged(OpResult::failed(std::string("Preset not written: ") + failure.what()));
  }

  const auto presets = folder / presets_folder_name;
  // create_directory leaves error unset when the folder already exists, so an existing presets
  // folder passes.
  std::filesystem::create_directory(presets, error);
  if (error) return logged(OpResult::failed("Cannot create " + presets.string() + ": " + error.message()));
  // For example, name "night" gives folder/filter_presets/night.json.
  const auto file = presets / (std::string(name) + ".json");
  if (OpResult written = write_file_atomically(file, preset.dump()); !written) return logged(written);
  log_info("Preset Saved in Location {}", file.string());
  return OpResult::ok();
}

OpResult load_preset(const std::filesystem::path& file, const std::vector<NamedSource>& sources, IFltCreator& creator) {
  json preset;
  const utils::DisposeAtExit free_preset(preset);
  if (OpResult parsed = read_json_document(file, preset); !parsed) return logged(parsed);
  if (!preset.is_array()) return logged(OpResult::failed(file.string() + " is not a preset"));

  // Every chain is made before any source changes.
  std::vector<std::pair<media::IVideoSource*, FilterChain>> changes;
  for (const json& entry : preset) {
    // A non-object entry gets end() here, so the single test below rejects it along with objects
    // that lack a string "Name".
    const auto name = entry.is_object() ? entry.find("Name") : entry.end();
    if (!entry.is_object() || name == entry.end() || !name->is_string())
      return logged(OpResult::failed(file.string() + " holds an entry without a name"));
    const std::string& object_name = name->get_ref<const std::string&>();
    // The first source with that name wins. An entry naming no listed object is skipped.
    auto target = std::find_if(sources.begin(), sources.end(),
                               [&](const NamedSource& named) { return named.name == object_name; });
    if (target == sources.end()) continue;
    // The chain is read before the null-source check, so a broken entry fails the whole load even
    // when its object has no video source.
    FilterChain chain = read_filter_list(entry, creator);
    if (!chain.result) return logged(OpResult::failed(utils::quoted_excerpt(object_name) + ": " + chain.result.error));
    if (target->source == nullptr) {
      log_warn("Preset skips {}: it has no video source", utils::quoted_excerpt(object_name));
      continue;
    }
    changes.emplace_back(target->source, std::move(chain));
  }
  // This loop runs only once every entry has produced a chain. If two entries name the same
  // object, both are applied in file order.
  for (auto& [source, chain] : changes) {
    replace_filters(*source, std::move(chain.filters));
    log_info("Video Filters Read");
  }
  return OpResult::ok();
}

// folder is taken by value because add_trailing_backslash changes it.
OpResult write_filter_file(std::string folder, std::string_view file_name, const json& filter_list) {
  // Unlike write failures, an empty folder and a refused name are returned without being logged.
  if (folder.empty()) return OpResult::failed("Folder for saving not given");
  if (OpResult valid = check_plain_file_name(file_name); !valid) return valid;
  paths::add_trailing_backslash(folder);
  const std::string path = folder + std::string(file_name);
  // The output is indented by four spaces and ends with a newline, unlike the compact dump a
  // preset gets.
  if (OpResult written = write_file_atomically(path, filter_list.dump(4) + "\n"); !written) return logged(written);
  log_info("Filters saved to file {}", path);
  return OpResult::ok();
}

OpResult read_filter_file(const std::filesystem::path& file, json& filter_list) {
  json value;
  const utils::DisposeAtExit free_value(value);
  // The file is parsed into a local value. filter_list is assigned only after the shape check, so
  // a failure leaves the caller's value untouched.
  if (OpResult parsed = read_json_document(file, value); !parsed) return logged(parsed);
  if (!is_filter_list(value)) {
    log_warn("Not a Valid Video Filters File");
    return OpResult::failed("Not a Valid Video Filters File");
  }
  filter_list = std::move(value);
  return OpResult::ok();
}

}  // namespace corvan::k5::vid
