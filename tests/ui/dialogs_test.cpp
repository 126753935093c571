// The dialogs: file selection, workspace open and save, the streamer and the
// presentation-window size, on a fake application service.

#include <gtest/gtest.h>

#include <future>

#include "fake_app_service.hpp"
#include "imgui_harness.hpp"
#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"
#include "ui/popups/create_streamer_popup.hpp"
#include "ui/popups/file_select_popup.hpp"
#include "ui/popups/window_ext_popup.hpp"
#include "ui/popups/workspace_popups.hpp"

namespace corvan::k5 {
namespace {

// Each test gets a fresh harness, log capture, fake service, pop-up context and temporary folder.
// Members are built in declaration order, so `service` must stay above `popups`, which is built
// from it.
class Dialogs : public testing::Test {
 protected:
  // The editor call log is reached through a function rather than held by the fixture, so it
  // outlives each test. It is cleared here so that its `loaded` and `saved` lists hold only this
  // test's calls.
  Dialogs() { test::editor_call_log().reset(); }

  // The raw pointer is taken before ownership moves into the context, and stays valid only while
  // the pop-up remains there. The one frame drawn here opens the pop-up, so that a following
  // `press` finds its window.
  template <class PopUp>
  PopUp* add(std::unique_ptr<PopUp> popup) {
    PopUp* raw = popup.get();
    popups.add_popup(std::move(popup));
    draw();
    return raw;
  }
  // One ImGui frame in which every pop-up in the context draws itself; a chosen path delivered by
  // the fake service is only seen by a pop-up on such a frame.
  void draw() {
    ui.frame([&] { popups.draw_popups(); });
  }
  // Presses `label` in the open pop-up and draws the frame that reacts.
  void press(const IPopUp& popup, const std::string& label) {
    ASSERT_TRUE(ui.press(popup.window_id(), label)) << popup.window_id();
    draw();
  }

