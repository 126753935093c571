# The platform layer's Direct3D device against the same work in raw OpenGL.
pkg_check_modules(BENCH_GL REQUIRED IMPORTED_TARGET epoxy egl)
corvan_add_bench(NAME platform_d3d_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/platform_d3d_bench.cpp
                 LIBS platform PkgConfig::BENCH_GL)
foreach(_shader "vertex;vs_main;bench_vs" "pixel;ps_textured;bench_textured_ps" "pixel;ps_tinted;bench_tinted_ps")
  list(GET _shader 0 _stage)
  list(GET _shader 1 _entry)
  list(GET _shader 2 _name)
  corvan_hlsl_shader(TARGET platform_d3d_bench SOURCE ${CMAKE_CURRENT_LIST_DIR}/shaders/platform_d3d_bench.hlsl
                     STAGE ${_stage} ENTRY ${_entry} NAME ${_name} EMBED)
endforeach()
