find_package(Boost 1.74 REQUIRED)
# Runs against the same local TLS server as the network client's tests.
corvan_add_bench(NAME remote_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/remote_bench.cpp ${CMAKE_SOURCE_DIR}/tests/remote/test_server.cpp
  LIBS remote Boost::headers)
target_include_directories(remote_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/remote)
target_compile_definitions(remote_bench PRIVATE HALVERN_REMOTE_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/remote/data")
