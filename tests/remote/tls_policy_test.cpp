/*
 * Tests the TLS policy helpers. der_encode writes a certificate's DER bytes;
 * to_windows_certificate turns an OpenSSL chain into a Windows certificate context whose store
 * holds the rest of the chain; verify_certificate is the verification callback deciding which
 * OpenSSL complaints reach the system. Certificates load from the test data folder, and the
 * fixture empties the testing system trust file after each test.
 */
#include "remote/tls_policy.hpp"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstdio>
#include <memory>

#include "platform/testing_certs.hpp"
#include "test_server.hpp"

namespace {

using corvan::network::client::der_encode;
using corvan::network::client::to_windows_certificate;
using corvan::network::client::verify_certificate;
using corvan::testing::data_file;

// Deleter that lets X509Ptr free a loaded certificate.
struct X509Free {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// Null when the file is missing or holds no PEM certificate.
X509Ptr load(const std::string& name) {
  FILE* file = std::fopen(data_file(name).c_str(), "r");
  if (file == nullptr) return nullptr;
  X509Ptr certificate(PEM_read_X509(file, nullptr, nullptr, nullptr));
  std::fclose(file);
  return certificate;
}

class TlsPolicyTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::testing::set_system_trust_file(""); }
};

TEST_F(TlsPolicyTest, DerEncodingMatchesOpenSsl) {
  auto certificate = load("localhost.pem");
  ASSERT_TRUE(certificate);
  // The buffer starts with three stale bytes; the cursor check below fails unless der_encode
  // replaces them rather than appending.
  std::vector<std::uint8_t> encoded = {1, 2, 3};
  ASSERT_TRUE(der_encode(certificate.get(), encoded));
  const unsigned char* cursor = encoded.data();
  // d2i_X509 advances the cursor past the bytes it consumed, so ending at the buffer's end proves
  // the buffer holds exactly one certificate.
  X509Ptr decoded(d2i_X509(nullptr, &cursor, static_cast<long>(encoded.size())));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(X509_cmp(decoded.get(), certificate.get()), 0);
  EXPECT_EQ(cursor, encoded.data() + encoded.size());
}

// The end certificate comes back first, with the rest of the chain in its
// store where the system's chain engine finds the intermediate.
TEST_F(TlsPolicyTest, SystemCertificateCarriesTheWholeChain) {
  auto end = load("via_intermediate.pem");
  auto intermediate = load("intermediate.pem");
  ASSERT_TRUE(end && intermediate);
  // The stack borrows both certificates; sk_X509_free frees only the stack, and the X509Ptrs still
  // own them, so the context must not depend on the stack.
  STACK_OF(X509)* chain = sk_X509_new_null();
  sk_X509_push(chain, end.get());
  sk_X509_push(chain, intermediate.get());
  PCCERT_CONTEXT context = to_windows_certificate(chain);
  sk_X509_free(chain);
  ASSERT_NE(context, nullptr);
  std::vector<std::uint8_t> end_der;
  ASSERT_TRUE(der_encode(end.get(), end_der));
  EXPECT_EQ(std::vector<std::uint8_t>(context->pbCertEncoded, context->pbCertEncoded + context->cbCertEncoded),
            end_der);

  // Trusts the test CA as a system root before the chain is built.
  platform::testing::set_system_trust_file(data_file("ca.pem"));
  CERT_CHAIN_PARA parameters{};
  parameters.cbSize = sizeof(parameters);
  PCCERT_CHAIN_CONTEXT system_chain = nullptr;
  // Passing the context's own store lets the chain engine find the intermediate there.
  ASSERT_TRUE(
      CertGetCertificateChain(nullptr, context, nullptr, context->hCertStore, &parameters, 0, nullptr, &system_chain));
  EXPECT_EQ(system_chain->TrustStatus.dwErrorStatus, CERT_TRUST_NO_ERROR);
  CertFreeCertificateChain(system_chain);
  CertFreeCertificateContext(context);
}

TEST_F(TlsPolicyTest, EmptyChainHasNoSystemCertificate) {
  EXPECT_EQ(to_windows_certificate(nullptr), nullptr);
  // Null and empty stacks both give no context.
  STACK_OF(X509)* empty = sk_X509_new_null();
  EXPECT_EQ(to_windows_certificate(empty), nullptr);
  sk_X509_free(empty);
}

// Only a missing trusted root goes to the system; every other complaint, and
// a complaint without a chain, rejects.
TEST_F(TlsPolicyTest, CallbackRejectsWhatTheSystemCannotDecide) {
  platform::testing::set_system_trust_file(data_file("ca.pem"));
  auto certificate = load("localhost.pem");
  X509_STORE* store = X509_STORE_new();
  X509_STORE_CTX* context = X509_STORE_CTX_new();
  // Initialized with no untrusted chain, so the issuer error below has no chain to hand over and
  // must reject as well.
  ASSERT_EQ(X509_STORE_CTX_init(context, store, certificate.get(), nullptr), 1);
  for (const int error : {X509_V_ERR_CERT_HAS_EXPIRED, X509_V_ERR_HOSTNAME_MISMATCH, X509_V_ERR_CERT_SIGNATURE_FAILURE,
                          X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY}) {
    X509_STORE_CTX_set_error(context, error);
    // A preverify result of 0 means OpenSSL complained; each complaint must stay a rejection.
    EXPECT_EQ(verify_certificate(0, context), 0) << "error " << error;
  }
  // A passed check stays passed.
  EXPECT_EQ(verify_certificate(1, context), 1);
  X509_STORE_CTX_free(context);
  X509_STORE_free(store);
}

}  // namespace
