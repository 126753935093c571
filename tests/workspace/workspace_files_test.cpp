// The file side of workspaces without a device: reading JSON files, writing a
// batch of files that replace their old versions only together, safe image
// names, paths kept inside the workspace, value conversions and depth PNGs.
#include "workspace/workspace_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "foundation/file_io.hpp"
#include "support/file_faults.hpp"
#include "support/hostile_images.hpp"
#include "support/temp_folder.hpp"
#include "workspace/depth_png.hpp"
#include "workspace/json_values.hpp"

namespace corvan::k5 {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

using test::read_text;

TEST(ReadJsonFile, MissingIsNullAndTextAfterTheFirstValueIsIgnored) {
  test::TempFolder folder;
  EXPECT_TRUE(read_json_file(folder / "none.json").is_null());
  folder.write("two.json", R"({"a": 1} {"b": 2})");
  EXPECT_EQ(read_json_file(folder / "two.json"), json({{"a", 1}}));
}

TEST(ReadJsonFile, AFileThatIsNoJsonThrowsNamingIt) {
  test::TempFolder folder;
  for (const char* text : {"", "{\"a\": ", "// comment\n{}"}) {
    folder.write("bad.json", text);
    try {
      read_json_file(folder / "bad.json");
      FAIL() << "no error for \"" << text << "\"";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find("bad.json"), std::string::npos);
    }
  }
}

TEST(FileBatch, NothingIsReplacedBeforeTheCommit) {
  test::TempFolder folder;
  folder.write("a.json", "old a");
  {
    FileBatch batch;
    batch.stage_text(folder / "a.json", "new a");
    batch.stage_text(folder / "b.json", "new b");
    EXPECT_EQ(read_text(folder / "a.json"), "old a");
    EXPECT_FALSE(fs::exists(folder / "b.json"));
    batch.commit();
  }
  EXPECT_EQ(read_text(folder / "a.json"), "new a");
  EXPECT_EQ(read_text(folder / "b.json"), "new b");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 2);
}

TEST(FileBatch, AnAbandonedBatchLeavesTheOldFilesAndNoTemporaries) {
  test::TempFolder folder;
  folder.write("a.json", "old a");
  {
    FileBatch batch;
    batch.stage_text(folder / "a.json", "new a");
    // The second temporary's write stops halfway.
    utils::set_file_fault(
        [](const fs::path& step) { return step.filename().string().rfind(".b.json.saving", 0) == 0; });
    EXPECT_THROW(batch.stage_text(folder / "b.json", "new b"), std::runtime_error);
    utils::set_file_fault({});
  }
  EXPECT_EQ(read_text(folder / "a.json"), "old a");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST(FileBatch, AFolderThatCannotBeWrittenIsReported) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  test::TempFolder folder;
  ::chmod(folder.path().c_str(), 0500);
  FileBatch batch;
  EXPECT_THROW(batch.stage_text(folder / "a.json", "text"), std::runtime_error);
  ::chmod(folder.path().c_str(), 0700);
}

// A batch writing "a.json" and "sub/b.json" and removing "sub/c.png" in a
// folder that holds the old "a.json", "sub/c.png" and "keep.txt".
std::map<std::string, std::string> old_set() {
  return {{"a.json", "old a"}, {"keep.txt", "keep"}, {"sub/c.png", "old c"}};
}
std::map<std::string, std::string> new_set() {
  return {{"a.json", "new a"}, {"keep.txt", "keep"}, {"sub/b.json", "new b"}};
}
void commit_new_set(const fs::path& folder) {
  FileBatch batch(folder);
  batch.stage_text(folder / "a.json", "new a");
  batch.stage_text(folder / "sub" / "b.json", "new b");
  batch.remove_after_commit(folder / "sub" / "c.png");
  batch.commit();
}
void write_old_set(const test::TempFolder& folder) {
  fs::create_directories(folder / "sub");
  for (const auto& [name, content] : old_set()) folder.write(name, content);
}

