/*
 * Keeps the encoding choices of a recording or stream in StreamerSettings and draws them each
 * frame in "Streamer PopUp". Choosing a profile copies it into the current values, and the
 * Advanced fields then edit those values within fixed bounds. "Create Stream" asks
 * check_destination: a refusal opens the matching named warning, while acceptance closes the
 * pop-up and hands the destination and stream info to the action tasks to create a file sink. A
 * folder picked in the system dialog arrives from another thread through the chosen_ inbox and is
 * taken at the start of the next frame.
 */
#include "ui/popups/create_streamer_popup.hpp"

#include <imgui.h>

#include <algorithm>
#include <limits>

#include "foundation/log.hpp"
#include "foundation/paths.hpp"
#include "platform/utf.hpp"
#include "ui/popups/file_select_builder.hpp"
#include "ui/popups/warning_popup.hpp"
#include "ui/services/app_service.hpp"
#include "ui/services/tasks.hpp"

namespace corvan::k5 {

namespace {

// Must be one of the keys the constructor inserts, because apply_profile looks the selection up
// with `at`, which throws on a missing key.
constexpr const char* kDefaultProfile = "Full HD, 1920x1080, 30 FPS";
constexpr std::uint32_t kSampleRate = 48'000;

// Each name is passed both to open_warning in create_stream and to draw_warning in exec_code, so
// the two uses must keep the same string.
constexpr const char* kNoWrite = "No Write Permission Warning";
constexpr const char* kFolderEmpty = "Destination Directory Empty Warning";
constexpr const char* kFilenameEmpty = "Filename Empty Warning";
constexpr const char* kFilenameInvalid = "Filename Verification Warning";
constexpr const char* kUrlEmpty = "Destination URL Empty Warning";

// A combo box over `labels` showing `current`; returns the chosen label.
std::optional<std::string> combo(const char* name, const std::string& current, const std::vector<std::string>& labels) {
  // Stays empty unless a Selectable was clicked this frame, so callers apply a change only on a
  // click; clicking the label already shown still returns it.
  std::optional<std::string> chosen;
  if (ImGui::BeginCombo(name, current.c_str())) {
    for (const std::string& label : labels) {
      if (ImGui::Selectable(label.c_str(), label == current)) chosen = label;
    }
    ImGui::EndCombo();
  }
  return chosen;
}

// InputInt edits an int, so a wider value is clamped before display: 1,000,000,000 fits as is,
// while 3,000,000,000 would show as 2147483647.
int as_field(std::int64_t value) {
  return static_cast<int>(
      std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

// "Custom" and any unknown label fall through to 2,000,000, which equals min_video_bitrate.
std::uint32_t video_bitrate_value(const std::string& label) {
  if (label == "15 Mbps") return 15'000'000;
  if (label == "10 Mbps") return 10'000'000;
  if (label == "9.5 Mbps") return 9'500'000;
  if (label == "6.5 Mbps") return 6'500'000;
  return 2'000'000;
}

// "Custom" and unknown labels give 128,000, which equals min_audio_bitrate; "Mono" gives the same
// value.
std::uint32_t audio_bitrate_value(const std::string& label) {
  if (label == "Mono") return 128'000;
  if (label == "Stereo") return 384'000;
  if (label == "5.1") return 512'000;
  return 128'000;
}

// audio_(1) creates the single audio stream that every front() call below relies on, so audio_
// must never become empty.
StreamerSettings::StreamerSettings()
    : video_labels_{"15 Mbps", "10 Mbps", "9.5 Mbps", "6.5 Mbps", "Custom"},
      audio_labels_{"Mono", "Stereo", "5.1", "Custom"},
      sample_rate_labels_{"48 kHz"},
      selected_(kDefaultProfile),
      audio_(1) {
  // Fields in order: video label, GOP, width, height, FPS, audio label, sample-rate label; in
  // every entry the GOP is half the FPS.
  profiles_["Full HD, 1920x1080, 30 FPS"] = {"10 Mbps", 15, 1920, 1080, 30, "Stereo", "48 kHz"};
  profiles_["Full HD, 1920x1080, 60 FPS"] = {"15 Mbps", 30, 1920, 1080, 60, "Stereo", "48 kHz"};
  profiles_["HD Ready, 1280x720, 30 FPS"] = {"6.5 Mbps", 15, 1280, 720, 30, "Stereo", "48 kHz"};
  profiles_["HD Ready, 1280x720, 60 FPS"] = {"9.5 Mbps", 30, 1280, 720, 60, "Stereo", "48 kHz"};
  // No profile chooses these: the sink encodes YUV 4:2:0 frames and takes
  // the media engine's default sample format.
  video_.format = utils::pix::YUV420P;
  audio_.front().format = media::AudioInfo{};
  // Runs after the table is filled, because selected_ (kDefaultProfile) must already be a key.
  apply_profile();
}

std::pair<const std::string, StreamProfile> make_stream_profile(const std::string& name) {
  return {name, StreamProfile{}};
}

void StreamerSettings::select_profile(const std::string& name) {
  // An existing profile is never replaced; a new name gets the empty profile, so apply_profile
  // then copies zero sizes and empty labels.
  if (profiles_.find(name) == profiles_.end()) profiles_.insert(make_stream_profile(name));
  selected_ = name;
  apply_profile();
}

void StreamerSettings::apply_profile() {
  // current_ is a copy, so later label choices change it and not the table; selecting the profile
  // again restores its labels. Example: "HD Ready, 1280x720, 60 FPS" gives 1280x720, GOP 30, time
  // base 1/60, 9,500,000 bps and stereo at 384,000 bps.
  current_ = profiles_.at(selected_);
  video_.dimension =
      utils::ImgSize{static_cast<std::uint64_t>(current_.width), static_cast<std::uint64_t>(current_.height)};
  video_.gop = static_cast<std::uint32_t>(current_.gop);
  video_.time_base = StreamTimeBase{1, static_cast<std::uint32_t>(current_.fps)};
  fps_ = current_.fps;
  video_.bit_rate = video_bitrate_value(current_.video_bitrate);
  AudioStreamInfo& audio = audio_.front();
  audio.bit_rate = audio_bitrate_value(current_.audio_bitrate);
  // The sample rate is 48,000 whatever the profile's label says.
  audio.sample_rate = kSampleRate;
  audio.time_base = StreamTimeBase{1, kSampleRate};
}

// Changes the label and the rate together; choosing "Custom" starts the editable field at
// 2,000,000.
void StreamerSettings::choose_video_label(const std::string& label) {
  current_.video_bitrate = label;
  video_.bit_rate = video_bitrate_value(label);
}

// Takes int64 so a negative typed value reaches the bounds check; for example, 500,000 becomes
// 2,000,000 with a warning.
void StreamerSettings::set_video_bitrate(std::int64_t bits_per_second) {
  if (bits_per_second < min_video_bitrate) {
    log_warn("Video Bitrate cannot be less than 2000000");
    bits_per_second = min_video_bitrate;
  } else if (bits_per_second > max_video_bitrate) {
    log_warn("Video Bitrate cannot be more than {}", max_video_bitrate);
    bits_per_second = max_video_bitrate;
  }
  video_.bit_rate = static_cast<std::uint32_t>(bits_per_second);
}

// A value of 0 or below returns before the GOP line, so the GOP keeps its old value. Traces: 60
// gives GOP 30; 1 gives 1/2 = 0, raised to 1; 5000 is lowered to 1000 and gives GOP 500.
void StreamerSettings::set_fps(std::int64_t fps) {
  if (fps <= 0) {
    log_warn("FPS cannot be 0 or negative");
    fps_ = 1;
    return;
  }
  if (fps > max_fps) {
    log_warn("FPS cannot be more than {}", max_fps);
    fps = max_fps;
  }
  fps_ = static_cast<std::int32_t>(fps);
  // A key frame at least every frame: half of 1 FPS would be no key frame.
  video_.gop = static_cast<std::uint32_t>(std::max<std::int64_t>(fps / 2, 1));
}

// set_fps rewrites the GOP each time it runs, so a GOP typed here lasts only until the FPS field
// changes again.
void StreamerSettings::set_gop(std::int64_t gop) {
  if (gop <= 0) {
    log_warn("GOP cannot be 0 or negative");
    gop = 1;
  } else if (gop > max_gop) {
    log_warn("GOP cannot be more than {}", max_gop);
    gop = max_gop;
  }
  video_.gop = static_cast<std::uint32_t>(gop);
}

void StreamerSettings::choose_audio_label(const std::string& label) {
  current_.audio_bitrate = label;
  audio_.front().bit_rate = audio_bitrate_value(label);
}

// For example, 64,000 is raised to 128,000 and 20,000,000 is lowered to 10,000,000, each with a
// warning.
void StreamerSettings::set_audio_bitrate(std::int64_t bits_per_second) {
  if (bits_per_second < min_audio_bitrate) {
    log_warn("Audio Bitrate cannot be less than 128000");
    bits_per_second = min_audio_bitrate;
  } else if (bits_per_second > max_audio_bitrate) {
    log_warn("Audio Bitrate cannot be more than {}", max_audio_bitrate);
    bits_per_second = max_audio_bitrate;
  }
  audio_.front().bit_rate = static_cast<std::uint32_t>(bits_per_second);
}

// Only the label is stored; the rate stays 48,000 because that is the only label offered.
void StreamerSettings::choose_sample_rate(const std::string& label) {
  current_.sample_rate = label;
  audio_.front().sample_rate = kSampleRate;
}

// Checks run in order and the first failure returns, leaving `destination` untouched. message_ is
// cleared first, so message() only holds text from this call.
StreamerSettings::Refusal StreamerSettings::check_destination(std::string& destination) {
  const std::string folder_text(folder.view());
  const std::string file(file_name.view());
  message_.clear();
  if (mode == Mode::file) {
    if (!paths::has_write_access(folder_text)) return Refusal::no_write_permission;
    if (folder_text.empty()) return Refusal::folder_empty;
    if (file.empty()) return Refusal::filename_empty;
    // Only a ".mp4" name passes; "clip.avi", for example, is refused with the text shown in the
    // verification warning.
    if (!paths::validate_file_name(file, {".mp4"}).first) {
      message_ = "Filename " + file + " doesnt contain .mp4 extension";
      return Refusal::filename_invalid;
    }
    std::string directory = folder_text;
    // The separator lets directory + file form one path even when the folder text lacks a trailing
    // one.
    paths::add_trailing_backslash(directory);
    // A recording's settings are kept as JSON text, which holds UTF-8 only:
    // a folder named otherwise (the chooser gives the file system's bytes)
    // could not be recorded into, nor saved with the set.
    if (!platform::utf::is_utf8(directory + file)) {
      message_ = "Filename " + directory + file + " is not UTF-8 text";
      return Refusal::filename_invalid;
    }
    destination = directory + file;
  } else {
    // In URL mode the only check is that the URL is not empty.
    if (url.empty()) return Refusal::url_empty;
    destination = std::string(url.view());
  }
  // The time bases are set only when the destination is accepted; the video one follows the
  // profile's FPS and the audio one follows the stream's sample rate.
  video_.time_base = StreamTimeBase{1, static_cast<std::uint32_t>(current_.fps)};
  AudioStreamInfo& audio = audio_.front();
  audio.time_base = StreamTimeBase{1, audio.sample_rate};
  return Refusal::none;
}

CreateStreamerPopUp::CreateStreamerPopUp(std::shared_ptr<engine::PipeComponent> pipe, bool start)
    : IPopUp("Streamer PopUp", true), pipe_(std::move(pipe)), start_(start) {}

CreateStreamerPopUp::CreateStreamerPopUp(bool start) : CreateStreamerPopUp(nullptr, start) {}

CreateStreamerPopUp::~CreateStreamerPopUp() = default;

void CreateStreamerPopUp::exec_code() {
  // take() drains whatever the dialog posted since the last frame; an empty answer clears the
  // folder, and a non-empty one gets a trailing separator.
  if (auto chosen = chosen_->take()) {
    if (!chosen->empty()) paths::add_trailing_backslash(*chosen);
    settings_.folder.assign(*chosen);
  }
  // The radio buttons write 0 or 1, matching the numeric values of Mode::file and Mode::url.
  int mode = static_cast<int>(settings_.mode);
  ImGui::RadioButton("File Save", &mode, 0);
  ImGui::SameLine();
  ImGui::RadioButton("URL", &mode, 1);
  settings_.mode = mode == 1 ? StreamerSettings::Mode::url : StreamerSettings::Mode::file;
  ImGui::Spacing();
  ImGui::Spacing();
  select_destination();

  ImGui::Spacing();
  ImGui::Spacing();
  std::vector<std::string> names;
  // Names come in map order, so the combo lists profiles sorted by name.
  for (const auto& [name, profile] : settings_.profiles()) names.push_back(name);
  if (auto chosen = combo("Select Video Profile", settings_.selected_profile(), names))
    settings_.select_profile(*chosen);
  ImGui::Spacing();
  if (ImGui::CollapsingHeader("Advanced")) {
    draw_video_info();
    draw_audio_info();
  }
  ImGui::Spacing();
  if (ImGui::Button("Create Stream", ImVec2(130, 26))) {
    create_stream();
    // create_stream closes the pop-up only on success; returning then draws nothing more for a
    // closed pop-up.
    if (is_closed()) return;
  }
  ImGui::SameLine();
  if (ImGui::Button("Close", ImVec2(60, 26))) {
    close();
    return;
  }
  draw_warning(kNoWrite, "Destination Dir does not have Write permission. Stream not created");
  draw_warning(kFolderEmpty, "Destination Directory cannot be empty. Stream not created");
  draw_warning(kFilenameEmpty, "Filename cannot be empty. Stream not created");
  // Uses the message left by the last check_destination call.
  draw_warning(kFilenameInvalid, settings_.message() + ". Stream not created");
  draw_warning(kUrlEmpty, "Destination URL cannot be empty. Stream not created");
}

void CreateStreamerPopUp::select_destination() {
  if (settings_.mode == StreamerSettings::Mode::file) {
    if (ImGui::Button("Choose Location", ImVec2(130, 26))) {
      // The service may be null; the default path is then empty.
      auto service = app_service();
      ui::_convert::FileSelectBuilder builder(service.get());
      builder.set_title("Choose Destination Directory")
          .set_select_file(false)
          .set_default_path(service ? service->default_dir().string() : std::string())
          .set_extensions({})
          .set_file_type(1)
          .set_callback(post_to(chosen_));
      builder.open_file_explorer();
    }
    ImGui::Spacing();
    ImGui::PushItemWidth(500);
    // Read-only: the folder changes only through the dialog, and the buffer's capacity bounds what
    // InputText may write.
    ImGui::InputText(" Destination Dir", settings_.folder.data(), settings_.folder.capacity(),
                     ImGuiInputTextFlags_ReadOnly);
    ImGui::PopItemWidth();
    ImGui::Spacing();
    ImGui::InputText(" Filename", settings_.file_name.data(), settings_.file_name.capacity());
  } else {
    ImGui::Spacing();
    ImGui::InputText(" Destination Url", settings_.url.data(), settings_.url.capacity());
  }
}

void CreateStreamerPopUp::draw_video_info() {
  ImGui::Spacing();
  ImGui::TextUnformatted("Video Info");
  ImGui::Spacing();
  if (auto chosen = combo("Select Video Bitrate", settings_.current().video_bitrate, settings_.video_labels()))
    settings_.choose_video_label(*chosen);
  if (settings_.current().video_bitrate != "Custom") {
    ImGui::Text("Bit rate: %u", settings_.video().bit_rate);
  } else {
    // Shows the current rate; set_video_bitrate corrects whatever is typed to its bounds.
    int value = as_field(settings_.video().bit_rate);
    if (ImGui::InputInt("Bit Rate##1", &value, 1, 100)) settings_.set_video_bitrate(value);
  }
  ImGui::Spacing();
  // The field reads fps_, not current_.fps, so a typed FPS stays visible after the profile is
  // applied.
  int fps = settings_.fps();
  if (ImGui::InputInt("FPS", &fps, 1, 100)) settings_.set_fps(fps);
  ImGui::TextUnformatted("It is recommended for GOP to be half of FPS");
  int gop = as_field(settings_.video().gop);
  if (ImGui::InputInt("GOP", &gop, 1, 100)) settings_.set_gop(gop);
}

void CreateStreamerPopUp::draw_audio_info() {
  ImGui::Spacing();
  ImGui::TextUnformatted("Audio Info");
  ImGui::Spacing();
  if (auto chosen = combo("Select Audio Bitrate", settings_.current().audio_bitrate, settings_.audio_labels()))
    settings_.choose_audio_label(*chosen);
  if (settings_.current().audio_bitrate != "Custom") {
    ImGui::Text("Bit rate: %u", settings_.audio().front().bit_rate);
  } else {
    int value = as_field(settings_.audio().front().bit_rate);
    if (ImGui::InputInt("Bit Rate##2", &value, 1, 100)) settings_.set_audio_bitrate(value);
  }
  ImGui::Spacing();
  if (auto chosen = combo("Select Audio Sample rate", settings_.current().sample_rate, settings_.sample_rate_labels()))
    settings_.choose_sample_rate(*chosen);
  ImGui::Text("Sample rate: %u", settings_.audio().front().sample_rate);
}

void CreateStreamerPopUp::create_stream() {
  std::string destination;
  switch (settings_.check_destination(destination)) {
    case StreamerSettings::Refusal::no_write_permission:
      open_warning(kNoWrite);
      return;
    case StreamerSettings::Refusal::folder_empty:
      open_warning(kFolderEmpty);
      return;
    case StreamerSettings::Refusal::filename_empty:
      open_warning(kFilenameEmpty);
      return;
    case StreamerSettings::Refusal::filename_invalid:
      open_warning(kFilenameInvalid);
      return;
    case StreamerSettings::Refusal::url_empty:
      open_warning(kUrlEmpty);
      return;
    case StreamerSettings::Refusal::none:
      break;
  }
  // The pop-up closes before the sink is requested; destination_ keeps the path for destination().
  close();
  destination_ = destination;
  ui::IObjectModification& modification = service_of(app_service()).action_tasks().modification();
  // pipe_ is null when the pop-up is built from `start` alone, and the sink is then created for
  // the selection.
  if (pipe_)
    modification.create_file_sink(pipe_, destination_, settings_.video(), settings_.audio(), start_);
  else
    modification.create_file_sink_for_selection(destination_, settings_.video(), settings_.audio(), start_);
}

}  // namespace corvan::k5
