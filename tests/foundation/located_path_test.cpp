// Where the system finds a name: the reading every check and every act on a
// name of a folder received from elsewhere shares.
#include "foundation/located_path.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "support/file_faults.hpp"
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
      {"later/", "", false, false},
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

// The folders of a set or a project, through whatever links lead to them:
// the owner itself or a folder inside it, made where the name leads with its
// missing parents; anything else refused, naming the folder, with nothing
// made.
TEST(LocatedPath, TheFoldersOfASetAreFoundAndMadeByOneRule) {
  test::TempFolder folder;
  const fs::path set = folder / "set";
  fs::create_directories(set);
  fs::create_directory_symlink(".", set / "same");
  fs::create_directory_symlink("Pictures/", set / "slash");
  fs::create_directory_symlink("ui/deeper", set / "deep");
  fs::create_directory_symlink("slash/inner", set / "through");
  fs::create_directory_symlink(folder.path(), set / "out");
  fs::create_directory_symlink("../elsewhere", set / "out_later");
  fs::create_directory_symlink("loop", set / "loop");
  folder.write("set/file", "text");
  fs::create_symlink("file", set / "to_file");
  struct Case {
    std::string name;   // below the set
    const char* where;  // relative to the set, "." for the set itself; empty: refused
    const char* refusal;
  };
  const Case cases[] = {
      {"plain", "plain", ""},
      {"same", ".", ""},
      {"same/", ".", ""},
      {"slash", "Pictures", ""},
      {"deep", "ui/deeper", ""},
      {"through", "Pictures/inner", ""},
      {"out", "", "lies outside the folder"},
      {"out_later", "", "lies outside the folder"},
      {"..", "", "lies outside the folder"},
      {"file", "", "is not a folder"},
      {"to_file", "", "is not a folder"},
      {"loop", "", "Cannot resolve"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path named = set / c.name;
    if (!*c.where) {
      const auto before = test::folder_entries(folder.path());
      for (const auto& find : {&folder_of, &make_folder_of}) {
        try {
          find(set, named, "folder");
          ADD_FAILURE() << "found";
        } catch (const std::runtime_error& error) {
          EXPECT_NE(std::string(error.what()).find(c.refusal), std::string::npos) << error.what();
          if (std::string(c.refusal) != "Cannot resolve") {
            EXPECT_EQ(std::string(error.what()).rfind(named.generic_string(), 0), 0u) << error.what();
          }
        }
      }
      EXPECT_EQ(test::folder_entries(folder.path()), before);
      continue;
    }
    const fs::path expected = std::string(c.where) == "." ? set : set / c.where;
    EXPECT_EQ(folder_of(set, named, "folder"), expected);
    EXPECT_EQ(make_folder_of(set, named, "folder"), expected);
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(expected)));
  }
}

}  // namespace
}  // namespace corvan::utils
