#pragma once
// One live source played by several players at once (one captured window
// shown on two objects). A live source hands each frame out once, to the
// first read, and starts its time line when it starts; so each player reads
// it through a tap of its own. A tap is handed every frame the source
// delivers (the newest when it fell behind, and the newest one at once when
// it starts), stamped on its own time line, and the source plays while any
// of its taps plays: one player stopping or going leaves the others playing.

#include <memory>
#include <mutex>
#include <vector>

#include "media/interfaces.hpp"

namespace corvan::media {

class SourceShare;

class SharedSources {
 public:
  SharedSources() = default;
  SharedSources(const SharedSources&) = delete;
  SharedSources& operator=(const SharedSources&) = delete;

  // What a new player of `source` reads: a tap of it when the source is
  // live; a recorded source keeps its own time line, so it is `source` itself.
  std::shared_ptr<IMediaSource> tap(const std::shared_ptr<IMediaSource>& source);

 private:
  std::mutex mutex_;
  std::vector<std::weak_ptr<SourceShare>> shares_;
};

}  // namespace corvan::media
