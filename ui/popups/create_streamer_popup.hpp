#pragma once
// "Streamer PopUp": the destination (an ".mp4" file in a chosen folder, or a
// URL), a video profile and, under "Advanced", the encoding values of a
// recording or stream of a render pipe's output.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/popups/path_inbox.hpp"
#include "ui/popups/popup.hpp"
#include "ui/popups/text_buffer.hpp"
#include "ui/services/stream_info.hpp"

namespace corvan::engine {
class PipeComponent;
}

namespace corvan::k5 {

struct StreamProfile {
  std::string video_bitrate;  // label
  std::int32_t gop = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t fps = 0;
  std::string audio_bitrate;  // label
  std::string sample_rate;    // label
};

// The entry of the profile table for a name it does not know yet: the name
// with empty labels and zero numbers.
std::pair<const std::string, StreamProfile> make_stream_profile(const std::string& name);

// Bits per second of a video or audio bit-rate label ("Custom" and unknown
// labels give the lowest rate).
std::uint32_t video_bitrate_value(const std::string& label);
std::uint32_t audio_bitrate_value(const std::string& label);

// The values of the streamer dialog and every rule on them, apart from the
// drawing.
class StreamerSettings {
 public:
  // Bounds of the values a user can type: below the lower bound a value is
  // raised to it, above the upper bound lowered to it, with a warning.
  static constexpr std::int64_t min_video_bitrate = 2'000'000;
  static constexpr std::int64_t max_video_bitrate = 1'000'000'000;
  static constexpr std::int64_t min_audio_bitrate = 128'000;
  static constexpr std::int64_t max_audio_bitrate = 10'000'000;
  static constexpr std::int64_t max_fps = 1000;
  static constexpr std::int64_t max_gop = 10000;

  enum class Mode { file = 0, url = 1 };
  // Which warning a refused "Create Stream" opens; empty when accepted.
  enum class Refusal { none, no_write_permission, folder_empty, filename_empty, filename_invalid, url_empty };

  StreamerSettings();

  const std::map<std::string, StreamProfile>& profiles() const { return profiles_; }
  const std::vector<std::string>& video_labels() const { return video_labels_; }
  const std::vector<std::string>& audio_labels() const { return audio_labels_; }
  const std::vector<std::string>& sample_rate_labels() const { return sample_rate_labels_; }

  // Makes the named profile the selected one and overwrites every advanced
  // value with it; an unknown name first joins the table with the empty
  // profile of make_stream_profile.
  void select_profile(const std::string& name);
  const std::string& selected_profile() const { return selected_; }
  const StreamProfile& current() const { return current_; }

  void choose_video_label(const std::string& label);
  // A custom video bit rate as typed (signed); out-of-bounds values are
  // corrected with a warning.
  void set_video_bitrate(std::int64_t bits_per_second);
  // Above 0: the GOP becomes half of it; 0 or below: FPS 1 with a warning.
  void set_fps(std::int64_t fps);
  void set_gop(std::int64_t gop);
  void choose_audio_label(const std::string& label);
  void set_audio_bitrate(std::int64_t bits_per_second);
  void choose_sample_rate(const std::string& label);

  std::int32_t fps() const { return fps_; }
  const VideoStreamInfo& video() const { return video_; }
  const std::vector<AudioStreamInfo>& audio() const { return audio_; }

  Mode mode = Mode::file;
  TextBuffer<300> folder;
  TextBuffer<300> file_name;
  TextBuffer<300> url;

  // Checks the destination as "Create Stream" does; on success the video and
  // audio time bases are set and the destination is returned.
  Refusal check_destination(std::string& destination);
  // The text of the last file-name rejection.
  const std::string& message() const { return message_; }

 private:
  void apply_profile();

  std::map<std::string, StreamProfile> profiles_;
  std::vector<std::string> video_labels_;
  std::vector<std::string> audio_labels_;
  std::vector<std::string> sample_rate_labels_;
  std::string selected_;
  StreamProfile current_;
  std::int32_t fps_ = 30;
  VideoStreamInfo video_;
  std::vector<AudioStreamInfo> audio_;
  std::string message_;
};

class CreateStreamerPopUp : public IPopUp {
 public:
  CreateStreamerPopUp(std::shared_ptr<engine::PipeComponent> pipe, bool start);
  explicit CreateStreamerPopUp(bool start);
  ~CreateStreamerPopUp() override;
  void exec_code() override;

  StreamerSettings& settings() { return settings_; }
  const std::string& destination() const { return destination_; }

 private:
  void select_destination();
  void draw_video_info();
  void draw_audio_info();
  void create_stream();

  std::shared_ptr<engine::PipeComponent> pipe_;
  std::string destination_;
  StreamerSettings settings_;
  bool start_;
  std::shared_ptr<PathInbox> chosen_ = std::make_shared<PathInbox>();
};

}  // namespace corvan::k5
