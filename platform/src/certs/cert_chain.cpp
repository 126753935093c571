// Chain building and the SSL chain policy, answered by OpenSSL against the
// system trust store. Anything that cannot be checked counts as untrusted.

#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "certs/cert_objects.hpp"
#include "platform/utf.hpp"

namespace {

using platform::certs::CertContextObject;

// The chain context comes first so that the pointer handed to callers can be cast back by
// chain_object. end_certificate holds its own reference, taken in CertGetCertificateChain and
// dropped in CertFreeCertificateChain.
struct ChainObject {
  CERT_CHAIN_CONTEXT context;  // first: handed out as PCCERT_CHAIN_CONTEXT
  X509* end_certificate;
};

// Only valid for contexts made by CertGetCertificateChain, because the cast relies on the context
// being the first member of a ChainObject.
ChainObject* chain_object(PCCERT_CHAIN_CONTEXT context) {
  return reinterpret_cast<ChainObject*>(const_cast<CERT_CHAIN_CONTEXT*>(context));
}

// Deleters for unique_ptr. CertificateStackFree also frees every certificate on the stack, which
// drops the references that store_certificates added.
struct StoreFree {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
struct StoreContextFree {
  void operator()(X509_STORE_CTX* context) const { X509_STORE_CTX_free(context); }
};
struct CertificateStackFree {
  void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};
struct UsageFree {
  void operator()(EXTENDED_KEY_USAGE* usage) const { EXTENDED_KEY_USAGE_free(usage); }
};

// Any of these three OIDs counts as a request for server authentication. verify_against_system
// then checks with OpenSSL's SSL server purpose.
bool is_server_usage(std::string_view oid) {
  return oid == szOID_PKIX_KP_SERVER_AUTH || oid == szOID_SERVER_GATED_CRYPTO || oid == szOID_SGC_NETSCAPE;
}

// A certificate without an extended-key-usage extension is good for any use.
bool has_usage(X509* certificate, std::string_view oid) {
  // X509_get_ext_d2i returns null both when the extension is absent and when it cannot be decoded.
  // The next line tells these apart, so an undecodable extension matches nothing.
  std::unique_ptr<EXTENDED_KEY_USAGE, UsageFree> usages(
      static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(certificate, NID_ext_key_usage, nullptr, nullptr)));
  if (!usages) return X509_get_ext_by_NID(certificate, NID_ext_key_usage, -1) < 0;
  for (int i = 0; i < sk_ASN1_OBJECT_num(usages.get()); ++i) {
    const ASN1_OBJECT* object = sk_ASN1_OBJECT_value(usages.get(), i);
    // anyExtendedKeyUsage satisfies every requested OID.
    if (OBJ_obj2nid(object) == NID_anyExtendedKeyUsage) return true;
    char text[128];
    // The last argument 1 forces dotted-decimal text. A length of sizeof(text) or more means the
    // text was truncated, so it is skipped rather than compared on a prefix.
    const int length = OBJ_obj2txt(text, sizeof(text), object, 1);
    if (length > 0 && length < static_cast<int>(sizeof(text)) && oid == std::string_view(text, length)) return true;
  }
  return false;
}

// An empty request matches any certificate. USAGE_MATCH_TYPE_AND needs every OID, and any other
// type needs one. For example, a request for [server, client] against a certificate with only
// client auth gives false under AND at the first OID. Under OR it gives true at the second.
bool matches_requested_usage(X509* certificate, const CERT_USAGE_MATCH& match) {
  const CERT_ENHKEY_USAGE& usage = match.Usage;
  if (usage.cUsageIdentifier == 0) return true;
  // A nonzero count with no array matches nothing.
  if (usage.rgpszUsageIdentifier == nullptr) return false;
  const bool need_all = match.dwType == USAGE_MATCH_TYPE_AND;
  for (DWORD i = 0; i < usage.cUsageIdentifier; ++i) {
    const char* oid = usage.rgpszUsageIdentifier[i];
    const bool found = oid != nullptr && has_usage(certificate, oid);
    if (found && !need_all) return true;
    if (!found && need_all) return false;
  }
  // Reaching the end means every OID was found under AND, or none was found otherwise.
  return need_all;
}

// The match type is ignored: one server-auth OID anywhere in the list is enough. A null array
// gives false.
bool requests_server_usage(const CERT_USAGE_MATCH& match) {
  const CERT_ENHKEY_USAGE& usage = match.Usage;
  for (DWORD i = 0; i < usage.cUsageIdentifier && usage.rgpszUsageIdentifier != nullptr; ++i) {
    if (usage.rgpszUsageIdentifier[i] != nullptr && is_server_usage(usage.rgpszUsageIdentifier[i])) return true;
  }
  return false;
}

// Maps one OpenSSL verification error to a single CERT_TRUST bit. Any code not listed, including
// the X509_V_ERR_UNSPECIFIED that verify_against_system returns when it cannot check, becomes
// CERT_TRUST_INVALID_EXTENSION, so no such failure reads as trusted.
DWORD trust_error_of(int verify_error) {
  switch (verify_error) {
    case X509_V_OK:
      return CERT_TRUST_NO_ERROR;
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
      return CERT_TRUST_IS_NOT_TIME_VALID;
    case X509_V_ERR_CERT_REVOKED:
      return CERT_TRUST_IS_REVOKED;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
      return CERT_TRUST_IS_NOT_SIGNATURE_VALID;
    case X509_V_ERR_INVALID_PURPOSE:
      return CERT_TRUST_IS_NOT_VALID_FOR_USAGE;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_CERT_REJECTED:
      return CERT_TRUST_IS_UNTRUSTED_ROOT;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return CERT_TRUST_IS_PARTIAL_CHAIN;
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
      return CERT_TRUST_INVALID_BASIC_CONSTRAINTS;
    default:
      return CERT_TRUST_INVALID_EXTENSION;
  }
}

// When several bits are set, the first test in this order wins. For example, CERT_TRUST_IS_REVOKED
// | CERT_TRUST_IS_NOT_TIME_VALID gives CRYPT_E_REVOKED. Bits with no test of their own, such as
// partial chain, basic constraints or invalid extension, give CERT_E_CHAINING.
HRESULT policy_error_of(DWORD trust_error) {
  if (trust_error == CERT_TRUST_NO_ERROR) return S_OK;
  if (trust_error & CERT_TRUST_IS_REVOKED) return CRYPT_E_REVOKED;
  if (trust_error & CERT_TRUST_IS_NOT_SIGNATURE_VALID) return TRUST_E_CERT_SIGNATURE;
  if (trust_error & CERT_TRUST_IS_UNTRUSTED_ROOT) return CERT_E_UNTRUSTEDROOT;
  if (trust_error & CERT_TRUST_IS_NOT_TIME_VALID) return CERT_E_EXPIRED;
  if (trust_error & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) return CERT_E_WRONG_USAGE;
  return CERT_E_CHAINING;
}

// An IP literal is matched against IP addresses first. Anything else, or an IP that does not
// match, goes to the DNS name check. There a wildcard must be a whole label: "*.example.com" can
// match, "w*.example.com" cannot.
bool names_host(X509* certificate, const std::string& host) {
  if (X509_check_ip_asc(certificate, host.c_str(), 0) == 1) return true;
  return X509_check_host(certificate, host.data(), host.size(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr) == 1;
}

// The verification error of the end certificate against the system roots,
// with the peer's other certificates as untrusted intermediates.
int verify_against_system(X509* end_certificate, STACK_OF(X509) * intermediates, bool server_purpose) {
  // The trust store is opened afresh on each call, so a changed test override applies to the next
  // verification. The store is freed on return.
  std::unique_ptr<X509_STORE, StoreFree> roots(platform::certs::open_system_trust_store());
  std::unique_ptr<X509_STORE_CTX, StoreContextFree> context(X509_STORE_CTX_new());
  // Without roots or a context, nothing can be checked, and the result is reported as a failure.
  if (!roots || !context) return X509_V_ERR_UNSPECIFIED;
  if (X509_STORE_CTX_init(context.get(), roots.get(), end_certificate, intermediates) != 1) {
    return X509_V_ERR_UNSPECIFIED;
  }
  // The SSL server purpose is set only when server usage was requested. Otherwise OpenSSL's
  // default checks apply.
  if (server_purpose && X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_SSL_SERVER) != 1) {
    return X509_V_ERR_UNSPECIFIED;
  }
  const int verified = X509_verify_cert(context.get());
  const int error = X509_STORE_CTX_get_error(context.get());
  if (verified == 1 && error == X509_V_OK) return X509_V_OK;
  // X509_verify_cert can fail without setting an error. That case is reported as unspecified
  // rather than OK.
  return error == X509_V_OK ? X509_V_ERR_UNSPECIFIED : error;
}

}  // namespace

