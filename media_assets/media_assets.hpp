#pragma once
// The media assets of the editor: the media manager that runs every player
// and streamer, the sources and sinks in groups named after their creators,
// the named players and streamers made from them, the creators, and the
// play-stream mix. A workspace keeps them in its "media_assets" folder.
//
// The holder is the main thread's: load, save and the list operations run
// there. A source made on a source-creation thread is added with add_source,
// which takes the holder's lock, as load and save do.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "media/interfaces.hpp"
#include "media/media_manager.hpp"
#include "media_assets/play_stream_mix.hpp"
#include "media_assets/source_creator.hpp"

namespace corvan::k5 {

using SinkCreator = ICreator<media::IMediaSink>;
using SourceGroups = std::map<std::string, std::vector<SourceCreator::source_type>>;
using SinkGroups = std::map<std::string, std::vector<SinkCreator::source_type>>;

// One named player (streamer) and the source (sink) it was made for.
template <class Media, class Object>
struct NamedMediaEntry {
  std::string name;
  std::weak_ptr<Media> media;
  std::shared_ptr<Object> object;
};

// A list of named players or streamers, bound to the groups it draws on.
template <class Media, class Object>
struct NamedMediaList {
  using Entry = NamedMediaEntry<Media, Object>;
  using Groups = std::map<std::string, std::vector<typename ICreator<Media>::source_type>>;

  explicit NamedMediaList(Groups* groups_) : groups(groups_) {}
  Groups* groups;
  std::vector<Entry> entries;
};

using PlayerList = NamedMediaList<media::IMediaSource, media::IMediaPlayer>;
using StreamerList = NamedMediaList<media::IMediaSink, media::IMediaStreamer>;

class MediaAssets {
 public:
  MediaAssets();
  // The mix first, then the creators, the lists, the groups and last the
  // media manager (its pool threads stop and are joined).
  ~MediaAssets();
  MediaAssets(const MediaAssets&) = delete;
  MediaAssets& operator=(const MediaAssets&) = delete;

  // Takes the mix over; the previous one is destroyed first.
  void set_play_stream_mix(std::unique_ptr<IPlayStreamMix>& mix);
  // Registers every listed player, then every listed streamer, with the mix anew.
  void connect_play_streams();

  std::shared_ptr<media::IMediaPlayer> make_player(const std::shared_ptr<media::IMediaSource>& source);
  std::shared_ptr<media::IMediaStreamer> make_streamer(const std::shared_ptr<media::IMediaSink>& sink);

  std::vector<SourceCreator*> source_creators();
  std::vector<SinkCreator*> sink_creators();

  // Appends a made source to the group of that name (made when missing).
  void add_source(const std::string& group, const SourceCreator::source_type& source);
  // The same for a made sink.
  void add_sink(const std::string& group, const SinkCreator::source_type& sink);

  // Appends an entry when the source (sink) belongs to one of the groups.
  bool add_player(std::string_view name, const std::shared_ptr<media::IMediaPlayer>& player,
                  const std::shared_ptr<media::IMediaSource>& source);
  bool add_streamer(std::string_view name, const std::shared_ptr<media::IMediaStreamer>& streamer,
                    const std::shared_ptr<media::IMediaSink>& sink);
  // Removes every entry holding the object, keeping the others in order.
  template <class Media, class Object>
  void erase_entry(NamedMediaList<Media, Object>& list, const std::shared_ptr<Object>& object) {
    std::lock_guard lock(mutex_);
    std::erase_if(list.entries, [&](const auto& entry) { return entry.object == object; });
  }

  // Reads the workspace's "media_assets" files. False when neither group
  // file exists (nothing changes then). A file that is not what it should be
  // throws the JSON library's or the file system's error and leaves the
  // assets as they were.
  bool load(const std::filesystem::path& workspace);
  // The text of each file, named by its path inside the workspace folder;
  // empty groups and lists give files that say so. Throws when a text
  // cannot be made (a name that is not UTF-8).
  std::vector<std::pair<std::string, std::string>> file_texts();
  // Writes every file: all texts are made first, then each is written whole
  // to a temporary file, flushed to the disk and renamed onto the old one,
  // keeping its permissions. Throws when a file cannot be written; files
  // written before stay written.
  void save(const std::filesystem::path& workspace);

  media::MediaManager media_manager;
  SourceGroups source_groups;
  SinkGroups sink_groups;
  PlayerList player_list{&source_groups};
  StreamerList streamer_list{&sink_groups};
  std::vector<std::unique_ptr<SourceCreator>> source_creator_list;
  std::vector<std::unique_ptr<SinkCreator>> sink_creator_list;
  std::unique_ptr<IPlayStreamMix> play_stream_mix;

 private:
  struct Files;
  std::recursive_mutex mutex_;
};

}  // namespace corvan::k5
