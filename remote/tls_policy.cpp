/*
 * Sets the TLS rules of the HTTP client. Contexts accept TLS 1.2 only and require a verified
 * server certificate, and each connection binds that certificate to the host name or IP address.
 * When OpenSSL fails a chain only for lack of a trusted root, verify_certificate copies the peer's
 * chain into a Windows memory store and accepts it if Windows trusts it for server authentication.
 */
#include "remote/tls_policy.hpp"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/system/system_error.hpp>

namespace corvan::network::client {

namespace {

// OpenSSL's complaints that only mean "no trusted root here": the system may know one.
bool system_may_decide(int verify_error) {
  return verify_error == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT ||
         verify_error == X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN ||
         verify_error == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY;
}

[[noreturn]] void throw_openssl_error(const char* what) {
  throw boost::system::system_error(
      boost::system::error_code(static_cast<int>(::ERR_get_error()), boost::asio::error::get_ssl_category()), what);
}

// The system's verdict on the chain of `end`, whose store holds the peer's
// other certificates: trusted for server authentication, no server name.
bool system_trusts(PCCERT_CONTEXT end) {
  LPSTR usages[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH), const_cast<LPSTR>(szOID_SERVER_GATED_CRYPTO),
                    const_cast<LPSTR>(szOID_SGC_NETSCAPE)};
  CERT_CHAIN_PARA chain_parameters{};
  chain_parameters.cbSize = sizeof(chain_parameters);
  chain_parameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
  chain_parameters.RequestedUsage.Usage.cUsageIdentifier = static_cast<DWORD>(std::size(usages));
  chain_parameters.RequestedUsage.Usage.rgpszUsageIdentifier = usages;

  PCCERT_CHAIN_CONTEXT chain = nullptr;
  // The peer's other certificates serve as the extra store. Revocation is checked only against
  // cached data.
  const BOOL built = CertGetCertificateChain(nullptr, end, nullptr, end->hCertStore, &chain_parameters,
                                             CERT_CHAIN_REVOCATION_CHECK_CACHE_ONLY, nullptr, &chain);
  if (!built || chain == nullptr || chain->TrustStatus.dwErrorStatus != CERT_TRUST_NO_ERROR) {
    if (chain != nullptr) CertFreeCertificateChain(chain);
    return false;
  }

  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl_parameters{};
  ssl_parameters.cbSize = sizeof(ssl_parameters);
  ssl_parameters.dwAuthType = AUTHTYPE_SERVER;
  ssl_parameters.fdwChecks = 0;
  // No name is given here, so Windows judges only trust and usage. Name checking stays with what
  // bind_to_host set in OpenSSL.
  ssl_parameters.pwszServerName = nullptr;
  CERT_CHAIN_POLICY_PARA policy_parameters{};
  policy_parameters.cbSize = sizeof(policy_parameters);
  policy_parameters.dwFlags = 0;
  policy_parameters.pvExtraPolicyPara = &ssl_parameters;
  CERT_CHAIN_POLICY_STATUS policy_status{};
  policy_status.cbSize = sizeof(policy_status);
  const bool passed =
      CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy_parameters, &policy_status) &&
      policy_status.dwError == 0;
  CertFreeCertificateChain(chain);
  return passed;
}

}  // namespace

void apply_tls_policy(boost::asio::ssl::context& context, const std::string& ca_file) {
  SSL_CTX* native = context.native_handle();
  if (SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(native, TLS1_2_VERSION) != 1) {
    throw_openssl_error("context");
  }
  context.set_verify_mode(boost::asio::ssl::verify_peer | boost::asio::ssl::verify_fail_if_no_peer_cert);
  // The system's default authorities load first and ca_file adds to them. load_verify_file throws
  // when the file cannot be loaded.
  context.set_default_verify_paths();
  if (!ca_file.empty()) context.load_verify_file(ca_file);
  // Re-installs the current verify mode with verify_certificate as the callback, so the mode set
  // above is kept.
  SSL_CTX_set_verify(native, SSL_CTX_get_verify_mode(native), verify_certificate);
}

void bind_to_host(SSL* ssl, const std::string& host) {
  boost::system::error_code not_an_address;
  // Parsing succeeds only for a literal IPv4 or IPv6 address; any other host takes the name path.
  boost::asio::ip::make_address(host, not_an_address);
  if (!not_an_address) {
    // Addresses are never sent as server names; the certificate must list the address.
    if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) != 1) throw_openssl_error("handshake");
    return;
  }
  // A wildcard must cover a whole label, so a certificate name such as w*.example.org does not
  // match.
  SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  // The first call sends the name as SNI. The second makes OpenSSL check the name against the
  // certificate during verification.
  if (SSL_set_tlsext_host_name(ssl, host.c_str()) != 1 || SSL_set1_host(ssl, host.c_str()) != 1) {
    throw_openssl_error("handshake");
  }
}

int verify_certificate(int preverified, X509_STORE_CTX* store_context) {
  if (preverified == 1) return 1;
  if (!system_may_decide(X509_STORE_CTX_get_error(store_context))) return 0;
  STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(store_context);
  if (chain == nullptr || sk_X509_num(chain) <= 0) return 0;
  PCCERT_CONTEXT end = to_windows_certificate(chain);
  if (end == nullptr) return 0;
  const bool trusted = system_trusts(end);
  CertFreeCertificateContext(end);
  if (!trusted) return 0;
  // Clearing the error lets the handshake go on as if OpenSSL had verified this certificate
  // itself.
  X509_STORE_CTX_set_error(store_context, X509_V_OK);
  return 1;
}

PCCERT_CONTEXT to_windows_certificate(STACK_OF(X509) * chain) {
  // Index 0 of OpenSSL's chain is the peer's own certificate. Only its context is returned; the
  // rest sit in the store for system_trusts to find.
  const int count = chain != nullptr ? sk_X509_num(chain) : 0;
  if (count <= 0) return nullptr;
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_DEFER_CLOSE_UNTIL_LAST_FREE_FLAG, nullptr);
  if (store == nullptr) return nullptr;

  std::vector<std::uint8_t> encoded;
  PCCERT_CONTEXT end = nullptr;
  const auto add = [&](X509* certificate, PCCERT_CONTEXT* context) {
    return der_encode(certificate, encoded) &&
           CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, encoded.data(),
                                            static_cast<DWORD>(encoded.size()), CERT_STORE_ADD_ALWAYS, context);
  };
  if (add(sk_X509_value(chain, 0), &end)) {
    for (int i = 1; i < count; ++i) {
      // If any certificate cannot be copied, the whole result is null, so a partial chain is never
      // judged.
      if (!add(sk_X509_value(chain, i), nullptr)) {
        CertFreeCertificateContext(end);
        end = nullptr;
        break;
      }
    }
  } else {
    end = nullptr;
  }
  // The deferred close keeps the store alive for the end certificate's context.
  CertCloseStore(store, 0);
  return end;
}

bool der_encode(X509* certificate, std::vector<std::uint8_t>& encoded) {
  const int length = i2d_X509(certificate, nullptr);
  if (length < 0) return false;
  encoded.assign(static_cast<std::size_t>(length), 0);
  unsigned char* cursor = encoded.data();
  // The first call only measures. The second writes through, and advances, a copy of the pointer,
  // so encoded itself stays intact. Success needs the written length to equal the measured one.
  return i2d_X509(certificate, &cursor) == length;
}

}  // namespace corvan::network::client
