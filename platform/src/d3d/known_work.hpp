#pragma once
// The digests of the command lists a device went through lately: a list that
// comes again with a digest found here repeats work whose outcome is known.
//
// Each digest is kept whole and compared whole, so no two lists ever share
// an entry, however many a frame holds. An entry goes only when it can no
// longer matter: when the device's work has come round twice its period
// without it. The period is learnt from the lists found in place, which a
// steady frame repeats once each round, so the entries of every list of such
// a frame stay; work that never comes again (each picture of a camera in
// flight) is let go after that time, which keeps the table's size bounded by
// what the device goes through in two of its rounds.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform::d3d {

class KnownWork {
 public:
  // However short the period, entries are kept for at least this many looks.
  static constexpr std::uint64_t kMinWindow = std::uint64_t{1} << 15;
  // However long, for at most this many (a steady frame of half as many lists).
  static constexpr std::uint64_t kMaxWindow = std::uint64_t{1} << 21;

  // Tests give a shorter least window, to see what is forgotten go.
  explicit KnownWork(std::uint64_t min_window = kMinWindow)
      : min_window_(min_window), window_(min_window), next_sweep_(min_window / 4 + 1) {}

  // The time of the lists: one tick a look.
  std::uint64_t now() const { return clock_; }
  // Whether `digest` was noted before and is still kept; notes it as used now either way.
  bool look_up(std::uint64_t digest);
  // Work found in place that was last done at `done_at` (a value of now()): the device's work comes round this often.
  void came_round(std::uint64_t done_at);

  std::size_t size() const { return count_ + (zero_used_ != 0); }
  // How long an entry is kept without being used, in looks.
  std::uint64_t window() const { return window_; }

 private:
  struct Slot {
    std::uint64_t digest = 0;  // 0: empty (the digest 0 is kept in zero_used_)
    std::uint64_t used = 0;
  };
  Slot* find(std::uint64_t digest);
  // Puts a digest not in the table into it; the table has room.
  void insert(std::uint64_t digest, std::uint64_t used);
  // Lets go of what was not used within the window and sizes the table for what is left.
  void sweep();
  void rebuild(std::size_t capacity);

  std::unique_ptr<Slot[]> slots_;
  std::size_t capacity_ = 0;  // a power of two, or 0
  int shift_ = 64;            // 64 - log2(capacity_): the slot of a digest is in its product's top bits
  std::size_t count_ = 0;
  std::uint64_t zero_used_ = 0;  // when the digest 0 was last used; 0: never
  std::uint64_t clock_ = 0;
  std::uint64_t min_window_;
  std::uint64_t window_;
  std::uint64_t next_sweep_;
  // The longest gap between two rounds of work found in place, since the last sweep and in the interval before.
  std::uint64_t period_ = 0;
  std::uint64_t last_period_ = 0;
};

}  // namespace platform::d3d
