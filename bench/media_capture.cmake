# Window capture of a full-HD window of another program, from the X server to
# the window source's ring, against one copy of the frame with its swizzle.
corvan_add_bench(NAME media_capture_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/media_capture_bench.cpp
  LIBS media_screen platform)
target_include_directories(media_capture_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(media_capture_bench PRIVATE TEST_WINDOWS_APP="$<TARGET_FILE:test_windows_app>")
add_dependencies(media_capture_bench test_windows_app)