TEST(FileBatch, ACommitStoppedAtAnyStepLeavesTheOldOrTheNewSet) {
  std::size_t steps = 0;
  {
    test::TempFolder folder;
    write_old_set(folder);
    test::FileFaults counter;
    commit_new_set(folder.path());
    steps = counter.steps();
  }
  ASSERT_GT(steps, 5u);
  for (const auto mode : {test::FileFaults::Mode::fail_one, test::FileFaults::Mode::crash}) {
    for (std::size_t step = 0; step < steps; ++step) {
      SCOPED_TRACE((mode == test::FileFaults::Mode::crash ? "crash at step " : "failure at step ") +
                   std::to_string(step));
      test::TempFolder folder;
      write_old_set(folder);
      bool reported = false;
      {
        test::FileFaults faults(mode, step);
        try {
          commit_new_set(folder.path());
        } catch (const std::runtime_error&) {
          reported = true;
        }
      }
      // What the next load or save finds.
      FileBatch::finish_pending(folder.path());
      const auto files = test::folder_files(folder.path());
      EXPECT_TRUE(files == old_set() || files == new_set()) << testing::PrintToString(files);
      if (files != new_set()) {
        EXPECT_TRUE(reported);
      }
      EXPECT_FALSE(fs::exists(folder / ".save_journal.json"));
    }
  }
}

TEST(FileBatch, ACompleteCommitLeavesNoTemporaryOrJournal) {
  test::TempFolder folder;
  write_old_set(folder);
  commit_new_set(folder.path());
  EXPECT_EQ(test::folder_files(folder.path()), new_set());
  for (const auto& entry : fs::recursive_directory_iterator(folder.path())) {
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
  }
  // Nothing pending: finishing does nothing.
  FileBatch::finish_pending(folder.path());
  EXPECT_EQ(test::folder_files(folder.path()), new_set());
}

