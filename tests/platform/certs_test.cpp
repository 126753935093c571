/*
 * Checks certificate chain building, SSL policy verification and memory certificate stores against
 * PEM test files under HALVERN_CERT_TEST_DATA. Each PEM is turned into DER with OpenSSL and added
 * to a memory store. judge() builds a chain from the end certificate, using that store for
 * intermediates, and then runs the SSL server policy on it. Tests that need trusted roots point
 * the system trust at a test file through set_system_trust_file, and each fixture's TearDown
 * resets it.
 */
#include "platform/certs.hpp"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "platform/testing_certs.hpp"

namespace {

std::string data_file(const std::string& name) { return std::string(HALVERN_CERT_TEST_DATA) + "/" + name; }

// Reads only the first certificate of the PEM file and returns its DER; a missing or unparsable
// file yields an empty vector. i2d_X509 runs twice: with null to get the size, then to write,
// advancing `cursor`.
std::vector<BYTE> der_of(const std::string& pem_name) {
  std::vector<BYTE> der;
  FILE* file = std::fopen(data_file(pem_name).c_str(), "r");
  if (file == nullptr) return der;
  X509* certificate = PEM_read_X509(file, nullptr, nullptr, nullptr);
  std::fclose(file);
  if (certificate == nullptr) return der;
  der.resize(static_cast<std::size_t>(i2d_X509(certificate, nullptr)));
  unsigned char* cursor = der.data();
  i2d_X509(certificate, &cursor);
  X509_free(certificate);
  return der;
}

// A memory store holding an end certificate and the peer's other certificates.
class PeerChain {
 public:
  PeerChain(const std::string& end, const std::vector<std::string>& others) {
    // Because of the deferred-close flag, closing the store right below leaves it alive while end_
    // refers to it. That is how judge() reaches the peer's other certificates through
    // end->hCertStore.
    store_ = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_DEFER_CLOSE_UNTIL_LAST_FREE_FLAG, nullptr);
    const auto end_der = der_of(end);
    // If the end file could not be read, the add fails and end_ stays null, which the tests assert
    // against.
    CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING, end_der.data(), static_cast<DWORD>(end_der.size()),
                                     CERT_STORE_ADD_ALWAYS, &end_);
    for (const auto& other : others) {
      const auto der = der_of(other);
      CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                       CERT_STORE_ADD_ALWAYS, nullptr);
    }
    CertCloseStore(store_, 0);
  }
  // Freeing the last context also releases the store whose close was deferred.
  ~PeerChain() { CertFreeCertificateContext(end_); }
  PCCERT_CONTEXT end() const { return end_; }

 private:
  HCERTSTORE store_ = nullptr;
  PCCERT_CONTEXT end_ = nullptr;
};

// Chains are requested for any one of these usages, since judge() matches them with OR.
const char* kServerUsages[] = {szOID_PKIX_KP_SERVER_AUTH, szOID_SERVER_GATED_CRYPTO, szOID_SGC_NETSCAPE};
const char* kClientUsage[] = {"1.3.6.1.5.5.7.3.2"};

struct Verdict {
  DWORD trust_error = 0;
  HRESULT policy_error = S_OK;
};

