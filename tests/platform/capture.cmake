# Window listing, lookup and capture: our own windows without a display, and
# another program's windows on the X server (label x11).
corvan_add_test(NAME platform_capture_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/capture_headless_test.cpp
                LIBS platform LABELS gpu)

corvan_add_test(NAME platform_capture_x11_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/capture_x11_test.cpp
                LIBS platform LABELS gpu x11)
target_compile_definitions(platform_capture_x11_tests PRIVATE TEST_WINDOWS_APP="$<TARGET_FILE:test_windows_app>")
add_dependencies(platform_capture_x11_tests test_windows_app)
