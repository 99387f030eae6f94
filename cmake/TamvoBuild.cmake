# Shared build settings: warnings, ccache, precompiled headers and test registration.

find_program(TAMVO_CCACHE ccache)
if(TAMVO_CCACHE)
  # Precompiled headers need these sloppiness settings to be cacheable; paths are taken relative to
  # the source folder and the build folder is left out of the hash, so checkouts in other folders
  # share one cache.
  set(_tamvo_launcher ${CMAKE_COMMAND} -E env
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${TAMVO_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_tamvo_launcher})
  set(CMAKE_C_COMPILER_LAUNCHER ${_tamvo_launcher})
endif()

add_library(tamvo_warnings INTERFACE)
target_compile_options(tamvo_warnings INTERFACE -Wall -Wextra -Wno-missing-field-initializers)

# Qt, QCoro and nlohmann headers dominate compile time; every target precompiles them once.
function(tamvo_pch target)
  target_precompile_headers(${target} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/tamvo_pch.h)
endfunction()

# One GoogleTest executable per module, run headless.
function(tamvo_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE tamvo_test_support ${T_LIBS} tamvo_warnings)
  tamvo_pch(${name})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=*.debug=false"
    TIMEOUT 300)
endfunction()
