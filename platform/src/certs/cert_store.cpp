// Memory certificate stores and the contexts of their certificates.

#include <openssl/x509.h>

#include <cstring>
#include <limits>
#include <new>

#include "certs/cert_objects.hpp"

namespace platform::certs {

// Only valid for contexts made by CertAddEncodedCertificateToStore.
CertContextObject* context_object(PCCERT_CONTEXT context) {
  // The public context is the first member of a standard-layout object.
  return reinterpret_cast<CertContextObject*>(const_cast<CERT_CONTEXT*>(context));
}

// Each open handle and each context handed out holds one reference. The last release frees every
// certificate, its encoded copy and its context object together, so no context of the store may be
// used afterwards.
void release_store(CertStoreObject* store) {
  if (--store->references != 0) return;
  for (CertContextObject* object : store->certificates) {
    X509_free(object->certificate);
    delete[] object->context.pbCertEncoded;
    delete object;
  }
  delete store;
}

// A null handle yields an empty list. The lock keeps concurrent adds out while copying, and the
// caller must X509_free each returned certificate.
std::vector<X509*> store_certificates(HCERTSTORE handle) {
  std::vector<X509*> result;
  if (handle == nullptr) return result;
  auto* store = static_cast<CertStoreObject*>(handle);
  std::lock_guard lock(store->mutex);
  for (CertContextObject* object : store->certificates) {
    X509_up_ref(object->certificate);
    result.push_back(object->certificate);
  }
  return result;
}

}  // namespace platform::certs

using platform::certs::CertContextObject;
using platform::certs::CertStoreObject;

// A new store starts with one reference, owned by the returned handle. The encoding type and
// parameter are ignored.
HCERTSTORE CertOpenStore(LPCSTR store_provider, DWORD encoding_type, HCRYPTPROV_LEGACY crypt_provider, DWORD flags,
                         const void* parameter) {
  (void)encoding_type;
  (void)parameter;
  // Only empty memory stores exist here; the deferred close is what every
  // store does, since a context keeps its store alive.
  if (store_provider != CERT_STORE_PROV_MEMORY || crypt_provider != 0 ||
      (flags & ~CERT_STORE_DEFER_CLOSE_UNTIL_LAST_FREE_FLAG) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* store = new (std::nothrow) CertStoreObject;
  if (store == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return store;
}

// Drops the handle's reference. Contexts still held keep the store alive, and the flags are
// ignored.
BOOL CertCloseStore(HCERTSTORE store, DWORD flags) {
  (void)flags;
  if (store != nullptr) platform::certs::release_store(static_cast<CertStoreObject*>(store));
  return TRUE;
}

BOOL CertAddEncodedCertificateToStore(HCERTSTORE handle, DWORD encoding_type, const BYTE* encoded, DWORD encoded_size,
                                      DWORD add_disposition, PCCERT_CONTEXT* added_context) {
  if (added_context != nullptr) *added_context = nullptr;
  // d2i_X509 takes a long length, so sizes beyond its range are refused.
  if (handle == nullptr || encoded == nullptr || encoding_type != X509_ASN_ENCODING ||
      add_disposition != CERT_STORE_ADD_ALWAYS || encoded_size > static_cast<DWORD>(std::numeric_limits<long>::max())) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const unsigned char* cursor = encoded;
  // d2i_X509 advances cursor past the bytes it consumed, which the next check relies on.
  X509* certificate = d2i_X509(nullptr, &cursor, static_cast<long>(encoded_size));
  // Trailing bytes after the certificate mean the encoding is not one certificate.
  if (certificate == nullptr || cursor != encoded + encoded_size) {
    X509_free(certificate);
    SetLastError(static_cast<DWORD>(CRYPT_E_ASN1_BADTAG));
    return FALSE;
  }
  auto* store = static_cast<CertStoreObject*>(handle);
  auto* object = new CertContextObject{};
  object->certificate = certificate;
  object->store = store;
  object->context.dwCertEncodingType = X509_ASN_ENCODING;
  // The context keeps its own copy of the encoding, freed in release_store.
  object->context.pbCertEncoded = new BYTE[encoded_size];
  std::memcpy(object->context.pbCertEncoded, encoded, encoded_size);
  object->context.cbCertEncoded = encoded_size;
  object->context.pCertInfo = nullptr;
  object->context.hCertStore = store;
  {
    std::lock_guard lock(store->mutex);
    // With CERT_STORE_ADD_ALWAYS, adding the same encoding twice gives two separate entries.
    store->certificates.push_back(object);
  }
  if (added_context != nullptr) {
    // A reference is taken only when a context is returned. The store owns the context object
    // either way and frees it with itself.
    ++store->references;
    *added_context = &object->context;
  }
  return TRUE;
}

// Releases the store reference taken for this context. The context object itself is freed only
// when the store goes.
BOOL CertFreeCertificateContext(PCCERT_CONTEXT context) {
  if (context == nullptr) return TRUE;
  CertContextObject* object = platform::certs::context_object(context);
  platform::certs::release_store(object->store);
  return TRUE;
}
