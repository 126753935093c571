#include "test_server.hpp"

#include <openssl/ssl.h>
#include <pthread.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <cctype>
#include <ctime>

#ifndef HALVERN_REMOTE_TEST_DATA
#error "HALVERN_REMOTE_TEST_DATA must name the test data folder"
#endif

namespace corvan::testing {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// HALVERN_REMOTE_TEST_DATA must expand to a string literal; the #error above stops a build that
// lacks it.
std::string data_file(const std::string& name) { return std::string(HALVERN_REMOTE_TEST_DATA) + "/" + name; }

// Binding port 0 lets the system pick a free port; the acceptor never listens and is closed on
// return, so connections to that port are refused.
std::string closed_port() {
  asio::io_context io;
  tcp::acceptor closed(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return std::to_string(closed.local_endpoint().port());
}

// io is declared before acceptor because the acceptor's initializer uses it; the acceptor binds an
// ephemeral port as soon as State is built.
struct TestServer::State {
  ServerConfig config;
  std::vector<Reply> script;
  asio::io_context io;
  asio::ssl::context tls{asio::ssl::context::tls_server};
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  std::atomic<bool> stopping{false};
  std::atomic<std::size_t> connections{0};

  // Mutable so the const readers can lock and wait.
  mutable std::mutex mutex;
  mutable std::condition_variable arrived;
  std::vector<std::string> requests;
  std::vector<std::chrono::steady_clock::time_point> times;
  std::vector<std::string> server_names;
  std::vector<int> versions;
};

namespace {

// Lowercasing lets the field match in any case, and the leading CRLF keeps the request line from
// matching; 17 is the length of "\r\ncontent-length:", and stoul skips the space after it. A
// request without the field has a body of 0.
std::size_t content_length(const std::string& header) {
  std::string lower = header;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  return std::stoul(lower.substr(at + 17));
}

// Reads one request: the header up to the blank line and a body of the
// announced length. Empty when the peer closed first.
template <class Stream>
std::string read_request(Stream& stream) {
  std::string data;
  boost::system::error_code error;
  // read_until may read past the blank line into data; header_end includes the four delimiter
  // bytes.
  const std::size_t header_end = asio::read_until(stream, asio::dynamic_buffer(data), "\r\n\r\n", error);
  if (error) return {};
  // For example, a 120-byte header announcing 20 gives 140.
  const std::size_t wanted = header_end + content_length(data.substr(0, header_end));
  if (data.size() < wanted) {
    const std::size_t have = data.size();
    // Only the missing tail is read, into the grown buffer.
    data.resize(wanted);
    asio::read(stream, asio::buffer(data.data() + have, wanted - have), error);
    if (error) return {};
  }
  // Drops any bytes read past the body.
  data.resize(wanted);
  return data;
}

// The announced length can exceed the body; close_mid_reply relies on that.
std::string response_text(const Reply& reply, std::size_t announced_length) {
  return "HTTP/1.1 " + std::to_string(reply.status) +
         " Scripted\r\nContent-Length: " + std::to_string(announced_length) + "\r\n\r\n" + reply.body;
}

// Blocks until the peer closes (or times out and closes) its end.
void wait_for_peer_close(tcp::socket& socket) {
  // Reads and discards single bytes until EOF or an error ends the loop.
  char byte;
  boost::system::error_code error;
  while (!error) socket.read_some(asio::buffer(&byte, 1), error);
}

}  // namespace

TestServer::TestServer(ServerConfig config, std::vector<Reply> script) : state_(std::make_unique<State>()) {
  state_->config = std::move(config);
  state_->script = std::move(script);
  // An empty script gets one default reply, so script.size() - 1 never underflows below.
  if (state_->script.empty()) state_->script.push_back({});
  if (state_->config.tls) {
    auto& tls = state_->tls;
    tls.use_certificate_chain_file(data_file(state_->config.certificate_chain));
    tls.use_private_key_file(data_file(state_->config.key), asio::ssl::context::pem);
    // Security level 0 and the cipher list let TLS 1.1 be offered; equal minimum and maximum pin
    // the protocol to it.
    if (state_->config.tls11_only) {
      SSL_CTX_set_security_level(tls.native_handle(), 0);
      SSL_CTX_set_cipher_list(tls.native_handle(), "DEFAULT:@SECLEVEL=0");
      SSL_CTX_set_min_proto_version(tls.native_handle(), TLS1_1_VERSION);
      SSL_CTX_set_max_proto_version(tls.native_handle(), TLS1_1_VERSION);
    }
  }
  // Listening before the thread starts lets early connections wait in the backlog.
  state_->acceptor.listen();

  // The raw pointer stays valid because the destructor joins the thread before state_ is
  // destroyed.
  thread_ = std::thread([state = state_.get()] {
    // Counts requests, not connections, so connections without a request do not advance the
    // script.
    std::size_t request_index = 0;
    while (true) {
      tcp::socket socket(state->io);
      boost::system::error_code error;
      state->acceptor.accept(socket, error);
      // Checked before the error, so the destructor's waking connection ends the loop.
      if (state->stopping) break;
      if (error) continue;
      ++state->connections;
      // Holds the TCP connection without any TLS until the client gives up and closes.
      if (state->config.stall_handshakes) {
        wait_for_peer_close(socket);
        continue;
      }

      // The request, read over TLS or straight from the socket.
      asio::ssl::stream<tcp::socket&> tls_stream(socket, state->tls);
      std::string request;
      if (state->config.tls) {
        tls_stream.handshake(asio::ssl::stream_base::server, error);
        if (error) continue;
        // A handshake without a server name records an empty string; name and version are recorded
        // even if no request follows.
        const char* name = SSL_get_servername(tls_stream.native_handle(), TLSEXT_NAMETYPE_host_name);
        std::lock_guard lock(state->mutex);
        state->server_names.push_back(name != nullptr ? name : "");
        state->versions.push_back(SSL_version(tls_stream.native_handle()));
      }
      request = state->config.tls ? read_request(tls_stream) : read_request(socket);
      // The peer closed before sending a request.
      if (request.empty()) {
        // A connection cycle without a request: answer the close-notify.
        if (state->config.tls) tls_stream.shutdown(error);
        continue;
      }
      // Requests past the script repeat its last reply: with two replies, requests 0, 1, 2, 3 get
      // script[0], [1], [1], [1].
      const Reply& reply = state->script[std::min(request_index, state->script.size() - 1)];
      ++request_index;
      {
        std::lock_guard lock(state->mutex);
        state->requests.push_back(request);
        state->times.push_back(std::chrono::steady_clock::now());
      }
      // Notified after the lock is released, once the request is visible to waiters.
      state->arrived.notify_all();

      // Write errors land in error and are not checked; the loop goes on to the next connection.
      const auto send = [&](const std::string& bytes) {
        if (state->config.tls) {
          asio::write(tls_stream, asio::buffer(bytes), error);
        } else {
          asio::write(socket, asio::buffer(bytes), error);
        }
      };
      switch (reply.behaviour) {
        case Behaviour::reply:
          send(response_text(reply, reply.body.size()));
          // Over TLS the shutdown exchanges close-notify; in plain TCP, half-closing and waiting
          // lets the client read to EOF before the socket closes.
          if (state->config.tls) {
            tls_stream.shutdown(error);
          } else {
            socket.shutdown(tcp::socket::shutdown_send, error);
            wait_for_peer_close(socket);
          }
          break;
        case Behaviour::reply_without_close_notify:
          send(response_text(reply, reply.body.size()));
          // Ends the TCP send side directly, so a TLS client sees no close-notify.
          socket.shutdown(tcp::socket::shutdown_send, error);
          wait_for_peer_close(socket);
          break;
        case Behaviour::close_mid_reply:
          // Returns at once; the socket is closed when it leaves scope at the end of the
          // iteration.
          send(response_text(reply, reply.body.size() + 100));
          break;
        case Behaviour::stall:
          // Waits for the client to close, for example at its step's time limit.
          wait_for_peer_close(socket);
          break;
      }
    }
  });
}

TestServer::~TestServer() {
  state_->stopping = true;
  // Wakes the blocking accept.
  boost::system::error_code error;
  tcp::socket waker(state_->io);
  // The connect error is ignored; accept returns with this connection and the loop sees stopping.
  waker.connect(state_->acceptor.local_endpoint(), error);
  thread_.join();
}

std::string TestServer::port() const { return std::to_string(state_->acceptor.local_endpoint().port()); }

std::size_t TestServer::connections() const { return state_->connections; }

std::vector<std::string> TestServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

std::vector<std::chrono::steady_clock::time_point> TestServer::request_times() const {
  std::lock_guard lock(state_->mutex);
  return state_->times;
}

std::vector<std::string> TestServer::server_names() const {
  std::lock_guard lock(state_->mutex);
  return state_->server_names;
}

std::vector<int> TestServer::tls_versions() const {
  std::lock_guard lock(state_->mutex);
  return state_->versions;
}

bool TestServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  // The predicate covers spurious wakeups and requests that arrived before the call; the result is
  // its value when the wait ends.
  return state_->arrived.wait_for(lock, timeout, [&] { return state_->requests.size() >= count; });
}

std::chrono::nanoseconds TestServer::cpu_time() const {
  clockid_t clock;
  timespec used{};
  // native_handle is not const, hence the cast; a zero duration means the thread's CPU clock is
  // unavailable.
  if (pthread_getcpuclockid(const_cast<std::thread&>(thread_).native_handle(), &clock) != 0) return {};
  clock_gettime(clock, &used);
  return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

}  // namespace corvan::testing
