#include "foundation/image_data_check.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/heap_block.hpp"
#include "foundation/image_decoder.hpp"
#include "foundation/image_files.hpp"

// Each check follows the packaged decoder's own reading of its format: the
// format is told apart by the decoder's tests in the decoder's order, and
// the header is read field by field as the decoder reads it, with the same
// quirks (reads past the end give zeros and stay put, skips may pass the
// end), so that the data checked is the data the decoder will read.

namespace corvan::utils {

namespace {

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  // Past the end the decoder reads zeros and stays where it is; so does this,
  // remembering that the bytes ran out.
  std::uint32_t get8() {
    if (at_ < bytes_.size()) return bytes_[at_++];
    ran_out_ = true;
    return 0;
  }
  std::uint32_t get16be() {
    const std::uint32_t high = get8();
    return (high << 8) | get8();
  }
  std::uint32_t get16le() {
    const std::uint32_t low = get8();
    return low | (get8() << 8);
  }
  std::uint32_t get32be() {
    const std::uint32_t high = get16be();
    return (high << 16) | get16be();
  }
  std::uint32_t get32le() {
    const std::uint32_t low = get16le();
    return low | (get16le() << 16);
  }

  // The decoder's skip: a negative count goes to the end, a positive one may
  // go past it, and whatever is read there reads as zeros.
  void skip(std::int64_t count) {
    if (count < 0) {
      at_ = bytes_.size();
    } else {
      at_ += static_cast<std::uint64_t>(count);
    }
  }
  // Bytes read one by one, zeros past the end.
  void read(std::uint64_t count) {
    if (count <= left()) {
      at_ += count;
      return;
    }
    at_ = std::max<std::uint64_t>(at_, bytes_.size());
    ran_out_ = true;
  }
  // A block the decoder reads in one go: when it is not all there the decoder
  // reads none of it and leaves its buffer as it was.
  bool take(std::uint64_t count) {
    if (count > left()) {
      ran_out_ = true;
      return false;
    }
    at_ += count;
    return true;
  }

  bool at_eof() const { return at_ >= bytes_.size(); }
  std::uint64_t left() const { return at_eof() ? 0 : bytes_.size() - at_; }
  std::uint64_t position() const { return at_; }
  std::span<const std::uint8_t> rest() const {
    return at_eof() ? std::span<const std::uint8_t>() : bytes_.subspan(static_cast<std::size_t>(at_));
  }
  bool ran_out() const { return ran_out_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::uint64_t at_ = 0;
  bool ran_out_ = false;
};

ImageDataCheck unreadable() { return {}; }
ImageDataCheck incomplete(const ImgSize& size) { return {ImageData::incomplete, size}; }
ImageDataCheck complete(const ImgSize& size) { return {ImageData::complete, size}; }
// Complete unless the decoder would have read past the end.
ImageDataCheck outcome(const Reader& reader, const ImgSize& size) {
  return reader.ran_out() ? incomplete(size) : complete(size);
}

ImgSize size_of(std::uint64_t width, std::uint64_t height) { return {width, height}; }

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

// ---------------------------------------------------------------- PNG

std::uint32_t big_endian_32(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
         std::uint32_t{bytes[3]};
}

bool is_png(std::span<const std::uint8_t> bytes) { return starts_with(bytes, "\x89PNG\r\n\x1a\n"); }

struct PngLayout {
  bool chunks_fit = true;
  bool has_header = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t depth = 0;
  std::uint32_t colour = 0;
  bool interlaced = false;
  // Apple's variant: the data is deflate without the zlib header.
  bool headerless_data = false;
  std::uint32_t palette_entries = 0;
  std::uint64_t compressed_bytes = 0;
  // The data chunks, which the decoder joins into one stream: how many, and
  // the first.
  std::size_t data_chunks = 0;
  std::span<const std::uint8_t> first_data;
};

// Visits each chunk's type and data up to the end chunk; false when a chunk
// claims more bytes than the file holds.
template <class Visit>
bool walk_png_chunks(std::span<const std::uint8_t> bytes, Visit&& visit) {
  std::size_t offset = 8;
  while (bytes.size() - offset >= 8) {
    const std::uint64_t length = big_endian_32(bytes.data() + offset);
    const std::uint8_t* type = bytes.data() + offset + 4;
    if (length > bytes.size() - offset - 8) return false;
    visit(type, bytes.subspan(offset + 8, static_cast<std::size_t>(length)));
    const bool last = std::memcmp(type, "IEND", 4) == 0;
    // The checksum after the data may be cut off at the end; the decoder
    // reports that itself.
    offset += 8 + static_cast<std::size_t>(length);
    if (last || bytes.size() - offset < 4) return true;
    offset += 4;
  }
  return true;
}

PngLayout png_layout(std::span<const std::uint8_t> bytes) {
  PngLayout layout;
  layout.chunks_fit = walk_png_chunks(bytes, [&](const std::uint8_t* type, std::span<const std::uint8_t> data) {
    const std::size_t length = data.size();
    if (std::memcmp(type, "IHDR", 4) == 0 && !layout.has_header && length == 13) {
      layout.has_header = true;
      layout.width = big_endian_32(data.data());
      layout.height = big_endian_32(data.data() + 4);
      layout.depth = data[8];
      layout.colour = data[9];
      layout.interlaced = data[12] != 0;
    }
    if (std::memcmp(type, "CgBI", 4) == 0) layout.headerless_data = true;
    if (std::memcmp(type, "PLTE", 4) == 0) layout.palette_entries = static_cast<std::uint32_t>(length / 3);
    if (std::memcmp(type, "IDAT", 4) == 0) {
      layout.compressed_bytes += length;
      if (layout.data_chunks++ == 0) layout.first_data = data;
    }
  });
  return layout;
}

// A block the check takes beside the file, charged to the decode while held.
class CheckBlock {
 public:
  explicit CheckBlock(std::uint64_t bytes) : bytes_(heap_block_bytes(bytes)), charge_(DecodeCharge::current()) {
    if (charge_) charge_->take(bytes_);
  }
  ~CheckBlock() {
    if (charge_) charge_->give(bytes_);
  }
  CheckBlock(const CheckBlock&) = delete;
  CheckBlock& operator=(const CheckBlock&) = delete;

