#pragma once
// What a load takes to make one thing of a set (a texture, a mesh), charged
// as it goes, and what a save works out that reading it back takes.

#include <cstdint>
#include <string>

namespace corvan::utils {
class JsonMemory;
}

namespace corvan::k5 {

struct LoadCost {
  std::string what;        // for a refusal: "the texture \"<name>\"", "the mesh \"<name>\""
  std::uint64_t held = 0;  // once it is made
  std::uint64_t peak = 0;  // at the most while it is made
};

// The memory making one thing takes, block by block in the order the
// reader takes it: charged to the load's memory while a load makes it, each
// block refused before it is taken ("Cannot make <what>: ..."), or only
// counted, with no memory, for a save to know beforehand what reading it
// back takes. What it took and did not keep is given back when it ends,
// however it ends.
class MakingCharge {
 public:
  MakingCharge(utils::JsonMemory* memory, std::string what) : memory_(memory), what_(std::move(what)) {}
  ~MakingCharge();
  MakingCharge(const MakingCharge&) = delete;
  MakingCharge& operator=(const MakingCharge&) = delete;

  void take(std::uint64_t bytes);
  void give(std::uint64_t bytes);
  // `bytes` of what it took stay the load's once it ends.
  void keep(std::uint64_t bytes) { taken_ -= bytes; }

  std::uint64_t held() const { return now_; }
  std::uint64_t peak() const { return peak_; }
  LoadCost cost() const { return {what_, now_, peak_}; }

 private:
  utils::JsonMemory* memory_;
  std::string what_;
  std::uint64_t taken_ = 0;
  std::uint64_t now_ = 0;
  std::uint64_t peak_ = 0;
};

}  // namespace corvan::k5
