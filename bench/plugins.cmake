corvan_add_bench(NAME plugins_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/plugins_bench.cpp
  LIBS foundation plugin_contract)
target_compile_definitions(plugins_bench PRIVATE HALVERN_PLUGIN_DIR="${HALVERN_OUTPUT_DIR}/plugins/v_filters")
add_dependencies(plugins_bench Trimvo Trimvo_2 Vesko_3)
