// A whole workspace load on a real device, and a save of what it loaded. The
// base is a shipped presentation set; the input's first byte picks the file
// it replaces (one of the seven index files, a texture image or the journal
// of a save that did not end) and the
// shape of the set's image folder, the rest is that file. A set that loads is
// saved into its own folder (the save replaces the index it was loaded from)
// and loaded again by a second editor: what loads must save, a save must
// load back as what was saved, and saved again it writes the same documents
// and images. A set whose image folder lies outside it must be refused at
// load, as its save would be. Anything else stops the run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "backend/graph/device.hpp"
#include "backend/scene/material_manager.hpp"
#include "backend/scene/render_backend.hpp"
#include "engine/scene/backend_slot.hpp"
#include "engine/scene/scene.hpp"
#include "fuzz/fuzz_support.hpp"
#include "workspace/workspace_manager.hpp"

namespace {

namespace fs = std::filesystem;

// The journal of a save that did not end, which a load finishes first.
constexpr const char* kJournal = ".save_journal.json";

const char* const kFiles[] = {"master.json",       "components.json",         "textures.json",
                              "mesh_points.json",  "samplers.json",           "materials.json",
                              "action_tasks.json", "Textures/dark_sky_0.png", "Textures/night_ground_tiles_0.png",
                              kJournal};

// Links are copied as links.
constexpr fs::copy_options kCopy = fs::copy_options::recursive | fs::copy_options::copy_symlinks;

// The shapes of the set's image folder an input picks from: the folder
// itself; a link to a folder of the set whose name is not UTF-8; a link to a
// folder outside the set, which holds the images.
enum class Shape { plain, odd_name, outside };
constexpr std::size_t kShapes = 3;

// One shape's untouched set and the working copy inputs change.
struct ShapedSet {
  Shape shape;
  fs::path base, folder;

