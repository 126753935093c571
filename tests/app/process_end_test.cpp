// What escapes the program's main work is logged with its message and the
// log written out before main returns a failure status.
#include "app/process_end.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "foundation/exception_text.hpp"
#include "platform/dxgi.hpp"
#include "platform/winrt.hpp"
#include "support/log_capture.hpp"

namespace corvan::k5 {
namespace {

// Counts the flushes that reach it.
class FlushCountingSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Number of flush calls that reached this sink.
  int flushes = 0;

 protected:
  // Messages are discarded; only flushes matter here.
  void sink_it_(const spdlog::details::log_msg&) override {}
  void flush_() override { ++flushes; }
};

struct EscapeCase {
  std::function<void()> body;
  int status;
  const char* line;  // the error line, or null for none
};

TEST(RunProgram, WhatEscapesIsLoggedWithItsMessageAndTheLogFlushed) {
  // A body that returns gives status 0 and no error line; a standard exception, a winrt error and
  // a thrown int each give status 1 and one "Program Failed:" line with the message, or "unknown
  // exception" for the int.
  const EscapeCase cases[] = {
      {[] {}, 0, nullptr},
      {[] { throw std::runtime_error("pipeline missing"); }, 1, "Program Failed: pipeline missing"},
      {[] { throw winrt::hresult_error(E_INVALIDARG, L"argument refused"); }, 1, "Program Failed: argument refused"},
      {[] { throw 7; }, 1, "Program Failed: unknown exception"},
  };
  for (const EscapeCase& c : cases) {
    // A fresh capturing logger for each case keeps the line counts from adding up; the counting
    // sink is then added to its sinks.
    auto lines = test::install_capturing_app_logger();
    auto flushes = std::make_shared<FlushCountingSink>();
    app_logger()->sinks().push_back(flushes);
    EXPECT_EQ(run_program(c.body), c.status);
    // The log is flushed on success as well as on failure.
    EXPECT_GE(flushes->flushes, 1) << "the log is written out";
    if (c.line != nullptr) {
      EXPECT_EQ(lines->count(c.line, spdlog::level::err), 1u);
    } else {
      EXPECT_EQ(lines->count_containing("Program Failed"), 0u);
    }
  }
}

// exception_text gives a message carrying "invalid" for an HRESULT thrown through winrt, what()
// for a standard exception, and "unknown exception" for anything else.
TEST(ExceptionText, OurPlatformErrorsCarryTheirMessage) {
  std::exception_ptr error;
  try {
    winrt::throw_hresult(DXGI_ERROR_INVALID_CALL);
  } catch (...) {
    error = std::current_exception();
  }
  const std::string text = utils::exception_text(error);
  EXPECT_NE(text, "unknown exception");
  EXPECT_NE(text.find("invalid"), std::string::npos) << text;
  EXPECT_EQ(utils::exception_text(std::make_exception_ptr(std::logic_error("plain"))), "plain");
  EXPECT_EQ(utils::exception_text(std::make_exception_ptr(3)), "unknown exception");
}

}  // namespace
}  // namespace corvan::k5
