corvan_add_bench(NAME media_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/media_bench.cpp LIBS media)