TEST(FileBatch, AJournalNamingFilesOutsideItsFolderIsRefused) {
  test::TempFolder outer;
  fs::create_directories(outer / "workspace");
  outer.write("victim.txt", "stays");
  outer.write("workspace/.a.saving", "moved?");
  fs::create_directory_symlink(outer.path(), outer / "workspace" / "out");
  const std::string victim = (outer / "victim.txt").string();
  struct Case {
    const char* name;
    std::string journal;
  };
  const Case cases[] = {
      {"removal outside", R"({"replace": [], "remove": ["../victim.txt"]})"},
      {"removal by absolute path", R"({"replace": [], "remove": [")" + victim + R"("]})"},
      {"rename onto a file outside", R"({"replace": [[".a.saving", "../victim.txt"]], "remove": []})"},
      {"rename into a linked folder", R"({"replace": [[".a.saving", "out/victim.txt"]], "remove": []})"},
      {"removal in a linked folder", R"({"replace": [], "remove": ["out/victim.txt"]})"},
      {"not a journal", R"({"replace": 1})"},
      {"a name of no form", R"({"replace": [], "remove": [{"hex": "7"}]})"},
      {"a name of no bytes", R"({"replace": [], "remove": [{"hex": "zz"}]})"},
      {"a name outside in bytes", R"({"replace": [], "remove": [{"hex": "2e2e2f76696374696d2e747874"}]})"},
      {"a name of a mebibyte", R"({"replace": [], "remove": [[")" + std::string(1 << 20, 'n') + R"("]]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    outer.write("workspace/.save_journal.json", c.journal);
    try {
      FileBatch::finish_pending(outer / "workspace");
      ADD_FAILURE() << "finished";
    } catch (const std::runtime_error& error) {
      // The refusal names the entry, not all it holds.
      EXPECT_LT(std::string(error.what()).size(), 400u);
    }
    EXPECT_EQ(read_text(outer / "victim.txt"), "stays");
  }
}

// Names planted in a workspace "set" before a save into it, beside
// "victim.txt" outside it: at the name a temporary of "a.json" had in older
// saves, or at the target itself.
struct PlantedName {
  const char* name;
  std::function<void(const fs::path& outer)> plant;
};

TEST(FileBatch, NamesPlantedBesideTheTargetsAreNeitherWrittenThroughNorTakenOver) {
  const auto old_temporary = [](const fs::path& outer) { return outer / "set" / ".a.json.saving"; };
  const auto target_link = [](const fs::path& outer) {
    fs::remove(outer / "set" / "a.json");
    return outer / "set" / "a.json";
  };
  const PlantedName cases[] = {
      {"link to a file outside the set",
       [&](const fs::path& outer) { fs::create_symlink(outer / "victim.txt", old_temporary(outer)); }},
      {"relative link", [&](const fs::path& outer) { fs::create_symlink("../victim.txt", old_temporary(outer)); }},
      {"link leading nowhere yet",
       [&](const fs::path& outer) { fs::create_symlink(outer / "made.txt", old_temporary(outer)); }},
      {"hard link to another file",
       [&](const fs::path& outer) { fs::create_hard_link(outer / "victim.txt", old_temporary(outer)); }},
      {"plain file", [&](const fs::path& outer) { std::ofstream(old_temporary(outer)) << "planted"; }},
      {"folder", [&](const fs::path& outer) { fs::create_directory(old_temporary(outer)); }},
      {"link at the target",
       [&](const fs::path& outer) { fs::create_symlink(outer / "victim.txt", target_link(outer)); }},
      {"hard link at the target",
       [&](const fs::path& outer) { fs::create_hard_link(outer / "victim.txt", target_link(outer)); }},
  };
  enum class End { abandoned, committed, committed_with_journal };
  for (const PlantedName& c : cases) {
    for (const End end : {End::abandoned, End::committed, End::committed_with_journal}) {
      SCOPED_TRACE(std::string(c.name) + (end == End::abandoned   ? ", abandoned"
                                          : end == End::committed ? ", committed"
                                                                  : ", committed with a journal"));
      test::TempFolder outer;
      fs::create_directories(outer / "set" / "sub");
      outer.write("victim.txt", "precious");
      outer.write("set/a.json", "old a");
      c.plant(outer.path());
      const auto before = test::folder_entries(outer.path());
      {
        auto batch = end == End::committed_with_journal ? std::make_unique<FileBatch>(outer / "set")
                                                        : std::make_unique<FileBatch>();
        batch->stage_text(outer / "set" / "a.json", "new a");
        batch->stage_text(outer / "set" / "sub" / "b.json", "new b");
        if (end != End::abandoned) batch->commit();
      }
      auto after = test::folder_entries(outer.path());
      if (end == End::abandoned) {
        EXPECT_EQ(after, before);
        continue;
      }
      // The targets are regular files of their own with the new bytes;
      // everything else is as it was, under the same inode.
      for (const char* target : {"set/a.json", "set/sub/b.json"}) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(outer / target))) << target;
        after.erase(target);
      }
      EXPECT_EQ(read_text(outer / "set" / "a.json"), "new a");
      EXPECT_EQ(read_text(outer / "set" / "sub" / "b.json"), "new b");
      auto expected = before;
      expected.erase("set/a.json");
      EXPECT_EQ(after, expected);
    }
  }
}