// Returns the chain's trust error bits and the SSL policy's error, or {~0u, E_FAIL} when no chain
// was built, a pair no case expects. Revocation is checked from the cache only.
Verdict judge(PCCERT_CONTEXT end, const std::vector<const char*>& usages, const WCHAR* server_name = nullptr) {
  std::vector<LPSTR> identifiers;
  for (const char* usage : usages) identifiers.push_back(const_cast<LPSTR>(usage));
  CERT_CHAIN_PARA parameters{};
  parameters.cbSize = sizeof(parameters);
  parameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
  parameters.RequestedUsage.Usage.cUsageIdentifier = static_cast<DWORD>(identifiers.size());
  parameters.RequestedUsage.Usage.rgpszUsageIdentifier = identifiers.data();
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  EXPECT_TRUE(CertGetCertificateChain(nullptr, end, nullptr, end->hCertStore, &parameters,
                                      CERT_CHAIN_REVOCATION_CHECK_CACHE_ONLY, nullptr, &chain));
  if (chain == nullptr) return {~0u, E_FAIL};

  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof(ssl);
  ssl.dwAuthType = AUTHTYPE_SERVER;
  // A null server name leaves the name uncompared; a mismatching name turns into
  // CERT_E_CN_NO_MATCH, as PolicyComparesAGivenServerName shows.
  ssl.pwszServerName = const_cast<WCHAR*>(server_name);
  CERT_CHAIN_POLICY_PARA policy{sizeof(policy), 0, &ssl};
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof(status);
  EXPECT_TRUE(CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status));
  // Both values are read before the chain is freed.
  Verdict verdict{chain->TrustStatus.dwErrorStatus, static_cast<HRESULT>(status.dwError)};
  CertFreeCertificateChain(chain);
  return verdict;
}

struct ChainCase {
  const char* name;
  std::string end;
  std::vector<std::string> others;
  std::string system_roots;  // empty: the real system store
  std::vector<const char*> usages;
  DWORD trust_error;
  HRESULT policy_error;
};
// Lets gtest print a case by its name alone.
void PrintTo(const ChainCase& value, std::ostream* out) { *out << value.name; }

class ChainTest : public ::testing::TestWithParam<ChainCase> {
 protected:
  void TearDown() override { platform::testing::set_system_trust_file(""); }
};

// Each case builds the peer's store, judges it with no server name and compares both the trust
// bits and the policy error.
TEST_P(ChainTest, JudgesTheChainAgainstTheSystemRoots) {
  const auto& chain = GetParam();
  if (!chain.system_roots.empty()) platform::testing::set_system_trust_file(data_file(chain.system_roots));
  PeerChain peer(chain.end, chain.others);
  ASSERT_NE(peer.end(), nullptr);
  const Verdict verdict = judge(peer.end(), chain.usages);
  EXPECT_EQ(verdict.trust_error, chain.trust_error);
  EXPECT_EQ(verdict.policy_error, chain.policy_error);
}

const std::vector<const char*> kServer(std::begin(kServerUsages), std::end(kServerUsages));
const std::vector<const char*> kClient(std::begin(kClientUsage), std::end(kClientUsage));

// The name generator makes each case's name its test name, so names must be unique identifiers.
// The last case hands the test root over as one of the peer's certificates without making it a
// system root, and the chain must still end at an untrusted root.
INSTANTIATE_TEST_SUITE_P(
    Chains, ChainTest,
    ::testing::Values(
        ChainCase{"trusted", "localhost.pem", {}, "ca.pem", kServer, CERT_TRUST_NO_ERROR, S_OK},
        ChainCase{"via_intermediate",
                  "via_intermediate.pem",
                  {"intermediate.pem"},
                  "ca.pem",
                  kServer,
                  CERT_TRUST_NO_ERROR,
                  S_OK},
        ChainCase{"intermediate_missing",
                  "via_intermediate.pem",
                  {},
                  "ca.pem",
                  kServer,
                  CERT_TRUST_IS_PARTIAL_CHAIN,
                  CERT_E_CHAINING},
        ChainCase{"unknown_root",
                  "rogue_leaf.pem",
                  {"rogue_ca.pem"},
                  "ca.pem",
                  kServer,
                  CERT_TRUST_IS_UNTRUSTED_ROOT,
                  CERT_E_UNTRUSTEDROOT},
        ChainCase{"self_signed",
                  "self_signed.pem",
                  {},
                  "ca.pem",
                  kServer,
                  CERT_TRUST_IS_UNTRUSTED_ROOT,
                  CERT_E_UNTRUSTEDROOT},
        ChainCase{"expired", "expired.pem", {}, "ca.pem", kServer, CERT_TRUST_IS_NOT_TIME_VALID, CERT_E_EXPIRED},
        ChainCase{"client_usage_only",
                  "localhost.pem",
                  {},
                  "ca.pem",
                  kClient,
                  CERT_TRUST_IS_NOT_VALID_FOR_USAGE,
                  CERT_E_WRONG_USAGE},
        ChainCase{"test_root_not_in_system_store",
                  "localhost.pem",
                  {"ca.pem"},
                  "",
                  kServer,
                  CERT_TRUST_IS_UNTRUSTED_ROOT,
                  CERT_E_UNTRUSTEDROOT}),
    [](const auto& info) { return std::string(info.param.name); });

class CertStoreTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::testing::set_system_trust_file(""); }
};

// The same trusted chain passes with the name it was issued for and fails with another name.
TEST_F(CertStoreTest, PolicyComparesAGivenServerName) {
  platform::testing::set_system_trust_file(data_file("ca.pem"));
  PeerChain peer("localhost.pem", {});
  EXPECT_EQ(judge(peer.end(), kServer, u"localhost").policy_error, S_OK);
  EXPECT_EQ(judge(peer.end(), kServer, u"other.example").policy_error, CERT_E_CN_NO_MATCH);
}

TEST_F(CertStoreTest, RefusesToSkipChecks) {
  platform::testing::set_system_trust_file(data_file("ca.pem"));
  PeerChain peer("localhost.pem", {});
  CERT_CHAIN_PARA parameters{};
  parameters.cbSize = sizeof(parameters);
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  // No extra store is passed, so the chain is built from the end certificate and the system roots
  // only.
  ASSERT_TRUE(CertGetCertificateChain(nullptr, peer.end(), nullptr, nullptr, &parameters, 0, nullptr, &chain));
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof(ssl);
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.fdwChecks = 0x1000;  // a request to ignore a class of errors
  CERT_CHAIN_POLICY_PARA policy{sizeof(policy), 0, &ssl};
  CERT_CHAIN_POLICY_STATUS status{};
  // A nonzero check-skipping request makes the policy call itself return FALSE.
  EXPECT_FALSE(CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status));
  ssl.fdwChecks = 0;
  // A nonzero set of policy flags is refused the same way.
  policy.dwFlags = 0x7;
  EXPECT_FALSE(CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status));
  CertFreeCertificateChain(chain);
}

TEST_F(CertStoreTest, ContextOutlivesTheClosedStoreWithItsBytes) {
  const auto der = der_of("localhost.pem");
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_DEFER_CLOSE_UNTIL_LAST_FREE_FLAG, nullptr);
  ASSERT_NE(store, nullptr);
  PCCERT_CONTEXT context = nullptr;
  ASSERT_TRUE(CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                               CERT_STORE_ADD_ALWAYS, &context));
  // The store is closed before the context is used; the deferred-close flag keeps the context's
  // bytes and its store handle valid.
  EXPECT_TRUE(CertCloseStore(store, 0));
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(std::vector<BYTE>(context->pbCertEncoded, context->pbCertEncoded + context->cbCertEncoded), der);
  EXPECT_EQ(context->hCertStore, store);
  EXPECT_TRUE(CertFreeCertificateContext(context));
}

TEST_F(CertStoreTest, RefusesBytesThatAreNotOneCertificate) {
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_DEFER_CLOSE_UNTIL_LAST_FREE_FLAG, nullptr);
  auto der = der_of("localhost.pem");
  // Five bytes that do not form a certificate.
  const std::vector<BYTE> garbage = {0x30, 0x03, 0x01, 0x02, 0x03};
  PCCERT_CONTEXT context = nullptr;
  EXPECT_FALSE(CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, garbage.data(),
                                                static_cast<DWORD>(garbage.size()), CERT_STORE_ADD_ALWAYS, &context));
  // A refused add leaves the output context null.
  EXPECT_EQ(context, nullptr);
  // A valid certificate followed by one zero byte is refused too: the input must be exactly one
  // certificate.
  der.push_back(0);
  EXPECT_FALSE(CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                                CERT_STORE_ADD_ALWAYS, &context));
  CertCloseStore(store, 0);
}

}  // namespace
