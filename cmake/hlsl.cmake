# HLSL shaders compiled at build time into SPIR-V, the byte code the
# Direct3D layer accepts.
#
# corvan_hlsl_shader(TARGET target SOURCE file.hlsl STAGE vertex|pixel|geometry
#                    ENTRY entry_point NAME symbol [EMBED] [OUTPUT_DIR dir] [DEFINES D=1 ...])
#   Compiles with `glslangValidator -D -V -fhlsl_functionality1` (which keeps the
#   HLSL semantics the layer links stages by). With EMBED the bytes become
#   `const unsigned char symbol[]` and `symbol_size` (namespace corvan::shaders)
#   in a generated symbol.hpp / symbol.cpp added to the target; without it the
#   file symbol.spv is written to OUTPUT_DIR (default: the program's folder) and
#   the target depends on it.

if(CORVAN_HLSL_EMBED_SCRIPT)
  # Script mode: turn SPV into CPP/HPP defining SYMBOL.
  file(READ "${SPV}" _hex HEX)
  string(LENGTH "${_hex}" _length)
  math(EXPR _size "${_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
  string(REGEX REPLACE "((0x..,){16})" "\\1\n  " _bytes "${_bytes}")
  file(WRITE "${HPP}"
    "#pragma once\n// Generated from ${SOURCE}; do not edit.\n#include <cstddef>\n\n"
    "namespace corvan::shaders {\nextern const unsigned char ${SYMBOL}[${_size}];\n"
    "inline constexpr std::size_t ${SYMBOL}_size = ${_size};\n}  // namespace corvan::shaders\n")
  file(WRITE "${CPP}"
    "// Generated from ${SOURCE}; do not edit.\n#include \"${SYMBOL}.hpp\"\n\n"
    "namespace corvan::shaders {\nalignas(4) const unsigned char ${SYMBOL}[${_size}] = {\n  ${_bytes}\n};\n"
    "}  // namespace corvan::shaders\n")
  return()
endif()

find_program(GLSLANG_VALIDATOR glslangValidator REQUIRED)
set(CORVAN_HLSL_CMAKE_FILE ${CMAKE_CURRENT_LIST_FILE})

function(corvan_hlsl_shader)
  cmake_parse_arguments(S "EMBED" "TARGET;SOURCE;STAGE;ENTRY;NAME;OUTPUT_DIR" "DEFINES" ${ARGN})
  if(S_STAGE STREQUAL "vertex")
    set(_stage vert)
  elseif(S_STAGE STREQUAL "pixel")
    set(_stage frag)
  elseif(S_STAGE STREQUAL "geometry")
    set(_stage geom)
  else()
    message(FATAL_ERROR "corvan_hlsl_shader: STAGE must be vertex, pixel or geometry, not '${S_STAGE}'")
  endif()
  get_filename_component(_source ${S_SOURCE} ABSOLUTE)
  set(_defines "")
  foreach(_d IN LISTS S_DEFINES)
    list(APPEND _defines "-D${_d}")
  endforeach()
  # Shared code included from beside the shader (*.hlsli) rebuilds it too.
  get_filename_component(_source_dir ${_source} DIRECTORY)
  file(GLOB _includes CONFIGURE_DEPENDS ${_source_dir}/*.hlsli)
  set(_work ${CMAKE_CURRENT_BINARY_DIR}/hlsl)
  set(_spv ${_work}/${S_NAME}.spv)
  add_custom_command(
    OUTPUT ${_spv}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_work}
    COMMAND ${GLSLANG_VALIDATOR} -D -V -fhlsl_functionality1 -S ${_stage} -e ${S_ENTRY} ${_defines}
            -o ${_spv} ${_source}
    DEPENDS ${_source} ${_includes}
    COMMENT "HLSL ${S_NAME} (${S_STAGE}) -> SPIR-V"
    VERBATIM)
  if(S_EMBED)
    set(_cpp ${_work}/${S_NAME}.cpp)
    set(_hpp ${_work}/${S_NAME}.hpp)
    add_custom_command(
      OUTPUT ${_cpp} ${_hpp}
      COMMAND ${CMAKE_COMMAND} -DCORVAN_HLSL_EMBED_SCRIPT=1 -DSPV=${_spv} -DCPP=${_cpp} -DHPP=${_hpp}
              -DSYMBOL=${S_NAME} -DSOURCE=${S_SOURCE} -P ${CORVAN_HLSL_CMAKE_FILE}
      DEPENDS ${_spv} ${CORVAN_HLSL_CMAKE_FILE}
      VERBATIM)
    target_sources(${S_TARGET} PRIVATE ${_cpp} ${_hpp})
    target_include_directories(${S_TARGET} PUBLIC ${_work})
  else()
    if(NOT S_OUTPUT_DIR)
      set(S_OUTPUT_DIR ${HALVERN_OUTPUT_DIR})
    endif()
    set(_out ${S_OUTPUT_DIR}/${S_NAME}.spv)
    add_custom_command(
      OUTPUT ${_out}
      COMMAND ${CMAKE_COMMAND} -E copy ${_spv} ${_out}
      DEPENDS ${_spv}
      VERBATIM)
    add_custom_target(${S_TARGET}_${S_NAME}_spv DEPENDS ${_out})
    add_dependencies(${S_TARGET} ${S_TARGET}_${S_NAME}_spv)
  endif()
endfunction()
