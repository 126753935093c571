#include "foundation/json_file.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "foundation/file_io.hpp"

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
// lay them out: each allocation is a chunk of at least 32 bytes, 8 bytes
// above what was asked, rounded up to 16. The values of an array lie in one
// block that doubles as it fills; a member of an object is a tree node of
// its own; a string longer than what it holds in place has a block too.

constexpr std::uint64_t chunk(std::uint64_t bytes) {
  return bytes == 0 ? 0 : std::max<std::uint64_t>(32, (bytes + 8 + 15) & ~std::uint64_t{15});
}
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

// The parser holds every character it read since it last reported a value
// (blanks and the token being read) twice, as read and as decoded, each in a
// block that doubles as it fills, and keeps those blocks until it ends; its
// error quotes them once more. Eight times the longest such run bounds what
// that takes at any moment. Runs shorter than a step, which is all a
// document the program writes has, are not charged.
constexpr std::uint64_t kRunStep = std::uint64_t{64} << 10;
std::uint64_t run_reserve(std::uint64_t run) { return run < kRunStep ? 0 : 8 * run; }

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
  JsonMemory& memory() const { return memory_; }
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

[[noreturn]] void too_deep(const fs::path& name) {
  throw std::runtime_error(name.string() + " is nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
}

// The parser's error, its text cut where it would quote more than the
// first characters of the token it stopped at.
[[noreturn]] void parse_failed(std::size_t position, const nlohmann::detail::exception& error) {
  constexpr std::size_t kMostQuoted = 200;
  const std::string_view text = error.what();
  if (text.size() <= kMostQuoted) {
    if (const auto* parse = dynamic_cast<const json::parse_error*>(&error)) throw *parse;
    if (const auto* range = dynamic_cast<const json::out_of_range*>(&error)) throw *range;
    throw std::runtime_error(std::string(text));
  }
  // The library's own heading ("[json.exception.parse_error.101] parse
  // error at line 1, column 2: ") is made again by create, with the byte.
  std::string_view said = text;
  if (const std::size_t heading = said.find(": "); heading != std::string_view::npos) said.remove_prefix(heading + 2);
  std::size_t cut = std::min(said.size(), kMostQuoted);
  while (cut > 0 && (static_cast<unsigned char>(said[cut]) & 0xC0) == 0x80) --cut;
  throw json::parse_error::create(error.id, position, std::string(said.substr(0, cut)) + "...", nullptr);
}

// Builds the values as the library's own parser does, charging each before
// it takes its memory.
class TreeBuilder {
 public:
  explicit TreeBuilder(Charge& charge) : charge_(charge) {}

  bool null() { return place(json()); }
  bool boolean(bool value) { return place(json(value)); }
  bool number_integer(json::number_integer_t value) { return place(json(value)); }
  bool number_unsigned(json::number_unsigned_t value) { return place(json(value)); }
  bool number_float(json::number_float_t value, const std::string&) { return place(json(value)); }
  bool string(std::string& value) {
    charge_.add(kStringChunk + text_chunk(value.size()));
    return place(json(value));
  }
  bool binary(json::binary_t&) { return false; }  // text holds none
  bool start_object(std::size_t) { return open(json::value_t::object, kObjectChunk); }
  bool start_array(std::size_t) { return open(json::value_t::array, kArrayChunk); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& key) {
    json::object_t& members = *open_.back()->get_ptr<json::object_t*>();
    auto at = members.lower_bound(key);
    if (at == members.end() || at->first != key) {
      charge_.add(kMemberChunk + text_chunk(key.size()));
      at = members.emplace_hint(at, key, nullptr);
    }
    member_ = &at->second;
    return true;
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) {
    parse_failed(position, error);
  }

  json take() { return std::move(root_); }

 private:
  bool open(json::value_t type, std::uint64_t bytes) {
    if (open_.size() >= kMaxJsonDepth) too_deep(charge_.name());
    charge_.add(bytes);
    json* made = slot();
    *made = json(type);
    open_.push_back(made);
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }
  bool place(json&& value) {
    *slot() = std::move(value);
    return true;
  }
  // Where the next value goes. An open container is never moved while a
  // value inside it is open, so the pointers to them stay good.
  json* slot() {
    if (open_.empty()) return &root_;
    json& parent = *open_.back();
    if (parent.is_object()) return member_;
    json::array_t& values = *parent.get_ptr<json::array_t*>();
    if (values.size() == values.capacity()) values.reserve(charge_growth(charge_, values.capacity()));
    return &values.emplace_back();
  }

  Charge& charge_;
  json root_;
  std::vector<json*> open_;
  json* member_ = nullptr;
};

// Charges what building the values would, keeping none of them. A key is
// charged as a new member each time: more than a repeated one takes.
class TreeMeter {
 public:
  explicit TreeMeter(Charge& charge) : charge_(charge) {}

  bool null() { return place(); }
  bool boolean(bool) { return place(); }
  bool number_integer(json::number_integer_t) { return place(); }
  bool number_unsigned(json::number_unsigned_t) { return place(); }
  bool number_float(json::number_float_t, const std::string&) { return place(); }
  bool string(std::string& value) {
    charge_.add(kStringChunk + text_chunk(value.size()));
    return place();
  }
  bool binary(json::binary_t&) { return false; }
  bool start_object(std::size_t) { return open(false, kObjectChunk); }
  bool start_array(std::size_t) { return open(true, kArrayChunk); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& key) {
    charge_.add(kMemberChunk + text_chunk(key.size()));
    return true;
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) {
    parse_failed(position, error);
  }

 private:
  struct Open {
    bool array;
    std::size_t size;
    std::size_t capacity;
  };
  bool open(bool array, std::uint64_t bytes) {
    if (open_.size() >= kMaxJsonDepth) too_deep(charge_.name());
    charge_.add(bytes);
    place();
    open_.push_back({array, 0, 0});
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }
  bool place() {
    if (open_.empty() || !open_.back().array) return true;
    Open& values = open_.back();
    if (values.size == values.capacity) values.capacity = charge_growth(charge_, values.capacity);
    ++values.size;
    return true;
  }

  Charge& charge_;
  std::vector<Open> open_;
};

// Charges the parser's hold on the characters it read since it last
// reported a value (run_reserve), as the run grows: looked at once every
// step of characters, so the parse pays one comparison a character.
class RunWatch {
 public:
  RunWatch(Charge& charge, const char* begin) : charge_(charge), from_(begin), next_(begin + kRunStep) {}

  const char* next() const { return next_; }
  void reported() { reported_ = true; }
  void passed(const char* at) {
    // A run begun since the last look is counted from here: at most a step
    // of it goes uncharged.
    if (reported_) {
      from_ = at;
      reported_ = false;
    }
    const std::uint64_t run = static_cast<std::uint64_t>(at - from_);
    if (run_reserve(run) > run_reserve(longest_)) {
      charge_.add(run_reserve(run) - run_reserve(longest_));
      longest_ = run;
    }
    next_ = at + kRunStep;
  }

 private:
  Charge& charge_;
  const char* from_;
  const char* next_;
  std::uint64_t longest_ = 0;
  bool reported_ = false;
};

// The text as the parser reads it, one character at a time, under watch.
class WatchedText {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  WatchedText() = default;
  WatchedText(const char* at, RunWatch* watch) : at_(at), watch_(watch) {}
  reference operator*() const { return *at_; }
  WatchedText& operator++() {
    if (++at_ == watch_->next()) watch_->passed(at_);
    return *this;
  }
  WatchedText operator++(int) {
    WatchedText was = *this;
    ++*this;
    return was;
  }
  bool operator==(const WatchedText& other) const { return at_ == other.at_; }

 private:
  const char* at_ = nullptr;
  RunWatch* watch_ = nullptr;
};

// Tells the watch of every value the parser reports, then hands it on.
template <class Handler>
class Reported {
 public:
  Reported(Handler& handler, RunWatch& watch) : handler_(handler), watch_(watch) {}

  bool null() { return seen(), handler_.null(); }
  bool boolean(bool value) { return seen(), handler_.boolean(value); }
  bool number_integer(json::number_integer_t value) { return seen(), handler_.number_integer(value); }
  bool number_unsigned(json::number_unsigned_t value) { return seen(), handler_.number_unsigned(value); }
  bool number_float(json::number_float_t value, const std::string& text) {
    return seen(), handler_.number_float(value, text);
  }
  bool string(std::string& value) { return seen(), handler_.string(value); }
  bool binary(json::binary_t& value) { return seen(), handler_.binary(value); }
  bool start_object(std::size_t size) { return seen(), handler_.start_object(size); }
  bool start_array(std::size_t size) { return seen(), handler_.start_array(size); }
  bool end_object() { return seen(), handler_.end_object(); }
  bool end_array() { return seen(), handler_.end_array(); }
  bool key(std::string& key) { return seen(), handler_.key(key); }
  bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& error) {
    return handler_.parse_error(position, token, error);
  }

 private:
  void seen() { watch_.reported(); }
  Handler& handler_;
  RunWatch& watch_;
};

