#pragma once
// Single HTTP/1.1 requests to one server, over TLS or plain TCP, one
// connection per request.

#include <chrono>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace boost::asio {
class io_context;
}

namespace corvan::network::client {

class IHttpClient {
 public:
  virtual ~IHttpClient() = default;
  // Each returns the response body, whatever the status.
  virtual std::string get(std::string_view target) = 0;
  virtual std::string post(std::string_view target, const nlohmann::json& body) = 0;
  virtual std::string post(std::string_view target, std::string_view text) = 0;
  virtual std::string put(std::string_view target, const nlohmann::json& body) = 0;
  virtual std::string put(std::string_view target, std::string_view text) = 0;
  virtual std::string del(std::string_view target, const nlohmann::json& body) = 0;
  virtual std::string del(std::string_view target, std::string_view text) = 0;
};

inline constexpr int kHttpVersion11 = 11;
inline constexpr std::chrono::milliseconds kDefaultStepTimeout{5000};

// How a client reaches its server beyond host and port.
struct ClientOptions {
  // A PEM file of further trusted authorities, added to the default ones.
  std::string ca_file;
  // The longest any one network step (connect, handshake, write, read,
  // shutdown) may take before the request fails.
  std::chrono::milliseconds step_timeout = kDefaultStepTimeout;
};

// Proves the server reachable with two connection cycles and returns a client
// for it, or null (after logging the error on "CorvanNet").
std::unique_ptr<IHttpClient> create_client(boost::asio::io_context& context, std::string_view host,
                                           std::string_view port, bool tls, int version,
                                           const ClientOptions& options = {});

}  // namespace corvan::network::client