// What the journal of an interrupted commit can name as the temporary of
// "master.json" (mode 0646), with a file outside the set beside it: only the
// regular file of one name a save made is put in place, and a name renamed
// before the commit stopped is passed over. Anything else is refused, naming
// it, and the file it may lead to keeps its bytes, mode and times.
TEST(FileBatch, AJournalsTemporaryIsPutInPlaceOnlyWhenItIsTheFileASaveMade) {
  enum class End { refused, passed_over, replaced };
  struct Case {
    const char* name;
    std::function<void(const fs::path& temporary, const fs::path& outside)> plant;
    End end;
  };
  const Case cases[] = {
      {"absolute link to a file outside",
       [](const fs::path& temporary, const fs::path& outside) {
         fs::create_symlink(outside / "victim.txt", temporary);
       },
       End::refused},
      {"relative link to a file outside",
       [](const fs::path& temporary, const fs::path&) { fs::create_symlink("../outside/victim.txt", temporary); },
       End::refused},
      {"link leading nowhere yet",
       [](const fs::path& temporary, const fs::path& outside) { fs::create_symlink(outside / "made.txt", temporary); },
       End::refused},
      {"hard link to a file outside",
       [](const fs::path& temporary, const fs::path& outside) {
         fs::create_hard_link(outside / "victim.txt", temporary);
       },
       End::refused},
      {"folder", [](const fs::path& temporary, const fs::path&) { fs::create_directory(temporary); }, End::refused},
      {"fifo", [](const fs::path& temporary, const fs::path&) { ASSERT_EQ(::mkfifo(temporary.c_str(), 0600), 0); },
       End::refused},
      {"already renamed", [](const fs::path&, const fs::path&) {}, End::passed_over},
      {"the save's own temporary",
       [](const fs::path& temporary, const fs::path&) { std::ofstream(temporary) << "new master"; }, End::replaced},
  };
  const auto same_time = [](const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder outer;
    fs::create_directories(outer / "set");
    fs::create_directories(outer / "outside");
    const fs::path master = outer.write("set/master.json", "old master");
    const fs::path stale = outer.write("set/stale.png", "stale");
    const fs::path victim = outer.write("outside/victim.txt", "precious");
    ASSERT_EQ(::chmod(master.c_str(), 0646), 0);
    ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
    const std::string name = ".master.json.saving.AbCdEfGh";
    c.plant(outer / "set" / name, outer / "outside");
    outer.write("set/.save_journal.json",
                R"({"replace": [[")" + name + R"(", "master.json"]], "remove": ["stale.png"]})");
    struct stat victim_before {
    }, master_before{};
    ASSERT_EQ(::lstat(victim.c_str(), &victim_before), 0);
    ASSERT_EQ(::lstat(master.c_str(), &master_before), 0);

    std::string refusal;
    try {
      FileBatch::finish_pending(outer / "set");
    } catch (const std::runtime_error& error) {
      refusal = error.what();
    }
    const bool refused = c.end == End::refused;
    EXPECT_EQ(!refusal.empty(), refused) << refusal;
    if (refused) {
      EXPECT_NE(refusal.find(name), std::string::npos) << refusal;
    }

    struct stat victim_after {
    }, master_after{};
    ASSERT_EQ(::lstat(victim.c_str(), &victim_after), 0);
    EXPECT_EQ(victim_after.st_ino, victim_before.st_ino);
    EXPECT_EQ(victim_after.st_mode, victim_before.st_mode);
    EXPECT_TRUE(same_time(victim_after.st_mtim, victim_before.st_mtim));
    EXPECT_TRUE(same_time(victim_after.st_ctim, victim_before.st_ctim)) << "changed or renamed";
    EXPECT_EQ(read_text(victim), "precious");
    EXPECT_FALSE(fs::exists(fs::symlink_status(outer / "outside" / "made.txt")));

    ASSERT_EQ(::lstat(master.c_str(), &master_after), 0);
    // Asserted: a fifo put in its place would block the read.
    ASSERT_TRUE(S_ISREG(master_after.st_mode));
    EXPECT_EQ(master_after.st_mode & 07777, 0646u);
    EXPECT_NE(master_after.st_ino, victim_before.st_ino);
    EXPECT_EQ(read_text(master), c.end == End::replaced ? "new master" : "old master");
    if (c.end != End::replaced) {
      EXPECT_EQ(master_after.st_ino, master_before.st_ino);
    }
    // A refused journal stays, and the rest of its commit waits with it.
    EXPECT_EQ(fs::exists(stale), refused);
    EXPECT_EQ(fs::exists(outer / "set" / ".save_journal.json"), refused);
  }
}

