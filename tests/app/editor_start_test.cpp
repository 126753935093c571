// Start-up of the real program objects: the main window's records, the
// editor's fixed objects, the default scene and the teardown order.
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>
#include <utility>

#include "app/app.hpp"
#include "app/app_service_impl.hpp"
#include "backend/scene/material.hpp"
#include "backend/scene/render_backend.hpp"
#include "backend/scene/video_player.hpp"
#include "engine/components/drawable_components.hpp"
#include "engine/components/light_component.hpp"
#include "engine/components/pipe_component.hpp"
#include "engine/components/translation_component.hpp"
#include "engine/components/video_player_component.hpp"
#include "engine/scene/backend_slot.hpp"
#include "engine/selection/selection_filter.hpp"
#include "foundation/image_files.hpp"
#include "media/media_fakes.hpp"
#include "media_assets/ext_window_filter.hpp"
#include "media_assets/media_assets.hpp"
#include "support/file_faults.hpp"
#include "support/heap_use.hpp"
#include "support/log_capture.hpp"
#include "support/size_limits.hpp"
#include "support/special_files.hpp"
#include "support/temp_folder.hpp"
#include "support/unwritable_folder.hpp"
#include "ui/context/ui_service.hpp"
#include "ui/services/stream_info.hpp"
#include "workspace/assets_manager.hpp"
#include "workspace/workspace_manager.hpp"

namespace corvan::k5 {
namespace {

std::vector<std::string> root_names(AppBackend& backend) {
  std::vector<std::string> names;
  for (const auto& object : backend.scene->roots) names.push_back(object->get_name());
  return names;
}

class EditorStart : public testing::Test {
 protected:
  void SetUp() override {
    sink = test::install_capturing_app_logger();
    app = std::make_unique<App>();
  }
  void TearDown() override { app.reset(); }

  AppBackend& backend() { return app->controller().backend(); }

  test::WorkingFolder working_folder;
  std::shared_ptr<test::CapturingSink> sink;
  std::unique_ptr<App> app;
};

TEST_F(EditorStart, DefaultSceneInItsOrder) {
  EXPECT_EQ(root_names(backend()),
            (std::vector<std::string>{"Main Camera", "Window Screen", "Editor Pipe", "Cube", "Spot Light"}));
  const auto objects = backend().default_objects();
  EXPECT_EQ(objects.camera->get_name(), "Main Camera");
  EXPECT_EQ(objects.pipe->get_name(), "Editor Pipe");
  EXPECT_EQ(objects.screen->get_name(), "Window Screen");
  EXPECT_EQ(objects.camera->get_component<engine::TranslationComponent>()->translate, glm::vec3(0.0f, 1.9f, -10.0f));
  // The editor pipe carries exactly the selection filter.
  const auto filters = objects.pipe->get_component<engine::PipeComponent>()->filters();
  ASSERT_EQ(filters.size(), 1u);
  EXPECT_NE(dynamic_cast<engine::SelectionFilter*>(filters[0]), nullptr);
  EXPECT_EQ(sink->count("Editor Objects Add"), 1u);
}

TEST_F(EditorStart, SpotLightKeepsItsValuesAsStored) {
  auto light = app->controller().engine_controller().scene.find_object("Spot Light");
  ASSERT_NE(light, nullptr);
  const auto transform = light->get_component<engine::TranslationComponent>();
  EXPECT_EQ(transform->translate, glm::vec3(0.0f, 0.5f, -2.0f));
  EXPECT_EQ(transform->rotate.x, 572.957795f);
  ASSERT_NE(light->get_component<engine::LightComponent>(), nullptr);
  EXPECT_EQ(light->get_component<engine::MeshComponent>(), nullptr);
}

TEST_F(EditorStart, MeshObjectsShareOneDefaultMaterial) {
  auto builder = backend().create_editor_objects();
  auto first = builder->create_cube();
  auto second = builder->create_cube();
  auto plane = builder->create_plane();
  auto cube = app->controller().engine_controller().scene.find_object("Cube");
  const auto material_of = [](const std::shared_ptr<engine::IGameObject>& object) {
    return object->get_component<engine::MaterialComponent>()->materials().at(0);
  };
  EXPECT_EQ(material_of(first), material_of(cube));
  EXPECT_EQ(material_of(plane), material_of(cube));
  EXPECT_EQ(material_of(cube)->name(), "Default");
  EXPECT_NE(first, second);
  EXPECT_EQ(first->get_component<engine::MeshComponent>()->meshes->at(0)->mesh->name, "Cube");
  const auto plane_transform = plane->get_component<engine::TranslationComponent>();
  EXPECT_EQ(plane_transform->scale, glm::vec3(20.0f));
  EXPECT_EQ(plane_transform->rotate, glm::vec3(-1.57f, 0.0f, 0.0f));
}

TEST_F(EditorStart, MainWindowRecordsAndService) {
  auto& window = app->main_window();
  EXPECT_EQ(window.screen->size.width, 800.0f);
  EXPECT_EQ(window.screen->size.height, 600.0f);
  EXPECT_EQ(window.screen->type, 1);
  auto& service = app->controller().window();
  EXPECT_EQ(service.surface_pipe(), window.pipe);
  EXPECT_EQ(service.initial_size(), (utils::ImgSize{800, 600}));
  // No window before the first frame: not full screen, and switching is harmless.
  EXPECT_FALSE(service.is_full_screen());
  service.set_full_screen(true);
  app->controller().engine_controller().run_frame();
  EXPECT_NE(window.screen->surface(), nullptr);
  EXPECT_EQ(sink->count("Add Input callbacks"), 1u);
}

TEST_F(EditorStart, SelectionIsWeak) {
  auto builder = backend().create_editor_objects();
  auto cube = builder->create_cube();
  backend().set_selected_object(cube);
  EXPECT_EQ(backend().selected_object(), cube);
  backend().set_selected_object(nullptr);
  backend().set_selected_object(cube);
  cube.reset();
  backend().set_selected_object(nullptr);
  EXPECT_EQ(backend().selected_object(), nullptr);
  backend().set_gizmo_mode(2);
  EXPECT_EQ(backend().gizmo_mode(), 2u);
  EXPECT_TRUE(backend().default_dir().empty());
  EXPECT_FALSE(backend().object_info());
}

// The selection filter goes with the editor pipe's filters: what the editor
// asks of it afterwards reaches nothing that was destroyed.
TEST_F(EditorStart, AnErasedEditorPipeLeavesNoSelectionFilterBehind) {
  backend().set_gizmo_mode(2);
  auto pipe = backend().default_objects().pipe->get_component<engine::PipeComponent>();
  engine::get_backend()->render_backend().transform_service().erase(pipe->get_pipe()->get_id());
  auto cube = backend().create_editor_objects()->create_cube();
  backend().set_selected_object(cube);
  EXPECT_EQ(backend().selected_object(), cube);
  backend().set_gizmo_mode(1);
  EXPECT_EQ(backend().gizmo_mode(), 0u) << "without the filter, the first mode";
  backend().set_selection_callbacks({});
}

// Records the questions asked; the test answers them.
class QuestionRecorder final : public ui::IService {
 public:
  void show_input_box(const ui::InputBoxInfo&, const std::function<void(const std::vector<std::string>&)>&) override {}
  void enter_screen_only() override {}
  void leave_screen_only() override {}
  void show_notification(const ui::NotificationInfo& info, const std::function<void(bool)>& callback) override {
    questions.push_back(info);
    answers.push_back(callback);
  }
  void select_file(const ui::FileSelectCreateInfo&, const std::function<void(ui::FileRetInfo&&)>&) override {}
  void save_workspace_ui(const std::string& folder) override { saved_ui.push_back(folder); }
  void load_workspace_ui(const std::string& folder) override { loaded_ui.push_back(folder); }

