/*
 * Test doubles for the UI's application service. FakeAppService hands the UI a FakeEditorBackend,
 * a FakeActionTasks bundle, and inert workspace and profile tasks. Backend calls for load, save,
 * close and the filter registry all go to the one static EditorCallLog returned by
 * editor_call_log(), so its contents outlive any single test unless reset() is called, as the
 * HostContext fixture does first. Object-modification requests are kept as ModificationCall
 * records. File dialogs are parked until the test calls choose(). The remaining interfaces are
 * stubs that do nothing or return null, false or an empty optional.
 */
#pragma once
// An application service for UI tests: records what the UI asks of it, and
// what it asks of the editor back end (load, save, close, serializer
// registry) in a log of the test.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/image.hpp"
#include "ui/services/app_service.hpp"
#include "ui/services/stream_info.hpp"
#include "workspace/video_filter_service.hpp"

namespace corvan::test {

// One recorded FakeModification request. Fields a call does not carry stay default-constructed: a
// file-sink call leaves size empty, and an ext-window call leaves destination, video and audios
// empty.
struct ModificationCall {
  std::string kind;  // "file_sink", "file_sink_for_selection", "ext_window", "ext_window_for_selection"
  // True only when a non-null target pipe was passed; both _for_selection variants always record
  // false.
  bool with_pipe = false;
  // The sink name for file-sink calls; empty for ext-window calls.
  std::string destination;
  k5::VideoStreamInfo video;
  std::vector<k5::AudioStreamInfo> audios;
  utils::ImgSize size;
  bool start = false;
};

class FakeModification final : public k5::ui::IObjectModification {
 public:
  void create_file_sink(const std::shared_ptr<engine::PipeComponent>& target, std::string_view name,
                        const k5::VideoStreamInfo& video, const std::vector<k5::AudioStreamInfo>& audios,
                        bool start) override {
    // Aggregate initialization follows field order (kind, with_pipe, destination, video, audios,
    // size, start), so the {} here is the size slot.
    calls.push_back({"file_sink", target != nullptr, std::string(name), video, audios, {}, start});
  }
  void create_file_sink_for_selection(std::string_view name, const k5::VideoStreamInfo& video,
                                      const std::vector<k5::AudioStreamInfo>& audios, bool start) override {
    calls.push_back({"file_sink_for_selection", false, std::string(name), video, audios, {}, start});
  }
  void add_ext_window_filter(const std::shared_ptr<engine::PipeComponent>& target, const utils::ImgSize& size,
                             bool start) override {
    calls.push_back({"ext_window", target != nullptr, {}, {}, {}, size, start});
  }
  void add_ext_window_filter_for_selection(const utils::ImgSize& size, bool start) override {
    calls.push_back({"ext_window_for_selection", false, {}, {}, {}, size, start});
  }
  // Appended in call order; nothing in this class clears it, so it covers every call made during
  // the object's lifetime.
  std::vector<ModificationCall> calls;
};

class NoCreation final : public k5::ui::ICreation {
 public:
  void add_cube() override {}
  void add_sphere() override {}
  void add_cone() override {}
  void add_plane() override {}
  void add_dir_light() override {}
  void add_spot_light() override {}
  void add_point_light() override {}
  void add_camera() override {}
  void add_screen() override {}
  void import_model(std::string_view) override {}
  // Returns null instead of a player, so UI code adding a video player gets no component back.
  std::shared_ptr<engine::VideoPlayerComponent> add_video_player(const k5::ui::GameObjectPtr&,
                                                                 const std::shared_ptr<media::IMediaSource>&) override {
    return nullptr;
  }
};

class NoPresentation final : public k5::ui::IPresentation {
 public:
  void start_virtual_camera() override {}
  void start_present_to_window() override {}
  void start_recording() override {}
  void stop_present_to_window() override {}
  void stop_virtual_camera() override {}
  void stop_recording() override {}
  bool is_output_running() const override { return false; }
};

class NoSettings final : public k5::ui::ISettings {
 public:
  void load_settings() override {}
  bool has_unsaved_settings() const override { return false; }
  void save_settings() override {}
};

class NoSelection final : public k5::ui::ISelectionTasks {
 public:
  void set_selected(const k5::ui::GameObjectPtr&) override {}
  k5::ui::GameObjectPtr selected() const override { return nullptr; }
  void set_select_point(std::array<std::uint32_t, 2>) override {}
  void set_select_pressed(bool) override {}
  void set_select_enabled(bool) override {}
  void set_move_mode() override {}
  void set_rotate_mode() override {}
  void set_scale_mode() override {}
  // Move mode is reported as active and the other two as inactive, whatever set_*_mode calls were
  // made.
  bool is_move_mode() const override { return true; }
  bool is_rotate_mode() const override { return false; }
  bool is_scale_mode() const override { return false; }
};

// Each accessor returns a reference to a member, so repeated calls hand out the same object and
// tests can read modification_.calls afterwards.
class FakeActionTasks final : public k5::ui::IActionTasks {
 public:
  k5::ui::ICreation& creation() override { return creation_; }
  k5::ui::IObjectModification& modification() override { return modification_; }
  k5::ui::IPresentation& presentation() override { return presentation_; }
  k5::ui::ISettings& settings() override { return settings_; }
  k5::ui::ISelectionTasks& selection() override { return selection_; }
  void reserved() override {}

