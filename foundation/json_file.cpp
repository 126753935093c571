#include "foundation/json_file.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "foundation/file_io.hpp"
#include "foundation/heap_block.hpp"
#include "foundation/json_reader.hpp"

namespace corvan::utils {

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

std::atomic<std::uint64_t> document_limit{kMaxDocumentBytes};
std::atomic<std::uint64_t> load_memory_limit{kMaxLoadMemory};
thread_local JsonMemory* innermost = nullptr;

// ---------------------------------------------------------------- the charge
//
// What the parsed values take, as the C++ library and the system allocator
// lay them out (heap_block_bytes). The values of an array lie in one block
// that doubles as it fills; a member of an object is a tree node of its own;
// a string longer than what it holds in place has a block too.

constexpr std::uint64_t chunk(std::uint64_t bytes) { return heap_block_bytes(bytes); }
// A document's text, held whole in a string while it is parsed.
constexpr std::uint64_t text_block(std::uint64_t bytes) { return heap_block_bytes(bytes + 1); }
constexpr std::uint64_t kObjectChunk = chunk(sizeof(json::object_t));
constexpr std::uint64_t kArrayChunk = chunk(sizeof(json::array_t));
constexpr std::uint64_t kStringChunk = chunk(sizeof(json::string_t));
// A tree node: its colour and three links, then the key and the value.
constexpr std::uint64_t kMemberChunk = chunk(4 * sizeof(void*) + sizeof(json::object_t::value_type));

const std::size_t kInPlaceText = std::string().capacity();

// A copied string's own block, beside the string itself.
std::uint64_t text_chunk(std::size_t length) { return length > kInPlaceText ? chunk(length + 1) : 0; }
std::uint64_t slots_chunk(std::size_t capacity) { return chunk(std::uint64_t{capacity} * sizeof(json)); }
std::size_t grown(std::size_t capacity) { return capacity == 0 ? 1 : capacity * 2; }

// What a string of `length` bytes takes as a value, and as a key (a member).
std::uint64_t string_chunk(std::size_t length) { return kStringChunk + text_chunk(length); }
std::uint64_t member_chunk(std::size_t length) { return kMemberChunk + text_chunk(length); }

// The length of a string as a save writes it and a load reads it back: each
// byte that is not part of a UTF-8 character, and each character cut short,
// becomes the replacement character, three bytes, as the library writes it
// (the byte that cut a character short is read again as the start of one).
std::size_t written_length(std::string_view text) {
  std::size_t length = 0;
  const std::size_t size = text.size();
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  for (std::size_t i = 0; i < size;) {
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
      ++length;
      ++i;
      continue;
    }
    // The bytes the character takes, and the range its second byte lies in.
    std::size_t bytes = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      bytes = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      bytes = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      bytes = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    std::size_t good = 1;  // the bytes of the character read well so far
    while (good < bytes && i + good < size) {
      const unsigned char next = byte(i + good);
      if (next < (good == 1 ? low : 0x80) || next > (good == 1 ? high : 0xBF)) break;
      ++good;
    }
    if (bytes != 0 && good == bytes) {
      length += bytes;
      i += bytes;
    } else {
      length += 3;
      // A lead byte refused alone is passed; a character cut short by a byte
      // leaves that byte to be read again; one cut by the end ends it.
      i += bytes == 0 ? 1 : good;
    }
  }
  return length;
}

// No parse of text takes more than this many bytes for each byte of it (an
// array of empty objects, the shape that takes the most, takes about 31).
constexpr std::uint64_t kMostBytesPerByte = 64;

// What one parse charged, let go again when the parse fails or its values
// are not kept.
class Charge {
 public:
  Charge(JsonMemory& memory, const fs::path& name) : memory_(memory), name_(name) {}
  ~Charge() { memory_.release(total_); }
  Charge(const Charge&) = delete;
  Charge& operator=(const Charge&) = delete;

  void add(std::uint64_t bytes) {
    memory_.charge(bytes, name_);
    total_ += bytes;
  }
  void remove(std::uint64_t bytes) {
    memory_.release(bytes);
    total_ -= bytes;
  }
  // The parse's values stay, charged until their memory closes.
  void keep() { total_ = 0; }
  const fs::path& name() const { return name_; }

