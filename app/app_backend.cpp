#include "app/app_backend.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <new>
#include <nlohmann/json.hpp>
#include <random>
#include <span>
#include <stdexcept>

#include "app/engine_controller.hpp"
#include "backend/graph/device.hpp"
#include "backend/scene/render_backend.hpp"
#include "engine/components/camera_component.hpp"
#include "engine/components/screen_component.hpp"
#include "engine/scene/backend_slot.hpp"
#include "engine/selection/selection_filter.hpp"
#include "foundation/file_io.hpp"
#include "foundation/json_file.hpp"
#include "foundation/located_path.hpp"
#include "foundation/log.hpp"
#include "foundation/paths.hpp"
#include "media_assets/media_assets.hpp"
#include "media_assets/play_stream_mix.hpp"
#include "media_assets/window_source_creator.hpp"
#include "ui/context/ui_service.hpp"
#include "workspace/assets_manager.hpp"
#include "workspace/video_filter_service.hpp"
#include "workspace/workspace_manager.hpp"

namespace corvan::k5 {

AppBackend::AppBackend(EngineController* engine_controller)
    : engine(engine_controller),
      media_assets(std::make_unique<MediaAssets>()),
      scene_model(engine_controller->scene),
      material_source([engine_controller]() -> backend::MaterialManager& { return engine_controller->materials; }),
      scene(&engine_controller->scene.scene),
      workspace(std::make_unique<WorkspaceManager>(
          [engine_controller]() -> engine::Scene& { return engine_controller->scene.scene; },
          &engine_controller->materials, engine::get_backend() ? engine::get_backend()->device() : nullptr,
          media_assets.get())),
      assets(assets::AssetsManager::create(material_source.manager, *workspace)) {
  // Windows are the only sources the editor makes; no sink creator is offered.
  MediaAssets* held = workspace->media_assets();
  held->source_creator_list.push_back(std::make_unique<WindowSourceCreator>());
  auto mix = DefaultPlayStreamContext::create();
  held->set_play_stream_mix(mix);
}

AppBackend::~AppBackend() {
  log_debug("Deleting App Backend");
  default_objects_ = {};
  ui_service_getter = nullptr;
  selected.reset();
  assets.reset();
  workspace.reset();
  media_assets.reset();
}

void AppBackend::init_editor() {
  EditorViewFactory factory(&scene_model, &engine->systems);
  auto camera = factory.create_main_camera(1920, 1080);
  auto screen = factory.create_window_screen();
  auto pipe = factory.create_editor_pipe(camera->get_component<engine::CameraComponent>(),
                                         screen->get_component<engine::ScreenComponent>());
  default_objects_ = DefaultObjects{camera, pipe, screen};
  scene_model.host.add_object(camera, nullptr);
  scene_model.host.add_object(screen, nullptr);
  scene_model.host.add_object(pipe, nullptr);
  workspace->set_editor_objects({camera, screen, pipe});
  selection_filter = factory.selection_filter;
  if (auto filter = selection_filter.lock()) {
    filter->set_select_listener([this](const std::shared_ptr<engine::IGameObject>& object) { selected = object; });
  }
  EditorObjects objects(&scene_model, &material_source);
  objects.add_default_objects();
  log_info("Editor Objects Add");
}

void AppBackend::close_button_triggered() {
  const auto close = [this] {
    engine->stop();
    log_info("Application Close");
  };
  // Without a user interface there is nobody to ask.
  if (!ui_service_getter) {
    close();
    return;
  }
  const ui::NotificationInfo question{"Application Close", "Do you want to close the Application?", "Yes", "No"};
  ui_service_getter().show_notification(question, [close](bool yes) {
    if (yes) close();
  });
}

IVideoFilterService& AppBackend::filter_parsers() { return assets->filter_parsers(); }

MediaAssets* AppBackend::workspace_media_assets() { return workspace ? workspace->media_assets() : nullptr; }

std::shared_ptr<engine::IGameObject> AppBackend::selected_object() { return selected.lock(); }

void AppBackend::set_selected_object(const std::shared_ptr<engine::IGameObject>& object) {
  selected = object;
  if (auto filter = selection_filter.lock()) filter->select_object(object);
}

std::uint32_t AppBackend::gizmo_mode() {
  const auto filter = selection_filter.lock();
  return filter ? filter->gizmo_mode() : 0;
}

void AppBackend::set_gizmo_mode(const std::uint32_t& mode) {
  if (auto filter = selection_filter.lock()) filter->set_gizmo_mode(mode);
}

void AppBackend::set_selection_callbacks(engine::SelectionCallbacks callbacks) {
  if (auto filter = selection_filter.lock()) filter->set_input_callbacks(callbacks);
}

DefaultObjects AppBackend::default_objects() { return default_objects_; }

std::unique_ptr<EditorObjects> AppBackend::create_editor_objects() {
  return std::make_unique<EditorObjects>(&scene_model, &material_source);
}

void AppBackend::set_ui_service_getter(UIServiceGetter getter) { ui_service_getter = std::move(getter); }

std::filesystem::path AppBackend::default_dir() { return {}; }

void AppBackend::set_default_dir(std::filesystem::path) { log_warn("Set Default Dir Not Implemented"); }

std::optional<std::filesystem::path> AppBackend::object_info() { return std::nullopt; }

namespace {

namespace fs = std::filesystem;
constexpr const char* kProjectExtension = ".vomk";

std::string generic(const fs::path& path) { return path.generic_string(); }

// The project's two folders, read before anything of the running editor changes.
struct ProjectFile {
  std::optional<fs::path> workspace;
  std::optional<fs::path> tool_ui;
};

// A folder of a project lies inside the project's own folder (or is that
// folder) however it is written or linked: a project received from
// elsewhere may name any path, or hold a link to one, and opening or saving
// it must not reach outside. Checked before anything changes; made, where it
// leads, only once every folder was checked.
constexpr const char* kProjectFolder = "project folder";

fs::path check_inside_project(const fs::path& project_folder, const fs::path& folder) {
  return utils::folder_of(project_folder, folder, kProjectFolder);
}

fs::path make_inside_project(const fs::path& project_folder, const fs::path& folder) {
  return utils::make_folder_of(project_folder, folder, kProjectFolder);
}

ProjectFile read_project_file(const fs::path& file) {
  nlohmann::json document;
  const utils::DisposeAtExit free_document(document);
  // Text after the first value is ignored.
  if (const auto failure = utils::read_json(file, document)) {
    throw std::runtime_error("Cannot open project file: " + failure->message);
  }
  ProjectFile project;
  if (!document.is_object()) return project;
  const fs::path base = file.parent_path();
  if (const auto found = document.find("workspace"); found != document.end()) {
    project.workspace = base / found->get<std::string>();
    check_inside_project(base, *project.workspace);
  }
  if (const auto found = document.find("tool_ui"); found != document.end()) {
    project.tool_ui = base / found->get<std::string>();
    check_inside_project(base, *project.tool_ui);
  }
  return project;
}

// Makes an entry with `make` under a name beside `file` that nobody has (a
// taken one fails with EEXIST) and renames it onto `file`, so that the name
// holds the old entry or the new one, never neither.
std::error_code put_in_place(const fs::path& file, const std::function<int(const char*)>& make) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path fresh = file;
    fresh.replace_filename(fmt::format(".put-back-{:016x}", random()));
    if (make(fresh.c_str()) != 0) {
      if (errno == EEXIST) continue;
      return {errno, std::generic_category()};
    }
    if (::rename(fresh.c_str(), file.c_str()) != 0) {
      const std::error_code error{errno, std::generic_category()};
      ::unlink(fresh.c_str());
      return error;
    }
    utils::sync_folder(file.parent_path());
    return {};
  }
  return std::make_error_code(std::errc::file_exists);
}

