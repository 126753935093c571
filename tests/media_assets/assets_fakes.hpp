/*
 * Test doubles for the media-assets holder. A creator template resolves ids of the form prefix,
 * newline, title against a fixed list of titles. A mix logs each registration and each clear as a
 * line of text. The creator builds a new fake source or sink on every call, so two resolutions of
 * one id give distinct objects. The mix returns each player or streamer unchanged and can count
 * its own destruction into an integer the test owns.
 */
#pragma once
// Creators and a mix of the tests' own for the media-assets holder.

#include <map>
#include <string>
#include <vector>

#include "media/media_fakes.hpp"
#include "media_assets/media_assets.hpp"

namespace assets_test {

using namespace corvan;
using namespace corvan::k5;

// Makes a source for any id "<prefix>\n<title>" whose title is in `known`;
// each made source is a new object.
template <class Media>
class FakeCreator : public ICreator<Media> {
 public:
  using source_type = typename ICreator<Media>::source_type;
  FakeCreator(std::string name, std::string prefix, std::vector<std::string> known)
      : name_(std::move(name)), prefix_(std::move(prefix)), known_(std::move(known)) {}

  std::string display_name() override { return name_; }
  source_type create_by_id(std::string_view id) override {
    // Rejects ids without the prefix, and ids no longer than it, which leave no room for a
    // separator and a title. With prefix FakeSrc, the id FakeSrc alone gives an empty source.
    if (!accepts(id) || id.size() <= prefix_.size()) return {};
    // Skips the prefix and one separator character: "FakeSrc\nAlpha" gives the title Alpha.
    const std::string title(id.substr(prefix_.size() + 1));
    if (std::find(known_.begin(), known_.end(), title) == known_.end()) return {};
    return {make(), title, std::string(id)};
  }
  source_type create(const std::shared_ptr<source_creator::IQuery>&) override { return {}; }
  bool accepts(std::string_view id) override { return id.substr(0, prefix_.size()) == prefix_; }

  // Builds the same id that create_by_id resolves, so saved members can be found again on load.
  source_type made(const std::string& title) { return {make(), title, prefix_ + "\n" + title}; }

 private:
  std::shared_ptr<Media> make() {
    // Chosen at compile time, so each instantiation only compiles the branch for its own media
    // type.
    if constexpr (std::is_same_v<Media, media::IMediaSource>) {
      return std::make_shared<media_test::FakeSource>(std::set<int>{media::kLiveSource},
                                                      std::vector<utils::ImgSize>{{4, 2}});
    } else {
      return std::make_shared<media_test::FakeSink>(1, 0);
    }
  }
  std::string name_;
  std::string prefix_;
  std::vector<std::string> known_;
};

// Records what the holder registers.
class RecordingMix : public IPlayStreamMix {
 public:
  // destroyed may be null; when it is given, the destructor adds one to it.
  explicit RecordingMix(std::vector<std::string>* log, int* destroyed = nullptr) : log_(log), destroyed_(destroyed) {}
  ~RecordingMix() override {
    if (destroyed_) ++*destroyed_;
  }
  std::shared_ptr<media::IMediaPlayer> add_player(std::string_view name,
                                                  const std::shared_ptr<media::IMediaPlayer>& player) override {
    log_->push_back("player " + std::string(name));
    return player;
  }
  std::shared_ptr<media::IMediaStreamer> add_streamer(std::string_view name,
                                                      const std::shared_ptr<media::IMediaStreamer>& s) override {
    log_->push_back("streamer " + std::string(name));
    return s;
  }
  void remove_player(const std::shared_ptr<media::IMediaPlayer>&) override {}
  void remove_streamer(const std::shared_ptr<media::IMediaStreamer>&) override {}
  void clear() override { log_->push_back("clear"); }
  bool is_audio_playing() override { return true; }
  void set_audio_playing(bool) override {}

 private:
  std::vector<std::string>* log_;
  int* destroyed_;
};

}  // namespace assets_test