 private:
  JsonMemory& memory_;
  const fs::path& name_;
  std::uint64_t total_ = 0;
};

// An array's block doubled from `capacity`: the new block is taken while the
// old one is still held. The capacity it grows to.
std::size_t charge_growth(Charge& charge, std::size_t capacity) {
  charge.add(slots_chunk(grown(capacity)));
  charge.remove(slots_chunk(capacity));
  return grown(capacity);
}

// Empties a value from its innermost levels out, so that nothing is left for
// the library's destructor to take memory for: it gathers the values of an
// array or object it frees into a block as large as that array. One call a
// level, and levels are bounded by the reader; anything deeper is left to
// the destructor.
void empty_levels(json& value, std::size_t level) noexcept {
  if (level > kMaxJsonDepth) return;
  if (value.is_array()) {
    auto& values = *value.get_ptr<json::array_t*>();
    for (json& item : values) empty_levels(item, level + 1);
    values.clear();
  } else if (value.is_object()) {
    auto& members = *value.get_ptr<json::object_t*>();
    for (auto& member : members) empty_levels(member.second, level + 1);
    members.clear();
  }
}

// Builds the values as the library's own parser does, charging each before
// it takes its memory.
class TreeBuilder {
 public:
  explicit TreeBuilder(Charge& charge) : charge_(charge) {}
  // A parse that stopped leaves part of a tree.
  ~TreeBuilder() { dispose_json(root_); }
  TreeBuilder(const TreeBuilder&) = delete;
  TreeBuilder& operator=(const TreeBuilder&) = delete;

  void null() { place(json()); }
  void boolean(bool value) { place(json(value)); }
  void number_integer(json::number_integer_t value) { place(json(value)); }
  void number_unsigned(json::number_unsigned_t value) { place(json(value)); }
  void number_float(json::number_float_t value) { place(json(value)); }
  template <class Decode>
  void string(std::size_t length, Decode&& decode) {
    charge_.add(string_chunk(length));
    std::string text(length, '\0');
    decode(text);
    place(json(std::move(text)));
  }
  void start_object() { open(json::value_t::object, kObjectChunk); }
  void start_array() { open(json::value_t::array, kArrayChunk); }
  void end_object() { --depth_; }
  void end_array() { --depth_; }
  template <class Decode>
  void key(std::size_t length, Decode&& decode) {
    // Charged as a new member before the key takes its block; a repeated
    // key gives it back, and the value given under it before, which the
    // last one replaces.
    charge_.add(member_chunk(length));
    std::string key(length, '\0');
    decode(key);
    json::object_t& members = *open_[depth_ - 1]->get_ptr<json::object_t*>();
    auto at = members.lower_bound(key);
    if (at != members.end() && at->first == key) {
      // The value given before goes now, and its charge with it.
      charge_.remove(member_chunk(length) + json_cost(at->second, 0).held);
      dispose_json(at->second);
    } else {
      at = members.emplace_hint(at, std::move(key), nullptr);
    }
    member_ = &at->second;
  }

  json take() { return std::move(root_); }

 private:
  void open(json::value_t type, std::uint64_t bytes) {
    charge_.add(bytes);
    json* made = slot();
    *made = json(type);
    open_[depth_++] = made;
  }
  void place(json&& value) { *slot() = std::move(value); }
  // Where the next value goes. An open container is never moved while a
  // value inside it is open, so the pointers to them stay good.
  json* slot() {
    if (depth_ == 0) return &root_;
    json& parent = *open_[depth_ - 1];
    if (parent.is_object()) return member_;
    json::array_t& values = *parent.get_ptr<json::array_t*>();
    if (values.size() == values.capacity()) values.reserve(charge_growth(charge_, values.capacity()));
    return &values.emplace_back();
  }

  Charge& charge_;
  json root_;
  std::array<json*, kMaxJsonDepth> open_{};
  std::size_t depth_ = 0;
  json* member_ = nullptr;
};

template <class Handler>
void run_parse(std::string_view text, Handler& handler, const fs::path& name, JsonTail tail) {
  json_reader::Reader<Handler>(text, handler, name).read(tail == JsonTail::refused);
}

