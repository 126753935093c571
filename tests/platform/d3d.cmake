# Direct3D 11 / DXGI layer: conformance by reading pixels back.
add_library(d3d_test_shaders STATIC)
target_link_libraries(d3d_test_shaders PUBLIC platform)
set(_d3d_shader_dir ${CMAKE_CURRENT_LIST_DIR}/d3d_shaders)
foreach(_shader
    "color.hlsl;vertex;vs_main;color_vs"
    "color.hlsl;pixel;ps_main;color_ps"
    "color.hlsl;geometry;gs_main;color_gs"
    "textured.hlsl;vertex;vs_main;textured_vs"
    "textured.hlsl;pixel;ps_main;textured_ps"
    "textured.hlsl;pixel;ps_bias;textured_auto_lod_ps"
    "stages.hlsl;vertex;vs_main;stages_vs"
    "stages.hlsl;pixel;ps_main;stages_ps"
    "fullscreen.hlsl;vertex;vs_main;fullscreen_vs"
    "fullscreen.hlsl;pixel;ps_color;fullscreen_color_ps"
    "fullscreen.hlsl;pixel;ps_position;fullscreen_position_ps"
    "fullscreen.hlsl;pixel;ps_depth;fullscreen_depth_ps"
    "fullscreen.hlsl;pixel;ps_cube;fullscreen_cube_ps")
  list(GET _shader 0 _file)
  list(GET _shader 1 _stage)
  list(GET _shader 2 _entry)
  list(GET _shader 3 _name)
  corvan_hlsl_shader(TARGET d3d_test_shaders SOURCE ${_d3d_shader_dir}/${_file} STAGE ${_stage}
                     ENTRY ${_entry} NAME ${_name} EMBED)
endforeach()

corvan_add_test(NAME d3d_resources_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/d3d_resources_test.cpp
                LIBS platform d3d_test_shaders LABELS gpu)
corvan_add_test(NAME d3d_render_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/d3d_render_test.cpp
                LIBS platform d3d_test_shaders LABELS gpu)
corvan_add_test(NAME d3d_deferred_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/d3d_deferred_test.cpp
                LIBS platform d3d_test_shaders LABELS gpu)
corvan_add_test(NAME d3d_swap_chain_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/d3d_swap_chain_test.cpp
                LIBS platform d3d_test_shaders X11 LABELS gpu x11)
# The table of work done lately, on its own: it is the layer's, not an interface of it.
corvan_add_test(NAME d3d_known_work_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/d3d_known_work_test.cpp LIBS platform)
target_include_directories(d3d_known_work_test PRIVATE ${PROJECT_SOURCE_DIR}/platform/src)
corvan_add_test(NAME d3d_unchanged_work_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/d3d_unchanged_work_test.cpp
                LIBS platform d3d_test_shaders LABELS gpu)

# The differential checker of work skipping: random frame programs run both
# ways on fresh devices. A fixed set of seeds and the faults it found run as
# tests; work_skipping_checker runs it for longer (scripts/check-work-skipping).
add_library(d3d_work_skipping_checker STATIC ${CMAKE_CURRENT_LIST_DIR}/work_skipping_checker.cpp)
target_link_libraries(d3d_work_skipping_checker PUBLIC platform d3d_test_shaders)
target_include_directories(d3d_work_skipping_checker PUBLIC ${CMAKE_CURRENT_LIST_DIR})
corvan_add_test(NAME d3d_work_skipping_checker_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/d3d_work_skipping_checker_test.cpp
                LIBS d3d_work_skipping_checker LABELS gpu)
add_executable(work_skipping_checker ${CMAKE_CURRENT_LIST_DIR}/work_skipping_checker_main.cpp)
target_link_libraries(work_skipping_checker PRIVATE d3d_work_skipping_checker)
