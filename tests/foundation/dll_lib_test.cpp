/*
 * Tests load_library and the IDllLib wrapper it returns. The wrapper keeps the path as given,
 * finds symbols, and casts them to typed functions. Each wrapper holds its own reference to the
 * module. Failures are logged to the "utilities" logger, which a capturing sink records, so tests
 * can count lines and read their text and level. A missing file gives null and logs nothing.
 * CORVAN_TEST_LIBRARY names the test library, and the scratch folder holds files that are not
 * libraries.
 */
#include "foundation/dll_lib.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/loggers.hpp"
#include "platform/win32_module.hpp"
#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"
#include "test_library/greeter.hpp"

namespace fs = std::filesystem;
using corvan::utils::dll::IDllLib;
using corvan::utils::dll::load_library;

namespace {

class DllLibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Any logger already registered under this name is dropped first, so setup_logger can register
    // it again with the capturing sink.
    spdlog::drop("utilities");
    corvan::utils::setup_logger({sink_});
  }
  void TearDown() override { spdlog::drop("utilities"); }

  std::shared_ptr<corvan::test::CapturingSink> sink_ = std::make_shared<corvan::test::CapturingSink>();
  corvan::test::TempFolder scratch_;
  const fs::path library_ = CORVAN_TEST_LIBRARY;
};

TEST_F(DllLibTest, MissingPathGivesNullWithoutLogging) {
  EXPECT_EQ(load_library(scratch_ / "absent.so"), nullptr);
  EXPECT_TRUE(sink_->lines().empty());
}

TEST_F(DllLibTest, FolderAndTextFileAreRefusedWithOneErrorLine) {
  const fs::path text = scratch_.write("notes.so", "not a library\n");
  for (const fs::path& refused : {scratch_.path(), text}) {
    const auto before = sink_->lines().size();
    EXPECT_EQ(load_library(refused), nullptr) << refused;
    const auto lines = sink_->lines();
    ASSERT_EQ(lines.size(), before + 1) << refused;
    // The text carries the system error number.
    EXPECT_EQ(lines.back().text, "DLL Error 193");
    EXPECT_EQ(lines.back().level, spdlog::level::err);
    EXPECT_EQ(lines.back().logger, "utilities");
  }
}

TEST_F(DllLibTest, KeepsPathAndNamesItByItsGenericForm) {
  // The "." is kept as given, and the name is the path's generic form with forward slashes.
  const fs::path dotted = library_.parent_path() / "." / library_.filename();
  auto library = load_library(dotted);
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(library->path(), dotted);
  EXPECT_EQ(library->name(), dotted.generic_string());
}

TEST_F(DllLibTest, SymbolLookupAndTypedCalls) {
  auto library = load_library(library_);
  ASSERT_NE(library, nullptr);

  EXPECT_EQ(library->get_symbol("no_such_export"), nullptr);
  ASSERT_EQ(sink_->lines().size(), 1u);
  EXPECT_EQ(sink_->lines().front().text, "DLL Error 127");

  void* add = library->get_symbol("add");
  ASSERT_NE(add, nullptr);
  // Looking up the same symbol twice gives the same address.
  EXPECT_EQ(library->get_symbol("add"), add);
  // get_fn<R, Args...> casts the address to a function that takes Args and returns R.
  EXPECT_EQ((library->get_fn<int, int, int>(add)(2, 40)), 42);
}

TEST_F(DllLibTest, EntryPointHandsOutAFactory) {
  auto library = load_library(library_);
  ASSERT_NE(library, nullptr);
  void* create = library->get_symbol("create");
  ASSERT_NE(create, nullptr);
  // The entry point returns a second address, which is then cast to a factory of IGreeter objects.
  void* factory = library->get_fn<void*>(create)();
  auto make = library->get_fn<std::unique_ptr<corvan::test::IGreeter>>(factory);
  auto greeter = make();
  ASSERT_NE(greeter, nullptr);
  EXPECT_EQ(greeter->greet("k5"), "hello k5");
}

TEST_F(DllLibTest, EachWrapperHoldsItsOwnReference) {
  const std::string name = library_.generic_string();
  auto first = load_library(library_);
  auto second = load_library(library_);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);

  // The value is stored inside the loaded module, so reading it through `second` shows both
  // wrappers reach the same module.
  first->get_fn<void, int>(first->get_symbol("store_value"))(7);
  first.reset();
  // After one wrapper is freed, the module must still be loaded.
  ASSERT_NE(GetModuleHandleA(name.c_str()), nullptr) << "freeing one wrapper unloaded the library";
  EXPECT_EQ(second->get_fn<int>(second->get_symbol("stored"))(), 7);

  second.reset();
  EXPECT_EQ(GetModuleHandleA(name.c_str()), nullptr) << "the last wrapper did not free the library";
}

}  // namespace
