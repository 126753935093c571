/*
 * Sends single HTTP requests to one server over plain TCP or TLS, with a fresh connection for each
 * request. HClient owns that connection: a request resolves the host, connects (and under TLS
 * handshakes), writes, reads the whole response and shuts down. Each of these steps runs on a
 * private io_context under its own time limit. Http_Impl hides the stream type behind IHttpClient.
 * create_client picks the stream type, proves the server reachable with two connect-and-close
 * cycles and wraps the second client.
 */
#include "remote/http_client.hpp"

#include <spdlog/logger.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <type_traits>

#include "remote/network_context.hpp"
#include "remote/tls_policy.hpp"

namespace corvan::network::client {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace internal_ {
using Stream = beast::tcp_stream;
using SSLStream = beast::ssl_stream<beast::tcp_stream>;
}  // namespace internal_

namespace {

// Fixed, whatever Boost version builds the client: the service sees one agent.
constexpr std::string_view kUserAgent = "Boost.Beast/313";

beast::string_view to_beast(std::string_view text) { return {text.data(), text.size()}; }

// Empty JSON values (null, {} and []) send no body with DELETE.
std::optional<std::string> json_body_unless_empty(const nlohmann::json& value) {
  if (value.empty()) return std::nullopt;
  return value.dump();
}

std::optional<std::string> text_body_unless_empty(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

}  // namespace

// The connection object for one server. Each request connects, writes, reads
// and closes. The I/O of a request runs on the client's own step context,
// driven by the calling thread, so that every step has a time limit.
template <class StreamKind>
class HClient {
 public:
  // True only for the TLS stream. Every if constexpr below branches on it, so the TLS calls are
  // never compiled for plain TCP.
  static constexpr bool kTls = std::is_same_v<StreamKind, internal_::SSLStream>;

  HClient(asio::io_context& context, std::string_view host, std::string_view port, const ClientOptions& options)
      : io_context_(context),
        step_timeout_(options.step_timeout),
        tls_context_(make_tls_context(options)),
        resolver_(asio::make_strand(io_context_)),
        stream_(make_initial_stream()),
        host_(host),
        port_(port) {}

  // connected_ is still true only when a request threw between connect and close. Closing is then
  // best effort, and nothing may escape a destructor.
  ~HClient() {
    if (!connected_) return;
    try {
      close();
    } catch (const std::exception&) {
      // A connection left open by a failed request: nothing to report.
    }
  }

  HClient(const HClient&) = delete;
  HClient& operator=(const HClient&) = delete;

  std::string get(std::string_view target) { return request(http::verb::get, target, std::nullopt, false); }
  // JSON bodies are dumped compactly and marked as JSON. Text bodies are sent as given, with no
  // content type.
  std::string post(std::string_view target, const nlohmann::json& value) {
    return request(http::verb::post, target, value.dump(), true);
  }
  std::string post(std::string_view target, std::string_view text) {
    return request(http::verb::post, target, std::string(text), false);
  }
  std::string put(std::string_view target, const nlohmann::json& value) {
    return request(http::verb::put, target, value.dump(), true);
  }
  std::string put(std::string_view target, std::string_view text) {
    return request(http::verb::put, target, std::string(text), false);
  }
  // An empty JSON value sends neither body nor content type. So del(t, {}) sends a bare DELETE,
  // while del(t, {{"id", 3}}) sends {"id":3} marked as JSON.
  std::string del(std::string_view target, const nlohmann::json& value) {
    auto body = json_body_unless_empty(value);
    const bool json = body.has_value();
    return request(http::verb::delete_, target, std::move(body), json);
  }
  std::string del(std::string_view target, std::string_view text) {
    return request(http::verb::delete_, target, text_body_unless_empty(text), false);
  }

