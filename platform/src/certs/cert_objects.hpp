#pragma once
// The objects behind the certificate-store handles. Contexts and chains are
// handed out as pointers to their first member, so both stay standard-layout.

#include <openssl/types.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/certs.hpp"

namespace platform::certs {

struct CertStoreObject;

struct CertContextObject {
  CERT_CONTEXT context;  // first: handed out as PCCERT_CONTEXT
  X509* certificate;
  CertStoreObject* store;
};

// A memory store. It lives while its handle is open or any context taken from
// it is alive; its certificates live as long as the store.
struct CertStoreObject {
  std::atomic<long> references{1};
  std::mutex mutex;
  std::vector<CertContextObject*> certificates;
};

CertContextObject* context_object(PCCERT_CONTEXT context);
void release_store(CertStoreObject* store);
// The store's certificates, each with an added reference for the caller.
std::vector<X509*> store_certificates(HCERTSTORE store);

// The trusted roots of the system's chain engine: the system trust store,
// unless a test has pointed the engine at a file of its own.
X509_STORE* open_system_trust_store();

}  // namespace platform::certs