// What a project save made before its workspace was saved, taken back when
// the workspace is refused: a new project file, or the old one as it was,
// and the folders that were not there before, where they were to be made.
class ProjectSaveUndo {
 public:
  // Notes the folders missing on the way to `located`, before any is made.
  void note_folder(const fs::path& located) { folders_.note(located); }
  // Holds what stands at the project file's name in memory before it is
  // replaced: a second name on disk is not possible on every file system,
  // may be taken already, and outlives a save that ends abruptly. A project
  // file is small, and its size is checked; one that cannot be read stops
  // the save here, before it is written over.
  void note_project_file(const fs::path& file) {
    file_ = file;
    if (::lstat(file.c_str(), &old_) != 0) {
      if (errno != ENOENT) throw std::runtime_error("Cannot read " + generic(file) + ": " + std::strerror(errno));
      old_kind_ = Kind::none;
      return;
    }
    if (S_ISREG(old_.st_mode)) {
      if (const auto failure = utils::read_regular_file(file, old_bytes_, utils::max_document_bytes())) {
        throw std::runtime_error(failure->message);
      }
      old_kind_ = Kind::file;
    } else if (S_ISLNK(old_.st_mode)) {
      std::error_code error;
      old_link_ = fs::read_symlink(file, error);
      if (error) throw std::runtime_error("Cannot read " + generic(file) + ": " + error.message());
      old_kind_ = Kind::link;
    } else {
      // A fifo or a device holds nothing to read; a folder is never replaced.
      old_kind_ = Kind::other;
    }
  }
  // Whatever of the old project file could not be put back is logged and
  // returned, for the user's notice: empty when nothing was lost.
  std::string undo() {
    std::string not_put_back = put_back_project_file();
    folders_.take_back();
    return not_put_back;
  }