// Parses text whose own bytes are charged already; the values are charged
// to `charge`.
json build(std::string_view text, Charge& charge, JsonTail tail) {
  TreeBuilder builder(charge);
  run_parse(text, builder, charge.name(), tail);
  return builder.take();
}

// Charges what build does, and keeps nothing: the values are built and let
// go of, so that every refusal is the one a read of the same text gives (a
// value replaced under a repeated key lets go of its charge at once). Their
// charge stays until `charge` ends.
void meter(std::string_view text, Charge& charge, JsonTail tail) {
  json value = build(text, charge, tail);
  dispose_json(value);
}

// The memory of this thread's load, or one for this document alone.
class MemoryInForce {
 public:
  MemoryInForce() {
    if (!JsonMemory::current()) own_.emplace(JsonMemory::Holder::document);
  }
  JsonMemory& operator*() const { return *JsonMemory::current(); }

 private:
  std::optional<JsonMemory> own_;
};

// Reads the file's text, charged to `charge` before a byte of it is read.
std::optional<ReadFailure> read_charged(const fs::path& path, std::string& text, Charge& text_charge,
                                        JsonMemory& memory) {
  return read_regular_file(path, text, max_document_bytes(), [&](std::uint64_t size) -> std::optional<ReadFailure> {
    if (!memory.fits(text_block(size)))
      return ReadFailure{std::make_error_code(std::errc::not_enough_memory), memory.refusal(path)};
    text_charge.add(text_block(size));
    return std::nullopt;
  });
}

[[noreturn]] void throw_failure(const ReadFailure& failure) { throw std::runtime_error(failure.message); }

}  // namespace

std::uint64_t max_document_bytes() { return document_limit.load(std::memory_order_relaxed); }

void set_max_document_bytes(std::uint64_t bytes) {
  document_limit.store(bytes == 0 ? kMaxDocumentBytes : bytes, std::memory_order_relaxed);
}

std::string document_too_large(const std::filesystem::path& path, std::uint64_t size) {
  return too_large_for_reader(path, size, max_document_bytes(), "a document");
}

void check_document_size(const std::filesystem::path& path, std::uint64_t size) {
  if (std::string refusal = document_too_large(path, size); !refusal.empty()) throw std::runtime_error(refusal);
}

std::uint64_t max_load_memory() { return load_memory_limit.load(std::memory_order_relaxed); }

void set_max_load_memory(std::uint64_t bytes) {
  load_memory_limit.store(bytes == 0 ? kMaxLoadMemory : bytes, std::memory_order_relaxed);
}

JsonMemory::JsonMemory(Holder holder, std::uint64_t limit) : holder_(holder), limit_(limit), outer_(innermost) {
  innermost = this;
}

JsonMemory::~JsonMemory() { innermost = outer_; }

JsonMemory* JsonMemory::current() { return innermost; }

bool JsonMemory::fits(std::uint64_t bytes) const { return bytes <= limit_ && held_ <= limit_ - bytes; }

std::string JsonMemory::refusal(const std::filesystem::path& file) const {
  const std::string limit = " (" + std::to_string(limit_) + " bytes)";
  if (holder_ == Holder::set)
    return "Cannot read " + file.string() + ": the set needs more memory than a set may take" + limit;
  return "Cannot read " + file.string() + ": it needs more memory than a document may take" + limit;
}

void JsonMemory::charge(std::uint64_t bytes, const std::filesystem::path& file) {
  if (!fits(bytes)) {
    refused_ = true;
    throw std::runtime_error(refusal(file));
  }
  held_ += bytes;
  peak_ = std::max(peak_, held_);
}

void JsonMemory::charge_making(std::uint64_t bytes, std::string_view what) {
  if (!fits(bytes)) {
    refused_ = true;
    throw std::runtime_error("Cannot make " + std::string(what) + ": the " +
                             (holder_ == Holder::set ? "set" : "document") + " needs more memory than a " +
                             (holder_ == Holder::set ? "set" : "document") + " may take (" + std::to_string(limit_) +
                             " bytes)");
  }
  held_ += bytes;
  peak_ = std::max(peak_, held_);
}

