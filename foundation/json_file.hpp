#pragma once
// Reading the JSON documents the program keeps and receives, the size limit
// their readers and writers share, how deep a document may nest, and the
// memory its parse may take.

#include <array>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/file_io.hpp"

namespace corvan::utils {

// The largest JSON document a reader takes. A load holds a document's text
// and its parsed values at once, about 1.9 bytes of memory for each byte of
// it, and a save 2 to 3: a document of 2 GiB (about 4,500 of the editor's
// spheres in mesh_points.json) loads in under 4 GiB, which leaves a machine
// of 24 GiB room for the rest, while one of many gigabytes received with a
// set is refused before it takes the machine's memory. Every writer of a
// document applies the same limit before the document is put in place, so
// no save writes what its own reader refuses.
inline constexpr std::uint64_t kMaxDocumentBytes = std::uint64_t{2} << 30;

// The limit in force: kMaxDocumentBytes, or what a test set.
std::uint64_t max_document_bytes();
// Lowers (or raises) the limit for every reader and writer of documents, so
// that a test reaches it without writing hundreds of MiB; 0 restores
// kMaxDocumentBytes.
void set_max_document_bytes(std::uint64_t bytes);

// Whether a document of `size` bytes meant for `path` is one its reader
// takes: empty when it is, else the refusal (too_large_for_reader), which
// names the document, its size and the limit.
std::string document_too_large(const std::filesystem::path& path, std::uint64_t size);
// The same refusal as std::runtime_error.
void check_document_size(const std::filesystem::path& path, std::uint64_t size);

// How deep a document may nest: the outermost array or object is level 1.
// The program writes nothing deeper than ten levels; a value copied,
// written or compared goes down one call per level, so a document nested
// hundreds of thousands deep would end the process when it is used.
inline constexpr std::size_t kMaxJsonDepth = 512;

// The memory one load may take: its documents' text while it is parsed and
// their values as they are held, and what the load makes of them (the
// textures, with their images while they are decoded, the meshes, the names
// it keeps, the scene's objects), each charged before its memory is taken. The
// editor's own documents take under 2 bytes for each byte of text, so a set
// whose largest document is the largest a save writes (2 GiB) loads within
// it, while the shapes that take the most (an array of empty objects: about
// 30 bytes a byte) are refused long before a 24 GiB machine runs out; the
// load's peak, the editor and its scene included, stays under 8 GiB.
inline constexpr std::uint64_t kMaxLoadMemory = std::uint64_t{5} << 30;

// The budget in force: kMaxLoadMemory, or what a test set.
std::uint64_t max_load_memory();
// Sets the budget of every load and reader begun afterwards; 0 restores
// kMaxLoadMemory. Tests lower it so that no test needs gigabytes.
void set_max_load_memory(std::uint64_t bytes);

// The memory that the documents parsed on one thread take together, with
// what a load makes of them, while one of these is open there (the
// innermost one): each document is charged
// as its parse goes and stays charged until it closes, as a load holds its
// documents until it ends. A parse that would pass the limit is refused
// ("Cannot read <file>: the set needs more memory than a set may take (<limit>
// bytes)") before it takes the memory. Without one open, each document is
// charged alone against max_load_memory() ("... it needs more memory than a
// document may take ...").
class JsonMemory {
 public:
  enum class Holder { set, document };
  explicit JsonMemory(Holder holder = Holder::set, std::uint64_t limit = max_load_memory());
  ~JsonMemory();
  JsonMemory(const JsonMemory&) = delete;
  JsonMemory& operator=(const JsonMemory&) = delete;

  std::uint64_t held() const { return held_; }
  std::uint64_t peak() const { return peak_; }
  std::uint64_t limit() const { return limit_; }

