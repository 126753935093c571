/*
 * Tests how SHGetKnownFolderPath maps onto XDG-style folders under a temporary HOME whose name
 * holds non-ASCII UTF-8 bytes. Each fixture points HOME at that folder and unsets XDG_CONFIG_HOME,
 * and the ScopedVariable members put both back when the test ends. known_folder converts the wide
 * answer to UTF-8, frees it and returns it with the HRESULT. Roaming app data is created on
 * demand, Desktop and Videos must already exist, user-dirs.dirs can rename them, and other ids are
 * refused.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/win32.hpp"
#include "support/scoped_variable.hpp"
#include "support/temp_folder.hpp"

namespace fs = std::filesystem;
using corvan::test::ScopedVariable;

namespace {

struct FolderAnswer {
  HRESULT result;
  std::string path;
};

// Both conversions pass -1, so the byte count includes the terminator; pop_back then drops it. For
// example, "/h" gives 3 bytes, the string is resized to 3 and ends with length 2. When no path
// comes back, path stays empty and CoTaskMemFree receives null.
FolderAnswer known_folder(REFKNOWNFOLDERID id) {
  PWSTR wide = nullptr;
  const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &wide);
  std::string path;
  if (wide != nullptr) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    path.resize(static_cast<std::size_t>(bytes));
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, path.data(), bytes, nullptr, nullptr);
    path.pop_back();
  }
  CoTaskMemFree(wide);
  return {result, path};
}

class KnownFolders : public ::testing::Test {
 protected:
  // Members are initialized before the constructor body runs, so root_ and home_ already hold
  // values here. home_ depends on being declared after root_.
  KnownFolders() { fs::create_directories(home_); }
  corvan::test::TempFolder root_;
  const fs::path home_ = root_ / "h\xC3\xA9me";
  ScopedVariable home_variable_{"HOME", home_.string()};
  ScopedVariable config_variable_{"XDG_CONFIG_HOME", std::nullopt};
};

TEST_F(KnownFolders, RoamingAppDataIsTheConfigHomeAndIsMadeWhenMissing) {
  FolderAnswer answer = known_folder(FOLDERID_RoamingAppData);
  EXPECT_EQ(answer.result, S_OK);
  EXPECT_EQ(answer.path, (home_ / ".config").string());
  EXPECT_TRUE(fs::is_directory(home_ / ".config"));

  // A relative XDG_CONFIG_HOME is ignored, and the default under HOME is used instead.
  ScopedVariable relative("XDG_CONFIG_HOME", "relative/config");
  EXPECT_EQ(known_folder(FOLDERID_RoamingAppData).path, (home_ / ".config").string()) << "a relative value counts";

  // The trailing slash in the variable does not appear in the answer.
  ScopedVariable absolute("XDG_CONFIG_HOME", (root_ / "cfg/").string());
  EXPECT_EQ(known_folder(FOLDERID_RoamingAppData).path, (root_ / "cfg").string());
}

TEST_F(KnownFolders, DesktopAndVideosMustExist) {
  for (const KNOWNFOLDERID& id : {FOLDERID_Desktop, FOLDERID_Videos}) {
    const FolderAnswer answer = known_folder(id);
    EXPECT_EQ(answer.result, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(answer.path.empty());
  }
  fs::create_directories(home_ / "Desktop");
  fs::create_directories(home_ / "Videos");
  EXPECT_EQ(known_folder(FOLDERID_Desktop).path, (home_ / "Desktop").string());
  EXPECT_EQ(known_folder(FOLDERID_Videos).path, (home_ / "Videos").string());
}

TEST_F(KnownFolders, UserDirsFileNamesTheFolders) {
  fs::create_directories(home_ / ".config");
  fs::create_directories(home_ / "Bureau");
  fs::create_directories(root_ / "clips");
  // The file exercises $HOME expansion, leading spaces and an absolute path. The music entry names
  // a folder that is never created.
  std::ofstream(home_ / ".config/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"
                                                  << "  XDG_VIDEOS_DIR=\"" << (root_ / "clips").string() << "\"\n"
                                                  << "XDG_MUSIC_DIR=\"$HOME/Musique\"\n";
  EXPECT_EQ(known_folder(FOLDERID_Desktop).path, (home_ / "Bureau").string());
  EXPECT_EQ(known_folder(FOLDERID_Videos).path, (root_ / "clips").string());
}

TEST_F(KnownFolders, OtherFoldersAreNotKnown) {
  // An id the layer does not map. The call below passes a null output pointer and gets E_POINTER
  // rather than E_INVALIDARG.
  const KNOWNFOLDERID unknown{0x12345678, 0x1, 0x2, {0, 1, 2, 3, 4, 5, 6, 7}};
  EXPECT_EQ(known_folder(unknown).result, E_INVALIDARG);
  EXPECT_EQ(SHGetKnownFolderPath(FOLDERID_Desktop, 0, nullptr, nullptr), E_POINTER);
}

}  // namespace
