/*
 * Tests the presentation client against a scripted TestServer. The client publishes its two
 * position lists once through sync_lists, then polls the service again and again for the user's
 * next command, and queues each well-formed reply for take_commands. Each test builds a server
 * with a script of replies and connects a client through endpoint_of. It then checks the raw
 * request bytes the server recorded, the commands the client queued, and the lines captured from
 * the "PresClient" logger. Other tests check how polling or creation ends on malformed replies, a
 * silent server, a broken publication and an unreachable port.
 */
#include "remote/present_client.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <ostream>

#include "network_test.hpp"
#include "test_server.hpp"

namespace {

using corvan::pres_client::IPresentClient;
using corvan::pres_client::RemoteCommand;
using corvan::pres_client::ServiceEndpoint;
using corvan::testing::Behaviour;
using corvan::testing::data_file;
using corvan::testing::kGenerousStepTimeout;
using corvan::testing::kStepTimeoutUnderTest;
using corvan::testing::Reply;
using corvan::testing::TestServer;
using namespace std::chrono_literals;

// The poll period is kept short so that scripts play out quickly; ten periods (200 ms) also serve
// as the window in which no further request may arrive.
constexpr std::int64_t kFastPeriodMs = 20;
// Upper bound for waiting on requests; a passing test never reaches it.
constexpr auto kWait = 10s;

// Points the client at the test server by the name "localhost" and has it trust the tests' CA file
// rather than the default trust.
ServiceEndpoint endpoint_of(const TestServer& server, std::chrono::milliseconds step_timeout) {
  ServiceEndpoint endpoint;
  endpoint.host = "localhost";
  endpoint.port = server.port();
  endpoint.options.ca_file = data_file("ca.pem");
  endpoint.options.step_timeout = step_timeout;
  return endpoint;
}

// Creates a client for user "bob"; only tests that wait for a step's time limit pass
// kStepTimeoutUnderTest.
std::unique_ptr<IPresentClient> connect(const TestServer& server, std::int64_t period_ms = kFastPeriodMs,
                                        std::chrono::milliseconds step_timeout = kGenerousStepTimeout) {
  return corvan::pres_client::create_present_client("bob", period_ms, endpoint_of(server, step_timeout));
}

// The exact bytes the client is expected to send, so requests compare byte for byte;
// Content-Length counts bytes, so each non-ASCII byte of a list name counts once.
std::string post(const std::string& target, const std::string& body) {
  return "POST " + target +
         " HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\nUser-Agent: Boost.Beast/313\r\n"
         "Content-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

using PresentClientTest = corvan::testing::NetworkTest;

// Reply 0 ("stored") answers the publication; every later request gets "null", because the last
// reply repeats. Three requests are one publication and two polls.
TEST_F(PresentClientTest, PublishesTheListsOnceThenPollsForTheUser) {
  TestServer server({}, {Reply{200, "stored"}, Reply{200, "null"}});
  auto client = connect(server);
  EXPECT_EQ(server.requests().size(), 0u) << "the client must not poll before the lists are published";
  EXPECT_TRUE(client->take_commands().empty());

  // The second name ends in two non-ASCII bytes; the expected body shows them carried through
  // verbatim inside the JSON string.
  client->sync_lists({"Stage", "Desk \xC3\xA4"}, {"Orbit"});
  ASSERT_TRUE(server.wait_for_requests(3, kWait));
  const auto requests = server.requests();
  // The literal is split so the raw strings can surround the escaped bytes; keys appear as
  // cam_positions, slowmo_positions, username.
  EXPECT_EQ(requests[0], post("/k5/refresh_list", R"({"cam_positions":["Stage","Desk )"
                                                  "\xC3\xA4"
                                                  R"("],"slowmo_positions":["Orbit"],"username":"bob"})"));
  EXPECT_EQ(requests[1], post("/k5/pop_current_control", R"({"username":"bob"})"));
  // Each poll sends the same body, so the second poll matches the first.
  EXPECT_EQ(requests[2], requests[1]);
  EXPECT_EQ(pres_log().count_containing("Sync with remote: stored", spdlog::level::info), 1u);
  EXPECT_EQ(pres_log().count_containing("Lauching Async Mobile Connect", spdlog::level::info), 1u);
  EXPECT_EQ(pres_log().count_containing("Presentation Client Created Successfully", spdlog::level::info), 1u);
}

