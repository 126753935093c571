# Loading and refusing image files of every format against the decoder alone.
pkg_check_modules(FOUNDATION_BENCH_STB REQUIRED IMPORTED_TARGET stb)
corvan_add_bench(NAME foundation_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/foundation_bench.cpp
  LIBS foundation PkgConfig::FOUNDATION_BENCH_STB)
# The image files of every format are made as the tests make them.
target_include_directories(foundation_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