 private:
  std::uint64_t bytes_;
  DecodeCharge* charge_;
};

struct PngPass {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

// The pictures the rows come in: the whole one, or the seven passes of an
// interlaced one (some of them empty for a small picture).
std::vector<PngPass> png_passes(const PngLayout& layout) {
  if (!layout.interlaced) return {{layout.width, layout.height}};
  static constexpr std::array<std::int64_t, 7> kStartX{0, 4, 0, 2, 0, 1, 0};
  static constexpr std::array<std::int64_t, 7> kStartY{0, 0, 4, 0, 2, 0, 1};
  static constexpr std::array<std::int64_t, 7> kStepX{8, 8, 4, 4, 2, 2, 1};
  static constexpr std::array<std::int64_t, 7> kStepY{8, 8, 8, 4, 4, 2, 2};
  std::vector<PngPass> passes;
  for (std::size_t pass = 0; pass < 7; ++pass) {
    const std::int64_t width = (std::int64_t{layout.width} - kStartX[pass] + kStepX[pass] - 1) / kStepX[pass];
    const std::int64_t height = (std::int64_t{layout.height} - kStartY[pass] + kStepY[pass] - 1) / kStepY[pass];
    if (width > 0 && height > 0)
      passes.push_back({static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)});
  }
  return passes;
}

std::uint64_t png_samples(const PngLayout& layout) {
  return layout.colour == 3 ? 1 : (layout.colour & 2 ? 3 : 1) + (layout.colour & 4 ? 1 : 0);
}

// The samples of a row of a pass, in bytes.
std::uint64_t png_row_bytes(const PngLayout& layout, const PngPass& pass) {
  return (png_samples(layout) * pass.width * layout.depth + 7) / 8;
}

// The filtered rows the decoder needs out of the compressed stream: each row
// of each interlacing pass is a filter byte and its samples.
std::uint64_t png_filtered_bytes(const PngLayout& layout) {
  std::uint64_t total = 0;
  for (const PngPass& pass : png_passes(layout)) total += (png_row_bytes(layout, pass) + 1) * pass.height;
  return total;
}

// Whether every pixel of a paletted picture names a colour of its palette:
// the decoder keeps the palette in a table of 256 entries on its stack and
// looks a colour beyond the palette up in entries the file never filled.
// The rows are unfiltered to read the indices (one byte a pixel or less).
bool png_colours_in_palette(std::span<const std::uint8_t> filtered, const PngLayout& layout) {
  std::size_t at = 0;
  for (const PngPass& pass : png_passes(layout)) {
    const auto row_bytes = static_cast<std::size_t>(png_row_bytes(layout, pass));
    std::vector<std::uint8_t> prior(row_bytes, 0);
    std::vector<std::uint8_t> row(row_bytes, 0);
    for (std::uint64_t y = 0; y < pass.height; ++y) {
      if (filtered.size() - at < row_bytes + 1) return false;
      const std::uint8_t filter = filtered[at];
      const std::uint8_t* raw = filtered.data() + at + 1;
      if (filter > 4) return false;
      for (std::size_t x = 0; x < row_bytes; ++x) {
        const int left = x > 0 ? row[x - 1] : 0;
        const int up = prior[x];
        const int up_left = x > 0 ? prior[x - 1] : 0;
        int predicted = 0;
        if (filter == 1) predicted = left;
        if (filter == 2) predicted = up;
        if (filter == 3) predicted = (left + up) / 2;
        if (filter == 4) {
          const int estimate = left + up - up_left;
          const int to_left = std::abs(estimate - left);
          const int to_up = std::abs(estimate - up);
          const int to_up_left = std::abs(estimate - up_left);
          predicted = to_left <= to_up && to_left <= to_up_left ? left : to_up <= to_up_left ? up : up_left;
        }
        row[x] = static_cast<std::uint8_t>(raw[x] + predicted);
      }
      for (std::uint64_t x = 0; x < pass.width; ++x) {
        const std::uint64_t bit = x * layout.depth;
        const std::uint32_t index =
            (row[static_cast<std::size_t>(bit / 8)] >> (8 - layout.depth - bit % 8)) & ((1u << layout.depth) - 1);
        if (index >= layout.palette_entries) return false;
      }
      std::swap(prior, row);
      at += row_bytes + 1;
    }
  }
  return true;
}

// Deflate makes at most 258 bytes of one length code and one distance code,
// one bit each: 1032 bytes a compressed byte.
constexpr std::uint64_t kDeflateBytesPerByte = 1032;

// The bits of a deflate stream, first bit lowest; past the end they read as
// zeros and the reader remembers that it ran out.
class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  // At least `count` (up to 57) bits in the buffer, zeros past the end.
  void fill(int count) {
    while (held_ < count) {
      if (at_ < bytes_.size()) {
        buffer_ |= std::uint64_t{bytes_[at_++]} << held_;
        held_ += 8;
      } else {
        padding_ += 8;
        held_ += 8;
      }
    }
  }
  std::uint32_t peek(int count) {
    fill(count);
    return static_cast<std::uint32_t>(buffer_ & ((std::uint64_t{1} << count) - 1));
  }
  void drop(int count) {
    buffer_ >>= count;
    held_ -= count;
    if (held_ < padding_) {
      ran_out_ = true;
      padding_ = held_;
    }
  }
  std::uint32_t bits(int count) {
    const std::uint32_t value = peek(count);
    drop(count);
    return value;
  }
  // Whole bytes from the next byte boundary on.
  void align() { drop(held_ % 8); }
  std::uint32_t byte() { return bits(8); }
  bool skip_bytes(std::uint64_t count) {
    // What the buffer holds first, then the bytes.
    while (count > 0 && held_ - padding_ >= 8) {
      drop(8);
      --count;
    }
    if (count > bytes_.size() - at_) return false;
    at_ += static_cast<std::size_t>(count);
    return true;
  }
  bool ran_out() const { return ran_out_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
  std::uint64_t buffer_ = 0;
  int held_ = 0;
  int padding_ = 0;  // of the held bits, zeros from past the end
  bool ran_out_ = false;
};

// A canonical Huffman code built from code lengths the way deflate defines
// it, with a table of the codes of up to 10 bits.
class HuffmanCode {
 public:
  // False for lengths that give more codes of some length than it has; a
  // set that leaves codes unused is kept, as the decoder keeps it.
  bool build(const std::uint8_t* lengths, std::size_t count) {
    counts_.fill(0);
    fast_.fill(0);
    for (std::size_t symbol = 0; symbol < count; ++symbol) ++counts_[lengths[symbol]];
    counts_[0] = 0;
    std::array<std::uint32_t, 16> next{};
    std::array<std::uint32_t, 16> offsets{};
    std::uint32_t code = 0;
    for (int length = 1; length < 16; ++length) {
      code += counts_[length];
      if (counts_[length] != 0 && code - 1 >= (1u << length)) return false;
      code <<= 1;
      next[length] = 0;
      if (length > 1) offsets[length] = offsets[length - 1] + counts_[length - 1];
    }
    code = 0;
    std::array<std::uint32_t, 16> first_code{};
    for (int length = 1; length < 16; ++length) {
      code = (code + counts_[length - 1]) << 1;
      first_code[length] = code;
    }
    for (std::size_t symbol = 0; symbol < count; ++symbol) {
      const int length = lengths[symbol];
      if (length == 0) continue;
      symbols_[offsets[length] + next[length]] = static_cast<std::uint16_t>(symbol);
      const std::uint32_t symbol_code = first_code[length] + next[length]++;
      if (length <= kFastBits) {
        std::uint32_t reversed = 0;
        for (int bit = 0; bit < length; ++bit) reversed |= ((symbol_code >> bit) & 1u) << (length - 1 - bit);
        for (std::uint32_t index = reversed; index < fast_.size(); index += 1u << length)
          fast_[index] = static_cast<std::uint16_t>((symbol << 4) | static_cast<std::size_t>(length));
      }
    }
    return true;
  }

