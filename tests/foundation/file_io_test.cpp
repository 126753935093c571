#include "foundation/file_io.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/image_files.hpp"
#include "foundation/json_file.hpp"
#include "support/log_capture.hpp"
#include "support/special_files.hpp"
#include "support/temp_folder.hpp"
#include "support/unprivileged_user.hpp"

namespace fs = std::filesystem;
using namespace corvan::utils;

namespace {

using corvan::test::read_text;

struct TextCase {
  const char* name;
  const char* stored;  // null: no file at all
  std::string read;
};

class ReadText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ReadText, GivesTheTextWithLfLineEnds) {
  const corvan::test::TempFolder folder;
  const TextCase& c = GetParam();
  const fs::path path = c.stored ? folder.write("text.txt", c.stored) : folder / "missing.txt";
  EXPECT_EQ(read_text_file(path.string()), c.read);
}

INSTANTIATE_TEST_SUITE_P(Files, ReadText,
                         ::testing::Values(TextCase{"missing", nullptr, ""}, TextCase{"empty", "", ""},
                                           TextCase{"lf", "a\nb\n", "a\nb\n"}, TextCase{"crlf", "a\r\nb\r\n", "a\nb\n"},
                                           TextCase{"lone_cr_kept", "a\rb\r", "a\rb\r"},
                                           TextCase{"cr_cr_lf", "a\r\r\n", "a\r\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadBinary, GivesEveryByteAndThrowsForAMissingFile) {
  const corvan::test::TempFolder folder;
  const std::string bytes("\x00\r\n\xff", 4);
  EXPECT_EQ(read_binary_file(folder.write("b.bin", bytes).string()),
            (std::vector<std::uint8_t>{0x00, '\r', '\n', 0xFF}));
  EXPECT_TRUE(read_binary_file(folder.write("empty.bin", "").string()).empty());
  EXPECT_THROW(read_binary_file((folder / "missing.bin").string()), std::runtime_error);
}

TEST(WriteFile, ReplacesContentAndReportsFailure) {
  const corvan::test::TempFolder folder;
  const auto log = corvan::test::install_capturing_app_logger();

  const fs::path path = folder.write("project.vomk", "old and longer content");
  EXPECT_TRUE(write_file(path, std::string_view("a\nb")));
  EXPECT_EQ(read_text(path), "a\nb");
  EXPECT_TRUE(write_file(path, std::span<const std::uint8_t>()));
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(fs::file_size(path), 0u);
  EXPECT_TRUE(log->lines().empty());

  const fs::path nowhere = folder / "no_such_folder" / "file.json";
  EXPECT_FALSE(write_file(nowhere, std::string_view("data")));
  EXPECT_FALSE(fs::exists(nowhere.parent_path()));
  const auto lines = log->lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, spdlog::level::err);
  EXPECT_NE(lines[0].text.find(nowhere.string()), std::string::npos);
}

// Whatever holds the name is replaced, as by every other writer of the
// program, and by the one that keeps to the user's permissions: a file
// elsewhere that a link or a second name leads to keeps its bytes, a fifo is
// not waited on, and nothing is left beside the file.
TEST(WriteFile, TakesThePlaceOfWhatHoldsTheName) {
  const corvan::test::TempFolder folder;
  const auto log = corvan::test::install_capturing_app_logger();
  const fs::path victim = folder.write("victim", "precious");
  const fs::path path = folder / "written.bin";
  const std::function<void()> plants[] = {
      [&] { fs::create_symlink(victim, path); },
      [&] { fs::create_hard_link(victim, path); },
      [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
  };
  const std::function<bool()> writers[] = {
      [&] { return write_file(path, std::string_view("new")); },
      [&] { return !write_file_as_permitted(path, "new"); },
  };
  for (const auto& writer : writers) {
    for (const auto& plant : plants) {
      fs::remove(path);
      plant();
      bool written = false;
      EXPECT_TRUE(corvan::test::returns_within_a_second(path, [&] { written = writer(); }));
      EXPECT_TRUE(written);
      // Read by name only once it is a regular file: a fifo would hold the test.
      ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
      EXPECT_EQ(read_text(path), "new");
      EXPECT_EQ(read_text(victim), "precious");
      EXPECT_EQ(fs::hard_link_count(victim), 1u);
      EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 2);
    }
  }
  EXPECT_TRUE(log->lines().empty());

  // A name that cannot be replaced fails as one that cannot be made.
  fs::create_directory(folder / "taken");
  EXPECT_FALSE(write_file(folder / "taken", std::string_view("data")));
  EXPECT_TRUE(fs::is_directory(folder / "taken"));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 3);
  ASSERT_EQ(log->lines().size(), 1u);
  EXPECT_EQ(log->lines()[0].level, spdlog::level::err);
}

