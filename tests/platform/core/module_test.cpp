/*
 * Tests LoadLibraryA, GetProcAddress, GetModuleHandleA and GetModuleFileNameA over shared objects.
 * A parameterized suite feeds in paths that must be refused; each path is built inside a fresh
 * TempFolder and paired with the Win32 error expected in GetLastError. The other tests use the
 * prebuilt CORVAN_TEST_LIBRARY and the running executable.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/win32.hpp"
#include "support/temp_folder.hpp"

namespace fs = std::filesystem;

namespace {

// name becomes each instantiated test's suffix through the naming lambda, so it has to be a
// unique, valid test name.
struct RefusedCase {
  const char* name;
  // Called with the test's own folder; it creates whatever the case needs and returns the path to
  // load.
  std::function<std::string(const corvan::test::TempFolder&)> path;
  DWORD error;
};

class LoadLibraryRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(LoadLibraryRefused, GivesNullAndTheLoadersErrorCode) {
  const corvan::test::TempFolder folder;
  const std::string path = GetParam().path(folder);
  // Clearing the error first means a loader that never sets it cannot pass on a value left over
  // from earlier.
  SetLastError(0);
  EXPECT_EQ(LoadLibraryA(path.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, LoadLibraryRefused,
    ::testing::Values(
        RefusedCase{"missing_file", [](const auto& f) { return (f / "absent.so").string(); }, ERROR_MOD_NOT_FOUND},
        RefusedCase{"missing_name", [](const auto&) { return std::string("libcorvan_absent.so"); },
                    ERROR_MOD_NOT_FOUND},
        RefusedCase{"folder", [](const auto& f) { return f.path().string(); }, ERROR_BAD_EXE_FORMAT},
        RefusedCase{"text_file", [](const auto& f) { return f.write("notes.so", "text\n").string(); },
                    ERROR_BAD_EXE_FORMAT},
        RefusedCase{"short_file", [](const auto& f) { return f.write("tiny.so", "").string(); }, ERROR_BAD_EXE_FORMAT},
        // The loader would wait for a writer of the fifo, or read the device.
        RefusedCase{"fifo",
                    [](const auto& f) {
                      // If mkfifo fails, the test is marked failed, but the path is still returned
                      // and loaded.
                      const fs::path fifo = f / "filter.so";
                      EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
                      return fifo.string();
                    },
                    ERROR_BAD_EXE_FORMAT},
        RefusedCase{"link_to_a_device",
                    [](const auto& f) {
                      fs::create_symlink("/dev/zero", f / "zero.so");
                      return (f / "zero.so").string();
                    },
                    ERROR_BAD_EXE_FORMAT}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Modules, UnreadableFileIsAccessDenied) {
  // The super-user can open a file that has no permission bits, so the load would not be refused.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the super-user";
  const corvan::test::TempFolder folder;
  const fs::path copy = folder / "locked.so";
  fs::copy_file(CORVAN_TEST_LIBRARY, copy);
  // With every permission bit removed, opening the copy fails, and the loader must report that as
  // access denied.
  fs::permissions(copy, fs::perms::none);
  EXPECT_EQ(LoadLibraryA(copy.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(Modules, SymbolsAndModuleNames) {
  const HMODULE module = LoadLibraryA(CORVAN_TEST_LIBRARY);
  ASSERT_NE(module, nullptr);
  // Looking up the same path returns the loaded handle. The single FreeLibrary below then unloads
  // it, which shows the load count was one.
  EXPECT_EQ(GetModuleHandleA(CORVAN_TEST_LIBRARY), module);

  EXPECT_NE(GetProcAddress(module, "add"), nullptr);
  EXPECT_EQ(GetProcAddress(module, "missing_export"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));

  char name[MAX_PATH] = {};
  // The return value is the length without the terminator, and the string is built from exactly
  // that many characters.
  const DWORD length = GetModuleFileNameA(module, name, MAX_PATH);
  EXPECT_EQ(std::string(name, length), CORVAN_TEST_LIBRARY);

  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(GetModuleHandleA(CORVAN_TEST_LIBRARY), nullptr);
}

TEST(Modules, OwnFileNameAndShortBuffer) {
  // /proc/self/exe names the running binary, which is the expected answer for a null module
  // handle.
  const std::string program = fs::read_symlink("/proc/self/exe").string();
  ASSERT_NE(GetModuleHandleA(nullptr), nullptr);
  char full[4096] = {};
  EXPECT_EQ(GetModuleFileNameA(nullptr, full, sizeof full), program.size());
  EXPECT_EQ(full, program);

  char shorter[8];
  SetLastError(0);
  // For a path longer than seven characters, the call copies seven characters and a terminator,
  // returns the full buffer size and sets ERROR_INSUFFICIENT_BUFFER.
  EXPECT_EQ(GetModuleFileNameA(nullptr, shorter, sizeof shorter), sizeof shorter);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::string(shorter), program.substr(0, sizeof shorter - 1));
}

}  // namespace