  NoCreation creation_;
  // Public, so tests can inspect the recorded calls directly.
  FakeModification modification_;
  NoPresentation presentation_;
  NoSettings settings_;
  NoSelection selection_;
};

class NoWorkspaceTasks final : public k5::ui::IWorkspace {
 public:
  void open_load_workspace() override {}
  void open_save_workspace() override {}
};

class NoUserProfile final : public k5::ui::IUserProfile {
 public:
  std::optional<std::string> user_name() const override { return std::nullopt; }
};

// What the UI asked of the editor back end.
struct EditorCallLog {
  // Paths passed to load_workspace, each copied into a string, in call order.
  std::vector<std::string> loaded;
  std::vector<std::string> saved;
  // Incremented once per close_button_triggered call.
  int close_questions = 0;
  // Backs the backend's filter-parser service, so serializers registered through the UI can be
  // looked up here by the test.
  k5::VideoFilterParserManager registry;

  // Empties every field, registry included; without it, entries from an earlier test would still
  // be in the shared static log.
  void reset() {
    loaded.clear();
    saved.clear();
    close_questions = 0;
    registry.clear();
  }
};
// Returns the single static log for the whole test program, created on first use;
// FakeEditorBackend writes only to this.
EditorCallLog& editor_call_log();

// An editor back end without a scene that answers the UI's requests with the
// test's log.
class FakeEditorBackend final : public k5::IEditorBackend {
 public:
  // No scene or asset stores exist, so UI code asking for them receives null.
  engine::Scene* editor_scene() override { return nullptr; }
  k5::assets::AssetsManager* asset_stores() override { return nullptr; }
  k5::MediaAssets* workspace_media_assets() override { return nullptr; }
  // Every FakeEditorBackend instance returns the same static registry.
  k5::IVideoFilterService& filter_parsers() override { return editor_call_log().registry; }
  void load_workspace(std::string_view path) override { editor_call_log().loaded.emplace_back(path); }
  void save_workspace(std::string_view path) override { editor_call_log().saved.emplace_back(path); }
  void close_button_triggered() override { ++editor_call_log().close_questions; }
};

// The file dialog answers when the test says so, on the test's thread.
class FakeAppService final : public k5::IAppService {
 public:
  // Address of a member, valid only while this FakeAppService lives.
  k5::IEditorBackend* app_backend() override { return &backend_; }
  std::filesystem::path default_dir() override { return default_folder; }
  // Ignores the argument, so default_dir keeps returning default_folder.
  void set_default_dir(std::filesystem::path) override {}
  k5::ui::IWorkspace& workspace_tasks() override { return workspace_; }
  std::optional<std::filesystem::path> object_info() override { return std::nullopt; }
  k5::ui::IActionTasks& action_tasks() override { return tasks; }
  k5::ui::IUserProfile& user_profile() override { return profile_; }
  // Records the request and overwrites any earlier pending callback; nothing runs until choose(),
  // so a second dialog opened before an answer discards the first callback.
  void select_file(const k5::ui::FileSelectCreateInfo& info, const k5::FileSelectCallback& callback) override {
    requests.push_back(info);
    pending = callback;
  }
  bool is_full_screen() override { return full_screen; }
  // The hook runs before full_screen is updated, so is_full_screen() still reports the old value
  // inside it. The HostContext fixture uses the hook to enter or leave the host's present layout.
  void set_full_screen(bool on) override {
    full_screen_calls.push_back(on);
    if (on_set_full_screen) on_set_full_screen(on);
    full_screen = on;
  }

  // The user chose `path` in the last dialog opened.
  void choose(const std::string& path) {
    // Does nothing if no dialog was opened; otherwise answers with fixed status values and the
    // path. The callback stays stored, so the same dialog can be answered again.
    if (pending) pending(k5::ui::FileRetInfo{1, "OK", path});
  }

  std::filesystem::path default_folder;
  FakeActionTasks tasks;
  std::vector<k5::ui::FileSelectCreateInfo> requests;
  k5::FileSelectCallback pending;
  bool full_screen = false;
  std::vector<bool> full_screen_calls;
  // Optional hook called from set_full_screen; when empty, only the log and flag change.
  std::function<void(bool)> on_set_full_screen;

 private:
  FakeEditorBackend backend_;
  NoWorkspaceTasks workspace_;
  NoUserProfile profile_;
};

}  // namespace corvan::test