  // Whether `bytes` more stay within the limit.
  bool fits(std::uint64_t bytes) const;
  // Why a document read as `file` cannot be taken.
  std::string refusal(const std::filesystem::path& file) const;
  // Takes `bytes` more, or throws the refusal naming `file`.
  void charge(std::uint64_t bytes, const std::filesystem::path& file);
  // The same for what a load makes from its documents (a texture, a name it
  // keeps): "Cannot make <what>: the set needs more memory than a set may
  // take (<limit> bytes)".
  void charge_making(std::uint64_t bytes, std::string_view what);
  void release(std::uint64_t bytes) { held_ -= bytes < held_ ? bytes : held_; }
  // Whether it refused a charge.
  bool refused() const { return refused_; }

  // The innermost one open on this thread; null when none is.
  static JsonMemory* current();

 private:
  Holder holder_;
  std::uint64_t limit_;
  std::uint64_t held_ = 0;
  std::uint64_t peak_ = 0;
  bool refused_ = false;
  JsonMemory* outer_;
};

// Whether text after the first value is let be or refused as a parse error.
enum class JsonTail { ignored, refused };

// The first JSON value of `text`, which `name` names in every refusal. The
// grammar, the values and the exceptions are the JSON library's, read by a
// reader that holds nothing of the text but what it hands over (see
// foundation/json_reader.hpp). A document nested deeper than kMaxJsonDepth
// throws std::runtime_error "<name> is nested deeper than <depth> levels",
// and one that would pass its memory (JsonMemory above) throws that
// refusal, both before the document takes more memory. Text that holds no
// JSON value throws nlohmann::json::parse_error, a number past the range of
// a double nlohmann::json::out_of_range; either quotes at most the first few
// dozen bytes of the token it stopped at.
nlohmann::json parse_json(std::string_view text, const std::filesystem::path& name, JsonTail tail = JsonTail::ignored);

// The file's JSON value, parsed as parse_json does, into `value`; the file's
// text is charged to its memory before it is read. A file that cannot be
// read as a regular file (see read_regular_file), or one larger than
// max_document_bytes(), or whose text alone passes its memory, gives the
// failure (its error no_such_file_or_directory when there is none).
std::optional<ReadFailure> read_json(const std::filesystem::path& path, nlohmann::json& value,
                                     JsonTail tail = JsonTail::ignored);

// The first JSON value in the file, parsed as parse_json does; what follows
// it is not read. A file that is not there gives null. A file that cannot be
// read as a regular file (see read_regular_file: a fifo, a device or a
// folder is refused without waiting) or one larger than max_document_bytes()
// throws std::runtime_error naming it and saying why; its text is charged to
// its memory before it is read.
nlohmann::json read_json_file(const std::filesystem::path& path);

// Reads and parses the file as read_json_file does, but keeps no value:
// the same refusals, the memory taken only while it is parsed.
void check_json_file(const std::filesystem::path& path);

// What a document takes when it is parsed: `held` once parsed, `peak`
// while its text is parsed (the text included). Worked out exactly as the
// parse charges it, so that a save can refuse, before it writes, a set
// that its load would refuse.
struct JsonCost {
  std::uint64_t held = 0;
  std::uint64_t peak = 0;
  // How deep it nests: past kMaxJsonDepth, no reader takes it.
  std::size_t depth = 0;
  // Known only to take more than what a load may take.
  bool past_limit = false;
};
// From the values a save is about to write as `text_bytes` of text: what
// parsing that text charges, strings counted as they are written (a byte
// that is not UTF-8 becomes a replacement character of three). Goes down one
// call a level, never more than one level past the bound.
JsonCost json_cost(const nlohmann::json& value, std::uint64_t text_bytes);
// The same, worked out value by value for a writer that streams its text
// instead of building the values: told each value in the order of the text,
// a container's members or items between its open and its close, each
// member's key before its value. A container nested past the bound is not
// opened (false): nothing inside it is told, and its depth is noted.
class JsonCostWalk {
 public:
  JsonCostWalk();
  void scalar();  // a number, a boolean or null
  void string(std::string_view text);
  bool open_object();
  bool open_array();
  void key(std::string_view name);
  void close();
  // With the text the values are written as, `text_bytes` long.
  JsonCost cost(std::uint64_t text_bytes) const;