// Builds a one-chain context whose trust status combines OpenSSL's verdict against the system
// roots with the requested key-usage match. A certificate that fails still yields TRUE and a
// context; the failure is carried in dwErrorStatus.
BOOL CertGetCertificateChain(HCERTCHAINENGINE engine, PCCERT_CONTEXT end_certificate, LPFILETIME time,
                             HCERTSTORE additional_store, PCERT_CHAIN_PARA chain_parameters, DWORD flags,
                             LPVOID reserved, PCCERT_CHAIN_CONTEXT* chain_context) {
  // The output is cleared first, so every FALSE return leaves the caller with null.
  if (chain_context != nullptr) *chain_context = nullptr;
  // Only the default engine, the current time and cached revocation data (of
  // which there is none) are offered.
  if (engine != nullptr || end_certificate == nullptr || time != nullptr || chain_parameters == nullptr ||
      reserved != nullptr || chain_context == nullptr || (flags & ~CERT_CHAIN_REVOCATION_CHECK_CACHE_ONLY) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Borrowed from the caller's context. It is kept alive past the call only by the X509_up_ref
  // further down.
  X509* end = platform::certs::context_object(end_certificate)->certificate;

  std::unique_ptr<STACK_OF(X509), CertificateStackFree> intermediates(sk_X509_new_null());
  if (!intermediates) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  // store_certificates adds one reference per certificate, and the stack takes ownership of them.
  // The end certificate's own store is always searched; a null additional store adds nothing.
  std::vector<X509*> candidates = platform::certs::store_certificates(end_certificate->hCertStore);
  // Skipping the end certificate's store here keeps each of its certificates from being added
  // twice.
  if (additional_store != end_certificate->hCertStore) {
    for (X509* certificate : platform::certs::store_certificates(additional_store)) candidates.push_back(certificate);
  }
  for (X509* certificate : candidates) {
    // A certificate the stack did not accept is not owned by it, so its reference is released
    // here.
    if (sk_X509_push(intermediates.get(), certificate) == 0) X509_free(certificate);
  }

  const CERT_USAGE_MATCH& usage = chain_parameters->RequestedUsage;
  DWORD trust_error = trust_error_of(verify_against_system(end, intermediates.get(), requests_server_usage(usage)));
  // The usage bit is ORed in, so it can be reported alongside a verification error.
  if (!matches_requested_usage(end, usage)) trust_error |= CERT_TRUST_IS_NOT_VALID_FOR_USAGE;

  // Value-initialised, so the fields not set below start zeroed.
  auto* chain = new ChainObject{};
  chain->context.cbSize = sizeof(CERT_CHAIN_CONTEXT);
  chain->context.TrustStatus.dwErrorStatus = trust_error;
  chain->context.TrustStatus.dwInfoStatus = 0;
  chain->context.cChain = 1;
  // This reference keeps the end certificate alive after the caller frees its context and store.
  X509_up_ref(end);
  chain->end_certificate = end;
  *chain_context = &chain->context;
  return TRUE;
}

// A null pointer is ignored. Otherwise this drops the end certificate reference and deletes the
// object that CertGetCertificateChain allocated.
void CertFreeCertificateChain(PCCERT_CHAIN_CONTEXT chain_context) {
  if (chain_context == nullptr) return;
  ChainObject* chain = chain_object(chain_context);
  X509_free(chain->end_certificate);
  delete chain;
}

// Returns TRUE whenever the arguments are accepted. Whether the chain passed is reported only
// through policy_status->dwError.
BOOL CertVerifyCertificateChainPolicy(LPCSTR policy, PCCERT_CHAIN_CONTEXT chain_context,
                                      PCERT_CHAIN_POLICY_PARA policy_parameters,
                                      PCERT_CHAIN_POLICY_STATUS policy_status) {
  // Flags that would skip a check are refused rather than honoured.
  if (policy != CERT_CHAIN_POLICY_SSL || chain_context == nullptr || policy_status == nullptr ||
      (policy_parameters != nullptr && policy_parameters->dwFlags != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // pvExtraPolicyPara is read as the SSL extra parameters. With none given, the server purpose and
  // no host check apply.
  const auto* extra = policy_parameters != nullptr
                          ? static_cast<const SSL_EXTRA_CERT_CHAIN_POLICY_PARA*>(policy_parameters->pvExtraPolicyPara)
                          : nullptr;
  int purpose = X509_PURPOSE_SSL_SERVER;
  if (extra != nullptr) {
    // Only server or client authentication is accepted, and any fdwChecks bit is refused.
    if (extra->fdwChecks != 0 || (extra->dwAuthType != AUTHTYPE_SERVER && extra->dwAuthType != AUTHTYPE_CLIENT)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    if (extra->dwAuthType == AUTHTYPE_CLIENT) purpose = X509_PURPOSE_SSL_CLIENT;
  }

  const ChainObject* chain = chain_object(chain_context);
  HRESULT error = policy_error_of(chain->context.TrustStatus.dwErrorStatus);
  // The purpose is checked only when the chain itself was trusted, so the first failure found is
  // the one reported.
  if (error == S_OK && X509_check_purpose(chain->end_certificate, purpose, 0) != 1) error = CERT_E_WRONG_USAGE;
  // The host check runs only for a trusted, correctly purposed certificate with a server name. The
  // UTF-16 name is converted to UTF-8 for OpenSSL.
  if (error == S_OK && extra != nullptr && extra->pwszServerName != nullptr &&
      !names_host(chain->end_certificate, platform::utf::to_utf8(std::u16string_view(extra->pwszServerName)))) {
    error = CERT_E_CN_NO_MATCH;
  }
  policy_status->dwError = static_cast<DWORD>(error);
  // On failure, both indexes point at the first chain and its first element, the end certificate.
  // On success they are -1.
  policy_status->lChainIndex = error == S_OK ? -1 : 0;
  policy_status->lElementIndex = error == S_OK ? -1 : 0;
  return TRUE;
}
