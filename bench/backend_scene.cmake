corvan_add_bench(NAME backend_scene_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/backend_scene_bench.cpp
  LIBS backend_scene platform)
# The render back end reads the shader description beside its program.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
file(CREATE_LINK ${HALVERN_OUTPUT_DIR}/resources ${CMAKE_BINARY_DIR}/bench/resources SYMBOLIC)