// A file the user may not write is left as it is. One the user may write is
// replaced whole, or, in a folder where no new file can be made, written in
// place: the same file, with the new content only. Nothing is left beside it.
TEST(WriteFileAsPermitted, WritesOnlyWhatTheUserMayAndInPlaceWhereItMustBe) {
  const auto perms = [](unsigned mode) { return static_cast<fs::perms>(mode); };
  struct Case {
    const char* name;
    std::optional<fs::perms> file;  // none: no file there
    fs::perms folder;
    std::optional<WriteFailure::Step> failed_at;
    std::optional<std::string> content_after;  // none: no file
    bool in_place;                             // the file there is the one written
  };
  const Case cases[] = {
      {"file", perms(0644), perms(0755), std::nullopt, "new", false},
      {"read-only file", perms(0444), perms(0755), WriteFailure::Step::write, "old and longer", true},
      {"file in a read-only folder", perms(0644), perms(0555), std::nullopt, "new", true},
      {"read-only file in a read-only folder", perms(0444), perms(0555), WriteFailure::Step::write, "old and longer",
       true},
      {"no file", std::nullopt, perms(0755), std::nullopt, "new", false},
      {"no file in a read-only folder", std::nullopt, perms(0555), WriteFailure::Step::create, std::nullopt, false},
  };
  const corvan::test::TempFolder folder;
  // Root may write anything: the cases run as a user whom permissions bind.
  const auto outcome = corvan::test::run_unprivileged(folder.path(), [&] {
    std::string wrong;
    for (const Case& c : cases) {
      const auto expect = [&](bool held, const std::string& what) {
        if (!held) wrong += std::string(c.name) + ": " + what + "\n";
      };
      const fs::path inside = folder / c.name;
      fs::create_directory(inside);
      const fs::path path = inside / "layout.ini";
      if (c.file) {
        std::ofstream(path) << "old and longer";
        fs::permissions(path, *c.file);
      }
      struct stat before {};
      ::stat(path.c_str(), &before);
      std::optional<WriteFailure> failure;
      {
        const corvan::test::ScopedPermissions mode(inside, c.folder);
        failure = write_file_as_permitted(path, "new");
      }
      expect(failure.has_value() == c.failed_at.has_value(), "failed or not as expected");
      if (failure && c.failed_at) expect(failure->step == *c.failed_at && failure->error, "failed at another step");
      expect(fs::exists(path) == c.content_after.has_value(), "a file there or not as expected");
      if (c.content_after) expect(read_text(path) == *c.content_after, "holds " + read_text(path));
      struct stat after {};
      if (c.file && ::stat(path.c_str(), &after) == 0)
        expect((after.st_ino == before.st_ino) == c.in_place, c.in_place ? "replaced" : "written in place");
      const auto entries = std::distance(fs::directory_iterator(inside), fs::directory_iterator());
      expect(entries == (c.content_after ? 1 : 0), "left " + std::to_string(entries) + " entries");
    }
    return wrong;
  });
  if (!outcome.ran) GTEST_SKIP() << outcome.said;
  EXPECT_EQ(outcome.said, "");
}

