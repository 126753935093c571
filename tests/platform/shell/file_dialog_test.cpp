// The file-open dialog runs a dialog program with an argument vector (never a
// shell) and answers with UTF-16 shell items; tests stand in for zenity.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell_dialogs.hpp"
#include "platform/testing.hpp"
#include "support/fake_dialog_program.hpp"

namespace {

using corvan::test::FakeDialogProgram;

IFileDialog* make_dialog() {
  IFileDialog* dialog = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog)), S_OK);
  return dialog;
}

std::u16string result_path(IFileDialog* dialog) {
  IShellItem* item = nullptr;
  if (dialog->GetResult(&item) != S_OK) return u"<none>";
  LPWSTR name = nullptr;
  EXPECT_EQ(item->GetDisplayName(SIGDN_FILESYSPATH, &name), S_OK);
  std::u16string path(name);
  CoTaskMemFree(name);
  item->Release();
  return path;
}

const COMDLG_FILTERSPEC kFilters[] = {
    {u"Text Document (*.txt)", u"*.txt"},
    {u"Web Page (*.htm; *.html)", u"*.htm;*.html"},
    {u"JSON file (*.json)", u"*.json"},
};

TEST(FileDialog, FilePickerPassesItsSettingsAsSeparateArguments) {
  FakeDialogProgram program("/tmp/Grüße/ünïcode file.json", 0);
  IFileDialog* dialog = make_dialog();
  ASSERT_NE(dialog, nullptr);
  // Text that a shell would act on reaches the program unchanged.
  ASSERT_EQ(dialog->SetTitle(u"Open 'it'; $(touch pwned) `x` | y"), S_OK);
  IShellItem* folder = nullptr;
  ASSERT_EQ(SHCreateItemFromParsingName(u"/home/some one", nullptr, IID_PPV_ARGS(&folder)), S_OK);
  ASSERT_EQ(dialog->SetFolder(folder), S_OK);
  folder->Release();
  ASSERT_EQ(dialog->SetFileTypes(3, kFilters), S_OK);
  ASSERT_EQ(dialog->SetFileTypeIndex(2), S_OK);

  EXPECT_EQ(dialog->Show(nullptr), S_OK);
  EXPECT_EQ(result_path(dialog), u"/tmp/Grüße/ünïcode file.json");
  const std::vector<std::string> expected{
      "--file-selection",
      "--title=Open 'it'; $(touch pwned) `x` | y",
      "--filename=/home/some one/",
      "--file-filter=Web Page (*.htm; *.html) | *.htm *.html",
      "--file-filter=Text Document (*.txt) | *.txt",
      "--file-filter=JSON file (*.json) | *.json",
  };
  EXPECT_EQ(program.arguments(), expected);
  EXPECT_FALSE(std::filesystem::exists("pwned"));
  dialog->Release();
}

TEST(FileDialog, FolderPickerOffersNoFilters) {
  FakeDialogProgram program("/srv/projects", 0);
  IFileDialog* dialog = make_dialog();
  FILEOPENDIALOGOPTIONS options = 0;
  ASSERT_EQ(dialog->GetOptions(&options), S_OK);
  ASSERT_EQ(dialog->SetOptions(options | FOS_PICKFOLDERS), S_OK);
  ASSERT_EQ(dialog->SetFileTypes(3, kFilters), S_OK);
  EXPECT_EQ(dialog->Show(nullptr), S_OK);
  EXPECT_EQ(result_path(dialog), u"/srv/projects");
  EXPECT_EQ(program.arguments(), (std::vector<std::string>{"--file-selection", "--directory"}));
  dialog->Release();
}

struct EndCase {
  const char* name;
  std::string answer;
  int code;
  HRESULT shown;
};

class FileDialogEnds : public testing::TestWithParam<EndCase> {};

TEST_P(FileDialogEnds, NothingChosenHasNoResult) {
  FakeDialogProgram program(GetParam().answer, GetParam().code);
  IFileDialog* dialog = make_dialog();
  EXPECT_EQ(dialog->Show(nullptr), GetParam().shown);
  IShellItem* item = reinterpret_cast<IShellItem*>(1);
  EXPECT_EQ(dialog->GetResult(&item), E_UNEXPECTED);
  EXPECT_EQ(item, nullptr);
  dialog->Release();
}

