// Where the system finds a name: the reading every check and every act on a
// name of a folder received from elsewhere shares.
#include "foundation/located_path.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "support/temp_folder.hpp"

namespace corvan::utils {
namespace {

namespace fs = std::filesystem;

// Names are located as the system resolves them: a ".." after a link leaves
// the folder the link led to, never the link's own folder, and a name the
// system could not resolve is refused rather than read another way.
TEST(LocatedPath, ResolvesNamesAsTheSystemDoes) {
  test::TempFolder folder;
  const fs::path set = folder / "set";
  const fs::path textures = set / "Textures";
  fs::create_directories(textures / "b" / "c");
  fs::create_directory_symlink("b/c", textures / "a");
  fs::create_directory_symlink(".", textures / "self");
  fs::create_directory_symlink(folder.path(), textures / "out");
  fs::create_directory_symlink("made/later", textures / "later");
  folder.write("set/Textures/file.png", "image");
  struct Case {
    std::string name;   // below the image folder
    const char* where;  // relative to the set; empty: cannot be resolved
    bool inside;        // the image folder
    bool leads_inside;  // with a link at the last part followed too
  };
  const Case cases[] = {
      {"x.png", "Textures/x.png", true, true},
      {"./x.png", "Textures/x.png", true, true},
      {"b//c/x.png", "Textures/b/c/x.png", true, true},
      {"../x.png", "x.png", false, false},
      {"a/../../master.json", "Textures/master.json", true, true},
      {"a/../../../master.json", "master.json", false, false},
      {"a/x.png", "Textures/b/c/x.png", true, true},
      {"self/x.png", "Textures/x.png", true, true},
      {"later/x.png", "Textures/made/later/x.png", true, true},
      {"a", "Textures/a", true, true},
      {"out", "Textures/out", true, false},
      {"out/d.png", "../d.png", false, false},
      {"missing/../x.png", "", false, false},
      {"file.png/x.png", "", false, false},
      {"x.png/", "", false, false},
      {"..", "", false, false},
      {std::string(300, 'n') + ".png", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = textures / c.name;
    if (!*c.where) {
      EXPECT_THROW(located(path), std::runtime_error);
      EXPECT_THROW(located_inside(textures, path, false), std::runtime_error);
      continue;
    }
    const fs::path expected = (set / c.where).lexically_normal();
    EXPECT_EQ(located(path), expected);
    const auto inside = located_inside(textures, path, false);
    EXPECT_EQ(inside.has_value(), c.inside);
    if (inside) {
      EXPECT_EQ(*inside, expected);
    }
    EXPECT_EQ(located_inside(textures, path, true).has_value(), c.leads_inside);
  }
  EXPECT_EQ(located_inside(textures, textures / "a", true), std::optional<fs::path>(textures / "b" / "c"));
  // A folder given through a link is where it leads.
  fs::create_directory_symlink(set, folder / "linked_set");
  EXPECT_EQ(located_inside(folder / "linked_set", folder / "linked_set" / "Textures" / "x.png", false),
            std::optional<fs::path>(textures / "x.png"));
}

}  // namespace
}  // namespace corvan::utils