// Folders of a set that lead outside it, to "outside" beside it: a file the
// batch would write or remove there is refused before anything is written,
// so no temporary lies outside, no journal is written and the set keeps its
// old files.
TEST(FileBatch, NothingIsWrittenForANameInAFolderLinkedOutside) {
  const PlantedName cases[] = {
      {"absolute link",
       [](const fs::path& outer) { fs::create_directory_symlink(outer / "outside", outer / "set" / "Textures"); }},
      {"relative link",
       [](const fs::path& outer) { fs::create_directory_symlink("../outside", outer / "set" / "Textures"); }},
      {"link to a folder outside not made yet",
       [](const fs::path& outer) {
         fs::create_directory_symlink(outer / "outside" / "later", outer / "set" / "Textures");
       }},
      {"link to a folder of the set that links outside",
       [](const fs::path& outer) {
         fs::create_directory_symlink("../outside", outer / "set" / "Inner");
         fs::create_directory_symlink("Inner", outer / "set" / "Textures");
       }},
  };
  for (const PlantedName& c : cases) {
    for (const bool removal : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (removal ? ", removal" : ", stage"));
      test::TempFolder outer;
      fs::create_directories(outer / "set");
      fs::create_directories(outer / "outside");
      outer.write("set/master.json", "old master");
      outer.write("outside/a.png", "old image");
      c.plant(outer.path());
      const auto set_before = test::folder_entries(outer / "set");
      const auto outside_before = test::folder_entries(outer / "outside");
      {
        FileBatch batch(outer / "set");
        batch.stage_text(outer / "set" / "master.json", "new master");
        const fs::path image = outer / "set" / "Textures" / "a.png";
        try {
          if (removal) {
            batch.remove_after_commit(image);
          } else {
            batch.stage_text(image, "new image");
          }
          ADD_FAILURE() << "admitted";
        } catch (const std::runtime_error& error) {
          EXPECT_NE(std::string(error.what()).find(image.generic_string() + " lies outside the folder"),
                    std::string::npos)
              << error.what();
        }
        EXPECT_EQ(test::folder_entries(outer / "outside"), outside_before);
        EXPECT_FALSE(fs::exists(outer / "set" / ".save_journal.json"));
        EXPECT_EQ(read_text(outer / "set" / "master.json"), "old master");
      }
      // The batch dropped: its temporary of "master.json" went with it.
      EXPECT_EQ(test::folder_entries(outer / "set"), set_before);
      EXPECT_EQ(test::folder_entries(outer / "outside"), outside_before);
    }
  }
}

// A set whose image folder holds a link to a folder inside it ("l", to
// "b/c") and a link to itself ("self"), so that names read one way as text
// and are found another way by the system; and its "master.json".
void write_linked_set(const test::TempFolder& folder) {
  fs::create_directories(folder / "Textures" / "b" / "c");
  fs::create_directory_symlink("b/c", folder / "Textures" / "l");
  fs::create_directory_symlink(".", folder / "Textures" / "self");
  folder.write("master.json", "old master");
}

