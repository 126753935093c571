/*
 * Tests that run_guarded runs a callable and returns true only when the callable ends without
 * throwing. When the callable throws, the failure handler gets the exception once. Neither the
 * callable's exception nor one thrown by the handler itself leaves run_guarded. Each GuardCase row
 * sets what the work throws, whether the handler throws, and the expected result.
 */
#include "foundation/run_guarded.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "foundation/exception_text.hpp"

namespace corvan::utils {
namespace {

struct GuardCase {
  const char* name;
  std::function<void()> work;
  bool handler_throws;
  bool ends_normally;
  std::string reported;  // what the failure handler saw; empty: not called
};

void PrintTo(const GuardCase& c, std::ostream* out) { *out << c.name; }

class RunGuarded : public ::testing::TestWithParam<GuardCase> {};

TEST_P(RunGuarded, LetsNoExceptionThrough) {
  const GuardCase& c = GetParam();
  std::string reported;
  int calls = 0;
  const bool ended = run_guarded(c.work, [&](const std::exception_ptr& failure) {
    ++calls;
    reported = exception_text(failure);
    if (c.handler_throws) throw std::runtime_error("the handler fails too");
  });
  EXPECT_EQ(ended, c.ends_normally);
  // The handler is expected to run exactly once when the row names a reported text, and never when
  // that text is empty.
  EXPECT_EQ(calls, c.reported.empty() ? 0 : 1);
  EXPECT_EQ(reported, c.reported);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunGuarded,
    ::testing::Values(GuardCase{"ends_normally", [] {}, false, true, ""},
                      GuardCase{"standard_exception", [] { throw std::logic_error("broken"); }, false, false, "broken"},
                      GuardCase{"other_exception", [] { throw 7; }, false, false, "unknown exception"},
                      GuardCase{"handler_throws", [] { throw std::runtime_error("first"); }, true, false, "first"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvan::utils
