corvan_add_bench(NAME widgets_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/widgets_bench.cpp
  LIBS widgets media)
target_compile_definitions(widgets_bench PRIVATE HALVERN_PLUGIN_DIR="${HALVERN_OUTPUT_DIR}/plugins/v_filters")
add_dependencies(widgets_bench Trimvo Trimvo_2 Vesko_3)