// In such a set a batch never removes what it writes, nor a folder, however
// the name is written: it refuses the name before its commit, and the set
// stays as it was.
TEST(FileBatch, ARemovalOfANameItWritesOrOfAFolderIsRefusedBeforeTheCommit) {
  struct Case {
    const char* name;
    std::vector<std::string> staged;  // before the removal
    std::string removed;              // empty: none
    std::vector<std::string> then;    // staged after the removal
    const char* refusal;
  };
  const Case cases[] = {
      {"a name it writes", {"Textures/a.png"}, "Textures/a.png", {}, "the save writes it"},
      {"through a link to its own folder", {"Textures/a.png"}, "Textures/self/a.png", {}, "the save writes it"},
      {"\"..\" after a link", {"Textures/a.png"}, "Textures/l/../../a.png", {}, "the save writes it"},
      {"a document of the set", {"master.json"}, "Textures/l/../../../master.json", {}, "the save writes it"},
      {"a folder", {}, "Textures/b", {}, "it is a folder"},
      {"a name removed, written", {}, "Textures/a.png", {"Textures/self/a.png"}, "the save removes it"},
      {"a folder written", {"Textures/b"}, "", {}, "it is a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder folder;
    write_linked_set(folder);
    folder.write("Textures/a.png", "old a");
    const auto before = test::folder_entries(folder.path());
    {
      FileBatch batch(folder.path());
      std::string refusal;
      try {
        for (const std::string& name : c.staged) batch.stage_text(folder / name, "new");
        if (!c.removed.empty()) batch.remove_after_commit(folder / c.removed);
        for (const std::string& name : c.then) batch.stage_text(folder / name, "new");
        batch.commit();
      } catch (const std::runtime_error& error) {
        refusal = error.what();
      }
      EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
      EXPECT_FALSE(fs::exists(folder / ".save_journal.json"));
    }
    EXPECT_EQ(test::folder_entries(folder.path()), before);
  }
}

// Journals from elsewhere, in the same set, with the temporary of
// "master.json" and one removal: each removal is the file the system finds
// for its name. A folder, or the file the journal puts in place, is passed
// over; a name the system cannot resolve stops the journal before its first
// rename.
TEST(FileBatch, AJournalRemovesTheFileItsNameLocatesAndNeverWhatItPutsInPlace) {
  enum class End { removed, passed_over, refused };
  struct Case {
    const char* removal;
    const char* gone;  // the file the removal takes, relative to the set
    End end;
  };
  const Case cases[] = {
      {"Textures/l/../../master.json", "Textures/master.json", End::removed},
      {"Textures/self/old.png", "Textures/old.png", End::removed},
      {"master.json", "", End::passed_over},
      {"Textures/self/../master.json", "", End::passed_over},
      {"Textures/b", "", End::passed_over},
      {"Textures/missing/../old.png", "", End::refused},
      {"Textures/old.png/", "", End::refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.removal);
    test::TempFolder folder;
    write_linked_set(folder);
    folder.write("Textures/master.json", "an image");
    folder.write("Textures/old.png", "old image");
    const std::string temporary = ".master.json.saving.AbCdEfGh";
    folder.write(temporary, "new master");
    folder.write(".save_journal.json", json({{"replace", json::array({json::array({temporary, "master.json"})})},
                                             {"remove", json::array({c.removal})}})
                                           .dump());
    auto expected = test::folder_files(folder.path());
    if (c.end == End::refused) {
      try {
        FileBatch::finish_pending(folder.path());
        ADD_FAILURE() << "finished";
      } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("Cannot resolve"), std::string::npos) << error.what();
      }
      EXPECT_EQ(test::folder_files(folder.path()), expected);
      EXPECT_TRUE(fs::exists(folder / temporary));
      EXPECT_TRUE(fs::exists(folder / ".save_journal.json"));
      continue;
    }
    FileBatch::finish_pending(folder.path());
    expected["master.json"] = "new master";
    if (*c.gone) expected.erase(c.gone);
    EXPECT_EQ(test::folder_files(folder.path()), expected);
    EXPECT_TRUE(fs::is_directory(folder / "Textures" / "b"));
    EXPECT_FALSE(fs::exists(folder / ".save_journal.json"));
  }
}

TEST(FileBatch, AFolderLinkedToAnotherFolderOfTheSetIsSavedInto) {
  test::TempFolder folder;
  fs::create_directories(folder / "Inner");
  folder.write("master.json", "old master");
  folder.write("Inner/old.png", "old image");
  fs::create_directory_symlink("Inner", folder / "Textures");
  FileBatch batch(folder.path());
  batch.stage_text(folder / "master.json", "new master");
  batch.stage_text(folder / "Textures" / "a.png", "new image");
  batch.remove_after_commit(folder / "Textures" / "old.png");
  batch.commit();
  EXPECT_EQ(test::folder_files(folder.path()),
            (std::map<std::string, std::string>{{"Inner/a.png", "new image"}, {"master.json", "new master"}}));
  EXPECT_EQ(fs::read_symlink(folder / "Textures"), "Inner");
  for (const auto& [name, what] : test::folder_entries(folder.path())) {
    EXPECT_NE(fs::path(name).filename().string()[0], '.') << name;
  }
}

