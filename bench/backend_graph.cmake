corvan_add_bench(NAME backend_graph_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/backend_graph_bench.cpp
  LIBS backend_graph platform)
