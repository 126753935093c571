/*
 * taken_ is what will be released at the end, now_ is the running total, and peak_ is its highest
 * value.
 */
#include "workspace/load_cost.hpp"

#include <algorithm>

#include "foundation/json_file.hpp"

namespace corvan::k5 {

MakingCharge::~MakingCharge() {
  // Only what was taken and neither given back nor kept.
  if (memory_) memory_->release(taken_);
}

void MakingCharge::take(std::uint64_t bytes) {
  if (memory_) memory_->charge_making(bytes, what_);
  taken_ += bytes;
  peak_ = std::max(peak_, now_ += bytes);
}

void MakingCharge::give(std::uint64_t bytes) {
  if (memory_) memory_->release(bytes);
  taken_ -= bytes;
  now_ -= bytes;
}

}  // namespace corvan::k5
