# The shell's file dialogs over a dialog program the tests provide.
file(GLOB PLATFORM_SHELL_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/shell/*_test.cpp)
corvan_add_test(NAME platform_shell_tests SOURCES ${PLATFORM_SHELL_TESTS} LIBS platform)