// In a folder with the sticky bit that is someone else's, only a file's
// owner may put another file in its place. A file of someone else's that
// the user may write is written in place there; one the user may not write
// stays as it is; the user's own is replaced whole. Nothing is left beside
// them.
TEST(WriteFileAsPermitted, WritesInPlaceWhereTheStickyBitRefusesTheRename) {
  if (::geteuid() != 0) GTEST_SKIP() << "a folder and a file of another user's take root to make";
  struct Case {
    const char* name;
    fs::perms mode;
    bool own;  // the file is the user's own, not root's
    std::optional<WriteFailure::Step> failed_at;
    std::string content_after;
    bool in_place;
  };
  const Case cases[] = {
      {"file the user may write", static_cast<fs::perms>(0666), false, std::nullopt, "new", true},
      {"file the user may not write", static_cast<fs::perms>(0644), false, WriteFailure::Step::write, "old and longer",
       true},
      {"the user's own file", static_cast<fs::perms>(0644), true, std::nullopt, "new", false},
  };
  const corvan::test::TempFolder folder;
  // Made as root, before the folder around them is handed over.
  for (const Case& c : cases) {
    const fs::path sticky = folder / c.name;
    fs::create_directory(sticky);
    fs::permissions(sticky, static_cast<fs::perms>(01777));
    const fs::path path = folder.write(std::string(c.name) + "/layout.ini", "old and longer");
    fs::permissions(path, c.mode);
    if (c.own) {
      ASSERT_EQ(::chown(path.c_str(), corvan::test::kUnprivilegedId, corvan::test::kUnprivilegedId), 0);
    }
  }
  const auto outcome = corvan::test::run_unprivileged(folder.path(), [&] {
    std::string wrong;
    for (const Case& c : cases) {
      const auto expect = [&](bool held, const std::string& what) {
        if (!held) wrong += std::string(c.name) + ": " + what + "\n";
      };
      const fs::path path = folder / c.name / "layout.ini";
      struct stat before {};
      ::stat(path.c_str(), &before);
      const auto failure = write_file_as_permitted(path, "new");
      expect(failure.has_value() == c.failed_at.has_value(), "failed or not as expected");
      if (failure && c.failed_at) expect(failure->step == *c.failed_at && failure->error, "failed at another step");
      expect(read_text(path) == c.content_after, "holds " + read_text(path));
      struct stat after {};
      ::stat(path.c_str(), &after);
      expect((after.st_ino == before.st_ino) == c.in_place, c.in_place ? "replaced" : "written in place");
      const auto entries = std::distance(fs::directory_iterator(folder / c.name), fs::directory_iterator());
      expect(entries == 1, "left " + std::to_string(entries) + " entries");
    }
    return wrong;
  });
  if (!outcome.ran) GTEST_SKIP() << outcome.said;
  EXPECT_EQ(outcome.said, "");
}

