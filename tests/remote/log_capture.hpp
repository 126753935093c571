#pragma once
// Captures what the "CorvanNet" and "PresClient" loggers write in a test process.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace corvan::testing {

// Sets the two loggers up on a capturing sink (once per process) and forgets
// the lines captured so far.
void restart_log_capture();
// How many lines captured since the restart hold `text`, each line written
// as "logger|level|message".
std::size_t count_log_lines(const std::string& text);

// Base of the network tests: the capture starts before any member of the
// fixture can log.
class NetworkTest : public ::testing::Test {
 protected:
  NetworkTest() { restart_log_capture(); }
};

}  // namespace corvan::testing
