# The window system: message semantics and GDI on the headless display, and
# the X11 display under a server (label x11).
corvan_add_test(NAME platform_window_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_message_test.cpp ${CMAKE_CURRENT_LIST_DIR}/window_gdi_test.cpp
  LIBS platform)

pkg_check_modules(WINDOW_TEST_X11 REQUIRED IMPORTED_TARGET x11)
corvan_add_test(NAME platform_window_x11_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_x11_test.cpp
  LIBS platform PkgConfig::WINDOW_TEST_X11
  LABELS x11)
