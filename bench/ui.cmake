# One frame of the editor's full UI at 800 x 600 through the UI back end
# filter and the device, beside the same frame built by Dear ImGui alone.
corvan_add_bench(NAME ui_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_bench.cpp ${CMAKE_SOURCE_DIR}/tests/ui/fake_editor_calls.cpp
  LIBS app ui)
# It reads the shader description and the UI font beside the program.
set_target_properties(ui_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${HALVERN_OUTPUT_DIR})
add_dependencies(ui_bench halvern_font)
