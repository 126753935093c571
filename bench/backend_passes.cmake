# The material pass of one camera (ambient, one spot light, sky box) over 200
# meshes, against the same draws through bare render passes.
corvan_add_bench(NAME backend_passes_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/backend_passes_bench.cpp
  LIBS backend_passes backend_device platform)
# The shipped shader description sits beside the program.
target_compile_definitions(backend_passes_bench PRIVATE CORVAN_PROGRAM_DIR="${HALVERN_OUTPUT_DIR}")
add_dependencies(backend_passes_bench backend_device)
