#pragma once
// Recorded GL work: a byte arena of type-erased commands run in order on a
// device's GL thread. Blocks are reused, so steady recording does not allocate.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform::d3d {

class GlExec;

struct Command {
  void (*run)(Command*, GlExec&);
  void (*destroy)(Command*);  // null for trivially destructible commands
  std::uint32_t size;         // bytes from this command to the next
};

class CommandStream {
 public:
  // A stream's first block is small, each further one twice the stream's
  // blocks so far, up to kBlockSize: a pass of a few commands (a light's pass
  // over no objects, of which a set may have thousands a frame, each kept
  // until the next) holds a few KiB, not 64.
  static constexpr std::size_t kFirstBlockSize = 4 * 1024;
  static constexpr std::size_t kBlockSize = 64 * 1024;
  // Memory kept for reuse after clear(): a busy frame plus a few full-HD uploads.
  static constexpr std::size_t kKeptBytes = 48 * 1024 * 1024;

  CommandStream() = default;
  CommandStream(const CommandStream&) = delete;
  CommandStream& operator=(const CommandStream&) = delete;
  ~CommandStream() { clear(); }

  // Records `f(GlExec&)`.
  template <class F>
  void record(F&& f) {
    using Fn = std::decay_t<F>;
    struct Cmd : Command {
      Fn fn;
      explicit Cmd(F&& f) : fn(std::forward<F>(f)) {}
    };
    void* at = allocate(sizeof(Cmd));
    auto* cmd = new (at) Cmd(std::forward<F>(f));
    cmd->run = [](Command* c, GlExec& gl) { static_cast<Cmd*>(c)->fn(gl); };
    cmd->destroy = destroyer<Cmd>();
    cmd->size = static_cast<std::uint32_t>(padded(sizeof(Cmd)));
  }

  // Records `f(GlExec&, const std::byte* data)` with a copy of `bytes` bytes of `data`.
  template <class F>
  void record_data(const void* data, std::size_t bytes, F&& f) {
    using Fn = std::decay_t<F>;
    struct Cmd : Command {
      Fn fn;
      explicit Cmd(F&& f) : fn(std::forward<F>(f)) {}
    };
    const std::size_t head = padded(sizeof(Cmd));
    void* at = allocate(head + bytes);
    auto* cmd = new (at) Cmd(std::forward<F>(f));
    if (bytes) std::memcpy(static_cast<std::byte*>(at) + head, data, bytes);
    cmd->run = [](Command* c, GlExec& gl) {
      static_cast<Cmd*>(c)->fn(gl, reinterpret_cast<const std::byte*>(c) + padded(sizeof(Cmd)));
    };
    cmd->destroy = destroyer<Cmd>();
    cmd->size = static_cast<std::uint32_t>(padded(head + bytes));
  }

  // Like record_data, but the caller fills the `bytes` bytes itself.
  template <class F>
  std::byte* record_space(std::size_t bytes, F&& f) {
    using Fn = std::decay_t<F>;
    struct Cmd : Command {
      Fn fn;
      explicit Cmd(F&& f) : fn(std::forward<F>(f)) {}
    };
    const std::size_t head = padded(sizeof(Cmd));
    void* at = allocate(head + bytes);
    auto* cmd = new (at) Cmd(std::forward<F>(f));
    cmd->run = [](Command* c, GlExec& gl) {
      static_cast<Cmd*>(c)->fn(gl, reinterpret_cast<const std::byte*>(c) + padded(sizeof(Cmd)));
    };
    cmd->destroy = destroyer<Cmd>();
    cmd->size = static_cast<std::uint32_t>(padded(head + bytes));
    return static_cast<std::byte*>(at) + head;
  }

  bool empty() const { return bytes_ == 0; }
  std::size_t bytes() const { return bytes_; }
  // Bytes of the blocks it holds, used or kept for reuse.
  std::size_t capacity() const {
    std::size_t total = 0;
    for (const Block& block : blocks_) total += block.capacity;
    return total;
  }