nlohmann::json parse_json(std::string_view text, const std::filesystem::path& name, JsonTail tail) {
  MemoryInForce memory;
  Charge text_charge(*memory, name);
  text_charge.add(text_block(text.size()));
  Charge values(*memory, name);
  json value = build(text, values, tail);
  values.keep();
  return value;
}

std::optional<ReadFailure> read_json(const std::filesystem::path& path, nlohmann::json& value, JsonTail tail) {
  MemoryInForce memory;
  std::string text;
  Charge text_charge(*memory, path);
  if (auto failure = read_charged(path, text, text_charge, *memory)) return failure;
  Charge values(*memory, path);
  value = build(text, values, tail);
  values.keep();
  return std::nullopt;
}

nlohmann::json read_json_file(const std::filesystem::path& path) {
  json value;
  if (const auto failure = read_json(path, value)) {
    // Only a file that is not there reads as null; any other failure (a link
    // loop, a name too long, a fifo) is the error it is, not a missing file.
    if (failure->error == std::errc::no_such_file_or_directory) return nullptr;
    throw_failure(*failure);
  }
  return value;
}

void check_json_file(const std::filesystem::path& path) {
  MemoryInForce memory;
  std::string text;
  Charge text_charge(*memory, path);
  if (const auto failure = read_charged(path, text, text_charge, *memory)) {
    if (failure->error == std::errc::no_such_file_or_directory) return;
    throw_failure(*failure);
  }
  Charge values(*memory, path);
  meter(text, values, JsonTail::ignored);
}

std::uint64_t string_copy_bytes(std::size_t length) { return text_chunk(length); }

void dispose_json(nlohmann::json& value) noexcept {
  empty_levels(value, 0);
  value = nullptr;
}

// The parse of the text, charge by charge in the order the reader charges
// them: the text, then each value as it is made and the growth of the array
// it goes into, and each member before its value. A value nested past the
// bound is only noted, which is refusal enough.
JsonCostWalk::JsonCostWalk() = default;

std::size_t JsonCostWalk::level(bool container) const { return depth_open_ + (depth_open_ == 0 && !container ? 0 : 1); }

void JsonCostWalk::take(std::uint64_t bytes) { peak_ = std::max(peak_, held_ += bytes); }

bool JsonCostWalk::place(bool container, std::uint64_t bytes) {
  const std::size_t at = level(container);
  depth_ = std::max(depth_, at);
  if (at > kMaxJsonDepth) return false;
  take(bytes);
  if (depth_open_ != 0 && open_[depth_open_ - 1].array) {
    Open& array = open_[depth_open_ - 1];
    if (array.size++ == array.capacity) {
      const std::size_t capacity = grown(array.capacity);
      take(slots_chunk(capacity));
      held_ -= slots_chunk(array.capacity);
      array.capacity = capacity;
    }
  }
  return true;
}

void JsonCostWalk::scalar() { place(false, 0); }

void JsonCostWalk::string(std::string_view text) { place(false, string_chunk(written_length(text))); }

bool JsonCostWalk::open_object() {
  if (!place(true, kObjectChunk)) return false;
  open_[depth_open_++] = {false, 0, 0};
  return true;
}

bool JsonCostWalk::open_array() {
  if (!place(true, kArrayChunk)) return false;
  open_[depth_open_++] = {true, 0, 0};
  return true;
}

void JsonCostWalk::key(std::string_view name) { take(member_chunk(written_length(name))); }

void JsonCostWalk::close() { --depth_open_; }

JsonCost JsonCostWalk::cost(std::uint64_t text_bytes) const {
  // The text is held whole while it is parsed.
  return {held_, text_block(text_bytes) + peak_, depth_};
}

JsonCost json_cost(const nlohmann::json& value, std::uint64_t text_bytes) {
  JsonCostWalk walk;
  // One call a level, never past the bound.
  const auto visit = [&](const auto& self, const json& next) -> void {
    if (next.is_object()) {
      if (!walk.open_object()) return;
      for (const auto& [key, member] : next.get_ref<const json::object_t&>()) {
        walk.key(key);
        self(self, member);
      }
      walk.close();
    } else if (next.is_array()) {
      if (!walk.open_array()) return;
      for (const json& item : next.get_ref<const json::array_t&>()) self(self, item);
      walk.close();
    } else if (next.is_string()) {
      walk.string(next.get_ref<const std::string&>());
    } else {
      walk.scalar();
    }
  };
  visit(visit, value);
  return walk.cost(text_bytes);
}