// Parses `text` into `handler`, the parser's own hold on the text charged
// to `charge` as it grows.
template <class Handler>
void run_parse(std::string_view text, Handler& handler, Charge& charge, JsonTail tail) {
  Charge runs(charge.memory(), charge.name());
  RunWatch watch(runs, text.data());
  Reported<Handler> reported(handler, watch);
  // Thrown by the handler for every failure; a false here is one it did not see.
  if (!json::sax_parse(WatchedText(text.data(), &watch), WatchedText(text.data() + text.size(), &watch), &reported,
                       json::input_format_t::json, tail == JsonTail::refused)) {
    throw std::runtime_error("The JSON parser stopped without saying why");
  }
}

// Parses text whose own bytes are charged already; the values are charged
// to `charge`.
json build(std::string_view text, Charge& charge, JsonTail tail) {
  TreeBuilder builder(charge);
  run_parse(text, builder, charge, tail);
  return builder.take();
}

// Charges what build would, and keeps nothing.
void meter(std::string_view text, Charge& charge, JsonTail tail) {
  TreeMeter meter(charge);
  run_parse(text, meter, charge, tail);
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
    if (!memory.fits(size)) return ReadFailure{std::make_error_code(std::errc::not_enough_memory), memory.refusal(path)};
    text_charge.add(size);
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
  if (holder_ == Holder::set) return "Cannot read " + file.string() + ": the set needs more memory than a set may take" + limit;
  return "Cannot read " + file.string() + ": it needs more memory than a document may take" + limit;
}

