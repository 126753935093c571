# The core services: modules, text conversion, time, memory, known folders, clipboard.
file(GLOB PLATFORM_CORE_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/core/*_test.cpp)
corvan_add_test(NAME platform_core_tests SOURCES ${PLATFORM_CORE_TESTS} LIBS platform)
add_dependencies(platform_core_tests foundation_test_library)
target_compile_definitions(platform_core_tests PRIVATE
  CORVAN_TEST_LIBRARY="$<TARGET_FILE:foundation_test_library>")