  // Runs every command in recording order; commands stay recorded.
  void run(GlExec& gl) {
    for (std::size_t b = 0; b < blocks_.size() && b <= current_; ++b) {
      std::byte* p = blocks_[b].data.get();
      std::byte* end = p + blocks_[b].used;
      while (p < end) {
        auto* cmd = reinterpret_cast<Command*>(p);
        cmd->run(cmd, gl);
        p += cmd->size;
      }
    }
  }

  // Destroys every command; keeps the standard-size blocks for reuse.
  void clear() {
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
      std::byte* p = blocks_[b].data.get();
      std::byte* end = p + blocks_[b].used;
      while (p < end) {
        auto* cmd = reinterpret_cast<Command*>(p);
        const std::uint32_t size = cmd->size;
        if (cmd->destroy) cmd->destroy(cmd);
        p += size;
      }
      blocks_[b].used = 0;
    }
    // Keep blocks for reuse up to a budget, so that steady recording (large
    // uploads included) neither allocates nor faults in fresh pages.
    std::size_t keep = 0, kept_bytes = 0;
    for (std::size_t b = 0; b < blocks_.size(); ++b)
      if (kept_bytes + blocks_[b].capacity <= kKeptBytes) {
        kept_bytes += blocks_[b].capacity;
        blocks_[keep++] = std::move(blocks_[b]);
      }
    blocks_.resize(keep);
    current_ = 0;
    bytes_ = 0;
  }

  void swap(CommandStream& other) noexcept {
    blocks_.swap(other.blocks_);
    std::swap(current_, other.current_);
    std::swap(bytes_, other.bytes_);
  }

 private:
  struct Block {
    std::unique_ptr<std::byte[]> data;
    std::size_t capacity = 0;
    std::size_t used = 0;
  };

  static constexpr std::size_t padded(std::size_t n) { return (n + 15) & ~std::size_t{15}; }

  template <class Cmd>
  static constexpr void (*destroyer())(Command*) {
    if constexpr (std::is_trivially_destructible_v<Cmd>) {
      return nullptr;
    } else {
      return [](Command* c) { static_cast<Cmd*>(c)->~Cmd(); };
    }
  }

  void* allocate(std::size_t bytes) {
    bytes = padded(bytes);
    bytes_ += bytes;
    if (!blocks_.empty() && blocks_[current_].capacity - blocks_[current_].used >= bytes) {
      Block& block = blocks_[current_];
      void* at = block.data.get() + block.used;
      block.used += bytes;
      return at;
    }
    std::size_t next = blocks_.empty() ? 0 : current_ + 1;
    // An unused block big enough, if one is kept, moves up to be the next one.
    for (std::size_t b = next; b < blocks_.size(); ++b)
      if (blocks_[b].capacity >= bytes) {
        if (b != next) std::swap(blocks_[b], blocks_[next]);
        break;
      }
    if (next < blocks_.size() && blocks_[next].capacity >= bytes) {
      current_ = next;
    } else {
      Block block;
      const std::size_t grown = std::clamp(capacity(), kFirstBlockSize, kBlockSize);
      block.capacity = bytes > grown ? bytes : grown;
      block.data.reset(new std::byte[block.capacity]);  // operator new aligns to 16
      blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(next), std::move(block));
      current_ = next;
    }
    Block& block = blocks_[current_];
    void* at = block.data.get() + block.used;
    block.used += bytes;
    return at;
  }

  std::vector<Block> blocks_;
  std::size_t current_ = 0;
  std::size_t bytes_ = 0;
};

// Bytes of the blocks a pool of streams holds.
inline std::size_t capacity_of(const std::vector<std::unique_ptr<CommandStream>>& streams) {
  std::size_t total = 0;
  for (const auto& stream : streams) total += stream->capacity();
  return total;
}

}  // namespace platform::d3d
