#pragma once
// Test hook of the certificate chain engine: trust the certificates of one PEM
// file instead of the system trust store. An empty path restores the system store.

#include <string>

namespace platform::testing {
void set_system_trust_file(const std::string& pem_path);
}  // namespace platform::testing