// Empty replies queue nothing; every command is queued once, in order.
TEST_F(PresentClientTest, QueuesEachCommandOnce) {
  // Request 0 answers the publication. "null", "{}" and "[]" queue nothing. A 500 status still
  // queues its command, fractional indexes truncate toward zero (2.9 to 2, -1.5 to -1), true
  // becomes 1, and an extra key is ignored.
  std::vector<Reply> script = {Reply{200, "ok"},
                               Reply{200, "null"},
                               Reply{200, "{}"},
                               Reply{200, "[]"},
                               Reply{200, R"({"index": 3, "command": "jump_"})"},
                               Reply{500, R"({"index": 2.9, "command": "slow_start"})"},
                               Reply{200, R"({"index": true, "command": "jump_next"})"},
                               Reply{200, R"({"index": -1.5, "command": "jump_x", "extra": 1})"},
                               Reply{200, "null"}};
  TestServer server({}, script);
  auto client = connect(server);
  client->sync_lists({}, {});
  // Ten requests mean the final "null" answered at least twice, so polling went on past every
  // command reply.
  ASSERT_TRUE(server.wait_for_requests(script.size() + 1, kWait)) << "polling stopped early";
  const std::deque<RemoteCommand> expected = {{3, "jump_"}, {2, "slow_start"}, {1, "jump_next"}, {-1, "jump_x"}};
  // take_commands drains the queue in arrival order; the second call finds it empty.
  EXPECT_EQ(client->take_commands(), expected);
  EXPECT_TRUE(client->take_commands().empty());
}

// The name labels each instance; PrintTo prints only it, so failure output never dumps a body such
// as the 200,000-byte nesting case.
struct MalformedCase {
  const char* name;
  std::string body;
};
void PrintTo(const MalformedCase& value, std::ostream* out) { *out << value.name; }

class MalformedReplyTest : public PresentClientTest, public ::testing::WithParamInterface<MalformedCase> {};

// A reply that is not one command ends polling with an error on "PresClient";
// what was queued before stays.
TEST_P(MalformedReplyTest, EndsPolling) {
  // Publication, one good command, then the malformed body; the trailing "null" would answer a
  // fourth request if polling had continued.
  TestServer server({}, {Reply{200, "ok"}, Reply{200, R"({"index": 1, "command": "jump_a"})"},
                         Reply{200, GetParam().body}, Reply{200, "null"}});
  auto client = connect(server);
  client->sync_lists({}, {});
  ASSERT_TRUE(server.wait_for_requests(3, kWait));
  EXPECT_FALSE(server.wait_for_requests(4, std::chrono::milliseconds(10 * kFastPeriodMs)))
      << "polling went on after a malformed reply";
  EXPECT_EQ(client->take_commands(), std::deque<RemoteCommand>({{1, "jump_a"}}));
  EXPECT_EQ(pres_log().count_containing("Remote Polling Ended: ", spdlog::level::err), 1u);
}

