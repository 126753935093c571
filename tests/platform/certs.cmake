find_package(OpenSSL REQUIRED)
corvan_add_test(NAME platform_certs_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/certs_test.cpp
  LIBS platform OpenSSL::Crypto)
# The certificates are shared with the network client's tests.
target_compile_definitions(platform_certs_tests PRIVATE
  HALVERN_CERT_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/remote/data")