INSTANTIATE_TEST_SUITE_P(Outcomes, FileDialogEnds,
                         testing::Values(EndCase{"cancelled", "", 1, HRESULT_FROM_WIN32(ERROR_CANCELLED)},
                                         EndCase{"empty_answer", "", 0, HRESULT_FROM_WIN32(ERROR_CANCELLED)},
                                         EndCase{"no_display", "", 255, E_FAIL},
                                         EndCase{"bad_arguments", "", 2, E_FAIL}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileDialog, MissingProgramFails) {
  platform::testing::set_file_dialog_program("/nonexistent/dialog-program");
  IFileDialog* dialog = make_dialog();
  EXPECT_EQ(dialog->Show(nullptr), E_FAIL);
  dialog->Release();
  platform::testing::set_file_dialog_program("");
}

TEST(FileDialog, CloseFromAnotherThreadEndsARunningDialog) {
  FakeDialogProgram program("/never/chosen", 0, 30);
  IFileDialog* dialog = make_dialog();
  auto shown = std::async(std::launch::async, [dialog] { return dialog->Show(nullptr); });
  // Wait until the program runs, then close it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (program.arguments().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(dialog->Close(HRESULT_FROM_WIN32(ERROR_CANCELLED)), S_OK);
  ASSERT_EQ(shown.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "Close did not end the dialog";
  EXPECT_EQ(shown.get(), HRESULT_FROM_WIN32(ERROR_CANCELLED));
  // A closed dialog does not show again.
  EXPECT_EQ(dialog->Show(nullptr), HRESULT_FROM_WIN32(ERROR_CANCELLED));
  dialog->Release();
}

TEST(FileDialog, AnswerHookReplacesTheProgram) {
  platform::testing::FileDialogRequest seen;
  platform::testing::set_file_dialog_answer([&](const platform::testing::FileDialogRequest& request) {
    seen = request;
    return std::optional<std::string>("/chosen/by/test.vomk");
  });
  IFileDialog* dialog = make_dialog();
  dialog->SetFileTypes(3, kFilters);
  dialog->SetFileTypeIndex(3);
  EXPECT_EQ(dialog->Show(nullptr), S_OK);
  EXPECT_EQ(result_path(dialog), u"/chosen/by/test.vomk");
  ASSERT_EQ(seen.filters.size(), 3u);
  EXPECT_EQ(seen.filters[0].first, "JSON file (*.json)");
  dialog->Release();
  platform::testing::set_file_dialog_answer({});
}

// An event sink that counts what the dialog tells it and its references.
class CountingEvents final : public platform::ComObject<IFileDialogEvents> {
 public:
  HRESULT OnFileOk(IFileDialog*) override {
    ++file_ok;
    return S_OK;
  }
  HRESULT OnFolderChanging(IFileDialog*, IShellItem*) override { return S_OK; }
  HRESULT OnFolderChange(IFileDialog*) override { return S_OK; }
  HRESULT OnSelectionChange(IFileDialog*) override { return S_OK; }
  HRESULT OnShareViolation(IFileDialog*, IShellItem*, FDE_SHAREVIOLATION_RESPONSE*) override { return S_OK; }
  HRESULT OnTypeChange(IFileDialog*) override { return S_OK; }
  HRESULT OnOverwrite(IFileDialog*, IShellItem*, FDE_OVERWRITE_RESPONSE*) override { return S_OK; }
  int file_ok = 0;
};

TEST(FileDialog, AdvisedSinkHearsTheChoiceAndIsReleased) {
  FakeDialogProgram program("/a/b.txt", 0);
  auto* events = new CountingEvents();
  IFileDialog* dialog = make_dialog();
  DWORD cookie = 0;
  ASSERT_EQ(dialog->Advise(events, &cookie), S_OK);
  EXPECT_EQ(events->ref_count(), 2u);
  EXPECT_EQ(dialog->Show(nullptr), S_OK);
  EXPECT_EQ(events->file_ok, 1);
  EXPECT_EQ(dialog->Unadvise(cookie + 1), E_INVALIDARG);
  dialog->Release();  // drops the sink with the dialog
  EXPECT_EQ(events->ref_count(), 1u);
  events->Release();
}

TEST(FileDialog, OnlyTheOpenDialogClassIsKnown) {
  IUnknown* object = nullptr;
  EXPECT_EQ(CoCreateInstance(IFileDialog::interface_id, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&object)),
            REGDB_E_CLASSNOTREG);
  IFileSaveDialog* save = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&save)), E_NOINTERFACE);
  EXPECT_EQ(save, nullptr);
}

// Two interfaces at different offsets of one object, found by QISearch.
class TwoFaces final : public IFileDialogEvents, public IFileDialogControlEvents {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    static const QITAB table[] = {
        QITABENT(TwoFaces, IFileDialogEvents), QITABENT(TwoFaces, IFileDialogControlEvents), {nullptr, 0}};
    return QISearch(this, table, riid, object);
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT OnFileOk(IFileDialog*) override { return S_OK; }
  HRESULT OnFolderChanging(IFileDialog*, IShellItem*) override { return S_OK; }
  HRESULT OnFolderChange(IFileDialog*) override { return S_OK; }
  HRESULT OnSelectionChange(IFileDialog*) override { return S_OK; }
  HRESULT OnShareViolation(IFileDialog*, IShellItem*, FDE_SHAREVIOLATION_RESPONSE*) override { return S_OK; }
  HRESULT OnTypeChange(IFileDialog*) override { return S_OK; }
  HRESULT OnOverwrite(IFileDialog*, IShellItem*, FDE_OVERWRITE_RESPONSE*) override { return S_OK; }
  HRESULT OnItemSelected(IFileDialogCustomize*, DWORD, DWORD) override { return S_OK; }
  HRESULT OnButtonClicked(IFileDialogCustomize*, DWORD) override { return S_OK; }
  HRESULT OnCheckButtonToggled(IFileDialogCustomize*, DWORD, BOOL) override { return S_OK; }
  HRESULT OnControlActivating(IFileDialogCustomize*, DWORD) override { return S_OK; }
  ULONG refs = 1;
};

TEST(FileDialog, QISearchAnswersFromItsTable) {
  TwoFaces object;
  void* found = nullptr;
  ASSERT_EQ(object.QueryInterface(__uuidof(IFileDialogControlEvents), &found), S_OK);
  EXPECT_EQ(found, static_cast<IFileDialogControlEvents*>(&object));
  ASSERT_EQ(object.QueryInterface(__uuidof(IUnknown), &found), S_OK);
  EXPECT_EQ(found, static_cast<IUnknown*>(static_cast<IFileDialogEvents*>(&object)));
  EXPECT_EQ(object.QueryInterface(__uuidof(IShellItem), &found), E_NOINTERFACE);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(object.refs, 3u);
}

}  // namespace