// Where the folder takes new files but no temporary can be made now (no
// descriptor is left), the file keeps its old content: written in place, it
// would be cut first.
TEST(WriteFileAsPermitted, KeepsTheOldContentWhereNoTemporaryCanBeMadeForWantOfDescriptors) {
  const corvan::test::TempFolder folder;
  const fs::path path = folder.write("layout.ini", "old and longer");
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 64);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  // Every descriptor but one is taken: the file's own open gets it.
  std::vector<int> taken;
  for (int descriptor; (descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(descriptor);
  const int why_not = errno;
  std::optional<WriteFailure> failure;
  if (!taken.empty()) {
    ::close(taken.back());
    taken.pop_back();
    failure = write_file_as_permitted(path, "new");
  }
  for (const int descriptor : taken) ::close(descriptor);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_EQ(why_not, EMFILE);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->step, WriteFailure::Step::create);
  EXPECT_EQ(failure->error, std::errc::too_many_files_open);
  EXPECT_EQ(read_text(path), "old and longer");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

// What an atomic write leaves: the target with its old or its new content,
// never part of it, and no temporary beside it.
struct AtomicCase {
  const char* name;
  std::function<void(const corvan::test::TempFolder&)> prepare;
  bool fault;  // the temporary's write fails halfway
  std::optional<WriteFailure::Step> failed_at;
  std::string content_after;
  std::vector<std::string> names_after;
};

void PrintTo(const AtomicCase& c, std::ostream* out) { *out << c.name; }

class AtomicWrite : public ::testing::TestWithParam<AtomicCase> {};

TEST_P(AtomicWrite, LeavesTheOldOrTheNewContent) {
  const AtomicCase& c = GetParam();
  const corvan::test::TempFolder folder;
  const auto log = corvan::test::install_capturing_app_logger();
  if (c.prepare) c.prepare(folder);
  // Only the first step, the temporary's write, fails.
  if (c.fault) set_file_fault([calls = 0](const fs::path&) mutable { return calls++ == 0; });
  const auto failure = write_file_atomically(folder / "positions.json", "new content");
  set_file_fault({});

  ASSERT_EQ(failure.has_value(), c.failed_at.has_value());
  if (failure) {
    EXPECT_EQ(failure->step, *c.failed_at);
    EXPECT_TRUE(failure->error) << "a failure carries its reason";
  }
  const fs::path target = folder / "positions.json";
  EXPECT_EQ(fs::is_directory(target) ? std::string("(folder)") : read_text(target), c.content_after);
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(folder.path())) names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, c.names_after);
  EXPECT_TRUE(log->lines().empty()) << "the caller tells of a failure";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AtomicWrite,
    ::testing::Values(
        AtomicCase{"new_file", nullptr, false, std::nullopt, "new content", {"positions.json"}},
        AtomicCase{"replaced_file",
                   [](const corvan::test::TempFolder& folder) { folder.write("positions.json", "old and longer"); },
                   false,
                   std::nullopt,
                   "new content",
                   {"positions.json"}},
        AtomicCase{"a_folder_at_the_plain_temporary_name_is_left_alone",
                   [](const corvan::test::TempFolder& folder) {
                     folder.write("positions.json", "old");
                     fs::create_directory(folder / "positions.json.tmp");
                   },
                   false,
                   std::nullopt,
                   "new content",
                   {"positions.json", "positions.json.tmp"}},
        AtomicCase{"write_fails_halfway",
                   [](const corvan::test::TempFolder& folder) { folder.write("positions.json", "old"); },
                   true,
                   WriteFailure::Step::write,
                   "old",
                   {"positions.json"}},
        AtomicCase{"target_is_a_folder",
                   [](const corvan::test::TempFolder& folder) { fs::create_directory(folder / "positions.json"); },
                   false,
                   WriteFailure::Step::replace,
                   "(folder)",
                   {"positions.json"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AtomicWrite, AReplacedFileKeepsItsPermissionsAndTheSuffixNamesTheTemporary) {
  const corvan::test::TempFolder folder;
  const fs::path path = folder.write("journal.json", "old");
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  std::vector<fs::path> written;
  set_file_fault([&written](const fs::path& step) {
    written.push_back(step);
    return false;
  });
  EXPECT_FALSE(write_file_atomically(path, "new", ".saving").has_value());
  EXPECT_FALSE(write_file_atomically(path, "newer", ".saving").has_value());
  set_file_fault({});
  EXPECT_EQ(read_text(path), "newer");
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // Each write's temporary: beside the target, the suffix and a tag of its own.
  std::vector<fs::path> temporaries;
  for (const fs::path& step : written) {
    if (step.filename().string().rfind("journal.json.saving.", 0) == 0) temporaries.push_back(step);
  }
  ASSERT_EQ(temporaries.size(), 2u);
  EXPECT_EQ(temporaries[0].parent_path(), folder.path());
  EXPECT_NE(temporaries[0], temporaries[1]);
}

// A name as long as a folder entry may be (or nearly) is written all the
// same: its temporary's name is cut short, never inside a character.
TEST(AtomicWrite, ANameOfTheLongestLengthIsWritten) {
  const corvan::test::TempFolder folder;
  for (const std::string& name :
       {std::string(255, 'n'), std::string(250, 'n') + ".json", std::string(245, 'n') + "\xC3\xBC" + "abc.json"}) {
    SCOPED_TRACE(name.size());
    const fs::path path = folder / name;
    EXPECT_FALSE(write_file_atomically(path, "long").has_value());
    EXPECT_EQ(read_text(path), "long");
    fs::path made;
    const std::string text = "part";
    EXPECT_FALSE(
        write_new_file(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), ".tmp", made));
    EXPECT_LE(made.filename().string().size(), 255u);
    EXPECT_EQ(made.filename().string().substr(0, 245), std::string(245, 'n'));
    if (name.find('\xC3') != std::string::npos) {
      EXPECT_EQ(made.filename().string()[245], '.') << "cut inside the character";
    }
    EXPECT_EQ(read_text(made), "part");
    fs::remove(made);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 3);
}

TEST(WriteNewFile, NamesTheFileItMadeAlsoWhenItsWriteFails) {
  const corvan::test::TempFolder folder;
  const std::string text = "data";
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  fs::path made;
  EXPECT_FALSE(write_new_file(folder / "a.json", bytes, ".part", made).has_value());
  EXPECT_EQ(made.parent_path(), folder.path());
  EXPECT_EQ(made.filename().string().rfind("a.json.part.", 0), 0u) << made;
  EXPECT_EQ(read_text(made), "data");

  // The write stops halfway: the part written is there, under its name.
  set_file_fault([calls = 0](const fs::path&) mutable { return calls++ == 0; });
  fs::path half;
  const auto failure = write_new_file(folder / "a.json", bytes, ".part", half);
  set_file_fault({});
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->step, WriteFailure::Step::write);
  EXPECT_NE(half, made);
  EXPECT_EQ(read_text(half), "da");
  EXPECT_EQ(read_text(made), "data");

  fs::path none = "stale";
  const auto not_made = write_new_file(folder / "missing" / "a.json", bytes, ".part", none);
  ASSERT_TRUE(not_made.has_value());
  EXPECT_EQ(not_made->step, WriteFailure::Step::create);
  EXPECT_TRUE(none.empty());
}