 private:
  enum class Kind { not_noted, none, file, link, other };

  static std::string logged(std::string said) {
    log_error("{}", said);
    return said;
  }

  std::string put_back_project_file() {
    if (old_kind_ == Kind::not_noted) return {};
    if (old_kind_ == Kind::none) {
      utils::remove_file(file_);
      return {};
    }
    // A write that failed before it replaced the old entry left it as it was.
    struct stat now {};
    if (::lstat(file_.c_str(), &now) == 0 && now.st_dev == old_.st_dev && now.st_ino == old_.st_ino) return {};
    if (old_kind_ == Kind::link) {
      if (const auto error = put_in_place(file_, [&](const char* at) { return ::symlink(old_link_.c_str(), at); })) {
        return logged(fmt::format("Cannot put back the project file {}: {}; it was a link to {}", generic(file_),
                                  error.message(), generic(old_link_)));
      }
      return {};
    }
    if (old_kind_ == Kind::other) {
      if (const auto error =
              put_in_place(file_, [&](const char* at) { return ::mknod(at, old_.st_mode, old_.st_rdev); })) {
        return logged(fmt::format("Cannot put back the project file {}: {}", generic(file_), error.message()));
      }
      return {};
    }
    // The file put in place takes over the permissions of the one the save
    // wrote, which took over the old file's.
    const auto failed = utils::write_file_atomically(file_, old_bytes_);
    if (!failed) return {};
    // Never in place of anything: the old text is the user's only copy now.
    fs::path kept;
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(old_bytes_.data()), old_bytes_.size());
    if (const auto not_kept = utils::write_new_file(file_, bytes, ".kept", kept)) {
      if (!kept.empty()) utils::remove_file(kept);
      return logged(fmt::format("Cannot put back the project file {}: {}; nor keep its old content beside it: {}",
                                generic(file_), failed->error.message(), not_kept->error.message()));
    }
    // As private as the file it stands for; the bits that lend a user's
    // rights never. Through a descriptor of the file itself: the folder may
    // be someone else's to put a link at that name meanwhile.
    if (const int descriptor = ::open(kept.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); descriptor >= 0) {
      struct stat made {};
      if (::fstat(descriptor, &made) == 0 && S_ISREG(made.st_mode)) {
        ::fchmod(descriptor, old_.st_mode & 07777 & ~mode_t{S_ISUID | S_ISGID});
      }
      ::close(descriptor);
    }
    utils::sync_folder(kept.parent_path());
    return logged(fmt::format("Cannot put back the project file {}: {}; its old content is kept as {}", generic(file_),
                              failed->error.message(), generic(kept)));
  }

  utils::FoldersMade folders_;
  fs::path file_;
  Kind old_kind_ = Kind::not_noted;
  struct stat old_ {};
  std::string old_bytes_;
  fs::path old_link_;
};

// Relative paths name the working folder's files; the presentation sets that
// ship with the program are found beside it when the working folder has none.
fs::path locate(std::string_view given) {
  fs::path path{std::string(given)};
  if (path.is_relative() && !fs::exists(path)) {
    fs::path shipped = fs::path(paths::executable_folder()) / path;
    if (fs::exists(shipped)) return shipped;
  }
  return path;
}

}  // namespace

void AppBackend::report_failure(const std::string& title, const std::string& message) {
  log_error("{}: {}", title, message);
  if (ui_service_getter)
    ui_service_getter().show_notification(ui::NotificationInfo{title, message, "OK", {}}, [](bool) {});
}

void AppBackend::load_workspace(std::string_view path) {
  try {
    load_project(path);
  } catch (const std::bad_alloc&) {
    report_failure("Workspace Not Loaded", fmt::format("{}: There is not enough memory to load it", path));
  } catch (const std::exception& error) {
    report_failure("Workspace Not Loaded", fmt::format("{}: {}", path, error.what()));
  }
}

