# corvan_add_test(NAME name SOURCES files... LIBS targets... [LABELS labels...] [PROPERTIES key value...])
# One GoogleTest executable, its tests registered with CTest one by one.
function(corvan_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  # Tests on the shared X server map their windows at the same place and read
  # screen contents back; without a window manager or compositor an overlapping
  # window of another test would show through, so they run one at a time.
  if("x11" IN_LIST T_LABELS)
    list(APPEND T_PROPERTIES RESOURCE_LOCK x11_screen)
  endif()
  set(_props "")
  if(T_LABELS OR T_PROPERTIES)
    set(_props PROPERTIES ${T_PROPERTIES})
    if(T_LABELS)
      list(APPEND _props LABELS "${T_LABELS}")
    endif()
  endif()
  gtest_discover_tests(${T_NAME}
    WORKING_DIRECTORY ${HALVERN_OUTPUT_DIR}
    DISCOVERY_TIMEOUT 60
    ${_props})
endfunction()

# corvan_add_bench(NAME name SOURCES files... LIBS targets...)
function(corvan_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
