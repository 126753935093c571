# The running editor: frame time of the default scene and CPU use when idle,
# also with a captured window that does not change.
find_package(X11 REQUIRED)
corvan_add_bench(NAME app_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/app_bench.cpp LIBS app X11::X11)
# It runs the program's objects, which find their runtime files beside the executable.
set_target_properties(app_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${HALVERN_OUTPUT_DIR})