// A file put in place of another takes over the permissions of a regular
// file there, and nothing from what a link there leads to: the link itself is
// replaced, the file behind it keeps its bytes and its mode. Whichever mode it
// ends with, it has no set-user-ID or set-group-ID bit: a regular file there
// may be a second name of any file, and the file put in place may have come
// with a folder from elsewhere.
TEST(ReplaceFile, TakesTheModeOfARegularTargetButNoneThroughALinkAndNoSetIdBits) {
  const fs::perms linked_mode = fs::perms::set_uid | fs::perms::owner_all | fs::perms::others_all;
  enum class Target { none, regular, link, hard_link };
  struct Case {
    const char* name;
    Target target;
    fs::perms mode;                  // of a regular target
    std::optional<fs::perms> fresh;  // of the file put in place; none: as written
    std::optional<fs::perms> taken;  // none: the new file keeps its own
  };
  const auto perms = [](unsigned mode) { return static_cast<fs::perms>(mode); };
  const Case cases[] = {
      {"regular target", Target::regular, perms(0600), {}, perms(0600)},
      {"set-user-ID target", Target::regular, perms(04755), {}, perms(0755)},
      {"set-user-ID and set-group-ID target", Target::regular, perms(06755), {}, perms(0755)},
      {"set-group-ID target", Target::regular, perms(02770), {}, perms(0770)},
      {"link at the target", Target::link, {}, {}, std::nullopt},
      {"hard link at the target", Target::hard_link, {}, {}, perms(0707)},
      {"no target", Target::none, {}, {}, std::nullopt},
      {"set-ID file, no target", Target::none, {}, perms(06755), perms(0755)},
      {"set-ID file, link at the target", Target::link, {}, perms(04755), perms(0755)},
      {"set-group-ID file, regular target", Target::regular, perms(0640), perms(02777), perms(0640)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const corvan::test::TempFolder folder;
    const fs::path linked = folder.write("linked.txt", "linked");
    fs::permissions(linked, linked_mode);
    const fs::path target = folder / "target.json";
    if (c.target == Target::link) fs::create_symlink(linked, target);
    if (c.target == Target::hard_link) fs::create_hard_link(linked, target);
    if (c.target == Target::regular) {
      folder.write("target.json", "old");
      fs::permissions(target, c.mode);
      ASSERT_EQ(fs::status(target).permissions(), c.mode);
    }
    const fs::path fresh = folder.write("fresh.json", "new");
    if (c.fresh) fs::permissions(fresh, *c.fresh);
    const fs::perms fresh_mode = fs::status(fresh).permissions();
    ASSERT_NE(fresh_mode, linked_mode);

    EXPECT_FALSE(replace_file(fresh, target));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
    EXPECT_EQ(read_text(target), "new");
    EXPECT_EQ(fs::status(target).permissions(), c.taken.value_or(fresh_mode));
    EXPECT_EQ(read_text(linked), "linked");
    EXPECT_EQ(fs::status(linked).permissions(), linked_mode);
  }
}

// The file put in place is one the program made: a regular file of one name.
// Anything else under that name is refused with a reason of its own, before
// it is opened or changed; neither name moves, and a file it leads to keeps
// its mode.
TEST(ReplaceFile, RefusesWhatIsNotARegularFileOfOneName) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& from, const fs::path& other)> plant;
    std::errc error;
  };
  const Case cases[] = {
      {"link to a file", [](const fs::path& from, const fs::path& other) { fs::create_symlink(other, from); },
       std::errc::too_many_symbolic_link_levels},
      {"link leading nowhere",
       [](const fs::path& from, const fs::path& other) { fs::create_symlink(other.parent_path() / "none", from); },
       std::errc::too_many_symbolic_link_levels},
      {"second name of a file", [](const fs::path& from, const fs::path& other) { fs::create_hard_link(other, from); },
       std::errc::too_many_links},
      {"folder", [](const fs::path& from, const fs::path&) { fs::create_directory(from); }, std::errc::is_a_directory},
      {"fifo", [](const fs::path& from, const fs::path&) { ASSERT_EQ(::mkfifo(from.c_str(), 0600), 0); },
       std::errc::invalid_argument},
      {"nothing", [](const fs::path&, const fs::path&) {}, std::errc::no_such_file_or_directory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const corvan::test::TempFolder folder;
    const fs::path target = folder.write("target.json", "old");
    const fs::path other = folder.write("other.txt", "other");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_write);
    fs::permissions(other, fs::perms::owner_read | fs::perms::owner_write);
    const fs::path from = folder / "from.json";
    c.plant(from, other);
    const fs::file_type planted = fs::symlink_status(from).type();

    EXPECT_EQ(replace_file(from, target), std::make_error_code(c.error));
    EXPECT_EQ(fs::symlink_status(from).type(), planted);
    // Asserted: a fifo put in its place would block the read.
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
    EXPECT_EQ(read_text(target), "old");
    EXPECT_EQ(read_text(other), "other");
    EXPECT_EQ(fs::status(other).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  }
}

