// A whole workspace load on a real device. The base is a shipped
// presentation set; the input's first byte picks the file it replaces (one
// of the seven index files or a texture image), the rest is that file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "backend/graph/device.hpp"
#include "backend/scene/material_manager.hpp"
#include "backend/scene/render_backend.hpp"
#include "engine/scene/backend_slot.hpp"
#include "engine/scene/scene.hpp"
#include "fuzz/fuzz_support.hpp"
#include "workspace/workspace_manager.hpp"

namespace {

namespace fs = std::filesystem;

const char* const kFiles[] = {"master.json",       "components.json",         "textures.json",
                              "mesh_points.json",  "samplers.json",           "materials.json",
                              "action_tasks.json", "Textures/dark_sky_0.png", "Textures/night_ground_tiles_0.png"};

struct Editor {
  Editor() {
    fs::copy(HALVERN_FUZZ_WORKSPACE, base, fs::copy_options::recursive);
    fs::copy(base, folder, fs::copy_options::recursive);
    auto root = corvan::backend::create_backend();
    corvan::engine::set_backend(root);
    // The device goes before the loggers it logs to, as at the program's end.
    std::atexit([] { corvan::engine::reset_backend(); });
    auto* backend = corvan::engine::get_backend();
    workspace = std::make_unique<corvan::k5::WorkspaceManager>(
        [this]() -> corvan::engine::Scene& { return scene; }, &backend->material_manager(), backend->device(), nullptr);
  }
  const fs::path base = corvan::fuzz::scratch() / "base";
  const fs::path folder = corvan::fuzz::scratch() / "workspace";
  std::shared_ptr<corvan::engine::scene_::IObjObserver> observer =
      std::make_shared<corvan::engine::scene_::IObjObserver>();
  corvan::engine::Scene scene{observer};
  std::unique_ptr<corvan::k5::WorkspaceManager> workspace;
};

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
  corvan::fuzz::write_file(e.folder / file, corvan::fuzz::as_text(data + 1, size - 1));
  try {
    e.workspace->load(e.folder.string());
  } catch (const std::exception&) {
    // Refused with a reason; the editor stays as it was.
  }
  fs::copy_file(e.base / file, e.folder / file, fs::copy_options::overwrite_existing);
  return 0;
}
