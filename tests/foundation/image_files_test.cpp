#include "foundation/image_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <numeric>

#include "support/encoded_images.hpp"
#include "support/hostile_images.hpp"
#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"

namespace fs = std::filesystem;
using namespace corvan::utils;

namespace {

std::vector<std::uint8_t> bytes_of(const fs::path& path) {
  std::ifstream file(path, std::ios_base::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// Bit depth and colour type from a PNG's header chunk.
std::pair<int, int> png_depth_and_colour(const std::vector<std::uint8_t>& png) {
  if (png.size() < 26) return {-1, -1};
  return {png[24], png[25]};
}

Image<> numbered(const ImgSize& size, const PixelFormat& format) {
  Image<> image(size, format);
  std::iota(image.data.begin(), image.data.end(), std::uint8_t{1});
  return image;
}

TEST(PngFiles, Rgba8RoundTripKeepsSizeAndBytes) {
  const corvan::test::TempFolder folder;
  const Image<> original = numbered({3, 2}, pix::RGBA8);
  const fs::path path = folder / "rgba.png";
  ASSERT_TRUE(write_png(path.string(), original));
  EXPECT_EQ(png_depth_and_colour(bytes_of(path)), (std::pair{8, 6}));

  const Image<> loaded = load_image(path.string());
  EXPECT_TRUE(loaded.meta == original.meta);
  EXPECT_EQ(loaded.data, original.data);

  const auto encoded = bytes_of(path);
  const Image<> from_memory = load_image_from_memory(encoded);
  EXPECT_EQ(from_memory.data, original.data);
}

TEST(PngFiles, TwoPixelsWithAlphaLoadTopRowFirst) {
  Image<> image({2, 1}, pix::RGBA8);
  image.data = {255, 0, 0, 128, 0, 0, 255, 0};
  const corvan::test::TempFolder folder;
  ASSERT_TRUE(write_png((folder / "two.png").string(), image));
  const Image<> loaded = load_image_from_memory(bytes_of(folder / "two.png"));
  EXPECT_EQ(loaded.meta.size, (ImgSize{2, 1}));
  EXPECT_EQ(loaded.meta.row_step, 8u);
  EXPECT_EQ(loaded.data, image.data);
}

struct GreyCase {
  const char* name;
  PixelFormat format;
};

class GreyPng : public ::testing::TestWithParam<GreyCase> {};

// One-channel formats become grey PNGs of the first `width` bytes of each row;
// loading fills red, green and blue with the grey and alpha with 255.
TEST_P(GreyPng, WritesFirstWidthBytesOfEachRowAsGrey) {
  const Image<> image = numbered({3, 2}, GetParam().format);
  const corvan::test::TempFolder folder;
  const fs::path path = folder / "grey.png";
  ASSERT_TRUE(write_png(path.string(), image));
  EXPECT_EQ(png_depth_and_colour(bytes_of(path)), (std::pair{8, 0}));

  const Image<> loaded = load_image(path.string());
  ASSERT_EQ(loaded.meta.size, (ImgSize{3, 2}));
  for (std::uint64_t y = 0; y < 2; ++y)
    for (std::uint64_t x = 0; x < 3; ++x) {
      const std::uint8_t grey = image.data[y * image.meta.row_step + x];
      const std::uint8_t* rgba = &loaded.data[y * loaded.meta.row_step + 4 * x];
      EXPECT_EQ(std::vector<std::uint8_t>(rgba, rgba + 4), (std::vector<std::uint8_t>{grey, grey, grey, 255}))
          << "pixel " << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, GreyPng,
                         ::testing::Values(GreyCase{"R8", pix::R8}, GreyCase{"Depth16", pix::Depth16}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PngFiles, EncodingInMemoryGivesTheFilesBytesOrNothing) {
  const corvan::test::TempFolder folder;
  const auto log = corvan::test::install_capturing_app_logger();
  const Image<> image = numbered({3, 2}, pix::RGBA8);
  ASSERT_TRUE(write_png((folder / "file.png").string(), image));
  const std::vector<std::uint8_t> encoded = encode_png(image);
  EXPECT_EQ(encoded, bytes_of(folder / "file.png"));
  EXPECT_EQ(load_image_from_memory(encoded).data, image.data);

  // What cannot be encoded gives nothing; the caller tells of it.
  const Image<> empty({0, 0}, pix::RGBA8);
  const Image<> cut = [] {
    Image<> image = numbered({3, 2}, pix::RGBA8);
    image.data.pop_back();
    return image;
  }();
  for (const Image<>* refused : {&empty, &cut}) EXPECT_TRUE(encode_png(*refused).empty());
  EXPECT_TRUE(log->lines().empty());
}

TEST(PngFiles, FailedWriteIsReportedAndLeavesNoFile) {
  const corvan::test::TempFolder folder;
  const auto log = corvan::test::install_capturing_app_logger();
  const fs::path nowhere = folder / "missing" / "out.png";
  EXPECT_FALSE(write_png(nowhere.string(), numbered({2, 2}, pix::RGBA8)));
  EXPECT_FALSE(fs::exists(nowhere));
  EXPECT_FALSE(write_png((folder / "empty.png").string(), Image<>({0, 0}, pix::RGBA8)));
  EXPECT_FALSE(fs::exists(folder / "empty.png"));
  const auto lines = log->lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, spdlog::level::err);
}

TEST(ImageDecoding, UndecodableInputThrows) {
  const corvan::test::TempFolder folder;
  const std::vector<std::uint8_t> garbage{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
  EXPECT_THROW(load_image_from_memory(garbage), std::invalid_argument);
  EXPECT_THROW(load_image((folder / "missing.png").string()), std::invalid_argument);
  EXPECT_THROW(load_image(folder.write("text.png", "plain text").string()), std::invalid_argument);
  // More than the decoders take, refused before it is read.
  const fs::path huge = folder.write("huge.png", "\x89PNG");
  fs::resize_file(huge, std::uint64_t{INT_MAX} + 1);
  try {
    load_image(huge.string());
    ADD_FAILURE() << "read";
  } catch (const std::invalid_argument& error) {
    EXPECT_EQ(error.what(), huge.string() + " is larger than " + std::to_string(INT_MAX) + " bytes");
  }
}

TEST(ImageDecoding, HeaderSizeIsReadWithoutDecoding) {
  const corvan::test::TempFolder folder;
  const fs::path path = folder / "five_by_three.png";
  ASSERT_TRUE(write_png(path.string(), numbered({5, 3}, pix::RGBA8)));
  EXPECT_EQ(read_image_size(path.string()), (ImgSize{5, 3}));
  EXPECT_EQ(read_image_size(bytes_of(path)), (ImgSize{5, 3}));
  // A header alone is enough: no pixel is read.
  EXPECT_EQ(read_image_size(corvan::test::bmp_header(15'990'786, 6)), (ImgSize{15'990'786, 6}));
  EXPECT_THROW(read_image_size((folder / "missing.png").string()), std::invalid_argument);
}

// The decoder writes a Huffman table of more than 256 codes past the end of
// its table, already when it reads the header for the size.
TEST(ImageDecoding, PalettedFilesNamingTheirColoursDecode) {
  for (const auto& bytes : {corvan::test::bmp_naming_colour(2, 1), corvan::test::png_naming_colour(2, 1)}) {
    const Image<> image = load_image_from_memory(bytes);
    EXPECT_EQ(image.data, (std::vector<std::uint8_t>{0x40, 0x50, 0x60, 255, 0x40, 0x50, 0x61, 255}));
  }
}

TEST(ImageDecoding, HeadersTheDecoderCannotReadSafelyAreRefused) {
  EXPECT_EQ(read_image_size(corvan::test::jpeg_with_huffman_codes(256)), (ImgSize{8, 8}));
  EXPECT_THROW(read_image_size(corvan::test::jpeg_with_huffman_codes(257)), std::invalid_argument);
  EXPECT_THROW(read_image_size(corvan::test::jpeg_with_huffman_codes(300)), std::invalid_argument);
}

struct HostileImage {
  const char* name;
  std::vector<std::uint8_t> bytes;
  const char* message;
};

void PrintTo(const HostileImage& image, std::ostream* out) { *out << image.name; }

class HostileImages : public ::testing::TestWithParam<HostileImage> {};

// Each is refused from its header, before the decoder allocates what the
// header declares (750 MB, 1.5 GB) or copies rows of no bytes.
TEST_P(HostileImages, AreRefusedBeforeDecoding) {
  const corvan::test::TempFolder folder;
  const fs::path path = folder / "hostile";
  std::ofstream(path, std::ios_base::binary)
      .write(reinterpret_cast<const char*>(GetParam().bytes.data()),
             static_cast<std::streamsize>(GetParam().bytes.size()));
  for (const bool from_file : {false, true}) {
    try {
      if (from_file) {
        load_image(path.string());
      } else {
        load_image_from_memory(GetParam().bytes);
      }
      ADD_FAILURE() << "decoded " << (from_file ? "from the file" : "from memory");
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), GetParam().message) << (from_file ? "from the file" : "from memory");
    }
  }
}

// A JPEG of the image writer with the byte `offset` bytes into the first
// segment of `marker` set to `value`.
std::vector<std::uint8_t> jpeg_changed(std::uint8_t marker, std::size_t offset, std::uint8_t value) {
  std::vector<std::uint8_t> bytes = corvan::test::encoded::jpeg(16, 16);
  const std::array<std::uint8_t, 2> start{0xFF, marker};
  const auto at = std::search(bytes.begin(), bytes.end(), start.begin(), start.end());
  if (at != bytes.end()) at[static_cast<std::ptrdiff_t>(offset)] = value;
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileImages,
    ::testing::Values(
        HostileImage{"bmp_sixteen_million_wide", corvan::test::bmp_header(15'990'786, 6), "Image Size Not Supported"},
        HostileImage{"bmp_one_wider_than_a_texture", corvan::test::bmp_header(16385, 1), "Image Size Not Supported"},
        // Rows stored top first: the height's magnitude is checked.
        HostileImage{"bmp_top_down_one_taller_than_a_texture", corvan::test::bmp_header(1, 0u - 16385),
                     "Image Size Not Supported"},
        HostileImage{"bmp_top_down_of_the_most_negative_height", corvan::test::bmp_header(1, 0x80000000u),
                     "Image Size Not Supported"},
        HostileImage{"bmp_of_a_negative_width", corvan::test::bmp_header(0u - 1, 1), "Cannot Decode Image"},
        HostileImage{"png_one_taller_than_a_texture", corvan::test::png_with_idat(1, 16385, 16, 16),
                     "Image Size Not Supported"},
        HostileImage{"png_data_chunk_of_1_5_gb", corvan::test::png_with_idat(64, 64, 1'500'000'000u, 10'000),
                     "Cannot Decode Image"},
        HostileImage{"pnm_zero_width", corvan::test::bytes_of_text("P6\n0 4\n255\n"), "Image Size Not Supported"},
        HostileImage{"pnm_zero_height", corvan::test::bytes_of_text("P5\n4 0\n255\n"), "Image Size Not Supported"},
        // The decoder's int wraps: 2^32 + 1 columns read as one.
        HostileImage{"pnm_width_beyond_int", corvan::test::bytes_of_text("P5\n4294967297 1\n255\n\x7f"),
                     "Cannot Decode Image"},
        HostileImage{"pnm_width_of_forty_digits",
                     corvan::test::bytes_of_text("P5\n" + std::string(40, '5') + " 1\n255\n\x7f"),
                     "Cannot Decode Image"},
        HostileImage{"pnm_maximum_beyond_int", corvan::test::bytes_of_text("P6 1 1 #\n 99999999999\n\x7f\x7f\x7f"),
                     "Cannot Decode Image"},
        // The decoder reads 16-bit samples past the end of its buffer.
        HostileImage{"pnm_16_bit_samples", corvan::test::bytes_of_text("P6\n1 2\n65535\n" + std::string(12, '\x7f')),
                     "Cannot Decode Image"},
        // The decoder keeps no default tables: a picture decoded with a table
        // the file never defines is made of whatever that memory held.
        HostileImage{"jpeg_of_an_undefined_quantisation_table", jpeg_changed(0xC0, 12, 2), "Cannot Decode Image"},
        HostileImage{"jpeg_of_undefined_huffman_tables", jpeg_changed(0xDA, 6, 0x22), "Cannot Decode Image"},
        // The decoder reads the distance as 0 and copies bytes of its buffer
        // that were never written.
        HostileImage{"png_copying_from_an_undefined_distance", corvan::test::png_copying_from_distance_code_30(),
                     "Cannot Decode Image"},
        // The decoder would look the colour up in palette entries the file
        // never filled.
        HostileImage{"bmp_naming_a_colour_beyond_its_palette", corvan::test::bmp_naming_colour(2, 5),
                     "Cannot Decode Image"},
        HostileImage{"png_naming_a_colour_beyond_its_palette", corvan::test::png_naming_colour(2, 5),
                     "Cannot Decode Image"},
        HostileImage{"empty", {}, "Cannot Decode Image"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- files of every format

namespace encoded = corvan::test::encoded;
using Bytes = std::vector<std::uint8_t>;

Bytes grey_of_red(std::uint32_t width, std::uint32_t height) {
  Bytes pixels = encoded::pattern_rgba(width, height);
  for (std::size_t at = 0; at < pixels.size(); at += 4) pixels[at + 1] = pixels[at + 2] = pixels[at];
  return pixels;
}

struct FormatCase {
  encoded::Format format;
  // The pixels a whole file decodes to; none for the lossy formats.
  Bytes (*pixels)(std::uint32_t, std::uint32_t) = encoded::pattern_rgba;
  // The refusal of a file cut to three quarters of its bytes.
  const char* cut_message = "Image Size Not Supported";
};

void PrintTo(const FormatCase& format, std::ostream* out) { *out << format.format.name; }

std::vector<FormatCase> format_cases() {
  std::vector<FormatCase> cases;
  for (const encoded::Format& format : encoded::formats()) {
    FormatCase& added = cases.emplace_back(FormatCase{format});
    const std::string name = format.name;
    if (name == "jpeg" || name == "hdr") added.pixels = nullptr;
    if (name == "gif") added.pixels = grey_of_red;
    // Cut inside its data chunk: refused from its chunk layout.
    if (name == "png") added.cut_message = "Cannot Decode Image";
  }
  return cases;
}

class EveryFormat : public ::testing::TestWithParam<FormatCase> {};

// An odd size: BMP rows are padded, run-length rows end in short packets.
constexpr std::uint32_t kWidth = 37;
constexpr std::uint32_t kHeight = 23;

TEST_P(EveryFormat, WholeFileDecodes) {
  const Bytes bytes = GetParam().format.make(kWidth, kHeight);
  const Image<> image = load_image_from_memory(bytes);
  EXPECT_EQ(image.meta.size, (ImgSize{kWidth, kHeight}));
  if (GetParam().pixels) {
    EXPECT_EQ(image.data, GetParam().pixels(kWidth, kHeight));
  }
  const Image<> depth = load_depth16_from_memory(bytes);
  EXPECT_EQ(depth.meta.size, (ImgSize{kWidth, kHeight}));
  EXPECT_EQ(depth.meta.format, pix::Depth16);
}

// Refused before the decoder reserves memory for the size or reads a pixel
// (the decoder itself would fill the rest with zeros or leave it unwritten,
// or for a tiny file declaring the largest size take gigabytes and seconds),
// by both decoders.
TEST_P(EveryFormat, FilesShortOfTheirSizeAreRefused) {
  const Bytes whole = GetParam().format.make(kWidth, kHeight);
  const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * 3 / 4));
  Bytes tiny = GetParam().format.make(2, 2);
  GetParam().format.declare_square(tiny, static_cast<std::uint32_t>(kMaxImageSide));
  ASSERT_EQ(read_image_size(tiny), (ImgSize{kMaxImageSide, kMaxImageSide}));
  ASSERT_LT(tiny.size(), 2000u);

  struct Short {
    const char* what;
    const Bytes& bytes;
    const char* message;
  };
  for (const Short& file : {Short{"cut", cut, GetParam().cut_message},
                            Short{"tiny, of the largest size", tiny, "Image Size Not Supported"}}) {
    for (const bool depth : {false, true}) {
      try {
        if (depth) {
          load_depth16_from_memory(file.bytes);
        } else {
          load_image_from_memory(file.bytes);
        }
        ADD_FAILURE() << file.what << (depth ? " depth" : "") << " decoded";
      } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), file.message) << file.what << (depth ? " depth" : "");
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, EveryFormat, ::testing::ValuesIn(format_cases()),
                         [](const auto& info) { return std::string(info.param.format.name); });

struct FlipCase {
  const char* name;
  std::uint64_t rows;
};

class FlippedCopy : public ::testing::TestWithParam<FlipCase> {};

TEST_P(FlippedCopy, ReversesTheRows) {
  const Image<> source = numbered({2, GetParam().rows}, pix::RGBA8);
  Image<> destination(source.meta.size, source.meta.format);
  EXPECT_TRUE(copy_flipped(source, destination));
  const std::uint64_t step = source.meta.row_step;
  for (std::uint64_t row = 0; row < GetParam().rows; ++row) {
    const auto* from = source.data.data() + row * step;
    const auto* to = destination.data.data() + (GetParam().rows - 1 - row) * step;
    EXPECT_TRUE(std::equal(from, from + step, to)) << "source row " << row;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, FlippedCopy, ::testing::Values(FlipCase{"three", 3}, FlipCase{"one", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FlippedCopyLayout, MismatchIsRefusedAndCopiesNothing) {
  const Image<> source = numbered({2, 2}, pix::RGBA8);
  Image<> other_format({2, 2}, pix::BGRA8);
  Image<> other_size({2, 3}, pix::RGBA8);
  EXPECT_THROW(copy_flipped(source, other_format), std::invalid_argument);
  EXPECT_THROW(copy_flipped(source, other_size), std::invalid_argument);
  EXPECT_TRUE(std::all_of(other_format.data.begin(), other_format.data.end(), [](auto b) { return b == 0; }));
}

TEST(FlippedCopyLayout, ImagesWithoutPixelsAreRefused) {
  for (const ImgSize size : {ImgSize{0, 3}, ImgSize{3, 0}, ImgSize{0, 0}}) {
    const Image<> source(size, pix::RGBA8);
    Image<> destination(size, pix::RGBA8);
    EXPECT_THROW(copy_flipped(source, destination), std::invalid_argument) << size.width << " x " << size.height;
  }
}

}  // namespace