TEST(FileBatch, AnInterruptedCommitOfTaggedTemporariesIsFinishedByTheNextSave) {
  test::TempFolder folder;
  write_old_set(folder);
  // The machine stops at the first rename: the journal and the temporaries
  // are on the disk, no target was replaced yet.
  utils::set_file_fault([stopped = false, first = folder / "a.json"](const fs::path& step) mutable {
    return stopped = stopped || step == first;
  });
  EXPECT_THROW(commit_new_set(folder.path()), std::runtime_error);
  utils::set_file_fault({});
  ASSERT_TRUE(fs::exists(folder / ".save_journal.json"));
  EXPECT_EQ(test::folder_files(folder.path()), old_set());

  // The journal names each temporary as it was made: beside its target,
  // the target's hidden name with ".saving" and a tag.
  const json journal = read_json_file(folder / ".save_journal.json");
  ASSERT_EQ(journal.at("replace").size(), 2u);
  for (const auto& pair : journal.at("replace")) {
    const fs::path temporary = folder / pair.at(0).get<std::string>();
    const fs::path target = folder / pair.at(1).get<std::string>();
    SCOPED_TRACE(temporary.string());
    EXPECT_EQ(temporary.parent_path(), target.parent_path());
    const std::string plain = "." + target.filename().string() + ".saving";
    EXPECT_EQ(temporary.filename().string().rfind(plain + ".", 0), 0u);
    EXPECT_GT(temporary.filename().string().size(), plain.size() + 1);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(temporary)));
  }

  // What a save (or a load) does first.
  FileBatch::finish_pending(folder.path());
  EXPECT_EQ(test::folder_files(folder.path()), new_set());
  for (const auto& entry : fs::recursive_directory_iterator(folder.path())) {
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
  }
  // The folder takes the next set as any other.
  FileBatch batch(folder.path());
  batch.stage_text(folder / "a.json", "newer a");
  batch.commit();
  EXPECT_EQ(read_text(folder / "a.json"), "newer a");
}

// A folder of the set whose name is not UTF-8 text, reached through a link:
// the journal holds its names in a form of its own, and a commit stopped
// after the journal is finished as any other.
TEST(FileBatch, TheJournalHoldsNamesThatAreNotUtf8) {
  test::TempFolder folder;
  const std::string odd = "caf\xe9";
  fs::create_directories(folder / odd);
  folder.write(odd + "/old.png", "old image");
  folder.write("master.json", "old master");
  fs::create_directory_symlink(odd, folder / "Textures");
  utils::set_file_fault([stopped = false, first = folder / "master.json"](const fs::path& step) mutable {
    return stopped = stopped || step == first;
  });
  {
    FileBatch batch(folder.path());
    batch.stage_text(folder / "master.json", "new master");
    batch.stage_text(folder / "Textures" / "a.png", "new image");
    batch.remove_after_commit(folder / "Textures" / "old.png");
    EXPECT_THROW(batch.commit(), std::runtime_error);
  }
  utils::set_file_fault({});
  const json journal = read_json_file(folder / ".save_journal.json");
  EXPECT_TRUE(journal.at("replace").at(0).at(1).is_string());
  EXPECT_EQ(journal.at("replace").at(1).at(1), json({{"hex", "636166e92f612e706e67"}}));
  EXPECT_EQ(journal.at("remove").at(0), json({{"hex", "636166e92f6f6c642e706e67"}}));

  FileBatch::finish_pending(folder.path());
  EXPECT_EQ(test::folder_files(folder.path()),
            (std::map<std::string, std::string>{{odd + "/a.png", "new image"}, {"master.json", "new master"}}));
  EXPECT_FALSE(fs::exists(folder / ".save_journal.json"));
}

TEST(SafeFileStem, KeepsNamesInOneFolder) {
  struct Case {
    const char* name;
    const char* stem;
  };
  const Case cases[] = {
      {"sky", "sky"},
      {"../../etc/passwd", ".._.._etc_passwd"},
      {"/abs/name", "_abs_name"},
      {"a\\b:c*d?e\"f<g>h|i", "a_b_c_d_e_f_g_h_i"},
      {"..", "texture"},
      {".", "texture"},
      {"", "texture"},
      {"tab\there", "tab_here"},
      {"Grüße", "Grüße"},
      // Bytes that start no UTF-8 character: the stem goes into the index
      // as JSON text, which must name the very file.
      {"caf\xe9", "caf_"},
      {"a\xc3", "a_"},
      {"\xed\xa0\x80s", "___s"},
      {"\xc0\xafx", "__x"},
  };
  for (const Case& c : cases) EXPECT_EQ(safe_file_stem(c.name), c.stem) << c.name;
  // Long names are cut, never inside a UTF-8 sequence.
  std::string long_name(199, 'a');
  long_name += "ü";
  long_name += std::string(50, 'b');
  const std::string stem = safe_file_stem(long_name);
  EXPECT_EQ(stem, std::string(199, 'a'));
}

