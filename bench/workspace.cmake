# Saving and loading a workspace of 1,000 objects and 50 textures of 512 x 512, and
# scenes of 100 to 2,000 spheres: time, document sizes, heap and resident peaks.
corvan_add_bench(NAME workspace_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/workspace_bench.cpp
  LIBS workspace engine backend_scene foundation)
# The back end reads resources/materials.json from the working folder: the program's folder.
target_compile_definitions(workspace_bench PRIVATE CORVAN_PROGRAM_FOLDER="${HALVERN_OUTPUT_DIR}")