  test::ImGuiHarness ui;
  std::shared_ptr<test::CapturingSink> log = test::install_capturing_app_logger();
  std::shared_ptr<test::FakeAppService> service = std::make_shared<test::FakeAppService>();
  PopupContext popups{service};
  test::TempFolder temp;
};

// The expected file type 8 and the extension list are the values the pop-up passes to the service.
// A path of 400 characters is kept as its first 299, and an answer reaches the promise only once
// an allowed extension is imported.
TEST_F(Dialogs, FileSelectionAsksForAVideoFileAndChecksItsExtension) {
  std::promise<std::optional<std::string>> answer;
  auto future = answer.get_future();
  service->default_folder = "/videos";
  auto* popup = add(std::make_unique<FileSelectPopUp>(std::move(answer)));

  press(*popup, "Choose Color File");
  ASSERT_EQ(service->requests.size(), 1u);
  const auto& request = service->requests[0];
  EXPECT_EQ(request.title, "Choose Color File");
  EXPECT_EQ(request.file_type, 8);
  EXPECT_TRUE(request.pick_file);
  EXPECT_EQ(request.default_path, std::optional<std::string>("/videos"));
  EXPECT_EQ(request.extensions, (std::vector<std::string>{".mp4", ".avi", ".mkv", ".flv"}));

  // 400 characters go in and 299 come out, so the path field holds at most 299.
  service->choose(std::string(400, 'p'));
  draw();
  EXPECT_EQ(popup->path().view(), std::string(299, 'p')) << "cut to the field";

  service->choose("/videos/clip.mov");
  draw();
  press(*popup, "Import");
  EXPECT_TRUE(ui.shown("Filename Verification Warning"));
  // The error lists the allowed extensions followed by two spaces before "files", and the test
  // expects exactly that text.
  EXPECT_EQ(popup->error(), "Only .mp4 .avi .mkv .flv  files are supported. Change Filename");
  // A future still in `timeout` means the promise was not yet answered, so a refused path leaves
  // the caller waiting.
  EXPECT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  service->choose("/videos/clip.mkv");
  draw();
  press(*popup, "Import");
  ASSERT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(future.get(), std::optional<std::string>("/videos/clip.mkv"));
  // A successful import removes the pop-up, so `popup` must not be used after this line.
  EXPECT_EQ(popups.size(), 0u);
  // The dialog's late answer finds no pop-up.
  service->choose("/videos/late.mp4");
  draw();
}

// Import with an empty path warns, and Close then answers the promise with no value rather than
// leaving it unanswered.
TEST_F(Dialogs, ClosingTheFileSelectionAnswersNothing) {
  std::promise<std::optional<std::string>> answer;
  auto future = answer.get_future();
  auto* popup = add(std::make_unique<FileSelectPopUp>(std::move(answer)));
  press(*popup, "Import");
  EXPECT_TRUE(ui.shown("Filename Empty Warning"));
  press(*popup, "Close");
  ASSERT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(future.get(), std::nullopt);
}

// Choosing a long path and then a shorter one checks that the field is replaced whole, with no
// tail of the longer name left behind. A `.json` file is refused without any load; only the
// `.vomk` file reaches the editor and closes the dialog.
TEST_F(Dialogs, OpenWorkspaceLoadsOnlyAProjectFile) {
  auto* popup = add(std::make_unique<LoadWorkspacePopup>());
  press(*popup, "Open");
  EXPECT_TRUE(ui.shown("Path Empty Warning"));

  press(*popup, "Choose Workspace");
  ASSERT_EQ(service->requests.size(), 1u);
  EXPECT_EQ(service->requests[0].title, "Open Workspace");
  EXPECT_EQ(service->requests[0].file_type, 6);
  EXPECT_EQ(service->requests[0].extensions, std::vector<std::string>{".vomk"});
  service->choose("/shows/a_much_longer_first_name.json");
  draw();
  service->choose("/shows/short.json");
  draw();
  EXPECT_EQ(popup->path().view(), "/shows/short.json");
  press(*popup, "Open");
  EXPECT_TRUE(ui.shown("File Verify Warning"));
  EXPECT_EQ(popup->error(), "Only .vomk  files are supported. Change Filename");
  EXPECT_TRUE(test::editor_call_log().loaded.empty());

  service->choose("/shows/tour.vomk");
  draw();
  press(*popup, "Open");
  EXPECT_EQ(test::editor_call_log().loaded, std::vector<std::string>{"/shows/tour.vomk"});
  EXPECT_EQ(popups.size(), 0u);
}

// The folder field starts from the service's default folder. The typed name is appended verbatim,
// trailing space included ("Tour " becomes `<folder>/Tour `). Nothing is saved until a folder that
// can be written is chosen.
TEST_F(Dialogs, SaveWorkspaceJoinsTheChosenFolderAndTheTypedName) {
  service->default_folder = "/not/a/writable/folder/";
  auto* popup = add(std::make_unique<SaveWorkspacePopup>());
  EXPECT_EQ(popup->folder().view(), "/not/a/writable/folder/");
  press(*popup, "Save");
  EXPECT_TRUE(ui.shown("Name Empty Warning"));

  popup->name().assign("Tour ");
  press(*popup, "Save");
  EXPECT_TRUE(ui.shown("No Write Permission Warning"));
  EXPECT_TRUE(test::editor_call_log().saved.empty());

  // Choosing a location asks the service for a directory (`pick_file` false), starting from the
  // current folder.
  press(*popup, "Choose Location");
  ASSERT_EQ(service->requests.size(), 1u);
  EXPECT_FALSE(service->requests[0].pick_file);
  EXPECT_EQ(service->requests[0].title, "Save Destination Directory");
  EXPECT_EQ(service->requests[0].default_path, std::optional<std::string>("/not/a/writable/folder/"));
  service->choose(temp.path().string());
  draw();
  // The second frame shows the default folder is not written back over the choice. The chosen
  // folder gains a trailing "/".
  draw();
  EXPECT_EQ(popup->folder().view(), temp.path().string() + "/") << "the default is not filled again";
  press(*popup, "Save");
  EXPECT_EQ(test::editor_call_log().saved, std::vector<std::string>{temp.path().string() + "/Tour "});
}

// The typed name is joined to the folder that was checked for writing: a name
// that leads elsewhere is refused, while dots inside a name are kept.
TEST_F(Dialogs, SaveWorkspaceRefusesNamesThatLeaveTheFolder) {
  service->default_folder = temp.path().string() + "/";
  auto* popup = add(std::make_unique<SaveWorkspacePopup>());
  for (const std::string name : {"../x", "..", ".", "a/b", "/abs", "a\\b", "sub/../x", "x/.."}) {
    popup->name().assign(name);
    press(*popup, "Save");
    EXPECT_TRUE(ui.shown("Name Verify Warning")) << name;
    EXPECT_EQ(popup->error(), "Filename " + name + " must not name another folder");
  }
  EXPECT_TRUE(test::editor_call_log().saved.empty());
  EXPECT_EQ(popups.size(), 1u) << "the dialog stays open for another name";

  // Two dots inside a name are no folder step, so "v1..2" is saved under the chosen folder and the
  // dialog closes.
  popup->name().assign("v1..2");
  press(*popup, "Save");
  EXPECT_EQ(test::editor_call_log().saved, std::vector<std::string>{temp.path().string() + "/v1..2"});
  EXPECT_EQ(popups.size(), 0u);
}

// Without any call, the settings hold the first profile's values. Profiles are listed in this
// order, and the test relies on it.
TEST(StreamerSettings, StartsWithTheFullHdThirtyProfile) {
  StreamerSettings settings;
  EXPECT_EQ(settings.selected_profile(), "Full HD, 1920x1080, 30 FPS");
  EXPECT_EQ(settings.video().bit_rate, 10'000'000u);
  EXPECT_EQ(settings.video().gop, 15u);
  EXPECT_EQ(settings.video().dimension, (utils::ImgSize{1920, 1080}));
  EXPECT_EQ(settings.fps(), 30);
  ASSERT_EQ(settings.audio().size(), 1u);
  EXPECT_EQ(settings.audio()[0].bit_rate, 384'000u);
  EXPECT_EQ(settings.audio()[0].sample_rate, 48'000u);
  std::vector<std::string> names;
  for (const auto& [name, profile] : settings.profiles()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Full HD, 1920x1080, 30 FPS", "Full HD, 1920x1080, 60 FPS",
                                             "HD Ready, 1280x720, 30 FPS", "HD Ready, 1280x720, 60 FPS"}));
}

// Selecting a profile overwrites a GOP set by hand (99 becomes 30). Selecting the profile already
// chosen does so again (7 becomes 30).
TEST(StreamerSettings, ProfilesOverwriteTheAdvancedValues) {
  StreamerSettings settings;
  settings.set_gop(99);
  settings.select_profile("HD Ready, 1280x720, 60 FPS");
  EXPECT_EQ(settings.video().dimension, (utils::ImgSize{1280, 720}));
  EXPECT_EQ(settings.video().gop, 30u);
  EXPECT_EQ(settings.fps(), 60);
  EXPECT_EQ(settings.video().bit_rate, 9'500'000u);
  settings.set_gop(7);
  settings.select_profile("HD Ready, 1280x720, 60 FPS");
  EXPECT_EQ(settings.video().gop, 30u) << "choosing the same profile again resets the values";
}

// An unknown name becomes a profile with empty labels and zero numbers. Selecting it adds it as a
// fifth table entry and yields a 0x0 size, 0 FPS and GOP 0. Its empty rate labels leave the
// bitrates at their lower bounds: 2,000,000 for video and 128,000 for audio.
TEST(StreamerSettings, AnUnknownProfileNameJoinsTheTableWithAnEmptyProfile) {
  const auto [name, made] = make_stream_profile("Mine, 640x480");
  EXPECT_EQ(name, "Mine, 640x480");
  EXPECT_TRUE(made.video_bitrate.empty() && made.audio_bitrate.empty() && made.sample_rate.empty());
  EXPECT_EQ(made.gop, 0);
  EXPECT_EQ(made.width, 0);
  EXPECT_EQ(made.height, 0);
  EXPECT_EQ(made.fps, 0);

  StreamerSettings settings;
  settings.select_profile("Mine, 640x480");
  EXPECT_EQ(settings.selected_profile(), "Mine, 640x480");
  ASSERT_EQ(settings.profiles().size(), 5u);
  const StreamProfile& entry = settings.profiles().at("Mine, 640x480");
  EXPECT_TRUE(entry.video_bitrate.empty() && entry.audio_bitrate.empty() && entry.sample_rate.empty());
  EXPECT_EQ(entry.fps, 0);
  EXPECT_EQ(settings.video().dimension, (utils::ImgSize{0, 0}));
  EXPECT_EQ(settings.video().gop, 0u);
  EXPECT_EQ(settings.fps(), 0);
  EXPECT_EQ(settings.video().bit_rate, 2'000'000u) << "an empty label is no named rate";
  EXPECT_EQ(settings.audio()[0].bit_rate, 128'000u);

  // Known again: the entry stays, and a listed profile is still chosen as it is.
  settings.select_profile("Full HD, 1920x1080, 60 FPS");
  // Returning to a listed profile does not remove the added entry; the table keeps five.
  EXPECT_EQ(settings.profiles().size(), 5u);
  EXPECT_EQ(settings.video().dimension, (utils::ImgSize{1920, 1080}));
}

// `typed` is what the user enters, `kept` is the bitrate expected afterwards, and `warning` is the
// log line expected once. An empty warning skips the log check.
struct BitrateCase {
  const char* what;
  std::int64_t typed;
  std::uint32_t kept;
  const char* warning;
};

class VideoBitrate : public testing::TestWithParam<BitrateCase> {};

// The "Custom" label is chosen first, so the value typed next is the one applied. It starts from
// the 2,000,000 floor. For example, 1,500,000 and -5 both become 2,000,000, and 5,000,000,000
// becomes 1,000,000,000.
TEST_P(VideoBitrate, IsKeptWithinItsBounds) {
  auto log = test::install_capturing_app_logger();
  StreamerSettings settings;
  settings.choose_video_label("Custom");
  EXPECT_EQ(settings.video().bit_rate, 2'000'000u);
  settings.set_video_bitrate(GetParam().typed);
  EXPECT_EQ(settings.video().bit_rate, GetParam().kept);
  // For the valid case no log check runs at all, so an unexpected warning there would go
  // unnoticed.
  if (*GetParam().warning) {
    EXPECT_EQ(log->count(GetParam().warning, spdlog::level::warn), 1u);
  }
}

// Test-name suffixes may hold only letters, digits and underscores, so the case whose label has
// spaces is renamed "huge".
INSTANTIATE_TEST_SUITE_P(
    Cases, VideoBitrate,
    testing::Values(BitrateCase{"valid", 3'000'000, 3'000'000, ""},
                    BitrateCase{"low", 1'500'000, 2'000'000, "Video Bitrate cannot be less than 2000000"},
                    BitrateCase{"negative", -5, 2'000'000, "Video Bitrate cannot be less than 2000000"},
                    BitrateCase{"beyond 32 bits", 5'000'000'000, 1'000'000'000,
                                "Video Bitrate cannot be more than 1000000000"}),
    [](const auto& info) { return std::string(info.param.what) == "beyond 32 bits" ? "huge" : info.param.what; });

// Audio below 128,000 is clamped to 128,000 with one warning, and the "5.1" label sets 512,000.
// Across these tests the expected GOP is half the frame rate rounded down: 25 gives 12, 30 gives
// 15, 60 gives 30. A refused FPS of 0 becomes 1 without changing the GOP, and a GOP of -3 becomes
// 1.
TEST(StreamerSettings, AudioBitrateAndFpsAreKeptWithinTheirBounds) {
  auto log = test::install_capturing_app_logger();
  StreamerSettings settings;
  settings.choose_audio_label("Custom");
  EXPECT_EQ(settings.audio()[0].bit_rate, 128'000u);
  settings.set_audio_bitrate(-1);
  EXPECT_EQ(settings.audio()[0].bit_rate, 128'000u);
  EXPECT_EQ(log->count("Audio Bitrate cannot be less than 128000", spdlog::level::warn), 1u);
  settings.choose_audio_label("5.1");
  EXPECT_EQ(settings.audio()[0].bit_rate, 512'000u);

  settings.set_fps(25);
  EXPECT_EQ(settings.video().gop, 12u);
  settings.set_fps(0);
  EXPECT_EQ(settings.fps(), 1);
  EXPECT_EQ(settings.video().gop, 12u) << "a refused FPS leaves the GOP";
  EXPECT_EQ(log->count("FPS cannot be 0 or negative", spdlog::level::warn), 1u);
  settings.set_gop(-3);
  EXPECT_EQ(settings.video().gop, 1u);
  EXPECT_EQ(settings.video().time_base.den, 30u) << "FPS drives only the GOP";
}

// When `writable_folder` is true the temporary folder is used and `folder` is ignored.
// `destination` is compared only when the refusal is `none`.
struct DestinationCase {
  const char* what;
  StreamerSettings::Mode mode;
  bool writable_folder;
  const char* folder;
  const char* file;
  const char* url;
  StreamerSettings::Refusal refusal;
  const char* destination;  // relative to the folder for files
};

class Destination : public testing::TestWithParam<DestinationCase> {};

// `check_destination` returns its refusal and fills `destination` only on success. In file mode
// the result is the folder, a "/", then the name. The temporary path has no trailing separator, so
// the check must add one.
TEST_P(Destination, IsCheckedInOrder) {
  const DestinationCase& c = GetParam();
  test::TempFolder temp;
  StreamerSettings settings;
  settings.mode = c.mode;
  const std::string folder = c.writable_folder ? temp.path().string() : std::string(c.folder);
  settings.folder.assign(folder);
  settings.file_name.assign(c.file);
  settings.url.assign(c.url);
  std::string destination;
  EXPECT_EQ(settings.check_destination(destination), c.refusal);
  if (c.refusal != StreamerSettings::Refusal::none) return;
  const std::string expected =
      c.mode == StreamerSettings::Mode::file ? folder + "/" + c.destination : std::string(c.destination);
  EXPECT_EQ(destination, expected);
}

using Mode = StreamerSettings::Mode;
using Refusal = StreamerSettings::Refusal;
// Only `.mp4` is accepted, so `clip.avi` is refused. In URL mode the unwritable folder and the
// file name are not checked. In file mode, an empty URL does not matter.
INSTANTIATE_TEST_SUITE_P(
    Cases, Destination,
    testing::Values(DestinationCase{"file", Mode::file, true, "", "talk.mp4", "", Refusal::none, "talk.mp4"},
                    DestinationCase{"no_write", Mode::file, false, "/no/such/folder", "talk.mp4", "",
                                    Refusal::no_write_permission, ""},
                    DestinationCase{"empty_name", Mode::file, true, "", "", "", Refusal::filename_empty, ""},
                    DestinationCase{"wrong_extension", Mode::file, true, "", "clip.avi", "", Refusal::filename_invalid,
                                    ""},
                    DestinationCase{"url", Mode::url, false, "/no/such/folder", "", "rtmp://host/live", Refusal::none,
                                    "rtmp://host/live"},
                    DestinationCase{"empty_url", Mode::url, true, "", "talk.mp4", "", Refusal::url_empty, ""}),
    [](const auto& info) { return std::string(info.param.what); });

// The `%` in the name appears unchanged in the message, so the name is not read as a format
// string.
TEST(StreamerSettings, ARejectedNameIsQuotedVerbatim) {
  test::TempFolder temp;
  StreamerSettings settings;
  settings.folder.assign(temp.path().string());
  settings.file_name.assign("100%.avi");
  std::string destination;
  EXPECT_EQ(settings.check_destination(destination), Refusal::filename_invalid);
  EXPECT_EQ(settings.message(), "Filename 100%.avi doesnt contain .mp4 extension");

  // A folder whose name is not UTF-8, which the recording's settings could not hold.
  const std::string odd = (temp.path() / "caf\xe9").string();
  std::filesystem::create_directory(odd);
  settings.folder.assign(odd);
  settings.file_name.assign("talk.mp4");
  EXPECT_EQ(settings.check_destination(destination), Refusal::filename_invalid);
  EXPECT_EQ(settings.message(), "Filename " + odd + "/talk.mp4 is not UTF-8 text");
}

// Without a URL the stream is refused and no task is queued. The queued call keeps the profile's
// time base (60) while taking the GOP from the later FPS of 25 (12). The audio time base equals
// the 48,000 sample rate.
TEST_F(Dialogs, CreateStreamHandsTheStreamToTheModificationTasks) {
  auto* popup = add(std::make_unique<CreateStreamerPopUp>(true));
  popup->settings().select_profile("HD Ready, 1280x720, 60 FPS");
  popup->settings().set_fps(25);
  popup->settings().mode = StreamerSettings::Mode::url;
  press(*popup, "Create Stream");
  EXPECT_TRUE(ui.shown("Destination URL Empty Warning"));
  EXPECT_TRUE(service->tasks.modification_.calls.empty());

  popup->settings().url.assign("rtmp://host/live");
  press(*popup, "Create Stream");
  ASSERT_EQ(service->tasks.modification_.calls.size(), 1u);
  const auto& call = service->tasks.modification_.calls[0];
  EXPECT_EQ(call.kind, "file_sink_for_selection");
  EXPECT_EQ(call.destination, "rtmp://host/live");
  EXPECT_EQ(call.video.time_base.den, 60u) << "the time base comes from the profile";
  EXPECT_EQ(call.video.gop, 12u);
  EXPECT_EQ(call.audios.at(0).time_base.den, 48'000u);
  EXPECT_EQ(call.video.format, utils::pix::YUV420P);
  EXPECT_EQ(call.audios.at(0).format, media::AudioInfo{}) << "the media engine's default";
  EXPECT_TRUE(call.start);
  EXPECT_EQ(popups.size(), 0u);
}

// A long folder and then a short one are chosen, as in the workspace test. The field ends up
// holding only the last choice, with "/" appended.
TEST_F(Dialogs, StreamerFolderChoiceArrivesWithASeparator) {
  auto* popup = add(std::make_unique<CreateStreamerPopUp>(false));
  press(*popup, "Choose Location");
  ASSERT_EQ(service->requests.size(), 1u);
  EXPECT_EQ(service->requests[0].title, "Choose Destination Directory");
  EXPECT_FALSE(service->requests[0].pick_file);
  service->choose("/a/much/longer/folder");
  draw();
  service->choose("/videos");
  draw();
  EXPECT_EQ(popup->settings().folder.view(), "/videos/");
}

// There are eleven presets with "Custom" first. "Custom" starts at 800x600 until `set_custom`
// succeeds. Zero, negative, 100000 wide, or a height past 32 bits are each refused: the last good
// size stays and a refusal is recorded. Selecting a named preset clears that refusal.
TEST(WindowSizeChoice, NamedSizesAndCustomSizes) {
  auto log = test::install_capturing_app_logger();
  WindowSizeChoice choice;
  EXPECT_EQ(choice.selected(), "FHD, 1920x1080");
  EXPECT_EQ(choice.size(), (utils::ImgSize{1920, 1080}));
  std::vector<std::string> names;
  for (const auto& [name, size] : choice.presets()) names.push_back(name);
  ASSERT_EQ(names.size(), 11u);
  EXPECT_EQ(names[0], "Custom");
  EXPECT_EQ(names[2], "HD+, 1600x900");
  EXPECT_EQ(names[3], "HD, 1280x720");

  choice.select("WXGA1, 1366x768");
  EXPECT_EQ(choice.size(), (utils::ImgSize{1366, 768}));
  choice.select("Custom");
  EXPECT_EQ(choice.size(), (utils::ImgSize{800, 600}));
  EXPECT_TRUE(choice.set_custom(1000, 500));
  EXPECT_EQ(choice.size(), (utils::ImgSize{1000, 500}));
  for (const auto& [width, height] : std::vector<std::pair<std::int64_t, std::int64_t>>{
           {0, 500}, {-1920, 1080}, {1000, -1}, {100000, 600}, {1000, 4'294'967'296}}) {
    EXPECT_FALSE(choice.set_custom(width, height)) << width << " x " << height;
    EXPECT_EQ(choice.size(), (utils::ImgSize{1000, 500}));
    EXPECT_FALSE(choice.refusal().empty());
  }
  choice.select("XGA, 1024x768");
  EXPECT_EQ(choice.size(), (utils::ImgSize{1024, 768}));
  EXPECT_TRUE(choice.refusal().empty());
}

// Presenting queues one task with the default 1920x1080 size and logs the label once. A second
// pop-up closed without presenting queues nothing, and no pop-up remains afterwards.
TEST_F(Dialogs, PresentationWindowHandsItsSizeOver) {
  auto* popup = add(std::make_unique<WindowExtPopUp>(false));
  press(*popup, "Present Ext Window");
  ASSERT_EQ(service->tasks.modification_.calls.size(), 1u);
  EXPECT_EQ(service->tasks.modification_.calls[0].kind, "ext_window_for_selection");
  EXPECT_EQ(service->tasks.modification_.calls[0].size, (utils::ImgSize{1920, 1080}));
  EXPECT_EQ(log->count("Present Ext Window"), 1u);

  auto* closed = add(std::make_unique<WindowExtPopUp>(true));
  press(*closed, "Close");
  EXPECT_EQ(service->tasks.modification_.calls.size(), 1u);
  EXPECT_EQ(popups.size(), 0u);
}

}  // namespace
}  // namespace corvan::k5