TEST(JsonValues, ConversionsOfTheWorkspaceFiles) {
  using namespace json_values;
  EXPECT_EQ(read_index(json(7)), 7u);
  EXPECT_EQ(read_index(json(2.9)), 2u);
  EXPECT_EQ(read_index(json(true)), 1u);
  EXPECT_EQ(read_index(json(-1)), 0xFFFFFFFFu);  // an integer keeps its low bits
  EXPECT_THROW(read_index(json(-1.5)), std::out_of_range);
  EXPECT_THROW(read_index(json(1e20)), std::out_of_range);
  EXPECT_THROW(read_index(json("1")), json::type_error);
  EXPECT_EQ(read_int32(json(-3.7)), -3);
  EXPECT_FLOAT_EQ(read_float(json(true)), 1.0f);
  EXPECT_THROW(read_float(json(1e300)), std::out_of_range);
  EXPECT_DOUBLE_EQ(read_double(json(2)), 2.0);
  try {
    read_double(json(true));
    FAIL();
  } catch (const json::type_error& error) {
    EXPECT_NE(std::string(error.what()).find("type must be number, but is boolean"), std::string::npos);
  }
  EXPECT_THROW(read_bool(json(1)), json::type_error);
  EXPECT_THROW(read_string(json(5)), json::type_error);
  EXPECT_EQ(read_uint64(json(50.7)), 50u);
}

TEST(JsonValues, VisitsWhatTheLibraryIterates) {
  using namespace json_values;
  std::vector<json> seen;
  const auto visit = [&seen](const json& value) { seen.push_back(value); };
  visit_elements(json(nullptr), visit);
  EXPECT_TRUE(seen.empty());
  visit_elements(json::array({1, 2}), visit);
  visit_elements(json({{"b", 4}, {"a", 3}}), visit);
  visit_elements(json(5), visit);
  EXPECT_EQ(seen, (std::vector<json>{1, 2, 3, 4, 5}));
}

TEST(JsonValues, FileTextIsIndentedByFourWithALineEnd) {
  const json document = {{"b", 0.1f}, {"A", {1}}};
  EXPECT_EQ(json_values::to_file_text(document),
            "{\n    \"A\": [\n        1\n    ],\n    \"b\": 0.10000000149011612\n}\n");
  // Bytes that are not UTF-8 do not stop the write.
  EXPECT_EQ(json_values::to_file_text(json(std::string("a\xff"))), "\"a\xEF\xBF\xBD\"\n");
}

TEST(DepthPng, KeepsEverySixteenBitValue) {
  utils::Image<> image({3, 2}, utils::pix::Depth16);
  const std::uint16_t values[] = {0, 1, 255, 256, 0x1234, 0xFFFF};
  std::memcpy(image.data.data(), values, sizeof(values));
  const auto png = encode_depth_png(image);
  const utils::Image<> back = decode_depth_png(png);
  EXPECT_EQ(back.meta.format, utils::pix::Depth16);
  EXPECT_EQ(back.meta.size, image.meta.size);
  EXPECT_EQ(back.data, image.data);
}

// Depth files that hold less than their header declares, refused before
// they are decoded: a depth PNG whose header declares 16384 x 16384 samples
// over the data of one, and a cut-off TGA.
TEST(DepthPng, RefusesFilesShortOfTheirSize) {
  auto largest = encode_depth_png(utils::Image<>({1, 1}, utils::pix::Depth16));
  for (const std::size_t at : {16u, 20u}) {
    largest[at + 1] = 0;
    largest[at + 2] = 0x40;  // 16384, big-endian
    largest[at + 3] = 0;
  }
  const std::vector<std::uint8_t> cut = test::tga_header(4, 4, 4 * 3 * 3);
  for (const auto& bytes : {largest, cut}) {
    try {
      decode_depth_png(bytes);
      ADD_FAILURE() << "decoded " << bytes.size() << " bytes";
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "Image Size Not Supported");
    }
  }
}

TEST(DepthPng, RefusesOtherImagesAndBytes) {
  EXPECT_THROW(encode_depth_png(utils::Image<>({1, 1}, utils::pix::RGBA8)), std::invalid_argument);
  const std::vector<std::uint8_t> junk{1, 2, 3};
  EXPECT_THROW(decode_depth_png(junk), std::invalid_argument);
}

}  // namespace
}  // namespace corvan::k5
