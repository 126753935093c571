/*
 * Declares the Crypt32 calls and structures for one sequence: open a memory store, add each
 * encoded certificate the server sent, build a chain for the leaf with that store as extra
 * material, check the chain under the SSL policy with the server's name, then free the chain and
 * the certificate context and close the store. Only the fields that sequence reads or writes are
 * declared.
 */
#pragma once
// The certificate-store and chain-policy subset of Crypt32 that the HTTPS
// client uses to ask the system whether a server's chain is trusted. On Linux
// the "system" is OpenSSL with the system trust store; every failure rejects.

#include "platform/com.hpp"

using HCERTSTORE = void*;
using HCERTCHAINENGINE = HANDLE;
using HCRYPTPROV_LEGACY = ULONG_PTR;

struct FILETIME;  // Defined with the time functions; only passed by pointer here.
using LPFILETIME = FILETIME*;

// Opaque here: the certificate's decoded fields are not exposed.
struct CERT_INFO;

// pbCertEncoded and cbCertEncoded hold the certificate's encoded bytes and their count; a context
// comes out of CertAddEncodedCertificateToStore and goes back through CertFreeCertificateContext.
struct CERT_CONTEXT {
  DWORD dwCertEncodingType;
  BYTE* pbCertEncoded;
  DWORD cbCertEncoded;
  CERT_INFO* pCertInfo;
  HCERTSTORE hCertStore;
};
using PCERT_CONTEXT = CERT_CONTEXT*;
using PCCERT_CONTEXT = const CERT_CONTEXT*;

// rgpszUsageIdentifier points to cUsageIdentifier OID strings such as szOID_PKIX_KP_SERVER_AUTH.
struct CERT_ENHKEY_USAGE {
  DWORD cUsageIdentifier;
  LPSTR* rgpszUsageIdentifier;
};

// dwType says whether the chain must carry all of the listed usages (USAGE_MATCH_TYPE_AND) or any
// one of them (USAGE_MATCH_TYPE_OR).
struct CERT_USAGE_MATCH {
  DWORD dwType;
  CERT_ENHKEY_USAGE Usage;
};

struct CERT_CHAIN_PARA {
  DWORD cbSize;
  CERT_USAGE_MATCH RequestedUsage;
};
using PCERT_CHAIN_PARA = CERT_CHAIN_PARA*;

// dwErrorStatus ORs CERT_TRUST_* error bits, so a leaf that is both revoked and expired shows 0x4
// | 0x1 = 0x5; CERT_TRUST_NO_ERROR (zero) means no bit is set.
struct CERT_TRUST_STATUS {
  DWORD dwErrorStatus;
  DWORD dwInfoStatus;
};

struct CERT_CHAIN_CONTEXT {
  DWORD cbSize;
  CERT_TRUST_STATUS TrustStatus;
  DWORD cChain;
};
using PCCERT_CHAIN_CONTEXT = const CERT_CHAIN_CONTEXT*;

struct SSL_EXTRA_CERT_CHAIN_POLICY_PARA {
  // cbStruct and cbSize name the same DWORD, so either spelling sets the size.
  union {
    DWORD cbStruct;
    DWORD cbSize;
  };
  DWORD dwAuthType;
  DWORD fdwChecks;
  WCHAR* pwszServerName;
};

// For CERT_CHAIN_POLICY_SSL, pvExtraPolicyPara points to an SSL_EXTRA_CERT_CHAIN_POLICY_PARA whose
// dwAuthType is AUTHTYPE_SERVER when a server is checked and whose pwszServerName is matched
// against the certificate's names.
struct CERT_CHAIN_POLICY_PARA {
  DWORD cbSize;
  DWORD dwFlags;
  void* pvExtraPolicyPara;
};
using PCERT_CHAIN_POLICY_PARA = CERT_CHAIN_POLICY_PARA*;

// dwError is zero when the policy passes and otherwise one of the policy results below;
// lChainIndex and lElementIndex locate the certificate that failed.
struct CERT_CHAIN_POLICY_STATUS {
  DWORD cbSize;
  DWORD dwError;
  LONG lChainIndex;
  LONG lElementIndex;
  void* pvExtraPolicyStatus;
};
using PCERT_CHAIN_POLICY_STATUS = CERT_CHAIN_POLICY_STATUS*;