  // Resolves afresh on every call, blocking the calling thread. connected_ turns true only after
  // every step has succeeded.
  void connect() {
    const auto endpoints = resolver_.resolve(host_, port_);
    if constexpr (kTls) {
      // The previous stream goes without a TLS shutdown.
      stream_ = std::make_unique<StreamKind>(step_context_, *tls_context_);
      // Sets the server name, and the name or address the certificate is checked against, before
      // the handshake that uses them.
      bind_to_host(stream_->native_handle(), host_);
      run_step("connect", [&](auto handler) { beast::get_lowest_layer(*stream_).async_connect(endpoints, handler); });
      run_step("handshake", [&](auto handler) { stream_->async_handshake(asio::ssl::stream_base::client, handler); });
    } else {
      run_step("connect", [&](auto handler) { stream_->async_connect(endpoints, handler); });
    }
    connected_ = true;
  }

  // Under TLS the stream is dropped even when shutdown fails, so the next connect starts on a
  // fresh stream. Under TCP the socket is shut in both directions, and a peer already gone
  // (not_connected) is not an error.
  void close() {
    boost::system::error_code error;
    if constexpr (kTls) {
      error = run_step_collecting([&](auto handler) { stream_->async_shutdown(handler); });
      stream_.reset();
      // A peer that closes without a close-notify has still sent everything.
      if (error == asio::ssl::error::stream_truncated) error = {};
    } else {
      stream_->socket().shutdown(tcp::socket::shutdown_both, error);
    }
    connected_ = false;
    // connected_ is cleared before the throw, so the destructor does not try a second close.
    if (error && error != asio::error::not_connected) throw boost::system::system_error(error, "shutdown");
  }

  // The HTTP version written into every request; Beast writes 11 as HTTP/1.1. try_make_client sets
  // it before the first connect.
  int version = kHttpVersion11;

 private:
  std::unique_ptr<asio::ssl::context> make_tls_context(const ClientOptions& options) {
    if constexpr (!kTls) {
      return nullptr;
    } else {
      auto context = std::make_unique<asio::ssl::context>(asio::ssl::context::tlsv12_client);
      apply_tls_policy(*context, options.ca_file);
      return context;
    }
  }

  // Built once on step_context_, which is declared before stream_ and so already exists here. It
  // is reused by every plain connect.
  std::unique_ptr<StreamKind> make_initial_stream() {
    // The TLS stream is made anew by every connect.
    if constexpr (kTls) {
      return nullptr;
    } else {
      return std::make_unique<StreamKind>(step_context_);
    }
  }

  beast::tcp_stream& transport() { return beast::get_lowest_layer(*stream_); }

  // Starts one asynchronous step and runs the step context until it has
  // finished or its time limit has closed the connection.
  template <class Initiate>
  boost::system::error_code run_step_collecting(Initiate&& initiate) {
    // Starts as operation_aborted, so a step whose handler never runs still reports failure.
    boost::system::error_code result = asio::error::operation_aborted;
    // The expiry covers this step only. When it passes, the stream closes its socket and the
    // pending operation completes with a timeout error.
    transport().expires_after(step_timeout_);
    initiate([&result](boost::system::error_code error, auto&&...) { result = error; });
    // run() returns once it has no work left, and after that it runs nothing more until restart().
    // Without this call, every step after the first would return at once with operation_aborted.
    step_context_.restart();
    step_context_.run();
    return result;
  }

  template <class Initiate>
  void run_step(const char* what, Initiate&& initiate) {
    const auto error = run_step_collecting(std::forward<Initiate>(initiate));
    if (error) throw boost::system::system_error(error, what);
  }

  std::string request(http::verb method, std::string_view target, std::optional<std::string> body, bool json) {
    connect();
    http::request<http::string_body> message{method, to_beast(target), version};
    message.set(http::field::host, host_);
    // POST and PUT set Content-Type before User-Agent. DELETE sets it after User-Agent, and only
    // when there is a body.
    const bool json_first = json && method != http::verb::delete_;
    if (json_first) message.set(http::field::content_type, "application/json");
    message.set(http::field::user_agent, to_beast(kUserAgent));
    if (body) {
      if (json && !json_first) message.set(http::field::content_type, "application/json");
      // Sets Content-Length from the body, so the server knows where it ends. A request without a
      // body carries none.
      message.set(http::field::content_length, std::to_string(body->size()));
      message.body() = std::move(*body);
    }
    run_step("write", [&](auto handler) { http::async_write(*stream_, message, handler); });
    std::string reply = read_response();
    close();
    return reply;
  }

