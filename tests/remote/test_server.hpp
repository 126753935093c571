#pragma once
// A small HTTP(S) server on 127.0.0.1 for the network client's tests: it
// answers one connection at a time from a script of replies and keeps the
// raw bytes of every request it receives.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvan::testing {

// A file of the tests' certificate data.
std::string data_file(const std::string& name);

// A port on 127.0.0.1 that nothing listens on any more.
std::string closed_port();

enum class Behaviour {
  reply,                       // reply, then a TLS close-notify exchange
  reply_without_close_notify,  // reply, then end the TCP stream without a close-notify
  close_mid_reply,             // send the header and part of the body, then drop the connection
  stall,                       // read the request and never answer
};

struct Reply {
  int status = 200;
  std::string body;
  Behaviour behaviour = Behaviour::reply;
};

struct ServerConfig {
  bool tls = true;
  std::string certificate_chain = "localhost.pem";
  std::string key = "localhost.key";
  // Offers TLS 1.1 at most (and lowers the security level so it can).
  bool tls11_only = false;
  // Accepts TCP connections but never starts the TLS handshake.
  bool stall_handshakes = false;
};

class TestServer {
 public:
  // Request i is answered with script[i]; requests past the script get its last reply.
  TestServer(ServerConfig config, std::vector<Reply> script);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  std::string port() const;
  std::size_t connections() const;
  std::vector<std::string> requests() const;
  std::vector<std::chrono::steady_clock::time_point> request_times() const;
  // Server names and TLS versions the handshakes negotiated, one per handshake.
  std::vector<std::string> server_names() const;
  std::vector<int> tls_versions() const;
  // Waits until `count` requests have arrived; false when the time ran out.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;
  // The CPU time the server thread has used.
  std::chrono::nanoseconds cpu_time() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::thread thread_;
};

}  // namespace corvan::testing
