/*
 * Runs the HTTP client against a local TestServer over both TLS and plain TCP. The tests cover the
 * exact request bytes, bodies returned whatever the status, one connection per request, truncated
 * and stalled replies, timeouts, and certificate checks against a CA file or the system store.
 * Clients are created on the fixture's NetworkContext through `connect`, which returns null when
 * creation fails. The server records the requests, connections, server names and TLS versions it
 * saw, and the fixture's `net_log()` counts what the client logged.
 */
#include "remote/http_client.hpp"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <chrono>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <ostream>

#include "network_test.hpp"
#include "platform/testing_certs.hpp"
#include "remote/network_context.hpp"
#include "test_server.hpp"

namespace {

using corvan::network::client::ClientOptions;
using corvan::network::client::IHttpClient;
using corvan::network::client::NetworkContext;
using corvan::testing::Behaviour;
using corvan::testing::data_file;
using corvan::testing::kGenerousStepTimeout;
using corvan::testing::kStepTimeoutUnderTest;
using corvan::testing::Reply;
using corvan::testing::ServerConfig;
using corvan::testing::TestServer;
using nlohmann::json;
using namespace std::chrono_literals;

class HttpClientTest : public corvan::testing::NetworkTest {
 protected:
  // Runs after every test, including the system-trust cases that install a trust file.
  void TearDown() override { platform::testing::set_system_trust_file(""); }

  // Host is always "localhost". A non-empty `ca_file` is resolved under the test data, and an
  // empty one leaves `options.ca_file` unset so the client relies on the system store.
  std::unique_ptr<IHttpClient> connect(const TestServer& server, bool tls = true, std::string ca_file = "ca.pem",
                                       std::chrono::milliseconds step_timeout = kGenerousStepTimeout) {
    ClientOptions options;
    if (!ca_file.empty()) options.ca_file = data_file(ca_file);
    options.step_timeout = step_timeout;
    return corvan::network::client::create_client(context_.io_context(), "localhost", server.port(), tls, 11, options);
  }