  // The next symbol; -1 for bits that are no code.
  int decode(BitReader& bits) const {
    const std::uint16_t entry = fast_[bits.peek(kFastBits)];
    if (entry != 0) {
      bits.drop(entry & 15);
      return entry >> 4;
    }
    // A longer code, bit by bit.
    std::uint32_t code = 0;
    std::uint32_t first = 0;
    std::uint32_t index = 0;
    for (int length = 1; length < 16; ++length) {
      code |= bits.bits(1);
      const std::uint32_t count = counts_[length];
      if (code - first < count) return symbols_[index + (code - first)];
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return -1;
  }

 private:
  static constexpr int kFastBits = 10;
  std::array<std::uint16_t, 1 << kFastBits> fast_{};  // symbol << 4 | length; 0 where no short code
  std::array<std::uint16_t, 16> counts_{};
  std::array<std::uint16_t, 288> symbols_{};  // in the order of their codes
};

enum class Inflated {
  whole,
  cut,      // the stream ends before its last block does
  corrupt,  // the decoder would refuse it
  // A copy from distance code 30 or 31, which the decoder reads as distance
  // 0: it copies bytes of its buffer that were never written.
  unwritten_copy,
};

struct InflateCheck {
  Inflated outcome = Inflated::corrupt;
  std::uint64_t bytes = 0;  // that the stream makes
};

// Follows a zlib or deflate stream the way the decoder inflates it,
// counting the bytes it makes without making them.
InflateCheck follow_deflate(std::span<const std::uint8_t> stream, bool zlib_header) {
  static constexpr std::array<std::uint16_t, 31> kLengthBase{3,  4,   5,   6,   7,   8,   9,   10, 11, 13, 15,
                                                             17, 19,  23,  27,  31,  35,  43,  51, 59, 67, 83,
                                                             99, 115, 131, 163, 195, 227, 258, 0,  0};
  static constexpr std::array<std::uint8_t, 31> kLengthExtra{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                                             3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 0, 0};
  static constexpr std::array<std::uint16_t, 30> kDistanceBase{
      1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
      193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
  static constexpr std::array<std::uint8_t, 30> kDistanceExtra{0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                               6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
  static constexpr std::array<std::uint8_t, 19> kLengthOrder{16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                             11, 4,  12, 3, 13, 2, 14, 1, 15};
  InflateCheck check;
  const auto ended = [&](Inflated outcome) {
    check.outcome = outcome;
    return check;
  };
  BitReader bits(stream);
  if (zlib_header) {
    if (stream.size() < 2) return ended(Inflated::cut);
    const std::uint32_t method = bits.byte();
    const std::uint32_t flags = bits.byte();
    if ((method * 256 + flags) % 31 != 0 || (flags & 32) || (method & 15) != 8) return ended(Inflated::corrupt);
  }
  HuffmanCode literals;
  HuffmanCode distances;
  bool last = false;
  while (!last) {
    last = bits.bits(1) != 0;
    const std::uint32_t type = bits.bits(2);
    if (bits.ran_out()) return ended(Inflated::cut);
    if (type == 3) return ended(Inflated::corrupt);
    if (type == 0) {
      bits.align();
      const std::uint32_t length = bits.byte() | (bits.byte() << 8);
      const std::uint32_t inverse = bits.byte() | (bits.byte() << 8);
      if (bits.ran_out()) return ended(Inflated::cut);
      if (inverse != (length ^ 0xFFFF)) return ended(Inflated::corrupt);
      if (!bits.skip_bytes(length)) return ended(Inflated::corrupt);
      check.bytes += length;
      continue;
    }
    std::array<std::uint8_t, 288 + 32> lengths{};
    std::size_t literal_count = 288;
    std::size_t distance_count = 32;
    if (type == 1) {
      std::fill(lengths.begin(), lengths.begin() + 144, 8);
      std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
      std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
      std::fill(lengths.begin() + 280, lengths.begin() + 288, 8);
      std::fill(lengths.begin() + 288, lengths.end(), 5);
    } else {
      literal_count = bits.bits(5) + 257;
      distance_count = bits.bits(5) + 1;
      const std::uint32_t length_codes = bits.bits(4) + 4;
      std::array<std::uint8_t, 19> code_lengths{};
      for (std::uint32_t index = 0; index < length_codes; ++index)
        code_lengths[kLengthOrder[index]] = static_cast<std::uint8_t>(bits.bits(3));
      HuffmanCode length_code;
      if (!length_code.build(code_lengths.data(), code_lengths.size())) return ended(Inflated::corrupt);
      const std::size_t total = literal_count + distance_count;
      for (std::size_t filled = 0; filled < total;) {
        const int symbol = length_code.decode(bits);
        if (bits.ran_out()) return ended(Inflated::cut);
        if (symbol < 0 || symbol >= 19) return ended(Inflated::corrupt);
        if (symbol < 16) {
          lengths[filled++] = static_cast<std::uint8_t>(symbol);
          continue;
        }
        std::uint8_t value = 0;
        std::size_t repeat = 0;
        if (symbol == 16) {
          if (filled == 0) return ended(Inflated::corrupt);
          value = lengths[filled - 1];
          repeat = 3 + bits.bits(2);
        } else if (symbol == 17) {
          repeat = 3 + bits.bits(3);
        } else {
          repeat = 11 + bits.bits(7);
        }
        if (repeat > total - filled) return ended(Inflated::corrupt);
        std::fill(lengths.begin() + static_cast<std::ptrdiff_t>(filled),
                  lengths.begin() + static_cast<std::ptrdiff_t>(filled + repeat), value);
        filled += repeat;
      }
      // The distance lengths follow the literal ones; they move to their own
      // place, from the back as the two may overlap.
      std::copy_backward(lengths.begin() + static_cast<std::ptrdiff_t>(literal_count),
                         lengths.begin() + static_cast<std::ptrdiff_t>(total),
                         lengths.begin() + static_cast<std::ptrdiff_t>(288 + distance_count));
    }
    if (!literals.build(lengths.data(), literal_count) || !distances.build(lengths.data() + 288, distance_count))
      return ended(Inflated::corrupt);
    for (;;) {
      const int symbol = literals.decode(bits);
      if (bits.ran_out()) return ended(Inflated::cut);
      if (symbol < 0) return ended(Inflated::corrupt);
      if (symbol < 256) {
        ++check.bytes;
        continue;
      }
      if (symbol == 256) break;
      // Symbols 286 and 287 copy nothing in the decoder.
      const std::size_t index = static_cast<std::size_t>(symbol - 257);
      const std::uint64_t length = kLengthBase[index] + bits.bits(kLengthExtra[index]);
      const int distance_symbol = distances.decode(bits);
      if (bits.ran_out()) return ended(Inflated::cut);
      if (distance_symbol < 0) return ended(Inflated::corrupt);
      if (distance_symbol >= 30) return ended(Inflated::unwritten_copy);
      const std::uint64_t distance = kDistanceBase[static_cast<std::size_t>(distance_symbol)] +
                                     bits.bits(kDistanceExtra[static_cast<std::size_t>(distance_symbol)]);
      if (bits.ran_out()) return ended(Inflated::cut);
      if (distance > check.bytes) return ended(Inflated::corrupt);
      check.bytes += length;
    }
  }
  return ended(Inflated::whole);
}

// Beyond the chunks, the compressed data must make as many bytes as the
// rows need (the decoder reserves room for them first), by the decoder's
// inflating, which copies bytes it never wrote for a stream that names a
// distance deflate has no code for.
ImageDataCheck check_png(std::span<const std::uint8_t> bytes) {
  const PngLayout layout = png_layout(bytes);
  if (!layout.chunks_fit || !layout.has_header) return unreadable();
  const ImgSize size = size_of(layout.width, layout.height);
  const std::uint64_t rows = png_filtered_bytes(layout);
  if (layout.compressed_bytes < rows / kDeflateBytesPerByte) return incomplete(size);
  std::optional<CheckBlock> joined_block;
  std::vector<std::uint8_t> joined;
  std::span<const std::uint8_t> stream;
  if (layout.data_chunks == 1) {
    stream = layout.first_data;
  } else {
    joined_block.emplace(layout.compressed_bytes);
    joined.reserve(static_cast<std::size_t>(layout.compressed_bytes));
    for_each_png_data(
        bytes, [&](std::span<const std::uint8_t> data) { joined.insert(joined.end(), data.begin(), data.end()); });
    stream = joined;
  }
  const InflateCheck inflated = follow_deflate(stream, !layout.headerless_data);
  if (inflated.outcome == Inflated::cut) return incomplete(size);
  if (inflated.outcome != Inflated::whole) return unreadable();
  if (inflated.bytes < rows) return incomplete(size);
  if (layout.colour == 3 && layout.depth <= 8 && layout.palette_entries < (1u << layout.depth)) {
    // A palette of fewer colours than the indices can name: the indices are
    // read from the rows, inflated by the decoder's own inflater (the stream
    // is known to make only bytes it wrote).
    int length = 0;
    const auto filtered = image_decoder::inflate(stream, static_cast<int>(rows), &length, !layout.headerless_data);
    if (!filtered) {
      if (DecodeCharge* const charge = DecodeCharge::current()) charge->throw_refusal();
      return unreadable();
    }
    if (length < 0) return unreadable();
    const std::span<const std::uint8_t> rows_made(reinterpret_cast<const std::uint8_t*>(filtered.get()),
                                                  static_cast<std::size_t>(length));
    if (!png_colours_in_palette(rows_made, layout)) return unreadable();
  }
  return complete(size);
}

// ---------------------------------------------------------------- BMP

bool is_bmp(std::span<const std::uint8_t> bytes) {
  Reader reader(bytes);
  if (reader.get8() != 'B' || reader.get8() != 'M') return false;
  reader.skip(12);
  const std::uint32_t header_size = reader.get32le();
  return header_size == 12 || header_size == 40 || header_size == 56 || header_size == 108 || header_size == 124;
}

ImageDataCheck check_bmp(std::span<const std::uint8_t> bytes) {
  Reader reader(bytes);
  reader.skip(2);
  reader.get32le();
  reader.get16le();
  reader.get16le();
  const auto offset = static_cast<std::int32_t>(reader.get32le());
  const auto header_size = static_cast<std::int32_t>(reader.get32le());
  std::int32_t extra_read = 14;
  if (offset < 0) return unreadable();
  std::uint32_t width = 0;
  std::uint32_t stored_height = 0;
  if (header_size == 12) {
    width = reader.get16le();
    stored_height = reader.get16le();
  } else {
    width = reader.get32le();
    stored_height = reader.get32le();
  }
  if (reader.get16le() != 1) return unreadable();
  const std::uint32_t bits = reader.get16le();
  if (header_size != 12) {
    const auto compression = static_cast<std::int32_t>(reader.get32le());
    // Run-length and embedded JPEG or PNG data the decoder does not read.
    if (compression == 1 || compression == 2 || compression >= 4) return unreadable();
    if (compression == 3 && bits != 16 && bits != 32) return unreadable();
    for (int field = 0; field < 5; ++field) reader.get32le();
    if (header_size == 40 || header_size == 56) {
      if (header_size == 56) {
        for (int field = 0; field < 4; ++field) reader.get32le();
      }
      if (bits == 16 || bits == 32) {
        if (compression == 3) {
          const std::uint32_t red = reader.get32le();
          const std::uint32_t green = reader.get32le();
          const std::uint32_t blue = reader.get32le();
          extra_read += 12;
          if (red == green && green == blue) return unreadable();
        } else if (compression != 0) {
          return unreadable();
        }
      }
    } else {
      // Four masks, the colour space and its twelve parameters; four more
      // fields in the largest header.
      for (int field = 0; field < 17; ++field) reader.get32le();
      if (header_size == 124) {
        for (int field = 0; field < 4; ++field) reader.get32le();
      }
    }
  }
  // A negative height stores the rows top first.
  const auto signed_height = static_cast<std::int32_t>(stored_height);
  if (signed_height == INT32_MIN) return unreadable();
  const std::uint32_t height = static_cast<std::uint32_t>(std::abs(signed_height));
  const ImgSize size = size_of(width, height);
  if (width == 0 || height == 0) return unreadable();

  std::int32_t palette_size = 0;
  if (header_size == 12) {
    if (bits < 24) palette_size = (offset - extra_read - 24) / 3;
  } else if (bits < 16) {
    palette_size = (offset - extra_read - header_size) >> 2;
  }
  // Without a palette the pixels must start right after the header.
  if (palette_size == 0 && static_cast<std::uint64_t>(offset) != reader.position()) return unreadable();

  std::uint64_t row = 0;
  std::uint64_t padding = 0;
  if (bits < 16) {
    // An offset before the end of the header leaves a palette of no entries
    // the decoder would still index.
    if (palette_size <= 0 || palette_size > 256) return unreadable();
    if (bits != 1 && bits != 4 && bits != 8) return unreadable();
    const std::int32_t entry = header_size == 12 ? 3 : 4;
    reader.read(static_cast<std::uint64_t>(palette_size) * entry);
    reader.skip(std::int64_t{offset} - extra_read - header_size - std::int64_t{palette_size} * entry);
    row = bits == 1 ? (std::uint64_t{width} + 7) / 8 : bits == 4 ? (std::uint64_t{width} + 1) / 2 : width;
    padding = (4 - row % 4) % 4;
  } else {
    // Other depths pass the header but the decoder has no masks for them.
    if (bits != 16 && bits != 24 && bits != 32) return unreadable();
    reader.skip(std::int64_t{offset} - extra_read - header_size);
    row = std::uint64_t{width} * (bits / 8);
    padding = bits == 32 ? 0 : (4 - row % 4) % 4;
  }
  // The padding after the last row is skipped, not read.
  const std::span<const std::uint8_t> pixels = reader.rest();
  reader.read((std::uint64_t{height} - 1) * (row + padding) + row);
  if (reader.ran_out()) return incomplete(size);
  // The decoder keeps the palette in a table of 256 entries and looks up an
  // index beyond the palette in entries the file never filled.
  if (bits < 16 && palette_size < (1 << bits)) {
    const auto index_of = [&](const std::uint8_t* line, std::uint32_t x) -> std::uint32_t {
      if (bits == 8) return line[x];
      if (bits == 4) return (line[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 15u;
      return (line[x / 8] >> (7 - x % 8)) & 1u;
    };
    for (std::uint32_t y = 0; y < height; ++y) {
      const std::uint8_t* line = pixels.data() + y * (row + padding);
      for (std::uint32_t x = 0; x < width; ++x) {
        if (index_of(line, x) >= static_cast<std::uint32_t>(palette_size)) return unreadable();
      }
    }
  }
  return complete(size);
}

// ---------------------------------------------------------------- GIF

bool is_gif(std::span<const std::uint8_t> bytes) {
  return starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a");
}

// The decoder's codes are at most 12 bits wide (13 with the largest starting
// width, whose table starts at 4096) and name strings of at most 4096 pixels:
// no more than 4096 / 12 pixels a bit, 2731 a byte rounded up.
constexpr std::uint64_t kGifPixelsPerByte = 2731;

// The sub-blocks that follow an extension or a picture, up to the empty one
// that ends them.
bool skip_gif_sub_blocks(Reader& reader, std::uint64_t* data_bytes = nullptr) {
  for (;;) {
    if (reader.at_eof()) return false;
    const std::uint32_t length = reader.get8();
    if (length == 0) return true;
    if (!reader.take(length)) return false;
    if (data_bytes) *data_bytes += length;
  }
}

// The decoder makes the first picture of the file on a canvas of the file's
// size, reserved before the picture is read. The picture's compressed data
// must be able to fill that canvas: what it leaves unpainted would otherwise
// cost the canvas's memory on the word of a few header bytes.
ImageDataCheck check_gif(std::span<const std::uint8_t> bytes) {
  Reader reader(bytes);
  reader.skip(6);
  const std::uint32_t width = reader.get16le();
  const std::uint32_t height = reader.get16le();
  const std::uint32_t flags = reader.get8();
  reader.get8();
  reader.get8();
  const ImgSize size = size_of(width, height);
  if (flags & 0x80) reader.read(3u * (2u << (flags & 7)));
  if (reader.ran_out()) return incomplete(size);
  for (;;) {
    if (reader.at_eof()) return incomplete(size);
    const std::uint32_t tag = reader.get8();
    if (tag == 0x2C) {
      const std::uint32_t left = reader.get16le();
      const std::uint32_t top = reader.get16le();
      const std::uint32_t picture_width = reader.get16le();
      const std::uint32_t picture_height = reader.get16le();
      if (left + picture_width > width || top + picture_height > height) return unreadable();
      const std::uint32_t picture_flags = reader.get8();
      if (reader.ran_out()) return incomplete(size);
      if (picture_flags & 0x80) {
        reader.read(3u * (2u << (picture_flags & 7)));
      } else if (!(flags & 0x80)) {
        return unreadable();
      }
      if (reader.get8() > 12) return unreadable();
      std::uint64_t data_bytes = 0;
      if (reader.ran_out() || !skip_gif_sub_blocks(reader, &data_bytes)) return incomplete(size);
      if (data_bytes * kGifPixelsPerByte < std::uint64_t{width} * height) return incomplete(size);
      return complete(size);
    }
    if (tag == 0x21) {
      if (reader.get8() == 0xF9) {
        const std::uint32_t length = reader.get8();
        if (length != 4) {
          // The decoder steps over a control block of another length and
          // takes what follows for the next block.
          reader.skip(length);
          continue;
        }
        reader.read(4);
      }
      if (!skip_gif_sub_blocks(reader)) return incomplete(size);
      continue;
    }
    // The trailer before any picture, or a block the decoder does not know.
    return unreadable();
  }
}

// ---------------------------------------------------------------- PSD

bool is_psd(std::span<const std::uint8_t> bytes) { return starts_with(bytes, "8BPS"); }

ImageDataCheck check_psd(std::span<const std::uint8_t> bytes) {
  Reader reader(bytes);
  reader.skip(4);
  if (reader.get16be() != 1) return unreadable();
  reader.skip(6);
  const std::uint32_t channels = reader.get16be();
  if (channels > 16) return unreadable();
  const auto height = static_cast<std::int32_t>(reader.get32be());
  const auto width = static_cast<std::int32_t>(reader.get32be());
  if (width <= 0 || height <= 0) return unreadable();
  const ImgSize size = size_of(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  const std::uint32_t depth = reader.get16be();
  if (depth != 8 && depth != 16) return unreadable();
  if (reader.get16be() != 3) return unreadable();
  // Colour-mode data, image resources and layers: each a length and its
  // bytes; the decoder takes a length of 2^31 or more as negative.
  for (int section = 0; section < 3; ++section) reader.skip(static_cast<std::int32_t>(reader.get32be()));
  const std::uint32_t compression = reader.get16be();
  if (compression > 1) return unreadable();
  // The decoder fills the channels a file does not have: a file of none
  // holds no pixel at all.
  if (channels == 0) return incomplete(size);
  const std::uint32_t channels_read = std::min<std::uint32_t>(channels, 4);
  const std::uint64_t pixels = std::uint64_t{size.width} * size.height;
  if (compression == 0) {
    reader.read(channels_read * pixels * (depth / 8));
    return outcome(reader, size);
  }
  // Run-length data after a table of the packed length of every row, which
  // the decoder skips: each channel is one run of packets over all pixels.
  reader.skip(std::int64_t{height} * channels * 2);
  for (std::uint32_t channel = 0; channel < channels_read; ++channel) {
    std::uint64_t done = 0;
    while (done < pixels) {
      const std::uint32_t header = reader.get8();
      if (reader.ran_out()) return incomplete(size);
      if (header == 128) continue;
      const std::uint64_t count = header < 128 ? header + 1 : 257 - header;
      if (count > pixels - done) return unreadable();
      reader.read(header < 128 ? count : 1);
      if (reader.ran_out()) return incomplete(size);
      done += count;
    }
  }
  return complete(size);
}

// ---------------------------------------------------------------- Softimage PIC

bool is_pic(std::span<const std::uint8_t> bytes) {
  return starts_with(bytes, "\x53\x80\xF6\x34") && bytes.size() >= 92 && std::memcmp(bytes.data() + 88, "PICT", 4) == 0;
}

ImageDataCheck check_pic(std::span<const std::uint8_t> bytes) {
  Reader reader(bytes);
  reader.read(92);
  const std::uint32_t width = reader.get16be();
  const std::uint32_t height = reader.get16be();
  const ImgSize size = size_of(width, height);
  if (reader.at_eof()) return incomplete(size);
  reader.get32be();
  reader.get16be();
  reader.get16be();
  struct Packet {
    std::uint32_t type;
    std::uint32_t bytes_per_pixel;  // one for each of the channels it carries
  };
  std::vector<Packet> packets;
  std::uint32_t all_channels = 0;
  bool chained = true;
  while (chained) {
    if (packets.size() == 10) return unreadable();
    chained = reader.get8() != 0;
    const std::uint32_t bits = reader.get8();
    const std::uint32_t type = reader.get8();
    const std::uint32_t channels = reader.get8();
    all_channels |= channels;
    if (reader.at_eof()) return incomplete(size);
    if (bits != 8) return unreadable();
    if (type > 2) return unreadable();
    packets.push_back({type, static_cast<std::uint32_t>(std::popcount(channels & 0xF0u))});
  }
  // Packets that carry none of the four channels read nothing.
  if ((all_channels & 0xF0u) == 0) return incomplete(size);
  // The decoder checks for the end before each value byte and after each
  // count, and fails there; the walk stops where it would.
  const auto value_there = [&](std::uint64_t values) { return reader.left() >= values; };
  for (std::uint32_t y = 0; y < height; ++y) {
    for (const Packet& packet : packets) {
      std::uint64_t left = width;
      if (packet.type == 0) {
        if (!value_there(left * packet.bytes_per_pixel)) return incomplete(size);
        reader.read(left * packet.bytes_per_pixel);
        continue;
      }
      while (left > 0) {
        std::uint64_t count = reader.get8();
        if (reader.at_eof()) return incomplete(size);
        std::uint64_t values = 1;  // pixels whose values follow
        if (packet.type == 1) {
          count = std::min(count, left);
        } else if (count >= 128) {
          count = count == 128 ? reader.get16be() : count - 127;
          if (reader.ran_out()) return incomplete(size);
          if (count > left) return unreadable();
        } else {
          values = ++count;
          if (count > left) return unreadable();
        }
        if (!value_there(values * packet.bytes_per_pixel)) return incomplete(size);
        reader.read(values * packet.bytes_per_pixel);
        left -= count;
      }
    }
  }
  return complete(size);
}

// ---------------------------------------------------------------- JPEG

constexpr std::uint32_t kNoMarker = 0xFF;

bool is_jpeg(std::span<const std::uint8_t> bytes) {
  Reader reader(bytes);
  std::uint32_t byte = reader.get8();
  if (byte != 0xFF) return false;
  while (byte == 0xFF) byte = reader.get8();
  return byte == 0xD8;
}

std::uint32_t next_marker(Reader& reader) {
  std::uint32_t byte = reader.get8();
  if (byte != 0xFF) return kNoMarker;
  while (byte == 0xFF) byte = reader.get8();
  return byte;
}

bool is_restart(std::uint32_t marker) { return marker >= 0xD0 && marker <= 0xD7; }

enum class Segment {
  read,
  refused,  // by the decoder
  // A Huffman table of more than 256 codes: the decoder would write past the
  // end of its table, before it reads any pixel (already for the header).
  overfull_table,
};

// What the segments read so far have set: the restart interval and which
// quantisation and Huffman tables are defined. The decoder keeps no default
// tables; one used before it is defined holds whatever its memory held.
struct JpegTables {
  std::uint32_t restart_interval = 0;
  std::array<bool, 4> quantisation{};
  std::array<bool, 4> dc{};
  std::array<bool, 4> ac{};
};

// The table, restart-interval, application and comment segments the decoder
// reads between the others; refused for anything else.
Segment read_jpeg_segment(Reader& reader, std::uint32_t marker, JpegTables& tables) {
  const auto read_if = [](bool read) { return read ? Segment::read : Segment::refused; };
  if (marker == 0xDD) {
    if (reader.get16be() != 4) return Segment::refused;
    tables.restart_interval = reader.get16be();
    return Segment::read;
  }
  if (marker == 0xDB) {
    std::int64_t left = std::int64_t{reader.get16be()} - 2;
    while (left > 0) {
      const std::uint32_t table = reader.get8();
      const std::uint32_t precision = table >> 4;
      if (precision > 1 || (table & 15) > 3) return Segment::refused;
      tables.quantisation[table & 15] = true;
      reader.read(precision ? 128 : 64);
      left -= precision ? 129 : 65;
    }
    return read_if(left == 0);
  }
  if (marker == 0xC4) {
    std::int64_t left = std::int64_t{reader.get16be()} - 2;
    while (left > 0) {
      const std::uint32_t table = reader.get8();
      if ((table >> 4) > 1 || (table & 15) > 3) return Segment::refused;
      ((table >> 4) == 0 ? tables.dc : tables.ac)[table & 15] = true;
      std::uint32_t codes = 0;
      for (int length = 0; length < 16; ++length) codes += reader.get8();
      if (codes > 256) return Segment::overfull_table;
      reader.read(codes);
      left -= 17 + std::int64_t{codes};
    }
    return read_if(left == 0);
  }
  if ((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE) {
    const std::uint32_t length = reader.get16be();
    if (length < 2) return Segment::refused;
    reader.skip(length - 2);
    return Segment::read;
  }
  return Segment::refused;
}

// The segments before the frame header, up to the frame's marker, which
// `marker` holds once they are read.
Segment read_jpeg_head(Reader& reader, JpegTables& tables, std::uint32_t& marker) {
  next_marker(reader);
  marker = next_marker(reader);
  while (marker != 0xC0 && marker != 0xC1 && marker != 0xC2) {
    const Segment segment = read_jpeg_segment(reader, marker, tables);
    if (segment != Segment::read) return segment;
    marker = next_marker(reader);
    while (marker == kNoMarker) {
      if (reader.at_eof()) return Segment::refused;
      marker = next_marker(reader);
    }
  }
  return Segment::read;
}

struct JpegComponent {
  std::uint32_t id = 0;
  std::uint32_t horizontal = 0;
  std::uint32_t vertical = 0;
  std::uint32_t quantisation = 0;  // the table
  std::uint32_t dc = 0;            // the Huffman tables of the latest scan
  std::uint32_t ac = 0;
  std::uint64_t block_columns = 0;  // of the component's own pixels
  std::uint64_t block_rows = 0;
  bool filled = false;
};

struct ScanData {
  bool ended = false;  // by a marker other than a restart, before the end of the file
  std::uint32_t marker = 0;
  std::uint64_t bytes = 0;
  std::uint64_t restarts = 0;
};

// The entropy-coded bytes of a scan, up to the marker that ends them.
ScanData read_scan_data(Reader& reader) {
  ScanData scan;
  const std::span<const std::uint8_t> rest = reader.rest();
  std::size_t at = 0;
  for (;;) {
    const auto* found = at < rest.size()
                            ? static_cast<const std::uint8_t*>(std::memchr(rest.data() + at, 0xFF, rest.size() - at))
                            : nullptr;
    if (!found) {
      // The decoder reads zeros from here to the end of the scan.
      scan.bytes += rest.size() - at;
      reader.read(rest.size() + 1);
      return scan;
    }
    const auto mark = static_cast<std::size_t>(found - rest.data());
    scan.bytes += mark - at;
    at = mark + 1;
    while (at < rest.size() && rest[at] == 0xFF) ++at;
    if (at == rest.size()) {
      reader.read(rest.size() + 1);
      return scan;
    }
    const std::uint32_t code = rest[at++];
    if (code == 0) {
      ++scan.bytes;
    } else if (is_restart(code)) {
      ++scan.restarts;
    } else {
      scan.ended = true;
      scan.marker = code;
      reader.read(at);
      return scan;
    }
  }
}

// Beyond the layout of the segments, a scan must carry at least the bits of
// the smallest code of every block it codes (a sequential scan codes each
// block's DC difference and end of block, one bit each at least; a first or
// refining DC scan of a progressive file one bit), every restart interval
// but the last must end with its restart marker (the decoder stops a scan at
// an interval not followed by one, leaving the rest unwritten), every
// component must be written by a scan that fills its blocks, and the tables
// a scan decodes with must have been defined.
ImageDataCheck check_jpeg(std::span<const std::uint8_t> bytes) {
  Reader reader(bytes);
  JpegTables tables;
  std::uint32_t marker = 0;
  const Segment head = read_jpeg_head(reader, tables, marker);
  if (head == Segment::overfull_table) return unreadable();
  if (head == Segment::refused) return reader.ran_out() || reader.at_eof() ? incomplete({}) : unreadable();
  const bool progressive = marker == 0xC2;

  const std::uint32_t frame_length = reader.get16be();
  if (frame_length < 11 || reader.get8() != 8) return unreadable();
  const std::uint32_t height = reader.get16be();
  const std::uint32_t width = reader.get16be();
  const ImgSize size = size_of(width, height);
  const std::uint32_t component_count = reader.get8();
  if (height == 0 || width == 0) return unreadable();
  if (component_count != 1 && component_count != 3 && component_count != 4) return unreadable();
  if (frame_length != 8 + 3 * component_count) return unreadable();
  std::array<JpegComponent, 4> components{};
  std::uint32_t most_horizontal = 1;
  std::uint32_t most_vertical = 1;
  for (std::uint32_t index = 0; index < component_count; ++index) {
    JpegComponent& component = components[index];
    component.id = reader.get8();
    const std::uint32_t sampling = reader.get8();
    component.horizontal = sampling >> 4;
    component.vertical = sampling & 15;
    if (component.horizontal == 0 || component.horizontal > 4) return unreadable();
    if (component.vertical == 0 || component.vertical > 4) return unreadable();
    component.quantisation = reader.get8();
    if (component.quantisation > 3) return unreadable();
    most_horizontal = std::max(most_horizontal, component.horizontal);
    most_vertical = std::max(most_vertical, component.vertical);
  }
  if (reader.ran_out()) return incomplete(size);
  for (std::uint32_t index = 0; index < component_count; ++index) {
    JpegComponent& component = components[index];
    if (most_horizontal % component.horizontal != 0 || most_vertical % component.vertical != 0) return unreadable();
    const std::uint64_t pixel_columns =
        (std::uint64_t{width} * component.horizontal + most_horizontal - 1) / most_horizontal;
    const std::uint64_t pixel_rows = (std::uint64_t{height} * component.vertical + most_vertical - 1) / most_vertical;
    component.block_columns = (pixel_columns + 7) / 8;
    component.block_rows = (pixel_rows + 7) / 8;
  }
  const std::uint64_t unit_columns = (std::uint64_t{width} + most_horizontal * 8 - 1) / (most_horizontal * 8);
  const std::uint64_t unit_rows = (std::uint64_t{height} + most_vertical * 8 - 1) / (most_vertical * 8);

  marker = next_marker(reader);
  while (marker != 0xD9) {
    if (marker == 0xDA) {
      const std::uint32_t header_length = reader.get16be();
      const std::uint32_t scan_count = reader.get8();
      if (scan_count < 1 || scan_count > 4 || scan_count > component_count) return unreadable();
      if (header_length != 6 + 2 * scan_count) return unreadable();
      std::array<JpegComponent*, 4> scanned{};
      for (std::uint32_t index = 0; index < scan_count; ++index) {
        const std::uint32_t id = reader.get8();
        const std::uint32_t huffman_tables = reader.get8();
        const auto match = std::find_if(components.begin(), components.begin() + component_count,
                                        [&](const JpegComponent& component) { return component.id == id; });
        if (match == components.begin() + component_count) return unreadable();
        match->dc = huffman_tables >> 4;
        match->ac = huffman_tables & 15;
        if (match->dc > 3 || match->ac > 3) return unreadable();
        scanned[index] = &*match;
      }
      const std::uint32_t spectral_start = reader.get8();
      const std::uint32_t spectral_end = reader.get8();
      const std::uint32_t approximation = reader.get8();
      const std::uint32_t approximation_high = approximation >> 4;
      const std::uint32_t approximation_low = approximation & 15;
      if (progressive) {
        if (spectral_start > 63 || spectral_end > 63 || spectral_start > spectral_end || approximation_high > 13 ||
            approximation_low > 13)
          return unreadable();
      } else if (spectral_start != 0 || approximation_high != 0 || approximation_low != 0) {
        return unreadable();
      }
      if (reader.ran_out()) return incomplete(size);
      // The tables the scan decodes with (a sequential scan also dequantises
      // with its components' tables; a progressive file does at its end).
      for (std::uint32_t index = 0; index < scan_count; ++index) {
        const JpegComponent& component = *scanned[index];
        const bool defined =
            progressive
                ? (spectral_start > 0 ? tables.ac[component.ac] : approximation_high > 0 || tables.dc[component.dc])
                : tables.dc[component.dc] && tables.ac[component.ac] && tables.quantisation[component.quantisation];
        if (!defined) return unreadable();
      }

      std::uint64_t units = 0;
      std::uint64_t blocks = 0;
      if (scan_count == 1) {
        units = blocks = scanned[0]->block_columns * scanned[0]->block_rows;
      } else {
        units = unit_columns * unit_rows;
        for (std::uint32_t index = 0; index < scan_count; ++index)
          blocks += units * scanned[index]->horizontal * scanned[index]->vertical;
      }
      const ScanData data = read_scan_data(reader);
      if (!data.ended) return incomplete(size);
      const std::uint64_t bits_per_block = progressive ? (spectral_start == 0 ? 1 : 0) : 2;
      if (data.bytes * 8 < blocks * bits_per_block) return incomplete(size);
      const std::uint32_t interval = tables.restart_interval;
      if (interval > 0 && data.restarts + 1 < (units + interval - 1) / interval) return incomplete(size);
      if (!progressive || (spectral_start == 0 && approximation_high == 0)) {
        for (std::uint32_t index = 0; index < scan_count; ++index) scanned[index]->filled = true;
      }
      marker = data.marker;
      continue;
    }
    if (marker == 0xDC) {
      if (reader.get16be() != 4 || reader.get16be() != height)
        return reader.ran_out() ? incomplete(size) : unreadable();
    } else if (const Segment segment = read_jpeg_segment(reader, marker, tables); segment != Segment::read) {
      if (segment == Segment::overfull_table) return unreadable();
      return reader.ran_out() || (marker == kNoMarker && reader.at_eof()) ? incomplete(size) : unreadable();
    }
    marker = next_marker(reader);
  }
  for (std::uint32_t index = 0; index < component_count; ++index) {
    if (!components[index].filled) return incomplete(size);
    if (progressive && !tables.quantisation[components[index].quantisation]) return unreadable();
  }
  return complete(size);
}

// ---------------------------------------------------------------- PNM

bool is_pnm(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 2 && bytes[0] == 'P' && (bytes[1] == '5' || bytes[1] == '6');
}

struct PnmHeader {
  bool numbers_fit = true;  // every number within what the decoder's int holds
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t largest_sample = 0;
  std::uint32_t channels = 0;
};

// The decoder's reading of the header, which leaves the reader at the first
// sample byte.
PnmHeader read_pnm_header(Reader& reader) {
  PnmHeader header;
  reader.get8();
  header.channels = reader.get8() == '6' ? 3 : 1;
  const auto is_space = [](std::uint32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  };
  std::uint32_t c = reader.get8();
  const auto skip_blanks = [&] {
    for (;;) {
      while (!reader.at_eof() && is_space(c)) c = reader.get8();
      if (reader.at_eof() || c != '#') break;
      while (!reader.at_eof() && c != '\n' && c != '\r') c = reader.get8();
    }
  };
  const auto number = [&]() -> std::uint32_t {
    std::int64_t value = 0;
    while (!reader.at_eof() && c >= '0' && c <= '9') {
      // No size or sample maximum the decoder takes is that large; beyond
      // it the decoder's int would overflow.
      if (header.numbers_fit) {
        value = value * 10 + (c - '0');
        if (value > INT_MAX / 10) header.numbers_fit = false;
      }
      c = reader.get8();
    }
    return header.numbers_fit ? static_cast<std::uint32_t>(value) : 0;
  };
  skip_blanks();
  header.width = number();
  skip_blanks();
  header.height = number();
  skip_blanks();
  header.largest_sample = number();
  return header;
}

ImageDataCheck check_pnm(std::span<const std::uint8_t> bytes) {
  Reader reader(bytes);
  const PnmHeader header = read_pnm_header(reader);
  if (!header.numbers_fit || header.largest_sample > 255) return unreadable();
  const ImgSize size = size_of(header.width, header.height);
  reader.take(std::uint64_t{header.width} * header.height * header.channels);
  return outcome(reader, size);
}

// ---------------------------------------------------------------- Radiance HDR

bool is_hdr(std::span<const std::uint8_t> bytes) {
  return starts_with(bytes, "#?RADIANCE\n") || starts_with(bytes, "#?RGBE\n");
}

// One header line as the decoder reads it: at most 1023 characters (the
// rest of a longer line is dropped), and a line's last character is lost
// when the file ends right after it.
std::string hdr_line(Reader& reader) {
  std::string line;
  std::uint32_t c = reader.get8();
  while (!reader.at_eof() && c != '\n') {
    line.push_back(static_cast<char>(c));
    if (line.size() == 1023) {
      while (!reader.at_eof() && reader.get8() != '\n') {
      }
      break;
    }
    c = reader.get8();
  }
  // The decoder compares and parses the line as a C string.
  return std::string(line.c_str());
}

ImageDataCheck check_hdr(std::span<const std::uint8_t> bytes) {
  Reader reader(bytes);
  const std::string signature = hdr_line(reader);
  if (signature != "#?RADIANCE" && signature != "#?RGBE") return unreadable();
  bool known_format = false;
  for (std::string line = hdr_line(reader); !line.empty(); line = hdr_line(reader)) {
    if (line == "FORMAT=32-bit_rle_rgbe") known_format = true;
  }
  if (!known_format) return unreadable();
  const std::string layout = hdr_line(reader);
  if (layout.compare(0, 3, "-Y ") != 0) return unreadable();
  char* after = nullptr;
  const auto height = static_cast<int>(std::strtol(layout.c_str() + 3, &after, 10));
  while (*after == ' ') ++after;
  if (std::strncmp(after, "+X ", 3) != 0) return unreadable();
  const auto width = static_cast<int>(std::strtol(after + 3, nullptr, 10));
  if (width <= 0 || height <= 0) return unreadable();
  const ImgSize size = size_of(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  const std::uint64_t pixels = std::uint64_t{size.width} * size.height;
  // Four bytes a pixel, each pixel read whole or not at all.
  const auto flat_pixels = [&](std::uint64_t count) {
    reader.take(count * 4);
    return outcome(reader, size);
  };
  if (width < 8 || width >= 32768) return flat_pixels(pixels);
  for (int y = 0; y < height; ++y) {
    const std::uint32_t first = reader.get8();
    const std::uint32_t second = reader.get8();
    std::uint32_t length = reader.get8();
    if (reader.ran_out()) return incomplete(size);
    if (first != 2 || second != 2 || (length & 0x80)) {
      // Not run-length coded: these four bytes are the first pixel and the
      // decoder reads the whole picture flat from here, from its first row.
      reader.get8();
      if (reader.ran_out()) return incomplete(size);
      return flat_pixels(pixels - 1);
    }
    length = (length << 8) | reader.get8();
    if (reader.ran_out()) return incomplete(size);
    if (length != static_cast<std::uint32_t>(width)) return unreadable();
    for (int channel = 0; channel < 4; ++channel) {
      std::uint32_t done = 0;
      while (done < length) {
        std::uint32_t count = reader.get8();
        if (reader.ran_out()) return incomplete(size);
        const bool run = count > 128;
        if (run) count -= 128;
        // A literal of no bytes never moves the decoder on.
        if (count == 0 || count > length - done) return unreadable();
        reader.read(run ? 1 : count);
        if (reader.ran_out()) return incomplete(size);
        done += count;
      }
    }
  }
  return complete(size);
}

// ---------------------------------------------------------------- TGA

// Channels of a pixel of this many bits, and whether it is 15- or 16-bit
// RGB (two bytes for three channels); 0 for depths the decoder refuses.
std::uint32_t tga_channels(std::uint32_t bits, bool grey, bool& packed_rgb) {
  packed_rgb = false;
  switch (bits) {
    case 8:
      return 1;
    case 16:
      if (grey) return 2;
      [[fallthrough]];
    case 15:
      packed_rgb = true;
      return 3;
    case 24:
    case 32:
      return bits / 8;
    default:
      return 0;
  }
}

bool is_tga(std::span<const std::uint8_t> bytes) {
  Reader reader(bytes);
  reader.get8();
  const std::uint32_t colour_map = reader.get8();
  if (colour_map > 1) return false;
  std::uint32_t type = reader.get8();
  if (colour_map == 1) {
    if (type != 1 && type != 9) return false;
    reader.skip(4);
    const std::uint32_t entry_bits = reader.get8();
    if (entry_bits != 8 && entry_bits != 15 && entry_bits != 16 && entry_bits != 24 && entry_bits != 32) return false;
    reader.skip(4);
  } else {
    if (type != 2 && type != 3 && type != 10 && type != 11) return false;
    reader.skip(9);
  }
  if (reader.get16le() < 1 || reader.get16le() < 1) return false;
  const std::uint32_t bits = reader.get8();
  if (colour_map == 1 && bits != 8 && bits != 16) return false;
  return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

ImageDataCheck check_tga(std::span<const std::uint8_t> bytes) {
  Reader reader(bytes);
  const std::uint32_t id_length = reader.get8();
  const bool indexed = reader.get8() != 0;
  std::uint32_t type = reader.get8();
  const std::uint32_t palette_start = reader.get16le();
  const std::uint32_t palette_length = reader.get16le();
  const std::uint32_t palette_bits = reader.get8();
  reader.get16le();
  reader.get16le();
  const std::uint32_t width = reader.get16le();
  const std::uint32_t height = reader.get16le();
  const std::uint32_t bits = reader.get8();
  reader.get8();
  const ImgSize size = size_of(width, height);
  const bool run_length = type >= 8;
  if (run_length) type -= 8;
  bool packed_rgb = false;
  const std::uint32_t channels =
      indexed ? tga_channels(palette_bits, false, packed_rgb) : tga_channels(bits, type == 3, packed_rgb);
  if (channels == 0) return unreadable();
  reader.skip(id_length);
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (!indexed && !run_length && !packed_rgb) {
    // Row by row, each read whole or not at all.
    reader.take(pixels * channels);
    return outcome(reader, size);
  }
  if (indexed) {
    if (palette_length == 0) return unreadable();
    reader.skip(palette_start);
    if (packed_rgb) {
      reader.read(std::uint64_t{palette_length} * 2);
    } else {
      reader.take(std::uint64_t{palette_length} * channels);
    }
  }
  const std::uint64_t pixel_bytes = indexed ? (bits == 8 ? 1 : 2) : packed_rgb ? 2 : channels;
  if (!run_length) {
    reader.read(pixels * pixel_bytes);
    return outcome(reader, size);
  }
  // Packets of up to 128 pixels, repeated or literal; the last may reach
  // past the last pixel, whose bytes the decoder then does not read.
  for (std::uint64_t done = 0; done < pixels && !reader.ran_out();) {
    const std::uint32_t packet = reader.get8();
    const std::uint64_t count = std::min<std::uint64_t>(1 + (packet & 127), pixels - done);
    reader.read(packet & 128 ? pixel_bytes : count * pixel_bytes);
    done += count;
  }
  return outcome(reader, size);
}

}  // namespace

ImageDataCheck check_image_data(std::span<const std::uint8_t> encoded) {
  if (is_png(encoded)) return check_png(encoded);
  if (is_bmp(encoded)) return check_bmp(encoded);
  if (is_gif(encoded)) return check_gif(encoded);
  if (is_psd(encoded)) return check_psd(encoded);
  if (is_pic(encoded)) return check_pic(encoded);
  if (is_jpeg(encoded)) return check_jpeg(encoded);
  if (is_pnm(encoded)) return check_pnm(encoded);
  if (is_hdr(encoded)) return check_hdr(encoded);
  if (is_tga(encoded)) return check_tga(encoded);
  return unreadable();
}

bool header_safe_to_read(std::span<const std::uint8_t> encoded) {
  if (is_png(encoded)) return png_layout(encoded).chunks_fit;
  if (is_jpeg(encoded)) {
    Reader reader(encoded);
    JpegTables tables;
    std::uint32_t marker = 0;
    return read_jpeg_head(reader, tables, marker) != Segment::overfull_table;
  }
  if (is_pnm(encoded)) {
    Reader reader(encoded);
    const PnmHeader header = read_pnm_header(reader);
    return header.numbers_fit && header.largest_sample <= 255;
  }
  return true;
}

void for_each_png_data(std::span<const std::uint8_t> encoded,
                       const std::function<void(std::span<const std::uint8_t>)>& visit) {
  walk_png_chunks(encoded, [&](const std::uint8_t* type, std::span<const std::uint8_t> data) {
    if (std::memcmp(type, "IDAT", 4) == 0) visit(data);
  });
}

}  // namespace corvan::utils