  std::string read_response() {
    beast::flat_buffer buffer;
    // The flat buffer and dynamic_body grow to hold the whole reply. Status and headers are
    // dropped; only the body is returned.
    http::response<http::dynamic_body> response;
    run_step("read", [&](auto handler) { http::async_read(*stream_, buffer, response, handler); });
    return beast::buffers_to_string(response.body().data());
  }

  asio::io_context& io_context_;
  // Driven only by the calling thread, hence the hint of 1. Declared before stream_, so the
  // streams built on it are destroyed first.
  asio::io_context step_context_{1};
  std::chrono::milliseconds step_timeout_;
  std::unique_ptr<asio::ssl::context> tls_context_;
  tcp::resolver resolver_;
  std::unique_ptr<StreamKind> stream_;
  std::string host_;
  std::string port_;
  bool connected_ = false;
};

// The client handed to callers: forwards each request to its connection object.
template <class Connection>
class Http_Impl final : public IHttpClient {
 public:
  explicit Http_Impl(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}

  std::string get(std::string_view target) override { return connection_->get(target); }
  std::string post(std::string_view target, const nlohmann::json& body) override {
    return connection_->post(target, body);
  }
  std::string post(std::string_view target, std::string_view text) override { return connection_->post(target, text); }
  std::string put(std::string_view target, const nlohmann::json& body) override {
    return connection_->put(target, body);
  }
  std::string put(std::string_view target, std::string_view text) override { return connection_->put(target, text); }
  std::string del(std::string_view target, const nlohmann::json& body) override {
    return connection_->del(target, body);
  }
  std::string del(std::string_view target, std::string_view text) override { return connection_->del(target, text); }

 private:
  std::unique_ptr<Connection> connection_;
};

namespace {

// Builds a client and runs one full connect and close on it. Any exception from construction or
// that cycle is logged with host and port, and null is returned instead.
template <class StreamKind>
std::unique_ptr<HClient<StreamKind>> try_make_client(asio::io_context& context, std::string_view host,
                                                     std::string_view port, int version, const ClientOptions& options) {
  try {
    auto client = std::make_unique<HClient<StreamKind>>(context, host, port, options);
    client->version = version;
    client->connect();
    client->close();
    return client;
  } catch (const std::exception& error) {
    if constexpr (HClient<StreamKind>::kTls) {
      logger()->error("Excpetion ' {} ' on Connecting Https to Server {}:{}", error.what(), host, port);
    } else {
      logger()->error("Excpetion ' {} ' on Connecting Http to Server {}:{}", error.what(), host, port);
    }
    return nullptr;
  }
}

template <class StreamKind>
std::unique_ptr<IHttpClient> make_client(asio::io_context& context, std::string_view host, std::string_view port,
                                         int version, const ClientOptions& options) {
  // The first cycle only proves the server reachable.
  if (!try_make_client<StreamKind>(context, host, port, version, options)) return nullptr;
  // The first client has already been destroyed. Only this second one, which has also connected
  // and closed, is kept.
  auto connection = try_make_client<StreamKind>(context, host, port, version, options);
  if (!connection) return nullptr;
  return std::make_unique<Http_Impl<HClient<StreamKind>>>(std::move(connection));
}

}  // namespace

std::unique_ptr<IHttpClient> create_client(asio::io_context& context, std::string_view host, std::string_view port,
                                           bool tls, int version, const ClientOptions& options) {
  if (tls) return make_client<internal_::SSLStream>(context, host, port, version, options);
  return make_client<internal_::Stream>(context, host, port, version, options);
}

}  // namespace corvan::network::client
