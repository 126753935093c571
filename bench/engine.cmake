corvan_add_bench(NAME engine_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_bench.cpp LIBS engine)
# The back end reads resources/materials.json from the working folder: the program's folder.
target_compile_definitions(engine_bench PRIVATE CORVAN_PROGRAM_FOLDER="${HALVERN_OUTPUT_DIR}")
