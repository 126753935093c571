// The trusted roots of the chain engine.

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <mutex>
#include <string>

#include "certs/cert_objects.hpp"
#include "platform/testing_certs.hpp"

namespace {
std::mutex trust_file_mutex;
std::string trust_file_override;
}  // namespace

namespace platform::testing {
void set_system_trust_file(const std::string& pem_path) {
  std::lock_guard lock(trust_file_mutex);
  trust_file_override = pem_path;
}
}  // namespace platform::testing

namespace platform::certs {

X509_STORE* open_system_trust_store() {
  std::string override_path;
  {
    std::lock_guard lock(trust_file_mutex);
    override_path = trust_file_override;
  }
  X509_STORE* store = X509_STORE_new();
  if (store == nullptr) return nullptr;
  // The compiled-in locations, not the environment's: the system store is
  // the distribution's, whatever the process was started with.
  bool loaded = false;
  if (!override_path.empty()) {
    loaded = X509_STORE_load_file(store, override_path.c_str()) == 1;
  } else {
    const bool file_loaded = X509_STORE_load_file(store, X509_get_default_cert_file()) == 1;
    const bool dir_added = X509_STORE_load_path(store, X509_get_default_cert_dir()) == 1;
    loaded = file_loaded || dir_added;
  }
  if (!loaded) {
    X509_STORE_free(store);
    return nullptr;
  }
  return store;
}

}  // namespace platform::certs