// Store providers and policies are small integers passed as strings.
#define CERT_STORE_PROV_MEMORY (reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(2)))
#define CERT_CHAIN_POLICY_SSL (reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(4)))

#define X509_ASN_ENCODING 0x00000001u
// Lets CertCloseStore return while contexts from the store are still held; the store ends when the
// last of them is freed.
#define CERT_STORE_DEFER_CLOSE_UNTIL_LAST_FREE_FLAG 0x00000004u
#define CERT_STORE_ADD_ALWAYS 4u
#define USAGE_MATCH_TYPE_AND 0u
#define USAGE_MATCH_TYPE_OR 1u
#define CERT_CHAIN_REVOCATION_CHECK_CACHE_ONLY 0x80000000u
#define AUTHTYPE_CLIENT 1u
#define AUTHTYPE_SERVER 2u

#define szOID_PKIX_KP_SERVER_AUTH "1.3.6.1.5.5.7.3.1"
#define szOID_SERVER_GATED_CRYPTO "1.3.6.1.4.1.311.10.3.3"
#define szOID_SGC_NETSCAPE "2.16.840.1.113730.4.1"

// Trust error bits of a chain.
#define CERT_TRUST_NO_ERROR 0x00000000u
#define CERT_TRUST_IS_NOT_TIME_VALID 0x00000001u
#define CERT_TRUST_IS_REVOKED 0x00000004u
#define CERT_TRUST_IS_NOT_SIGNATURE_VALID 0x00000008u
#define CERT_TRUST_IS_NOT_VALID_FOR_USAGE 0x00000010u
#define CERT_TRUST_IS_UNTRUSTED_ROOT 0x00000020u
#define CERT_TRUST_INVALID_EXTENSION 0x00000100u
#define CERT_TRUST_INVALID_BASIC_CONSTRAINTS 0x00000400u
#define CERT_TRUST_IS_PARTIAL_CHAIN 0x00010000u

// Policy results.
#define CERT_E_EXPIRED platform_hr(0x800B0101u)
#define CERT_E_UNTRUSTEDROOT platform_hr(0x800B0109u)
#define CERT_E_CHAINING platform_hr(0x800B010Au)
#define CERT_E_CN_NO_MATCH platform_hr(0x800B010Fu)
#define CERT_E_WRONG_USAGE platform_hr(0x800B0110u)
#define TRUST_E_CERT_SIGNATURE platform_hr(0x80096004u)
#define CRYPT_E_REVOKED platform_hr(0x80092010u)
#define CRYPT_E_ASN1_BADTAG platform_hr(0x8009310Bu)

HCERTSTORE CertOpenStore(LPCSTR store_provider, DWORD encoding_type, HCRYPTPROV_LEGACY crypt_provider, DWORD flags,
                         const void* parameter);
BOOL CertCloseStore(HCERTSTORE store, DWORD flags);
BOOL CertAddEncodedCertificateToStore(HCERTSTORE store, DWORD encoding_type, const BYTE* encoded, DWORD encoded_size,
                                      DWORD add_disposition, PCCERT_CONTEXT* added_context);
BOOL CertFreeCertificateContext(PCCERT_CONTEXT context);
BOOL CertGetCertificateChain(HCERTCHAINENGINE engine, PCCERT_CONTEXT end_certificate, LPFILETIME time,
                             HCERTSTORE additional_store, PCERT_CHAIN_PARA chain_parameters, DWORD flags,
                             LPVOID reserved, PCCERT_CHAIN_CONTEXT* chain_context);
void CertFreeCertificateChain(PCCERT_CHAIN_CONTEXT chain_context);
// The BOOL only tells whether the check could run; the verdict is policy_status->dwError, which
// has to be read even when the call returns TRUE.
BOOL CertVerifyCertificateChainPolicy(LPCSTR policy, PCCERT_CHAIN_CONTEXT chain_context,
                                      PCERT_CHAIN_POLICY_PARA policy_parameters,
                                      PCERT_CHAIN_POLICY_STATUS policy_status);