 private:
  struct Open {
    bool array;
    std::size_t size;
    std::size_t capacity;
  };
  std::size_t level(bool container) const;
  void take(std::uint64_t bytes);
  bool place(bool container, std::uint64_t bytes);

  std::uint64_t held_ = 0;
  std::uint64_t peak_ = 0;
  std::size_t depth_ = 0;
  // The containers open, never more than the bound.
  std::array<Open, kMaxJsonDepth> open_{};
  std::size_t depth_open_ = 0;
};

// From the text itself, by a parse that keeps nothing, within
// max_load_memory(): a text that takes more gives past_limit. A document
// nested too deep or that is no JSON throws as parse_json does.
JsonCost json_cost(std::string_view text, const std::filesystem::path& name);

// The memory a copy of a string of `length` bytes takes beside the string
// itself (none for a short one, which is held in place): what a load is
// charged for each name it keeps of its documents.
std::uint64_t string_copy_bytes(std::size_t length);

// Frees a value without the library's destructor, which takes memory as it
// frees (a block as large as the largest array), so that letting go of a
// large document cannot fail for want of memory. The value is null after.
void dispose_json(nlohmann::json& value) noexcept;

// Lets go of a document with dispose_json when the scope that read it ends,
// whatever ends it.
class DisposeAtExit {
 public:
  explicit DisposeAtExit(nlohmann::json& value) : value_(value) {}
  ~DisposeAtExit() { dispose_json(value_); }
  DisposeAtExit(const DisposeAtExit&) = delete;
  DisposeAtExit& operator=(const DisposeAtExit&) = delete;

 private:
  nlohmann::json& value_;
};

// The refusal of a save whose documents, read back in this order by one
// load (a JsonMemory of `holder`), would pass max_load_memory(): "Cannot
// save <path>: reading it back would take <bytes> bytes of memory, more than
// the <limit> bytes a set may take", naming the document at which the load
// would pass it, or "Cannot save <path>: it would be nested deeper than
// <depth> levels, more than its reader takes". Empty when the load takes
// them all.
std::string load_memory_too_large(const std::vector<std::pair<std::filesystem::path, JsonCost>>& in_load_order,
                                  JsonMemory::Holder holder = JsonMemory::Holder::set);
// A sum of memory figures that stays at the top rather than wraps, for
// figures of a set no load could take.
constexpr std::uint64_t saturated_sum(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The same check kept for a list whose figures change one at a time (a save
// making each texture's figure exact as it encodes it): each change costs
// the logarithm of the list's length, not the list, so checking after every
// change of a long list grows with the list, not its square. The figures
// are those of max_load_memory() when it is made.
class LoadMemoryCheck {
 public:
  explicit LoadMemoryCheck(std::vector<std::pair<std::filesystem::path, JsonCost>> in_load_order,
                           JsonMemory::Holder holder = JsonMemory::Holder::set);
  void update(std::size_t index, const JsonCost& cost);
  // What load_memory_too_large says of the list as it is now: the whole list
  // is walked only for a refusal.
  std::string refusal() const;
  // The entries of the list's tree visited so far, for a test of the work.
  std::uint64_t visits() const { return visits_; }
  // What the whole list holds once it is read, and the limit it is held to.
  std::uint64_t held() const { return tree_[1].held; }
  std::uint64_t limit() const { return limit_; }

 private:
  // Over a range of the list: what it holds once read, and the most a load
  // takes while it reads it, from what it held before the range.
  struct Range {
    std::uint64_t held = 0;
    std::uint64_t peak = 0;
  };
  static Range of(const JsonCost& cost);
  void combine(std::size_t node);

  std::vector<std::pair<std::filesystem::path, JsonCost>> in_load_order_;
  JsonMemory::Holder holder_;
  std::uint64_t limit_;
  std::size_t leaves_ = 1;
  std::vector<Range> tree_;
  std::uint64_t visits_ = 0;
};
// The same for one document its reader reads alone; a text too small to
// come near the budget is not parsed again.
std::string document_memory_too_large(const std::filesystem::path& path, std::string_view text);

}  // namespace corvan::utils