  NetworkContext context_;
};

// For example, `header("GET / HTTP/1.1", {kHost})` gives "GET / HTTP/1.1\r\nHost:
// localhost\r\n\r\n", ending in the blank line that closes the head.
std::string header(const std::string& request_line, const std::vector<std::string>& fields) {
  std::string text = request_line + "\r\n";
  for (const auto& field : fields) text += field + "\r\n";
  return text + "\r\n";
}

// `send` runs one operation on a client and returns its body; `expected` is the exact request text
// the server must receive.
struct RequestCase {
  const char* name;
  std::function<std::string(IHttpClient&)> send;
  std::string expected;
};

const std::string kHost = "Host: localhost";
const std::string kAgent = "User-Agent: Boost.Beast/313";
const std::string kJson = "Content-Type: application/json";

// Field order differs by method. POST and PUT with JSON place Content-Type before User-Agent,
// while DELETE places it after. A DELETE with null, an empty object, an empty array or empty text
// sends neither body nor Content-Length. POST and PUT with empty text still send "Content-Length:
// 0".
std::vector<RequestCase> request_cases() {
  return {
      {"get", [](IHttpClient& c) { return c.get("/list?x=1"); }, header("GET /list?x=1 HTTP/1.1", {kHost, kAgent})},
      {"post json object, keys in order",
       [](IHttpClient& c) {
         // The keys are written sorted: {"a":"x","b":1} is 15 bytes.
         return c.post("/k5/x", json{{"b", 1}, {"a", "x"}});
       },
       header("POST /k5/x HTTP/1.1", {kHost, kJson, kAgent, "Content-Length: 15"}) + R"({"a":"x","b":1})"},
      {"post json null", [](IHttpClient& c) { return c.post("/n", json()); },
       header("POST /n HTTP/1.1", {kHost, kJson, kAgent, "Content-Length: 4"}) + "null"},
      {"post json keeps UTF-8",
       [](IHttpClient& c) {
         // The two-byte UTF-8 sequence is sent unescaped and counts 2, so the body is 10 bytes.
         return c.post("/u", json{{"n", "\xC3\xA4"}});
       },
       header("POST /u HTTP/1.1", {kHost, kJson, kAgent, "Content-Length: 10"}) + "{\"n\":\"\xC3\xA4\"}"},
      {"post empty text", [](IHttpClient& c) { return c.post("/t", std::string_view()); },
       header("POST /t HTTP/1.1", {kHost, kAgent, "Content-Length: 0"})},
      {"post text", [](IHttpClient& c) { return c.post("/t", std::string_view("hello")); },
       header("POST /t HTTP/1.1", {kHost, kAgent, "Content-Length: 5"}) + "hello"},
      {"put json",
       [](IHttpClient& c) {
         // The body "[1,2]" is 5 bytes.
         return c.put("/p", json::array({1, 2}));
       },
       header("PUT /p HTTP/1.1", {kHost, kJson, kAgent, "Content-Length: 5"}) + "[1,2]"},
      {"put empty text", [](IHttpClient& c) { return c.put("/p", std::string_view()); },
       header("PUT /p HTTP/1.1", {kHost, kAgent, "Content-Length: 0"})},
      {"del json null", [](IHttpClient& c) { return c.del("/d", json()); },
       header("DELETE /d HTTP/1.1", {kHost, kAgent})},
      {"del json empty object", [](IHttpClient& c) { return c.del("/d", json::object()); },
       header("DELETE /d HTTP/1.1", {kHost, kAgent})},
      {"del json empty array", [](IHttpClient& c) { return c.del("/d", json::array()); },
       header("DELETE /d HTTP/1.1", {kHost, kAgent})},
      {"del json object",
       [](IHttpClient& c) {
         // The body {"id":7} is 8 bytes.
         return c.del("/d", json{{"id", 7}});
       },
       header("DELETE /d HTTP/1.1", {kHost, kAgent, kJson, "Content-Length: 8"}) + R"({"id":7})"},
      {"del empty text", [](IHttpClient& c) { return c.del("/d", std::string_view()); },
       header("DELETE /d HTTP/1.1", {kHost, kAgent})},
      {"del text", [](IHttpClient& c) { return c.del("/d", std::string_view("x")); },
       header("DELETE /d HTTP/1.1", {kHost, kAgent, "Content-Length: 1"}) + "x"},
  };
}

// Every operation sends exactly its request line, fields in order and body;
// the Host field never carries the (non-default) port.
TEST_F(HttpClientTest, SendsTheExactBytesOfEachRequest) {
  // Every case runs over TLS and over plain TCP. A single reply answers every request.
  for (const bool tls : {true, false}) {
    SCOPED_TRACE(tls ? "https" : "http");
    TestServer server(ServerConfig{.tls = tls}, {Reply{200, "answer"}});
    auto client = connect(server, tls);
    ASSERT_TRUE(client);
    const auto cases = request_cases();
    for (const auto& request : cases) EXPECT_EQ(request.send(*client), "answer") << request.name;
    const auto received = server.requests();
    // The connections made at creation record no request, so the server holds exactly one request
    // per case, in order.
    ASSERT_EQ(received.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(received[i], cases[i].expected) << cases[i].name;
  }
}

TEST_F(HttpClientTest, ReturnsTheBodyWhateverTheStatus) {
  // The 404, 500 and empty replies must come back as bodies, not as exceptions.
  const std::vector<Reply> replies = {{200, "fine"}, {404, "missing"}, {500, "{\"e\":1}"}, {200, ""}};
  TestServer server({}, replies);
  auto client = connect(server);
  ASSERT_TRUE(client);
  for (const auto& reply : replies) EXPECT_EQ(client->get("/"), reply.body) << reply.status;
}

// Two reachability cycles at creation, then one connection and handshake per
// request, each naming the host and speaking TLS 1.2.
TEST_F(HttpClientTest, OpensOneConnectionPerRequest) {
  TestServer server({}, {Reply{200, "x"}});
  auto client = connect(server);
  ASSERT_TRUE(client);
  // Creation already made 2 connections. Each get adds one, reaching 4.
  EXPECT_EQ(server.connections(), 2u);
  client->get("/1");
  client->get("/2");
  EXPECT_EQ(server.connections(), 4u);
  // All four connections, including those made at creation, send "localhost" as the server name.
  EXPECT_EQ(server.server_names(), std::vector<std::string>(4, "localhost"));
  EXPECT_EQ(server.tls_versions(), std::vector<int>(4, TLS1_2_VERSION));
}

// The TLS stream ends without a close_notify after a complete body, and the body is still
// returned.
TEST_F(HttpClientTest, KeepsTheBodyWhenThePeerSkipsTheCloseNotify) {
  TestServer server({}, {Reply{200, "complete", Behaviour::reply_without_close_notify}});
  auto client = connect(server);
  ASSERT_TRUE(client);
  EXPECT_EQ(client->get("/"), "complete");
}

// A reply cut off partway must end in an exception, not a short body.
TEST_F(HttpClientTest, FailsWhenTheServerClosesMidReply) {
  TestServer server({}, {Reply{200, "partial", Behaviour::close_mid_reply}});
  auto client = connect(server);
  ASSERT_TRUE(client);
  EXPECT_THROW(client->get("/"), std::exception);
}

// A server that never answers costs the caller one step's time limit.
TEST_F(HttpClientTest, TimesOutWhenTheServerNeverAnswers) {
  // The short step limit is used here; the error must mention "read" and arrive well inside 5
  // seconds.
  TestServer server({}, {Reply{200, "", Behaviour::stall}});
  auto client = connect(server, true, "ca.pem", kStepTimeoutUnderTest);
  ASSERT_TRUE(client);
  const auto started = std::chrono::steady_clock::now();
  try {
    client->get("/");
    FAIL() << "a silent server must make the request fail";
  } catch (const std::exception& error) {
    EXPECT_NE(std::string(error.what()).find("read"), std::string::npos) << error.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

// A server that never finishes the handshake makes creation return null within the short step
// limit and log exactly one handshake line.
TEST_F(HttpClientTest, CreationFailsWhenTheServerNeverHandshakes) {
  TestServer server(ServerConfig{.stall_handshakes = true}, {});
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(connect(server, true, "ca.pem", kStepTimeoutUnderTest));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(net_log().count_containing("' handshake: "), 1u);
}

// Nothing listens on the port. Creation fails with one error-level line, matched by its logged
// text as it stands, and one line naming the host and port.
TEST_F(HttpClientTest, CreationLogsOneErrorForAnUnreachableServer) {
  const std::string port = corvan::testing::closed_port();
  ClientOptions options;
  options.step_timeout = kGenerousStepTimeout;
  EXPECT_FALSE(corvan::network::client::create_client(context_.io_context(), "127.0.0.1", port, true, 11, options));
  EXPECT_EQ(net_log().count_containing("Excpetion ' connect: ", spdlog::level::err), 1u);
  EXPECT_EQ(net_log().count_containing("on Connecting Https to Server 127.0.0.1:" + port), 1u);
}

// `chain` and `key` are the server's certificate files; `accepted` is whether client creation must
// succeed.
struct CertificateCase {
  const char* name;
  std::string chain;
  std::string key;
  bool accepted;
};
void PrintTo(const CertificateCase& value, std::ostream* out) { *out << value.name; }

class CertificateTest : public HttpClientTest, public ::testing::WithParamInterface<CertificateCase> {};

// Acceptance means a client comes back. Each refusal logs the verify failure exactly once.
TEST_P(CertificateTest, AcceptsOnlyATrustedCertificateForTheHost) {
  const auto& certificate = GetParam();
  TestServer server(ServerConfig{.certificate_chain = certificate.chain, .key = certificate.key}, {});
  EXPECT_EQ(connect(server) != nullptr, certificate.accepted);
  EXPECT_EQ(net_log().count_containing("certificate verify failed"), certificate.accepted ? 0u : 1u);
}

// Refused cases: a certificate for another host, self-signed, from an unknown issuer, and expired.
INSTANTIATE_TEST_SUITE_P(Certificates, CertificateTest,
                         ::testing::Values(CertificateCase{"trusted", "localhost.pem", "localhost.key", true},
                                           CertificateCase{"trusted_with_root", "localhost_chain.pem", "localhost.key",
                                                           true},
                                           CertificateCase{"other_host", "other_host.pem", "other_host.key", false},
                                           CertificateCase{"self_signed", "self_signed.pem", "self_signed.key", false},
                                           CertificateCase{"unknown_issuer", "rogue_leaf.pem", "rogue_leaf.key", false},
                                           CertificateCase{"expired", "expired.pem", "expired.key", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Connecting by address, the certificate must list that address; a name is not enough.
TEST_F(HttpClientTest, RefusesACertificateThatDoesNotNameTheAddress) {
  TestServer server({}, {});
  ClientOptions options;
  options.ca_file = data_file("ca.pem");
  options.step_timeout = kGenerousStepTimeout;
  EXPECT_FALSE(
      corvan::network::client::create_client(context_.io_context(), "127.0.0.1", server.port(), true, 11, options));
  EXPECT_EQ(net_log().count_containing("certificate verify failed"), 1u);
}

// A server limited to TLS 1.1 makes creation fail, and no request reaches it.
TEST_F(HttpClientTest, RefusesTls11) {
  TestServer server(ServerConfig{.tls11_only = true}, {});
  EXPECT_FALSE(connect(server));
  EXPECT_EQ(server.requests().size(), 0u);
}

// `system_roots` names the file installed as the system trust store; when it is empty nothing is
// installed.
struct SystemTrustCase {
  const char* name;
  std::string chain;
  std::string key;
  std::string system_roots;
  bool accepted;
};
void PrintTo(const SystemTrustCase& value, std::ostream* out) { *out << value.name; }

class SystemTrustTest : public HttpClientTest, public ::testing::WithParamInterface<SystemTrustCase> {};

// Without a CA file of its own the client defers to the system's chain
// engine, which still needs a trusted root, and the host check still applies.
TEST_P(SystemTrustTest, DefersToTheSystemStoreForAnUnknownRoot) {
  // Only cases with a roots file replace the system store.
  const auto& trust = GetParam();
  if (!trust.system_roots.empty()) platform::testing::set_system_trust_file(data_file(trust.system_roots));
  TestServer server(ServerConfig{.certificate_chain = trust.chain, .key = trust.key}, {Reply{200, "ok"}});
  // The empty name leaves the client without a CA file, so only the system store decides.
  auto client = connect(server, true, "");
  ASSERT_EQ(client != nullptr, trust.accepted);
  if (client) {
    EXPECT_EQ(client->get("/"), "ok");
  }
}

// Refused cases: a root the store lacks, a different root in the store, an untrusted self-signed
// leaf, and a trusted root whose leaf names another host.
INSTANTIATE_TEST_SUITE_P(
    SystemStore, SystemTrustTest,
    ::testing::Values(
        SystemTrustCase{"root_trusted_by_system", "localhost_chain.pem", "localhost.key", "ca.pem", true},
        SystemTrustCase{"intermediate_sent_root_in_system", "via_intermediate_chain.pem", "via_intermediate.key",
                        "ca.pem", true},
        SystemTrustCase{"root_unknown_to_system", "localhost_chain.pem", "localhost.key", "", false},
        SystemTrustCase{"other_root_in_system", "localhost_chain.pem", "localhost.key", "rogue_ca.pem", false},
        SystemTrustCase{"self_signed_unknown", "self_signed.pem", "self_signed.key", "ca.pem", false},
        SystemTrustCase{"self_signed_trusted", "self_signed.pem", "self_signed.key", "self_signed.pem", true},
        SystemTrustCase{"other_host_trusted_root", "other_host_chain.pem", "other_host.key", "ca.pem", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