  // The working copy made again from the base. The outside folder is a
  // copy of its own, so that an input's image never reaches the base.
  void reset() const {
    fs::remove_all(folder);
    fs::copy(base, folder, kCopy);
    if (shape != Shape::outside) return;
    const fs::path images = fs::path(folder.string() + "_images");
    fs::remove_all(images);
    fs::copy(fs::read_symlink(base / "Textures"), images, kCopy);
    fs::remove(folder / "Textures");
    fs::create_directory_symlink(images, folder / "Textures");
  }
};

struct Editor {
  Editor() {
    const fs::path base = corvan::fuzz::scratch() / "base";
    fs::copy(HALVERN_FUZZ_WORKSPACE, base, fs::copy_options::recursive);
    // Links in the image folder, so that image names can read one way as
    // text and be found another way: "l" to a folder two below, "self" to
    // the folder itself.
    fs::create_directories(base / "Textures" / "b" / "c");
    fs::create_directory_symlink("b/c", base / "Textures" / "l");
    fs::create_directory_symlink(".", base / "Textures" / "self");
    const fs::path odd = corvan::fuzz::scratch() / "odd_base";
    fs::copy(base, odd, kCopy);
    fs::rename(odd / "Textures", odd / "caf\xe9");
    fs::create_directory_symlink("caf\xe9", odd / "Textures");
    const fs::path outside = corvan::fuzz::scratch() / "outside_base";
    fs::copy(base, outside, kCopy);
    fs::rename(outside / "Textures", corvan::fuzz::scratch() / "outside_base_images");
    fs::create_directory_symlink(corvan::fuzz::scratch() / "outside_base_images", outside / "Textures");
    sets = {ShapedSet{Shape::plain, base, corvan::fuzz::scratch() / "workspace"},
            ShapedSet{Shape::odd_name, odd, corvan::fuzz::scratch() / "odd"},
            ShapedSet{Shape::outside, outside, corvan::fuzz::scratch() / "outside"}};
    for (const ShapedSet& set : sets) set.reset();
    auto root = corvan::backend::create_backend();
    corvan::engine::set_backend(root);
    // The device goes before the loggers it logs to, as at the program's end.
    std::atexit([] { corvan::engine::reset_backend(); });
    auto* backend = corvan::engine::get_backend();
    workspace = std::make_unique<corvan::k5::WorkspaceManager>(
        [this]() -> corvan::engine::Scene& { return scene; }, &backend->material_manager(), backend->device(), nullptr);
    reader = std::make_unique<corvan::k5::WorkspaceManager>([this]() -> corvan::engine::Scene& { return reader_scene; },
                                                            &backend->material_manager(), backend->device(), nullptr);
  }
  std::vector<ShapedSet> sets;
  const fs::path again = corvan::fuzz::scratch() / "again";
  std::shared_ptr<corvan::engine::scene_::IObjObserver> observer =
      std::make_shared<corvan::engine::scene_::IObjObserver>();
  corvan::engine::Scene scene{observer};
  corvan::engine::Scene reader_scene{observer};
  std::unique_ptr<corvan::k5::WorkspaceManager> workspace;
  std::unique_ptr<corvan::k5::WorkspaceManager> reader;
};

const char* const kDocuments[] = {"master.json",   "components.json", "textures.json",    "mesh_points.json",
                                  "samplers.json", "materials.json",  "action_tasks.json"};

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios_base::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A document as a second save writes it: the ids the device gives meshes
// and materials differ between two editors.
nlohmann::json without_device_ids(const fs::path& path) {
  nlohmann::json document = nlohmann::json::parse(file_text(path));
  for (const char* list : {"Meshes", "materials"}) {
    if (!document.is_object() || !document.contains(list)) continue;
    for (auto& entry : document[list]) entry.erase(std::string(list) == "Meshes" ? "MeshID" : "ID");
  }
  return document;
}

[[noreturn]] void found(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

// The set just saved into `folder` loads in a second editor and, saved
// again, gives the same documents and images.
void check_saved(Editor& e, const fs::path& folder) {
  try {
    e.reader->load(folder.string());
  } catch (const std::exception& error) {
    found(std::string("A saved set does not load: ") + error.what());
  }
  fs::remove_all(e.again);
  try {
    e.reader->save(e.again.string());
  } catch (const std::exception& error) {
    found(std::string("A loaded saved set does not save: ") + error.what());
  }
  for (const char* document : kDocuments) {
    if (without_device_ids(folder / document) != without_device_ids(e.again / document))
      found(std::string("Saved again, ") + document + " differs");
  }
  const nlohmann::json textures = nlohmann::json::parse(file_text(folder / "textures.json"));
  if (!textures.is_object() || !textures.contains("Textures")) return;
  for (const auto& entry : textures["Textures"]) {
    for (const auto& image : entry.value("Images", nlohmann::json::array())) {
      const fs::path name = fs::path("Textures") / image.get<std::string>();
      if (file_text(folder / name) != file_text(e.again / name)) found("Saved again, " + name.string() + " differs");
    }
  }
}

Editor& editor() {
  static Editor* made = new Editor();  // the device lives to the end of the process
  return *made;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  corvan::fuzz::quiet_logs();
  editor();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Editor& e = editor();
  const char* file = kFiles[data[0] % std::size(kFiles)];
  const ShapedSet& set = e.sets[data[0] / std::size(kFiles) % kShapes];
  corvan::fuzz::write_file(set.folder / file, corvan::fuzz::as_text(data + 1, size - 1));
  bool loaded = true;
  try {
    e.workspace->load(set.folder.string());
  } catch (const std::exception& error) {
    // Refused with a reason; the editor stays as it was.
    loaded = false;
    if (set.shape == Shape::outside && std::string(error.what()).find("lies outside the folder") == std::string::npos)
      found(std::string("A set whose images lie outside it is refused for another reason: ") + error.what());
  }
  if (loaded && set.shape == Shape::outside) found("A set whose images lie outside it loads");
  if (loaded) {
    try {
      e.workspace->save(set.folder.string());
    } catch (const std::exception& error) {
      found(std::string("A loaded set does not save: ") + error.what());
    }
    check_saved(e, set.folder);
  }
  // A save, or a journal carried out, may have changed every file.
  if (loaded || std::string_view(file) == kJournal) {
    set.reset();
  } else {
    fs::copy_file(set.base / file, set.folder / file, fs::copy_options::overwrite_existing);
  }
  return 0;
}
