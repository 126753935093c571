#pragma once
// How the HTTPS client's TLS context is set up and how a server's certificate
// chain is judged: OpenSSL first, the system's chain engine when OpenSSL only
// lacks a trusted root.

#include <openssl/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/certs.hpp"

struct stack_st_X509;

namespace boost::asio::ssl {
class context;
}

namespace corvan::network::client {

// TLS 1.2 only, peer verification required, default verification paths plus
// `ca_file` when given, and `verify_certificate` as the verify callback.
void apply_tls_policy(boost::asio::ssl::context& context, const std::string& ca_file);

// Sends the host as server name (unless it is an address) and makes the
// handshake fail unless the certificate names that host or address.
void bind_to_host(SSL* ssl, const std::string& host);

int verify_certificate(int preverified, X509_STORE_CTX* store_context);

// The system context of the chain's first certificate, in a new memory store
// with the chain's other certificates; null on any failure.
PCCERT_CONTEXT to_windows_certificate(stack_st_X509* chain);

bool der_encode(X509* certificate, std::vector<std::uint8_t>& encoded);

}  // namespace corvan::network::client