JsonCost json_cost(std::string_view text, const std::filesystem::path& name) {
  // Built for real, within what a load may take: a text that takes more is
  // only known to take more.
  JsonMemory memory(JsonMemory::Holder::document, max_load_memory());
  JsonCost cost;
  try {
    Charge text_charge(memory, name);
    text_charge.add(text_block(text.size()));
    Charge values(memory, name);
    meter(text, values, JsonTail::ignored);
    cost.held = memory.held() - text_block(text.size());
    values.keep();
  } catch (const std::runtime_error&) {
    if (!memory.refused()) throw;
    cost.past_limit = true;
  }
  cost.peak = memory.peak();
  return cost;
}

std::string load_memory_too_large(const std::vector<std::pair<std::filesystem::path, JsonCost>>& in_load_order,
                                  JsonMemory::Holder holder) {
  const std::uint64_t limit = max_load_memory();
  std::uint64_t held = 0;
  for (const auto& [path, cost] : in_load_order) {
    if (cost.depth > kMaxJsonDepth) {
      return "Cannot save " + path.string() + ": it would be nested deeper than " + std::to_string(kMaxJsonDepth) +
             " levels, more than its reader takes";
    }
    const std::uint64_t peak = held + cost.peak;
    const std::string holder_name = holder == JsonMemory::Holder::set ? "a set" : "a document";
    if (cost.past_limit) {
      return "Cannot save " + path.string() + ": reading it back would take more memory than the " +
             std::to_string(limit) + " bytes " + holder_name + " may take";
    }
    if (peak > limit) {
      return "Cannot save " + path.string() + ": reading it back would take " + std::to_string(peak) +
             " bytes of memory, more than the " + std::to_string(limit) + " bytes " + holder_name + " may take";
    }
    held += cost.held;
  }
  return {};
}

namespace {

// An entry no load could take counts as the most there is.
constexpr std::uint64_t kNoLoadTakes = std::numeric_limits<std::uint64_t>::max();

}  // namespace

LoadMemoryCheck::LoadMemoryCheck(std::vector<std::pair<std::filesystem::path, JsonCost>> in_load_order,
                                 JsonMemory::Holder holder)
    : in_load_order_(std::move(in_load_order)), holder_(holder), limit_(max_load_memory()) {
  while (leaves_ < in_load_order_.size()) leaves_ *= 2;
  tree_.resize(2 * leaves_);
  for (std::size_t i = 0; i < in_load_order_.size(); ++i) tree_[leaves_ + i] = of(in_load_order_[i].second);
  for (std::size_t node = leaves_ - 1; node > 0; --node) combine(node);
}

LoadMemoryCheck::Range LoadMemoryCheck::of(const JsonCost& cost) {
  // Refused whatever the rest: the walk of the list tells which way.
  if (cost.past_limit || cost.depth > kMaxJsonDepth) return {cost.held, kNoLoadTakes};
  return {cost.held, cost.peak};
}

void LoadMemoryCheck::combine(std::size_t node) {
  ++visits_;
  const Range& first = tree_[2 * node];
  const Range& second = tree_[2 * node + 1];
  tree_[node] = {saturated_sum(first.held, second.held), std::max(first.peak, saturated_sum(first.held, second.peak))};
}

void LoadMemoryCheck::update(std::size_t index, const JsonCost& cost) {
  in_load_order_.at(index).second = cost;
  std::size_t node = leaves_ + index;
  tree_[node] = of(cost);
  for (node /= 2; node > 0; node /= 2) combine(node);
}

std::string LoadMemoryCheck::refusal() const {
  if (tree_[1].peak <= limit_) return {};
  return load_memory_too_large(in_load_order_, holder_);
}

std::string document_memory_too_large(const std::filesystem::path& path, std::string_view text) {
  if (text.size() <= max_load_memory() / kMostBytesPerByte) return {};
  return load_memory_too_large({{path, json_cost(text, path)}}, JsonMemory::Holder::document);
}

}  // namespace corvan::utils
