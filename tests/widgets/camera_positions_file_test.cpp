// "Cam_Points.json": the exact format, round trips, and broken files that
// leave the stored positions as they were.

#include "widgets/camera_move/camera_positions_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"

namespace corvan::k5 {
namespace {

using test::read_text;

// These two positions are the baseline for every test here, listed as translate, rotate and scale.
// The first has a translate x of 0.1f, which float cannot hold exactly. The second has a name with
// a percent sign.
std::vector<CameraPosition> two_positions() {
  return {{{{0.1f, 2, -3}, {0, 1.5f, 0}, {1, 1, 1}}, "Stage"}, {{{4, 5, 6}, {0, 0, 0.25f}, {2, 2, 2}}, "100% zoom"}};
}

// The expected text has keys in alphabetical order and four-space indents. The float 0.1f is
// printed as the double 0.10000000149011612, so a round trip compares equal only if the reader
// narrows it back to the same float.
TEST(CameraPositionsFile, WritesTheDocumentExactly) {
  test::TempFolder folder;
  auto log = test::install_capturing_app_logger();
  const auto file = folder / camera_positions_file_name;
  ASSERT_TRUE(write_camera_positions(file, {two_positions()[0]}));
  EXPECT_EQ(read_text(file), R"([
    {
        "Name": "Stage",
        "Position": {
            "Rotate": {
                "x": 0.0,
                "y": 1.5,
                "z": 0.0
            },
            "Scale": {
                "x": 1.0,
                "y": 1.0,
                "z": 1.0
            },
            "Translate": {
                "x": 0.10000000149011612,
                "y": 2.0,
                "z": -3.0
            }
        }
    }
])");
  // There is exactly one info line for this successful write. The later write of an empty list
  // happens after this count.
  EXPECT_EQ(log->count("Camera Position saved to file " + file.string(), spdlog::level::info), 1u);

  // An empty list is written as the JSON literal null, not as an empty array. Reading null back
  // also succeeds, so null is the empty-list form in both directions.
  ASSERT_TRUE(write_camera_positions(file, {}));
  EXPECT_EQ(read_text(file), "null");
  std::vector<CameraPosition> positions = two_positions();
  // The vector starts with two positions, so an empty result shows that the read replaces the
  // contents rather than appending to them.
  ASSERT_TRUE(read_camera_positions(file, positions));
  EXPECT_TRUE(positions.empty());
}

TEST(CameraPositionsFile, RoundTripsAndAcceptsAnyNumbers) {
  test::TempFolder folder;
  auto log = test::install_capturing_app_logger();
  // Any file name is accepted here; only the widget's workspace uses camera_positions_file_name.
  const auto file = folder / "export.json";
  ASSERT_TRUE(write_camera_positions(file, two_positions()));
  std::vector<CameraPosition> read;
  ASSERT_TRUE(read_camera_positions(file, read));
  EXPECT_EQ(read, two_positions());
  // Each finished read logs one debug line naming the file.
  EXPECT_EQ(log->count("Data read from " + file.string() + " finished", spdlog::level::debug), 1u);

  // Integers, reals and unknown keys; an object's member values count as elements.
  const auto other = folder.write("other.json", R"({"b": {"Name": "B", "Extra": 1, "Position": {
      "Translate": {"x": 1, "y": 2, "z": 3}, "Rotate": {"x": 0, "y": 0, "z": 0},
      "Scale": {"x": 1, "y": 1, "z": 1.5}}}})");
  // The top-level value here is an object keyed by "b". Its member values are taken as the
  // elements, and the unknown key "Extra" is ignored. The two entries already in read are
  // replaced, which is why the size is one.
  ASSERT_TRUE(read_camera_positions(other, read));
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].name, "B");
  // JSON integers are accepted for float components, and 1.5 in the scale reads as 1.5f.
  EXPECT_EQ(read[0].pose.translate, glm::vec3(1, 2, 3));
  EXPECT_EQ(read[0].pose.scale, glm::vec3(1, 1, 1.5f));
}