// The lambda turns each case name into the test's suffix. 2147483648 is one above the largest
// int32 and -2147483649 one below the smallest.
INSTANTIATE_TEST_SUITE_P(
    Replies, MalformedReplyTest,
    ::testing::Values(MalformedCase{"empty_body", ""}, MalformedCase{"not_json", "{bad"},
                      MalformedCase{"comment", "/* c */ null"}, MalformedCase{"missing_index", R"({"command": "x"})"},
                      MalformedCase{"missing_command", R"({"index": 1})"},
                      MalformedCase{"index_string", R"({"index": "1", "command": "x"})"},
                      MalformedCase{"command_number", R"({"index": 1, "command": 2})"},
                      MalformedCase{"index_above_int32", R"({"index": 2147483648, "command": "x"})"},
                      MalformedCase{"index_below_int32", R"({"index": -2147483649, "command": "x"})"},
                      MalformedCase{"index_huge_float", R"({"index": 1e300, "command": "x"})"},
                      MalformedCase{"array", "[1]"}, MalformedCase{"string", R"("jump_")"},
                      MalformedCase{"number", "5"},
                      MalformedCase{"nested_too_deep", std::string(100'000, '[') + std::string(100'000, ']')}),
    [](const auto& info) { return std::string(info.param.name); });

// Seven requests: the publication plus six polls at 100 ms.
TEST_F(PresentClientTest, PollsAtItsPeriod) {
  constexpr std::int64_t period_ms = 100;
  constexpr std::size_t polls = 6;
  TestServer server({}, {Reply{200, "ok"}, Reply{200, "null"}});
  auto client = connect(server, period_ms);
  client->sync_lists({}, {});
  ASSERT_TRUE(server.wait_for_requests(polls + 1, kWait));
  // Polls start at least a period apart; an arrival can lag its start by
  // one request, so the span over the polls may lose one period at most.
  const auto times = server.request_times();
  // times[1] to times[6] spans five intervals, ideally 500 ms; the lower bound of 400 ms allows
  // one lost period and the upper one of 1,500 ms allows heavy load.
  const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(times[polls] - times[1]).count();
  EXPECT_GE(span, static_cast<long>(period_ms * (polls - 2))) << "polls came faster than their period";
  EXPECT_LT(span, static_cast<long>(3 * period_ms * (polls - 1))) << "polling is far slower than its period";
}

// A poll stuck on a silent server ends at its step's time limit, so
// destroying the client returns within a bounded time.
TEST_F(PresentClientTest, DestructionReturnsWhileTheServerIsSilent) {
  // The second request is read and never answered; the 2 s step limit makes the client's read
  // fail.
  TestServer server({}, {Reply{200, "ok"}, Reply{200, "", Behaviour::stall}});
  auto client = connect(server, kFastPeriodMs, kStepTimeoutUnderTest);
  client->sync_lists({}, {});
  ASSERT_TRUE(server.wait_for_requests(2, kWait));
  // Resetting on another thread lets wait_for detect a hang instead of blocking the test; 5 s
  // leaves room over the 2 s read limit.
  auto destroyed = std::async(std::launch::async, [&client] { client.reset(); });
  ASSERT_EQ(destroyed.wait_for(5s), std::future_status::ready) << "destroying the client hung";
  EXPECT_EQ(pres_log().count_containing("Remote Polling Ended: read: ", spdlog::level::err), 1u);
}

TEST_F(PresentClientTest, FailedPublicationThrowsAndDoesNotPoll) {
  // The reply announces 100 more body bytes than it sends, then drops; publication must throw, and
  // no poll may follow within 200 ms.
  TestServer server({}, {Reply{200, "cut", Behaviour::close_mid_reply}, Reply{200, "null"}});
  auto client = connect(server);
  EXPECT_THROW(client->sync_lists({"a"}, {"b"}), std::exception);
  EXPECT_FALSE(server.wait_for_requests(2, std::chrono::milliseconds(10 * kFastPeriodMs)));
}

TEST_F(PresentClientTest, CreationFailsForAnUnreachableService) {
  // A port nothing listens on, so the connection is refused at once; the endpoint keeps its
  // default options.
  const std::string port = corvan::testing::closed_port();
  ServiceEndpoint endpoint;
  endpoint.host = "127.0.0.1";
  endpoint.port = port;
  try {
    corvan::pres_client::create_present_client("bob", kFastPeriodMs, endpoint);
    FAIL() << "creation must fail";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Presentation Client Connection Error");
  }
  EXPECT_EQ(pres_log().count_containing("Presentation Client Cannot connect to 127.0.0.1 " + port, spdlog::level::err),
            1u);
}

// A default endpoint has no CA file and a 5 s step limit.
TEST(PresentClientDefaults, TargetTheServiceOnPort443) {
  const ServiceEndpoint endpoint;
  EXPECT_EQ(endpoint.host, corvan::pres_client::kServiceHost);
  EXPECT_EQ(endpoint.port, "443");
  EXPECT_TRUE(endpoint.options.ca_file.empty());
  EXPECT_EQ(endpoint.options.step_timeout, 5s);
}

}  // namespace
