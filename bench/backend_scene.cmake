corvan_add_bench(NAME backend_scene_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/backend_scene_bench.cpp
  LIBS backend_scene platform)