TEST(CameraPositionsFile, BrokenFilesLeaveThePositions) {
  test::TempFolder folder;
  const std::string position = R"({"Name":"A","Position":{"Translate":{"x":1,"y":2,"z":3},
      "Rotate":{"x":0,"y":0,"z":0},"Scale":{"x":1,"y":1,"z":1}}})";
  // Every case must fail with a non-empty error and leave the baseline untouched. In "second
  // element broken" the first element is valid, so a pass shows no partial result reaches the
  // vector.
  const std::pair<const char*, std::string> cases[] = {
      {"not JSON", "[{"},
      {"empty", ""},
      {"a number", "3"},
      {"text", R"("positions")"},
      {"second element broken", "[" + position + R"(,{"Name":"B"}])"},
      {"name a number", R"([{"Name":1,"Position":{}}])"},
      {"coordinate text", R"([{"Name":"A","Position":{"Translate":{"x":"1","y":2,"z":3},
          "Rotate":{"x":0,"y":0,"z":0},"Scale":{"x":1,"y":1,"z":1}}}])"},
      {"missing scale", R"([{"Name":"A","Position":{"Translate":{"x":1,"y":2,"z":3},"Rotate":{"x":0,"y":0,"z":0}}}])"},
      {"element an array", "[[1,2]]"},
      // Numbers beyond float would be read as infinity and written back as null.
      {"z beyond float", R"([{"Name":"A","Position":{"Translate":{"x":1,"y":2,"z":1e39},
          "Rotate":{"x":0,"y":0,"z":0},"Scale":{"x":1,"y":1,"z":1}}}])"},
      {"rotate beyond float below", R"([{"Name":"A","Position":{"Translate":{"x":1,"y":2,"z":3},
          "Rotate":{"x":-3.5e38,"y":0,"z":0},"Scale":{"x":1,"y":1,"z":1}}}])"},
      {"scale beyond double", R"([{"Name":"A","Position":{"Translate":{"x":1,"y":2,"z":3},
          "Rotate":{"x":0,"y":0,"z":0},"Scale":{"x":1,"y":1e400,"z":1}}}])"},
  };
  // The same file name is rewritten for each case, and each round starts from a fresh copy of the
  // baseline.
  for (const auto& [what, text] : cases) {
    std::vector<CameraPosition> positions = two_positions();
    const OpResult result = read_camera_positions(folder.write("broken.json", text), positions);
    EXPECT_FALSE(result) << what;
    EXPECT_FALSE(result.error.empty()) << what;
    EXPECT_EQ(positions, two_positions()) << what;
  }
  // The largest float is still read.
  std::vector<CameraPosition> largest;
  // 3.4028234663852886e38 is the largest finite float written as a double. The range check must
  // accept a value equal to it and refuse only values beyond it, such as 1e39.
  ASSERT_TRUE(read_camera_positions(folder.write("largest.json", R"([{"Name":"A","Position":{
      "Translate":{"x":3.4028234663852886e38,"y":2,"z":3},"Rotate":{"x":0,"y":0,"z":0},
      "Scale":{"x":1,"y":1,"z":1}}}])"),
                                    largest));
  ASSERT_EQ(largest.size(), 1u);
  EXPECT_EQ(largest[0].pose.translate.x, std::numeric_limits<float>::max());

  std::vector<CameraPosition> positions = two_positions();
  // A missing path and a path that is a folder both fail and leave the vector unchanged.
  EXPECT_FALSE(read_camera_positions(folder / "absent.json", positions));
  EXPECT_FALSE(read_camera_positions(folder.path(), positions));
  EXPECT_EQ(positions, two_positions());
}

// A pose that is not finite has no JSON number: writing it would make the file
// unreadable, so nothing is written and the old file stays.
TEST(CameraPositionsFile, PosesThatAreNotFiniteAreNotWritten) {
  test::TempFolder folder;
  auto log = test::install_capturing_app_logger();
  const auto file = folder / camera_positions_file_name;
  // This first, valid write sets the content that every refused write below is compared with.
  ASSERT_TRUE(write_camera_positions(file, two_positions()));
  const std::string before = read_text(file);
  constexpr float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Each case adds a pose named after the case behind two valid positions. The error must contain
  // that name, so the refusal points at the entry that is not finite.
  const std::pair<const char*, CameraPose> cases[] = {
      {"translate infinite", {{0, 0, inf}, {}, {1, 1, 1}}},
      {"translate below", {{-inf, 0, 0}, {}, {1, 1, 1}}},
      {"rotate NaN", {{}, {0, nan, 0}, {1, 1, 1}}},
      {"scale infinite", {{}, {}, {1, inf, 1}}},
  };
  for (const auto& [what, pose] : cases) {
    std::vector<CameraPosition> positions = two_positions();
    positions.push_back({pose, what});
    const OpResult result = write_camera_positions(file, positions);
    EXPECT_FALSE(result) << what;
    EXPECT_NE(result.error.find(what), std::string::npos) << result.error;
    EXPECT_EQ(read_text(file), before) << what;
  }
  // There is still only one success line, from the write at the start; none of the refused writes
  // logged success.
  EXPECT_EQ(log->count("Camera Position saved to file " + file.string(), spdlog::level::info), 1u);

  // A name read from a file may be megabytes long: the refusal quotes its
  // first 80 characters.
  std::vector<CameraPosition> positions = two_positions();
  // std::size_t{4} << 20 is 4194304, so the name is about four million 'c' characters.
  positions.push_back({{{0, 0, inf}, {}, {1, 1, 1}}, std::string(std::size_t{4} << 20, 'c')});
  const OpResult refused = write_camera_positions(file, positions);
  // The expected refusal is "Camera position ", then the name's first 80 characters, then the
  // cut-marker bytes, then " is not a finite pose". Only the first 300 characters of the error are
  // compared, so a mismatch prints briefly.
  const std::string refusal = "Camera position " + std::string(80, 'c') + "\xE2\x80\xA6 is not a finite pose";
  EXPECT_EQ(refused.error.substr(0, 300), refusal);
  // The same refusal text is logged once at error level, and the file keeps its earlier content.
  EXPECT_EQ(log->count(refusal, spdlog::level::err), 1u);
  EXPECT_EQ(read_text(file), before);
}

}  // namespace
}  // namespace corvan::k5
