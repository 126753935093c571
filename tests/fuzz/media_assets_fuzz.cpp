// The media-assets files of a workspace: the input holds "sources.json",
// "players.json", "sinks.json" and "streamers.json" in this order, each
// ended by a line "#file"; files past the input's end are absent.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "media_assets/assets_fakes.hpp"

namespace {

namespace fs = std::filesystem;

const char* const kFiles[] = {"sources.json", "players.json", "sinks.json", "streamers.json"};

struct Holder {
  Holder() {
    assets.source_creator_list.push_back(std::make_unique<assets_test::FakeCreator<corvan::media::IMediaSource>>(
        "Fake Source", "FakeSrc", std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
    assets.sink_creator_list.push_back(std::make_unique<assets_test::FakeCreator<corvan::media::IMediaSink>>(
        "Fake Sink", "FakeSnk", std::vector<std::string>{"Out"}));
    std::unique_ptr<corvan::k5::IPlayStreamMix> mix = std::make_unique<assets_test::RecordingMix>(&mix_log);
    assets.set_play_stream_mix(mix);
  }
  std::vector<std::string> mix_log;
  corvan::k5::MediaAssets assets;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  corvan::fuzz::quiet_logs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path folder = corvan::fuzz::scratch() / "media_assets";
  fs::create_directories(folder);
  const auto parts = corvan::fuzz::split_files(corvan::fuzz::as_text(data, size), std::size(kFiles));
  for (std::size_t i = 0; i < std::size(kFiles); ++i) {
    if (i < parts.size()) {
      corvan::fuzz::write_file(folder / kFiles[i], parts[i]);
    } else {
      fs::remove(folder / kFiles[i]);
    }
  }
  Holder holder;
  try {
    holder.assets.load(corvan::fuzz::scratch());
  } catch (const std::exception&) {
    // A malformed file is refused with the parser's or the reader's error.
  }
  holder.mix_log.clear();
  return 0;
}