  std::vector<ui::NotificationInfo> questions;
  std::vector<std::function<void(bool)>> answers;
  std::vector<std::string> saved_ui;
  std::vector<std::string> loaded_ui;
};

class Projects : public EditorStart {
 protected:
  void SetUp() override {
    EditorStart::SetUp();
    backend().set_ui_service_getter([this]() -> ui::IService& { return ui_service; });
  }
  void TearDown() override {
    backend().set_ui_service_getter({});
    EditorStart::TearDown();
  }

  QuestionRecorder ui_service;
  test::TempFolder folder;
};

TEST_F(Projects, SavingMakesTheFolderAndItsCompactProjectFile) {
  const auto demo = folder / "Demo";
  backend().save_workspace(demo.string());
  EXPECT_EQ(test::read_text(demo / "Demo.vomk"), R"({"tool_ui":"tool_ui","workspace":"workspace"})");
  EXPECT_EQ(sink->count("Creating Directory " + demo.string()), 1u);
  backend().save_workspace(demo.string());
  EXPECT_EQ(sink->count("Creating Directory " + demo.string()), 1u);
}

TEST_F(Projects, AProjectFileThatCannotBeWrittenIsReported) {
  const auto demo = folder / "Demo";
  std::filesystem::create_directories(demo / "Demo.vomk");  // a folder where the file belongs
  backend().save_workspace(demo.string());
  ASSERT_EQ(ui_service.questions.size(), 1u);
  EXPECT_EQ(ui_service.questions[0].title, "Workspace Not Saved");
  EXPECT_TRUE(ui_service.saved_ui.empty());

  // Nor is one larger than its reader takes.
  const auto other = folder / "Other";
  const test::DocumentLimit limit(10);
  backend().save_workspace(other.string());
  ASSERT_EQ(ui_service.questions.size(), 2u);
  EXPECT_NE(ui_service.questions[1].message.find("Cannot save " + (other / "Other.vomk").string() +
                                                 ": it would be 45 bytes, more than the 10 bytes a document may have"),
            std::string::npos)
      << ui_service.questions[1].message;
  EXPECT_FALSE(std::filesystem::exists(other / "Other.vomk"));
  EXPECT_TRUE(ui_service.saved_ui.empty());
}

// A lack of memory, wherever in a load or a save it comes (here making or
// reading back a texture of 16 MiB), is told in the editor's words, not as
// the name of an exception.
TEST_F(Projects, ALackOfMemoryIsToldInTheEditorsWords) {
  if (!test::heap_use::kCounts) GTEST_SKIP() << "the sanitizer's heap cannot be made to refuse a block";
  const auto demo = folder / "Demo";
  backend().save_workspace(demo.string());
  ASSERT_TRUE(ui_service.questions.empty());
  const std::uint64_t side = 2048;
  utils::Image<> image({side, side}, utils::pix::RGBA8);
  for (std::size_t i = 0; i < image.data.size(); ++i) image.data[i] = static_cast<std::uint8_t>(i * 13);
  ASSERT_TRUE(utils::write_png((demo / "workspace" / "Textures" / "big_0.png").string(), image));
  folder.write("Demo/workspace/textures.json",
               R"({"Textures": [{"name": "big", "GenerateMipMap": false, "TargetType": "texture_2D",)"
               R"( "Images": ["big_0.png"]}]})");
  const auto refusing = [](const std::function<void()>& operation) {
    test::heap_use::refuse_above(std::size_t{8} << 20);
    operation();
    test::heap_use::refuse_above(SIZE_MAX);
  };
  const std::string project = (demo / "Demo.vomk").string();
  refusing([&] { backend().load_workspace(project); });
  ASSERT_EQ(ui_service.questions.size(), 1u);
  EXPECT_EQ(ui_service.questions[0].title, "Workspace Not Loaded");
  EXPECT_EQ(ui_service.questions[0].message, project + ": There is not enough memory to load it");

  backend().load_workspace(project);
  ASSERT_EQ(ui_service.questions.size(), 1u) << ui_service.questions.back().message;
  refusing([&] { backend().save_workspace(demo.string()); });
  ASSERT_EQ(ui_service.questions.size(), 2u);
  EXPECT_EQ(ui_service.questions[1].title, "Workspace Not Saved");
  EXPECT_EQ(ui_service.questions[1].message, demo.string() + ": There is not enough memory to save it");
}

struct BadProject {
  const char* name;
  std::string content;  // empty: no file at all
};

class BadProjects : public Projects, public testing::WithParamInterface<BadProject> {};

TEST_P(BadProjects, LeaveTheSceneAsItWasAndSayWhy) {
  const auto before = root_names(backend());
  auto file = folder / "show.vomk";
  if (!GetParam().content.empty()) folder.write("show.vomk", GetParam().content);
  backend().load_workspace(file.string());
  EXPECT_EQ(root_names(backend()), before);
  ASSERT_EQ(ui_service.questions.size(), 1u);
  EXPECT_EQ(ui_service.questions[0].title, "Workspace Not Loaded");
  EXPECT_NE(ui_service.questions[0].message.find(file.string()), std::string::npos);
  EXPECT_TRUE(ui_service.loaded_ui.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, BadProjects,
                         testing::Values(BadProject{"missing", ""}, BadProject{"not_json", "{\"workspace\": "},
                                         BadProject{"workspace_not_text", R"({"workspace": 5})"},
                                         BadProject{"nested_too_deep", R"({"workspace": )" + std::string(513, '[') +
                                                                           std::string(513, ']') + "}"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Projects, LoadingWhatHoldsNoProjectChangesNothing) {
  const auto before = root_names(backend());
  folder.write("array.vomk", "[1, 2]");
  backend().load_workspace((folder / "array.vomk").string());
  std::filesystem::create_directories(folder / "empty");
  backend().load_workspace((folder / "empty").string());
  EXPECT_EQ(root_names(backend()), before);
  EXPECT_TRUE(ui_service.questions.empty());
}

TEST_F(Projects, AMissingUiFolderIsMadeAndLoaded) {
  folder.write("only_ui.vomk", R"({"tool_ui": "widgets"} trailing text)");
  backend().load_workspace((folder / "only_ui.vomk").string());
  EXPECT_TRUE(std::filesystem::is_directory(folder / "widgets"));
  EXPECT_EQ(ui_service.loaded_ui, (std::vector<std::string>{(folder / "widgets").generic_string()}));
  EXPECT_TRUE(ui_service.questions.empty());
}

// A project's folders are links inside the project, leading nowhere yet or
// to the project folder itself, with missing parents or a trailing
// separator: the save makes each where it leads, and the project opens back
// with nothing to report.
TEST_F(Projects, ASaveMakesItsFoldersWhereTheirLinksLead) {
  namespace fs = std::filesystem;
  struct Case {
    const char* workspace;  // where the link "workspace" leads
    const char* tool_ui;    // where the link "tool_ui" leads
    const char* documents;  // where master.json lands, relative to the project
  };
  const Case cases[] = {
      {"store/scene", "ui/deeper", "store/scene"},
      {"scene/", "widgets/", "scene"},
      {".", ".", "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.workspace);
    const fs::path project = folder / "Show";
    fs::remove_all(project);
    fs::create_directories(project);
    fs::create_directory_symlink(c.workspace, project / "workspace");
    fs::create_directory_symlink(c.tool_ui, project / "tool_ui");
    ui_service.saved_ui.clear();
    ui_service.loaded_ui.clear();
    backend().save_workspace(project.string());
    ASSERT_TRUE(ui_service.questions.empty()) << ui_service.questions[0].message;
    EXPECT_TRUE(fs::is_regular_file(project / c.documents / "master.json"));
    EXPECT_TRUE(fs::is_directory(project / "tool_ui"));
    EXPECT_EQ(ui_service.saved_ui, (std::vector<std::string>{(project / "tool_ui").generic_string()}));
    backend().load_workspace((project / "Show.vomk").string());
    EXPECT_TRUE(ui_service.questions.empty());
    EXPECT_EQ(ui_service.loaded_ui, (std::vector<std::string>{(project / "tool_ui").generic_string()}));
  }
}

// Opening a project checks where its UI folder lies before the scene is
// replaced, and makes it, where the name leads, only once the workspace
// loaded: a UI folder that is no folder is reported with the scene as it
// was, a load refused makes nothing, and a project in a folder the user may
// not write opens all the same, without widget data.
TEST_F(Projects, OpeningMakesTheUiFolderOnceTheWorkspaceLoaded) {
  namespace fs = std::filesystem;
  const fs::path project = folder / "Show";
  const fs::path file = project / "Show.vomk";
  const fs::path ui = project / "tool_ui";
  backend().save_workspace(project.string());
  fs::remove_all(ui);
  fs::create_directory_symlink("ui/deeper", ui);
  auto roots = backend().scene->roots;
  backend().load_workspace(file.string());
  EXPECT_TRUE(ui_service.questions.empty());
  EXPECT_TRUE(fs::is_directory(project / "ui" / "deeper"));
  EXPECT_EQ(ui_service.loaded_ui, (std::vector<std::string>{ui.generic_string()}));
  EXPECT_NE(backend().scene->roots, roots);

  const auto refused = [&](const std::string& said) {
    ui_service.questions.clear();
    ui_service.loaded_ui.clear();
    roots = backend().scene->roots;
    backend().load_workspace(file.string());
    ASSERT_EQ(ui_service.questions.size(), 1u);
    EXPECT_EQ(ui_service.questions[0].title, "Workspace Not Loaded");
    EXPECT_NE(ui_service.questions[0].message.find(said), std::string::npos) << ui_service.questions[0].message;
    EXPECT_EQ(backend().scene->roots, roots);
    EXPECT_TRUE(ui_service.loaded_ui.empty());
  };
  fs::remove(ui);
  folder.write("Show/tool_ui", "not a folder");
  refused(ui.generic_string() + " is not a folder");

  fs::remove(ui);
  fs::create_directories(folder / "outside");
  fs::remove_all(project / "workspace" / "Textures");
  fs::create_directory_symlink(folder / "outside", project / "workspace" / "Textures");
  refused("lies outside the folder");
  EXPECT_FALSE(fs::exists(fs::symlink_status(ui)));

  fs::remove(project / "workspace" / "Textures");
  backend().save_workspace(project.string());
  fs::remove_all(ui);
  ui_service.questions.clear();
  ui_service.loaded_ui.clear();
  const test::UnwritableFolder locked(project);
  if (!locked.why_not().empty()) GTEST_SKIP() << locked.why_not();
  roots = backend().scene->roots;
  backend().load_workspace(file.string());
  EXPECT_TRUE(ui_service.questions.empty()) << ui_service.questions[0].message;
  EXPECT_NE(backend().scene->roots, roots);
  EXPECT_FALSE(fs::exists(ui));
  EXPECT_TRUE(ui_service.loaded_ui.empty());
  EXPECT_EQ(sink->count_containing("The UI folder " + ui.generic_string() + " is not made", spdlog::level::warn), 1u);
}

// Every name under `root` as folder_entries gives it, but a file by its
// permissions and bytes rather than its inode: a project file put back after
// a refused save is the old one in all but its inode, as it is written anew.
std::map<std::string, std::string> kept_entries(const std::filesystem::path& root) {
  auto found = test::folder_entries(root);
  for (auto& [name, what] : found) {
    struct stat info {};
    if (what.rfind("inode ", 0) != 0 || ::lstat((root / name).c_str(), &info) != 0) continue;
    what = fmt::format("mode {:o}: {}", info.st_mode & 07777, what.substr(what.find(": ") + 2));
  }
  return found;
}

// The user's own project file, with edits of their own and permissions the
// save would not give it; within the 60 bytes a document may have where the
// tests refuse a workspace by its size.
constexpr const char* kUsersProject = R"({"workspace":"workspace","tool_ui":"tool_ui","note":"mine"})";

void write_users_project_file(const test::TempFolder& folder, const std::string& name) {
  const auto file = folder.write(name + "/" + name + ".vomk", kUsersProject);
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// A project save whose workspace is refused leaves no project behind that
// would open empty: the set's folders are checked before anything is made,
// and a refusal after the project file was written takes back the file and
// every folder this save made; a project file that was there before stays
// as it was, its bytes and permissions.
TEST_F(Projects, ASaveWhoseWorkspaceIsRefusedLeavesNoNewProjectBehind) {
  namespace fs = std::filesystem;
  const auto refused = [&](const fs::path& project) {
    ui_service.questions.clear();
    backend().save_workspace(project.string());
    ASSERT_EQ(ui_service.questions.size(), 1u);
    EXPECT_EQ(ui_service.questions[0].title, "Workspace Not Saved");
    EXPECT_TRUE(ui_service.saved_ui.empty());
  };
  {
    // Each document of the workspace is over the limit; the project file is not.
    const test::DocumentLimit limit(60);
    refused(folder / "New");
    EXPECT_FALSE(fs::exists(folder / "New"));
    fs::create_directories(folder / "Made" / "deeper");
    fs::create_directory_symlink("deeper/scene", folder / "Made" / "workspace");
    const auto made_before = test::folder_entries(folder / "Made");
    refused(folder / "Made");
    EXPECT_EQ(test::folder_entries(folder / "Made"), made_before);
  }

  const fs::path project = folder / "Old";
  ui_service.questions.clear();
  backend().save_workspace(project.string());
  ASSERT_TRUE(ui_service.questions.empty());
  ui_service.saved_ui.clear();
  write_users_project_file(folder, "Old");
  fs::create_directories(folder / "outside");
  const struct {
    const char* name;
    std::function<std::shared_ptr<void>()> refuse;
  } cases[] = {
      {"a document over the limit", [] { return std::make_shared<test::DocumentLimit>(60); }},
      {"the image folder linked outside",
       [&] {
         fs::rename(project / "workspace" / "Textures", folder / "Textures");
         fs::create_directory_symlink(folder / "outside", project / "workspace" / "Textures");
         return std::shared_ptr<void>(nullptr, [&](void*) {
           fs::remove(project / "workspace" / "Textures");
           fs::rename(folder / "Textures", project / "workspace" / "Textures");
         });
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto refusal = c.refuse();
    const auto before = kept_entries(project);
    refused(project);
    EXPECT_EQ(kept_entries(project), before);
  }

  // A project file the save cannot hold stops it before its first write.
  folder.write("Old/Old.vomk", std::string(kUsersProject) + "      ");
  const auto untouched = test::folder_entries(project);
  {
    const test::DocumentLimit limit(60);
    refused(project);
  }
  EXPECT_EQ(test::folder_entries(project), untouched);
  EXPECT_NE(ui_service.questions[0].message.find((project / "Old.vomk").string() + " is larger than 60 bytes"),
            std::string::npos)
      << ui_service.questions[0].message;
}

// The wait status of the program that saves `project` and ends abruptly as
// it writes the workspace, or -1 when it had not ended within a minute (it
// is killed then).
int status_of_a_save_ending_abruptly(const std::filesystem::path& project) {
  std::string program = PROJECT_SAVE_ENDING_ABRUPTLY;
  std::string argument = project.string();
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t child = -1;
  if (::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ) != 0) return -2;
  const int child_end = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
  pollfd watched{child_end, POLLIN, 0};
  int ready = 0;
  while (child_end >= 0 && (ready = ::poll(&watched, 1, 60'000)) < 0 && errno == EINTR) {
  }
  if (child_end >= 0) ::close(child_end);
  const bool late = child_end >= 0 && ready == 0;
  if (late) ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return late ? -1 : status;
}

// From here on, on the calling thread, every call that makes a second name
// of a file fails with EPERM, as it does on a file system without hard links
// (exFAT) or where the system's hard-link protection refuses. The tests make
// native system calls only, so the filter looks at the call's number alone.
bool refuse_hard_links_on_this_thread() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
#ifdef __NR_link
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_link, 1, 0),
#endif
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_linkat, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

// The old project file is held in memory while the workspace is saved, with
// no second name on disk: whatever already stands beside it, where no second
// name can be made, or after a save that ended abruptly, a refused save
// leaves it as it was.
TEST_F(Projects, ARefusedSaveKeepsTheOldProjectFileWhateverStandsBesideIt) {
  namespace fs = std::filesystem;
  const fs::path project = folder / "Old";
  const auto end_a_save_abruptly = [&] {
    const int status = status_of_a_save_ending_abruptly(project);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "the save ended with status " << status;
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(project)) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"Old.vomk", "tool_ui", "workspace"})) << "nothing for a later save";
  };
  struct Case {
    const char* name;
    std::function<void()> before;  // before the user's project file is written
    bool links_refused;
  };
  const Case cases[] = {
      {"a file at the second name", [&] { folder.write("Old/.Old.vomk.kept", "left over"); }, false},
      {"a folder at the second name", [&] { fs::create_directories(project / ".Old.vomk.kept" / "inside"); }, false},
      {"no second name possible", {}, true},
      {"after a save that ended abruptly", end_a_save_abruptly, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(project);
    ui_service.questions.clear();
    backend().save_workspace(project.string());
    ASSERT_TRUE(ui_service.questions.empty()) << ui_service.questions[0].message;
    if (c.before) c.before();
    write_users_project_file(folder, "Old");
    const auto before = kept_entries(project);
    ui_service.questions.clear();
    const test::DocumentLimit limit(60);
    if (c.links_refused) {
      std::thread([&] {
        ASSERT_TRUE(refuse_hard_links_on_this_thread()) << std::strerror(errno);
        ASSERT_NE(::link((project / "Old.vomk").c_str(), (project / "second").c_str()), 0);
        backend().save_workspace(project.string());
      }).join();
    } else {
      backend().save_workspace(project.string());
    }
    ASSERT_EQ(ui_service.questions.size(), 1u);
    EXPECT_EQ(ui_service.questions[0].title, "Workspace Not Saved");
    EXPECT_EQ(kept_entries(project), before);
  }
}

// Where the old project file cannot be put back, its bytes stay beside it,
// as private as it was, under a fresh name that the notice names as the log
// does; where they cannot be kept either, the notice says so.
TEST_F(Projects, AnOldProjectFileThatCannotBePutBackStaysUnderTheNameTheNoticeGives) {
  namespace fs = std::filesystem;
  const fs::path project = folder / "Old";
  const fs::path file = project / "Old.vomk";
  const struct {
    const char* name;
    bool kept;
  } cases[] = {{"kept beside it", true}, {"nor kept", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(project);
    ui_service.questions.clear();
    backend().save_workspace(project.string());
    ASSERT_TRUE(ui_service.questions.empty());
    const std::string saved = test::read_text(file);
    write_users_project_file(folder, "Old");
    {
      // The save's own write of the project file goes through; the put-back
      // does not, nor, where nothing is to be kept, the first write beside it.
      int replaced = 0;
      bool kept_written = false;
      utils::set_file_fault([&](const fs::path& path) {
        if (path.filename() == "Old.vomk") return ++replaced == 2;
        return !c.kept && path.filename().string().rfind("Old.vomk.kept", 0) == 0 && !std::exchange(kept_written, true);
      });
      const std::shared_ptr<void> faults(nullptr, [](void*) { utils::set_file_fault({}); });
      const test::DocumentLimit limit(60);
      backend().save_workspace(project.string());
    }
    ASSERT_EQ(ui_service.questions.size(), 1u);
    EXPECT_EQ(test::read_text(file), saved);
    // The refusal as it is told where all was put back, then the log's line.
    const std::string& notice = ui_service.questions[0].message;
    const std::string said = "\nCannot put back the project file " + file.generic_string() + ": ";
    EXPECT_EQ(notice.rfind(project.string() + ": ", 0), 0u) << notice;
    const auto put_back = notice.find(said);
    ASSERT_NE(put_back, std::string::npos) << notice;
    const std::string told = notice.substr(put_back + 1);
    EXPECT_EQ(sink->count(told, spdlog::level::err), 1u) << told;
    const std::string kept_as = "; its old content is kept as ";
    const auto kept_at = told.find(kept_as);
    if (!c.kept) {
      EXPECT_EQ(kept_at, std::string::npos) << told;
      EXPECT_NE(told.find("; nor keep its old content beside it: "), std::string::npos) << told;
      std::set<std::string> names;
      for (const auto& entry : fs::directory_iterator(project)) names.insert(entry.path().filename().string());
      EXPECT_EQ(names, (std::set<std::string>{"Old.vomk", "tool_ui", "workspace"}));
      continue;
    }
    ASSERT_NE(kept_at, std::string::npos) << told;
    const fs::path kept = told.substr(kept_at + kept_as.size());
    EXPECT_EQ(kept.parent_path(), project);
    EXPECT_EQ(test::read_text(kept), kUsersProject);
    EXPECT_EQ(fs::status(kept).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  }
}

// A save that fails as it makes the project folder takes back the folders
// it made on the way there.
TEST_F(Projects, ASaveRefusedWhileMakingItsFolderLeavesNoFolderBehind) {
  const auto project = folder / "made" / "deeper" / std::string(256, 'n');
  backend().save_workspace(project.string());
  ASSERT_EQ(ui_service.questions.size(), 1u);
  EXPECT_EQ(ui_service.questions[0].title, "Workspace Not Saved");
  EXPECT_NE(ui_service.questions[0].message.find("File name too long"), std::string::npos)
      << ui_service.questions[0].message;
  EXPECT_FALSE(std::filesystem::exists(folder / "made"));
}

// A project received from elsewhere names its folders, or holds links in
// their place, outside its own folder: opening it is refused before anything
// changes or is made, and saving into it before anything is written.
TEST_F(Projects, AProjectWhoseFoldersLieOutsideItIsRefusedBeforeAnythingChanges) {
  namespace fs = std::filesystem;
  fs::create_directories(folder / "outside");
  const auto outside_before = test::folder_entries(folder / "outside");
  struct Case {
    const char* name;
    std::string project;                         // the project file's text; empty: written by the save
    std::function<void(const fs::path&)> plant;  // in the project folder
  };
  const Case cases[] = {
      {"workspace above", R"({"workspace": "../outside"})", {}},
      {"a folder by absolute path", nlohmann::json({{"tool_ui", (folder / "made_by_a_load").string()}}).dump(), {}},
      {"folder made on the way out", R"({"tool_ui": "../made_by_a_load"})", {}},
      {"workspace linked outside", "",
       [&](const fs::path& project) { fs::create_directory_symlink(folder / "outside", project / "workspace"); }},
      {"ui folder linked outside", "",
       [&](const fs::path& project) { fs::create_directory_symlink("../outside", project / "tool_ui"); }},
  };
  const auto before = root_names(backend());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path project = folder / "Show";
    fs::remove_all(project);
    fs::create_directories(project);
    if (c.plant) c.plant(project);
    ui_service.questions.clear();
    if (!c.project.empty()) {
      folder.write("Show/Show.vomk", c.project);
      backend().load_workspace((project / "Show.vomk").string());
      ASSERT_EQ(ui_service.questions.size(), 1u);
      EXPECT_EQ(ui_service.questions[0].title, "Workspace Not Loaded");
    } else {
      const auto project_before = test::folder_entries(project);
      backend().save_workspace(project.string());
      ASSERT_EQ(ui_service.questions.size(), 1u);
      EXPECT_EQ(ui_service.questions[0].title, "Workspace Not Saved");
      EXPECT_EQ(test::folder_entries(project), project_before);
    }
    EXPECT_NE(ui_service.questions[0].message.find("lies outside the project folder"), std::string::npos)
        << ui_service.questions[0].message;
    EXPECT_EQ(root_names(backend()), before);
    EXPECT_TRUE(ui_service.loaded_ui.empty());
    EXPECT_TRUE(ui_service.saved_ui.empty());
    EXPECT_FALSE(fs::exists(folder / "made_by_a_load"));
    EXPECT_EQ(test::folder_entries(folder / "outside"), outside_before);
  }
}

// What a project folder from elsewhere holds at the project file's name is
// replaced by the saved file: a link or a second name of a file outside is
// not written through, and a fifo is not waited on. A refused save puts it
// back as it was, and writes through nothing either.
TEST_F(Projects, TheProjectFileIsSavedInPlaceOfWhatHoldsItsName) {
  namespace fs = std::filesystem;
  const fs::path victim = folder.write("victim.txt", "precious");
  const std::function<void(const fs::path&)> plants[] = {
      [&](const fs::path& file) { fs::create_symlink(victim, file); },
      [&](const fs::path& file) { fs::create_hard_link(victim, file); },
      [&](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
  };
  for (const auto& plant : plants) {
    const fs::path project = folder / "Demo";
    fs::remove_all(project);
    fs::create_directories(project);
    plant(project / "Demo.vomk");
    EXPECT_TRUE(test::returns_within(std::chrono::seconds(10), project / "Demo.vomk",
                                     [&] { backend().save_workspace(project.string()); }));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(project / "Demo.vomk")));
    EXPECT_EQ(test::read_text(project / "Demo.vomk"), R"({"tool_ui":"tool_ui","workspace":"workspace"})");
    EXPECT_EQ(test::read_text(victim), "precious");
    ASSERT_TRUE(ui_service.questions.empty()) << ui_service.questions[0].message;

    fs::remove(project / "Demo.vomk");
    plant(project / "Demo.vomk");
    const auto kind = fs::symlink_status(project / "Demo.vomk").type();
    const auto before = kept_entries(project);
    {
      const test::DocumentLimit limit(60);
      EXPECT_TRUE(test::returns_within(std::chrono::seconds(10), project / "Demo.vomk",
                                       [&] { backend().save_workspace(project.string()); }));
    }
    ASSERT_EQ(ui_service.questions.size(), 1u);
    EXPECT_EQ(ui_service.questions[0].title, "Workspace Not Saved");
    ui_service.questions.clear();
    EXPECT_EQ(fs::symlink_status(project / "Demo.vomk").type(), kind);
    EXPECT_EQ(kept_entries(project), before);
    EXPECT_EQ(test::read_text(victim), "precious");
  }
}

TEST_F(EditorStart, CloseAsksFirstAndOnlyYesStopsTheLoop) {
  QuestionRecorder ui_service;
  backend().set_ui_service_getter([&ui_service]() -> ui::IService& { return ui_service; });
  auto& engine = app->controller().engine_controller();
  backend().close_button_triggered();
  ASSERT_EQ(ui_service.questions.size(), 1u);
  EXPECT_EQ(ui_service.questions[0].title, "Application Close");
  EXPECT_EQ(ui_service.questions[0].message, "Do you want to close the Application?");
  EXPECT_EQ(ui_service.questions[0].confirm_label, "Yes");
  EXPECT_EQ(ui_service.questions[0].cancel_label, std::optional<std::string>("No"));
  ui_service.answers[0](false);
  EXPECT_FALSE(engine.stop_requested);
  backend().close_button_triggered();
  ui_service.answers[1](true);
  EXPECT_TRUE(engine.stop_requested);
  EXPECT_EQ(sink->count("Application Close"), 1u);
  backend().set_ui_service_getter({});
}

TEST_F(EditorStart, CreationTasksAddTopLevelObjects) {
  AppServiceImpl service(
      AppServiceImpl::ContextAccess{[this] { return &backend(); }, [] { return false; }, [](bool) {}});
  auto& creation = service.action_tasks().creation();
  creation.add_cube();
  creation.add_cube();
  creation.add_plane();
  creation.add_dir_light();
  const auto names = root_names(backend());
  ASSERT_EQ(names.size(), 9u);
  EXPECT_EQ(std::vector<std::string>(names.begin() + 5, names.end()),
            (std::vector<std::string>{"Cube", "Cube", "Plane", "Dir Light"}));
  EXPECT_EQ(sink->count("Cube Cube Add"), 2u);
  EXPECT_EQ(sink->count("Dir Light Dir Light Add"), 1u);
  auto& selection = service.action_tasks().selection();
  selection.set_move_mode();
  EXPECT_TRUE(selection.is_move_mode());
  EXPECT_FALSE(selection.is_rotate_mode());
  EXPECT_FALSE(selection.is_scale_mode());
  selection.set_rotate_mode();
  EXPECT_TRUE(selection.is_rotate_mode());
  EXPECT_EQ(backend().gizmo_mode(), 2u);
  EXPECT_FALSE(service.user_profile().user_name());
}

AppServiceImpl service_without_ui(AppBackend& backend) {
  return AppServiceImpl(
      AppServiceImpl::ContextAccess{[&backend] { return &backend; }, [] { return false; }, [](bool) {}});
}

TEST_F(EditorStart, PresentationStartsTheEditorPipesWindowFilterOrAsksForOne) {
  auto service = service_without_ui(backend());
  auto& presentation = service.action_tasks().presentation();
  // Without a window filter (and without a UI to ask in) only the hint is set.
  presentation.start_present_to_window();
  EXPECT_TRUE(presentation.is_output_running());
  presentation.stop_present_to_window();
  EXPECT_FALSE(presentation.is_output_running());

  auto pipe = backend().default_objects().pipe->get_component<engine::PipeComponent>();
  service.action_tasks().modification().add_ext_window_filter(pipe, utils::ImgSize{320, 240}, false);
  ASSERT_EQ(pipe->filters().size(), 2u);
  auto* window = dynamic_cast<ExtWindowFilter*>(pipe->filters().back());
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(window->sink().running) << "added without starting";
  presentation.start_present_to_window();
  EXPECT_TRUE(window->sink().running);
  EXPECT_FALSE(presentation.is_output_running()) << "a found filter leaves the hint";
  presentation.stop_present_to_window();
  EXPECT_FALSE(window->sink().running);
  // Recording finds no recorder: the hint is set, and cleared by stopping.
  presentation.start_recording();
  EXPECT_TRUE(presentation.is_output_running());
  presentation.stop_recording();
  EXPECT_FALSE(presentation.is_output_running());
  // No sink creator is registered: asking for a file sink changes nothing.
  service.action_tasks().modification().create_file_sink(pipe, "/tmp/out.mp4", {}, {}, true);
  EXPECT_EQ(pipe->filters().size(), 2u);
}

TEST_F(EditorStart, AVideoPlayerShowsItsSourceOnTheObjectsFirstMaterial) {
  using media_test::FakeSource;
  auto service = service_without_ui(backend());
  auto& creation = service.action_tasks().creation();
  auto cube = app->controller().engine_controller().scene.find_object("Cube");
  MediaAssets& media = *backend().workspace->media_assets();
  const auto add_source = [&media](const std::string& title) {
    auto source =
        std::make_shared<FakeSource>(std::set<int>{media::kLiveSource}, std::vector<utils::ImgSize>{{64, 48}});
    media.add_source("Window Source", {source, title, "WinSourceCreator\n" + title});
    return source;
  };
  auto first = add_source("First");
  auto component = creation.add_video_player(cube, first);
  ASSERT_NE(component, nullptr);
  EXPECT_EQ(cube->get_component<engine::VideoPlayerComponent>(), component);
  auto player = component->get_media_player();
  ASSERT_NE(player, nullptr);
  auto texture = component->get_video_player()->texture();
  ASSERT_NE(texture, nullptr);
  auto* material = cube->get_component<engine::MaterialComponent>()->materials().at(0);
  EXPECT_EQ(material->diffuse_texture(), std::optional(texture));
  EXPECT_EQ(material->ambient_texture(), std::optional(texture));
  const auto textures = backend().assets->texture_store().list_textures();
  EXPECT_NE(std::find(textures.begin(), textures.end(), texture), textures.end());
  EXPECT_EQ(sink->count("Video Player Add on Obj Cube"), 1u);

  // A second source replaces the player and its source, keeping the play state and the texture.
  component->set_state(1);
  auto second = add_source("Second");
  EXPECT_EQ(creation.add_video_player(cube, second), component);
  EXPECT_NE(component->get_media_player(), player);
  EXPECT_EQ(component->get_state(), 1);
  EXPECT_EQ(component->get_video_player()->texture(), texture);
  const auto& group = media.source_groups["Window Source"];
  EXPECT_TRUE(std::none_of(group.begin(), group.end(), [&](const auto& entry) { return entry.source == first; }));
}

}  // namespace
}  // namespace corvan::k5
