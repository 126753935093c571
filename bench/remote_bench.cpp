// Requests per second of the command poll against a local TLS server, beside
// the same request made with plain synchronous Beast, and the CPU time a
// polling presentation client uses while no commands arrive.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "remote/http_client.hpp"
#include "remote/network_context.hpp"
#include "remote/present_client.hpp"
#include "test_server.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using corvan::testing::data_file;
using corvan::testing::Reply;
using corvan::testing::TestServer;

// The body every poll sends, shared by both poll benchmarks; the raw Beast version sends it
// serialized once with dump().
const nlohmann::json kPollBody = {{"username", "bench"}};

// Each iteration is one poll through the project's client, against a server whose reply is status
// 200 with the body "null".
void BM_PopCurrentControl(benchmark::State& state) {
  TestServer server({}, {Reply{200, "null"}});
  corvan::network::client::NetworkContext context;
  corvan::network::client::ClientOptions options;
  options.ca_file = data_file("ca.pem");
  auto client =
      corvan::network::client::create_client(context.io_context(), "localhost", server.port(), true, 11, options);
  // When the client cannot be created, the benchmark is reported as an error instead of running.
  if (!client) {
    state.SkipWithError("no client");
    return;
  }
  // DoNotOptimize keeps the returned reply alive so the call cannot be dropped as unused.
  for (auto _ : state) benchmark::DoNotOptimize(client->post("/k5/pop_current_control", kPollBody));
  // With items set to the iteration count, the report shows requests per second beside the time
  // per request.
  state.SetItemsProcessed(state.iterations());
}
// At least two seconds of polling, so that the per-request time is averaged over many round trips.
BENCHMARK(BM_PopCurrentControl)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The baseline: one blocking Beast request per connection, no time limits,
// no system fallback.
void BM_PopCurrentControlRawBeast(benchmark::State& state) {
  TestServer server({}, {Reply{200, "null"}});
  asio::io_context io;
  asio::ssl::context tls(asio::ssl::context::tlsv12_client);
  tls.set_verify_mode(asio::ssl::verify_peer);
  tls.load_verify_file(data_file("ca.pem"));
  asio::ip::tcp::resolver resolver(io);
  const std::string body = kPollBody.dump();
  for (auto _ : state) {
    // A new stream each iteration means a fresh TCP connect and TLS handshake for every request.
    beast::ssl_stream<beast::tcp_stream> stream(io, tls);
    // Sets the SNI host name on the OpenSSL handle before the handshake.
    SSL_set_tlsext_host_name(stream.native_handle(), "localhost");
    beast::get_lowest_layer(stream).connect(resolver.resolve("localhost", server.port()));
    stream.handshake(asio::ssl::stream_base::client);
    // In Beast, 11 means HTTP/1.1.
    http::request<http::string_body> request{http::verb::post, "/k5/pop_current_control", 11};
    request.set(http::field::host, "localhost");
    request.set(http::field::content_type, "application/json");
    request.set(http::field::user_agent, "Boost.Beast/313");
    request.body() = body;
    // prepare_payload sets Content-Length from the body.
    request.prepare_payload();
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response<http::dynamic_body> response;
    http::read(stream, buffer, response);
    benchmark::DoNotOptimize(beast::buffers_to_string(response.body().data()));
    beast::error_code ignored;
    // The error_code overload does not throw, so a failed TLS shutdown leaves the loop running.
    stream.shutdown(ignored);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PopCurrentControlRawBeast)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// User plus system CPU time of the whole process, which includes the in-process server. The
// microsecond parts are added as a duration, so 900000 plus 300000 microseconds gives 1.2 seconds.
std::chrono::nanoseconds process_cpu_time() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// A client polling every 200 ms with nothing to receive; the server's own CPU
// time is taken out of the process's.
void BM_IdlePollingCpu(benchmark::State& state) {
  constexpr auto kWindow = std::chrono::seconds(4);
  TestServer server({}, {Reply{200, "null"}});
  corvan::pres_client::ServiceEndpoint endpoint;
  endpoint.host = "localhost";
  endpoint.port = server.port();
  endpoint.options.ca_file = data_file("ca.pem");
  // 200 is the poll interval in milliseconds.
  auto client = corvan::pres_client::create_present_client("bench", 200, endpoint);
  // Runs once, before the loop, so it falls outside every measured window.
  client->sync_lists({"a"}, {"b"});
  for (auto _ : state) {
    const auto process_before = process_cpu_time();
    const auto server_before = server.cpu_time();
    // Only requests that arrive during the window are counted.
    const auto polls_before = server.requests().size();
    std::this_thread::sleep_for(kWindow);
    const auto client_cpu = (process_cpu_time() - process_before) - (server.cpu_time() - server_before);
    // Scales the window's CPU time to one minute: 20 ms of client CPU in 4 s gives 20 × 60 / 4 =
    // 300 ms per minute.
    const double per_minute = std::chrono::duration<double, std::milli>(client_cpu).count() * 60.0 /
                              std::chrono::duration<double>(kWindow).count();
    state.counters["client_cpu_ms_per_min"] = per_minute;
    // 20 requests in the 4 s window give 5 per second, the rate a 200 ms interval should produce.
    state.counters["polls_per_s"] =
        static_cast<double>(server.requests().size() - polls_before) / std::chrono::duration<double>(kWindow).count();
    // With UseManualTime, the reported iteration time is exactly the window, not the measured
    // sleep.
    state.SetIterationTime(std::chrono::duration<double>(kWindow).count());
  }
}
// One iteration of four seconds.
BENCHMARK(BM_IdlePollingCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