// Whatever lies under the plain temporary name, a file or a link (also one
// leading nowhere yet), planted there or left by a crash, is neither written
// through nor removed, whether the write succeeds or fails.
struct PlantedCase {
  const char* name;
  std::function<void(const corvan::test::TempFolder&)> plant;
};

void PrintTo(const PlantedCase& c, std::ostream* out) { *out << c.name; }

class PlantedTemporary : public ::testing::TestWithParam<PlantedCase> {};

TEST_P(PlantedTemporary, IsNeitherWrittenThroughNorDestroyed) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "failed write" : "write");
    const corvan::test::TempFolder folder;
    const fs::path target = folder.write("Cam_Points.json", "old");
    folder.write("victim.txt", "precious");
    GetParam().plant(folder);
    const auto before = [&folder] {
      std::vector<std::pair<std::string, std::string>> entries;
      for (const auto& item : fs::directory_iterator(folder.path())) {
        const fs::path& path = item.path();
        const std::string kind =
            fs::is_symlink(fs::symlink_status(path)) ? "-> " + fs::read_symlink(path).string() : read_text(path);
        entries.emplace_back(path.filename().string(), kind);
      }
      std::sort(entries.begin(), entries.end());
      return entries;
    };
    auto expected = before();
    // Only the first step, the temporary's write, fails.
    if (fails) set_file_fault([calls = 0](const fs::path&) mutable { return calls++ == 0; });
    const auto failure = write_file_atomically(target, "new");
    set_file_fault({});
    EXPECT_EQ(failure.has_value(), fails);
    if (!fails) {
      for (auto& [name, content] : expected) {
        if (name == "Cam_Points.json") content = "new";
      }
    }
    EXPECT_EQ(before(), expected) << "only the target changes, and nothing is left beside it";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlantedTemporary,
    ::testing::Values(
        PlantedCase{"file", [](const auto& folder) { folder.write("Cam_Points.json.tmp", "planted"); }},
        PlantedCase{"link_to_a_file",
                    [](const auto& folder) { fs::create_symlink("victim.txt", folder / "Cam_Points.json.tmp"); }},
        PlantedCase{"link_leading_nowhere",
                    [](const auto& folder) { fs::create_symlink("created.txt", folder / "Cam_Points.json.tmp"); }},
        PlantedCase{
            "absolute_link",
            [](const auto& folder) { fs::create_symlink(folder / "victim.txt", folder / "Cam_Points.json.tmp"); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadWholeFile, GivesEveryByteOrSaysWhyNot) {
  const corvan::test::TempFolder folder;
  const fs::path file = folder.write("data.bin", std::string("a\r\n\0b", 5));
  std::string bytes = "kept";
  EXPECT_EQ(read_whole_file(file, bytes), "");
  EXPECT_EQ(bytes, std::string("a\r\n\0b", 5));

  bytes = "kept";
  const fs::path missing = folder / "missing.json";
  EXPECT_EQ(read_whole_file(missing, bytes), "Cannot open " + missing.string() + ": No such file or directory");
  EXPECT_EQ(read_whole_file(folder.path(), bytes), folder.path().string() + " is not a regular file but a folder");
  EXPECT_EQ(bytes, "kept");

  // A limit is kept to the byte.
  std::vector<std::uint8_t> read;
  EXPECT_FALSE(read_regular_file(file, read, 5));
  EXPECT_EQ(read.size(), 5u);
  read.clear();
  const auto failure = read_regular_file(file, read, 4);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->error, std::errc::file_too_large);
  EXPECT_EQ(failure->message, file.string() + " is larger than 4 bytes");
  EXPECT_TRUE(read.empty());
}

// What is not a regular file, where a file the user chose or received is
// read: refused at once by every reader, naming the file and what it is,
// without waiting for a writer of a fifo or reading a device.
TEST(ReadRegularFile, EveryReaderRefusesWhatIsNotARegularFileAtOnce) {
  const corvan::test::TempFolder folder;
  struct Reader {
    const char* name;
    std::function<std::string(const fs::path&)> read;  // the error's text
  };
  const auto thrown = [](const std::function<void()>& read) -> std::string {
    try {
      read();
    } catch (const std::exception& error) {
      return error.what();
    }
    return "read";
  };
  const Reader readers[] = {
      {"whole file",
       [](const fs::path& path) {
         std::string bytes;
         return read_whole_file(path, bytes);
       }},
      {"bytes", [&](const fs::path& path) { return thrown([&] { read_binary_file(path.string()); }); }},
      {"JSON document", [&](const fs::path& path) { return thrown([&] { read_json_file(path); }); }},
      {"image", [&](const fs::path& path) { return thrown([&] { load_image(path.string()); }); }},
      {"image size", [&](const fs::path& path) { return thrown([&] { read_image_size(path.string()); }); }},
  };
  for (const corvan::test::SpecialFile& kind : corvan::test::kSpecialFiles) {
    for (const Reader& reader : readers) {
      SCOPED_TRACE(std::string(kind.name) + ", " + reader.name);
      const fs::path path = folder / "received.json";
      corvan::test::plant_special(path, kind.kind);
      std::string error;
      EXPECT_TRUE(corvan::test::returns_within_a_second(path, [&] { error = reader.read(path); }));
      EXPECT_EQ(error, path.string() + " is not a regular file but " + kind.said);
    }
    // A text read gives nothing, as for a file that is not there.
    EXPECT_TRUE(corvan::test::returns_within_a_second(
        folder / "received.json", [&] { EXPECT_EQ(read_text_file((folder / "received.json").string()), ""); }));
  }
}

}  // namespace
