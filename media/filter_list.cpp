/*
 * Guards a vector of owned filters with one mutex and one condition variable. Passes count
 * themselves in and out; an edit raises a busy flag, waits for the count to reach zero, changes
 * the vector, then clears the flag and bumps the change counter.
 */
#include "media/filter_list.hpp"

#include <algorithm>
#include <utility>

namespace corvan::media {

namespace {
// Runs its function when the scope it guards ends, however it ends.
template <class Function>
class AtScopeEnd {
 public:
  explicit AtScopeEnd(Function function) : function_(std::move(function)) {}
  ~AtScopeEnd() { function_(); }
  AtScopeEnd(const AtScopeEnd&) = delete;
  AtScopeEnd& operator=(const AtScopeEnd&) = delete;

 private:
  Function function_;
};
}  // namespace

FilterList::~FilterList() = default;

template <class Change>
void FilterList::edit(Change&& change) {
  {
    std::unique_lock lock(mutex_);
    // Editors take turns here, and setting busy_ before the second wait stops new passes from
    // entering while the current ones drain.
    changed_.wait(lock, [&] { return !busy_; });
    busy_ = true;
    changed_.wait(lock, [&] { return in_flight_ == 0; });
  }
  // Removed filters are destroyed here, on the editing thread, with no pass inside.
  const AtScopeEnd end_edit([this] {
    {
      std::lock_guard lock(mutex_);
      busy_ = false;
    }
    // changes_ is atomic, so it is counted after the lock is released; notify_all wakes both
    // waiting passes and waiting editors.
    ++changes_;
    changed_.notify_all();
  });
  // If the change throws, the guard still clears busy_ and wakes the waiters, so the list is never
  // left blocked.
  change();
}

void FilterList::enter_pass() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !busy_; });
  ++in_flight_;
}

void FilterList::leave_pass() {
  {
    std::lock_guard lock(mutex_);
    // Only the last pass to leave wakes anyone, since an edit waits for a count of zero.
    if (--in_flight_ != 0) return;
  }
  changed_.notify_all();
}

FilterList::Filter* FilterList::add(std::unique_ptr<Filter>&& filter) {
  Filter* added = filter.get();
  edit([&] { filters_.push_back(std::move(filter)); });
  return added;
}

std::optional<FilterList::Filter*> FilterList::insert(std::size_t index, std::unique_ptr<Filter>&& filter) {
  std::optional<Filter*> inserted;
  edit([&] {
    // An out-of-range index leaves the filter with the caller and returns empty.
    if (index >= filters_.size()) return;
    inserted = filter.get();
    filters_.insert(filters_.begin() + static_cast<std::ptrdiff_t>(index), std::move(filter));
  });
  return inserted;
}

void FilterList::remove_entries(Filter* filter) {
  // A filter handed in twice sits in two entries: both go, the filter is destroyed once.
  std::unique_ptr<Filter> owned;
  // E.g. [A, B, A] with A: both A entries are released, owned deletes A once when the function
  // returns, and the erase leaves [B].
  for (auto& f : filters_)
    if (f && f.get() == filter) {
      f.release();
      if (!owned) owned.reset(filter);
    }
  std::erase_if(filters_, [](const std::unique_ptr<Filter>& f) { return !f; });
}

void FilterList::remove(Filter* filter) {
  edit([&] { remove_entries(filter); });
}

void FilterList::remove(std::size_t index) {
  edit([&] {
    if (index < filters_.size()) filters_.erase(filters_.begin() + static_cast<std::ptrdiff_t>(index));
  });
}

void FilterList::clear() {
  edit([&] {
    // Removing by the front filter, instead of clearing the vector, keeps a filter held in two
    // entries from being deleted twice.
    while (!filters_.empty()) {
      Filter* front = filters_.front().get();
      remove_entries(front);
    }
  });
}

std::vector<FilterList::Filter*> FilterList::snapshot() {
  enter_pass();
  const AtScopeEnd leave([this] { leave_pass(); });
  std::vector<Filter*> pointers;
  pointers.reserve(filters_.size());
  for (const auto& f : filters_) pointers.push_back(f.get());
  return pointers;
}

void FilterList::run(Image& image) {
  enter_pass();
  const AtScopeEnd leave([this] { leave_pass(); });
  for (const auto& f : filters_) f->process(image);
}

std::size_t FilterList::in_flight() const {
  std::lock_guard lock(mutex_);
  return in_flight_;
}

}  // namespace corvan::media