void AppBackend::save_workspace(std::string_view path) {
  // The old project file a refused save could not put back may be the
  // user's only copy, kept under a name of its own: the notice says where.
  std::string not_put_back;
  const auto refused = [&](std::string_view reason) {
    report_failure("Workspace Not Saved", not_put_back.empty() ? fmt::format("{}: {}", path, reason)
                                                               : fmt::format("{}: {}\n{}", path, reason, not_put_back));
  };
  try {
    save_project(path, not_put_back);
  } catch (const std::bad_alloc&) {
    refused("There is not enough memory to save it");
  } catch (const std::exception& error) {
    refused(error.what());
  }
}

void AppBackend::load_project(std::string_view given) {
  const fs::path path = locate(given);
  std::optional<fs::path> project_file;
  if (fs::is_directory(path)) {
    log_debug("Here");
    if (fs::exists(path / "master.json")) {
      load_workspace_folder(generic(path));
      return;
    }
    for (const auto& entry : fs::directory_iterator(path)) {
      if (entry.path().extension() == kProjectExtension) {
        project_file = entry.path();
        break;
      }
    }
    if (!project_file) return;
  } else if (path.extension() == kProjectExtension) {
    log_debug("Here 2");
    project_file = path;
  } else if (!fs::exists(path)) {
    throw std::runtime_error("No such workspace");
  } else {
    throw std::runtime_error("Not a workspace folder or project file");
  }
  log_info("Loading Workspace {}", generic(*project_file));
  // A project file that cannot be read or parsed stops the load here, before
  // anything of the running editor has changed.
  const ProjectFile project = read_project_file(*project_file);
  // Where the folders lie was checked as the file was read, before the
  // scene is replaced; the UI folder is made only once the workspace loaded,
  // so that a refused load makes nothing.
  if (project.workspace) {
    log_debug("Workspace Path {}", generic(*project.workspace));
    load_workspace_folder(generic(*project.workspace));
  }
  if (!project.tool_ui) return;
  try {
    make_inside_project(project_file->parent_path(), *project.tool_ui);
  } catch (const std::exception& error) {
    // A project the user may only read opens all the same; a UI folder that
    // is not there holds no widget data to load.
    log_warn("The UI folder {} is not made, and no widget data is loaded: {}", generic(*project.tool_ui), error.what());
    return;
  }
  ui_service_getter().load_workspace_ui(generic(*project.tool_ui));
}

void AppBackend::save_project(std::string_view given, std::string& not_put_back) {
  log_info("Saving to Workspace {}", given);
  fs::path folder{std::string(given)};
  if (!folder.has_filename()) folder = folder.parent_path();  // a trailing separator names the same folder
  const nlohmann::json project = {{"workspace", "workspace"}, {"tool_ui", "tool_ui"}};
  const fs::path workspace_folder = folder / project["workspace"].get<std::string>();
  const fs::path ui_folder = folder / project["tool_ui"].get<std::string>();
  // Before the first write, every folder's place: a project folder from
  // elsewhere may hold a link in place of either folder, and its workspace
  // in place of the set's own.
  ProjectSaveUndo made;
  made.note_folder(check_inside_project(folder, folder));
  made.note_folder(check_inside_project(folder, workspace_folder));
  check_inside_project(folder, ui_folder);
  for (const fs::path& set_folder : WorkspaceManager::check_folders(generic(workspace_folder))) {
    made.note_folder(set_folder);
  }
  const fs::path project_file = folder / (folder.stem().string() + kProjectExtension);
  const std::string text = project.dump();
  utils::check_document_size(project_file, text.size());
  try {
    // Parent folders made on the way are this save's too.
    if (!fs::exists(folder)) {
      make_inside_project(folder, folder);
      log_info("Creating Directory {}", given);
    }
    made.note_project_file(project_file);
    // Put in place whole, as a file of its own: a link or a second name of
    // another file found at its name is replaced, not written through, and
    // a fifo there is never opened.
    if (const auto failed = utils::write_file_atomically(project_file, text)) {
      throw std::runtime_error("Cannot write project file " + generic(project_file) + ": " + failed->error.message());
    }
    make_inside_project(folder, workspace_folder);
    save_workspace_folder(generic(workspace_folder));
  } catch (...) {
    // A workspace refused leaves no project behind that would open empty.
    not_put_back = made.undo();
    throw;
  }
  make_inside_project(folder, ui_folder);
  ui_service_getter().save_workspace_ui(generic(ui_folder));
}

void AppBackend::load_workspace_folder(const std::string& folder) {
  workspace->load(folder);
  // The loaded objects join the custom-update and action systems.
  if (engine->scene.on_change) engine->scene.on_change();
}

void AppBackend::save_workspace_folder(const std::string& folder) { workspace->save(folder); }

}  // namespace corvan::k5
