#pragma once
// The chain of video filters of one player. Edits come from the main thread;
// frame passes from any number of media workers at once. An edit waits until
// the passes inside the list have left it, and passes wait while an edit runs.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "media/interfaces.hpp"

namespace corvan::media {

class FilterList {
 public:
  using Filter = IVideoSource::IFilter;

  ~FilterList();

  Filter* add(std::unique_ptr<Filter>&& filter);
  // Inserts before index when index < size; otherwise the caller keeps the filter.
  std::optional<Filter*> insert(std::size_t index, std::unique_ptr<Filter>&& filter);
  // Removes (and destroys) every entry holding this filter.
  void remove(Filter* filter);
  void remove(std::size_t index);
  void clear();

  // Valid until the next edit.
  std::vector<Filter*> snapshot();
  // Every filter in list order on the image; counted out also when a filter throws.
  void run(Image& image);

  std::size_t in_flight() const;

  // Counts the edits of the chain and the changes of a filter's settings
  // reported with `settings_changed`: a player that sees the count move runs
  // its last frame through the chain again.
  std::uint64_t changes() const { return changes_.load(); }
  void settings_changed() { ++changes_; }

 private:
  template <class Change>
  void edit(Change&& change);
  void remove_entries(Filter* filter);
  void enter_pass();
  void leave_pass();

  std::vector<std::unique_ptr<Filter>> filters_;
  // The busy flag and the in-flight count share one lock, so an edit either
  // sees a pass counted in or the pass sees the edit's flag.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool busy_ = false;
  std::size_t in_flight_ = 0;
  std::atomic<std::uint64_t> changes_{0};
};

}  // namespace corvan::media
