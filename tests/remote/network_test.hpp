#pragma once
// Base of the network tests: the "CorvanNet" and "PresClient" loggers write to
// capturing sinks for the whole process (set up on first use), emptied before
// any member of a fixture can log.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "remote/network_context.hpp"
#include "remote/present_client.hpp"
#include "support/log_capture.hpp"

namespace corvan::testing {

// The clients' limit on one network step (connect, handshake, write, read,
// shutdown). A test whose subject is not that limit uses the generous one, so
// that a loaded machine, which can hold a step on 127.0.0.1 for hundreds of
// milliseconds, never fails it; a refusal it expects arrives at once and does
// not wait for the limit. Only a test that waits for the limit to fire uses
// the short one, which keeps that test quick and still leaves the steps
// before the one that stalls seconds to succeed in.
inline constexpr std::chrono::milliseconds kGenerousStepTimeout{30'000};
inline constexpr std::chrono::milliseconds kStepTimeoutUnderTest{2'000};

class NetworkTest : public ::testing::Test {
 protected:
  NetworkTest() {
    net_log().clear();
    pres_log().clear();
  }

  static corvan::test::CapturingSink& net_log() { return *sinks().net; }
  static corvan::test::CapturingSink& pres_log() { return *sinks().pres; }

 private:
  struct Sinks {
    std::shared_ptr<corvan::test::CapturingSink> net = std::make_shared<corvan::test::CapturingSink>();
    std::shared_ptr<corvan::test::CapturingSink> pres = std::make_shared<corvan::test::CapturingSink>();
  };
  static const Sinks& sinks() {
    static const Sinks made = [] {
      Sinks created;
      network::client::setup_logger({created.net});
      pres_client::setup_logger({created.pres});
      return created;
    }();
    return made;
  }
};

}  // namespace corvan::testing