void JsonMemory::charge(std::uint64_t bytes, const std::filesystem::path& file) {
  if (!fits(bytes)) throw std::runtime_error(refusal(file));
  held_ += bytes;
  peak_ = std::max(peak_, held_);
}

nlohmann::json parse_json(std::string_view text, const std::filesystem::path& name, JsonTail tail) {
  MemoryInForce memory;
  Charge text_charge(*memory, name);
  text_charge.add(text.size());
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

JsonCost json_cost(const nlohmann::json& value, std::uint64_t text_bytes) {
  std::uint64_t held = 0;
  std::uint64_t growth = 0;
  // The longest run the parser holds: a token (a number in at most 24
  // characters, a string or key of n bytes in at most 6 n + 2, each byte
  // escaped as \u00XX at worst) after a separator and the line break and
  // indent of its depth.
  std::uint64_t token = 32;
  std::size_t depth = 0;
  std::vector<std::pair<const json*, std::size_t>> pending{{&value, 0}};
  while (!pending.empty()) {
    const auto [next, level] = pending.back();
    pending.pop_back();
    depth = std::max(depth, level);
    switch (next->type()) {
      case json::value_t::object:
        held += kObjectChunk;
        for (const auto& [key, member] : next->get_ref<const json::object_t&>()) {
          held += kMemberChunk + text_chunk(key.size());
          token = std::max<std::uint64_t>(token, 6 * std::uint64_t{key.size()} + 2);
          pending.emplace_back(&member, level + 1);
        }
        break;
      case json::value_t::array: {
        const auto& values = next->get_ref<const json::array_t&>();
        const std::size_t capacity = values.empty() ? 0 : std::bit_ceil(values.size());
        held += kArrayChunk + slots_chunk(capacity);
        // The block it outgrew, held while the values move over.
        growth = std::max(growth, slots_chunk(capacity / 2));
        for (const json& item : values) pending.emplace_back(&item, level + 1);
        break;
      }
      case json::value_t::string: {
        const std::size_t length = next->get_ref<const std::string&>().size();
        held += kStringChunk + text_chunk(length);
        token = std::max<std::uint64_t>(token, 6 * std::uint64_t{length} + 2);
        break;
      }
      default:
        break;
    }
  }
  const std::uint64_t run = token + 4 * std::uint64_t{depth} + 8;
  return {held, text_bytes + run_reserve(run) + held + growth};
}

JsonCost json_cost(std::string_view text, const std::filesystem::path& name) {
  JsonMemory memory(JsonMemory::Holder::document, UINT64_MAX);
  Charge text_charge(memory, name);
  text_charge.add(text.size());
  JsonCost cost;
  {
    Charge values(memory, name);
    meter(text, values, JsonTail::ignored);
    cost.held = memory.held() - text.size();
    values.keep();
  }
  cost.peak = memory.peak();
  return cost;
}

std::string load_memory_too_large(const std::vector<std::pair<std::filesystem::path, JsonCost>>& in_load_order,
                                  JsonMemory::Holder holder) {
  const std::uint64_t limit = max_load_memory();
  std::uint64_t held = 0;
  for (const auto& [path, cost] : in_load_order) {
    const std::uint64_t peak = held + cost.peak;
    if (peak > limit) {
      return "Cannot save " + path.string() + ": reading it back would take " + std::to_string(peak) +
             " bytes of memory, more than the " + std::to_string(limit) + " bytes " +
             (holder == JsonMemory::Holder::set ? "a set" : "a document") + " may take";
    }
    held += cost.held;
  }
  return {};
}

std::string document_memory_too_large(const std::filesystem::path& path, std::string_view text) {
  if (text.size() <= max_load_memory() / kMostBytesPerByte) return {};
  return load_memory_too_large({{path, json_cost(text, path)}}, JsonMemory::Holder::document);
}

}  // namespace corvan::utils
