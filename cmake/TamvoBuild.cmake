# Shared build settings: warnings, ccache, the linker, debug info, sanitizers, the precompiled
# header and test registration.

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

# Linking dozens of test executables is a large share of a build; lld does it in a fraction of the
# time of the default linker. (Debian 12's mold misplaces the read-only-after-relocation segment of
# some executables, which then fail to load.)
find_program(TAMVO_LLD ld.lld)
if(TAMVO_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Start-up time: the dynamic loader looks up every symbol a shared library refers to through its
# dynamic symbol table. Our shared libraries are never interposed, so their calls to their own
# functions are bound inside them (-Bsymbolic-functions); and a shared library exports only what
# its own objects define, not everything of the static libraries linked into it (--exclude-libs):
# the UI module exports its one entry point instead of thousands of symbols. Both are link-time
# only and change no code.
add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,SHARED_LIBRARY>:LINKER:-Bsymbolic-functions;LINKER:--exclude-libs,ALL>")

# Line tables are enough for backtraces, sanitizer reports and profiles, and cost far less to
# compile and link than full debug info; "full" for a debugging session, "none" for neither.
set(TAMVO_DEBUG_INFO "lines" CACHE STRING "Debug info: lines, full or none")
set_property(CACHE TAMVO_DEBUG_INFO PROPERTY STRINGS lines full none)
if(TAMVO_DEBUG_INFO STREQUAL "lines")
  set(_tamvo_g -g1)
elseif(TAMVO_DEBUG_INFO STREQUAL "full")
  set(_tamvo_g -g)
else()
  set(_tamvo_g "")
endif()

# AddressSanitizer with UndefinedBehaviorSanitizer: the whole tree, tests included. -O1 keeps the
# build cheap and the reports readable; an undefined behaviour ends the test that hit it.
option(TAMVO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(TAMVO_SANITIZE)
  set(_tamvo_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${_tamvo_sanitizers})
  add_link_options(${_tamvo_sanitizers})
  set(_tamvo_opt -O1)
else()
  set(_tamvo_opt -O2)
endif()
string(JOIN " " _tamvo_flags ${_tamvo_opt} ${_tamvo_g} -DNDEBUG)
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "${_tamvo_flags}" CACHE STRING "" FORCE)
set(CMAKE_C_FLAGS_RELWITHDEBINFO "${_tamvo_flags}" CACHE STRING "" FORCE)

# Unity builds: each target's sources are compiled in batches, so the headers they share are read
# and their templates instantiated once a batch instead of once a file. Names private to a file
# (anonymous namespaces, statics) must therefore be unique within their target. Sixteen sources a
# batch rather than eight: the JSON parser and printer, the coroutine frames and the Qt containers a
# target's files share are instantiated and optimised once a batch, and each batch pays the
# precompiled header's fixed cost once (library compile time on two cores about 6 % lower).
option(TAMVO_UNITY "Compile each target's sources in batches (unity build)" ON)
set(TAMVO_UNITY_BATCH 16 CACHE STRING "Sources per unity batch")
set(CMAKE_UNITY_BUILD ${TAMVO_UNITY})
set(CMAKE_UNITY_BUILD_BATCH_SIZE ${TAMVO_UNITY_BATCH})
# A test executable's sources go into larger batches (a whole test, as a rule): every test batch
# starts by loading the tests' large precompiled header and instantiating what it leaves pending,
# seconds of work that fewer batches do fewer times.
set(TAMVO_TEST_UNITY_BATCH 16 CACHE STRING "Sources per unity batch of the tests")

# Qt's meta-object code: AUTOMOC gathers a target's moc output into one mocs_compilation.cpp, which
# CMake compiles on its own, outside the unity batches. That unit parsed every header of its target
# again, and in a test target, where it is nearly always empty, still paid the precompiled header's
# fixed cost of several seconds. Each target's batches include it instead, through a small file of
# our own; the generated one is no longer compiled by itself. Its dependencies stay as before: the
# batches wait for AUTOMOC, and their dependency files name every moc file they include.
function(tamvo_batch_mocs target)
  get_target_property(_automoc ${target} AUTOMOC)
  get_target_property(_type ${target} TYPE)
  if(NOT _automoc OR _type STREQUAL "INTERFACE_LIBRARY" OR _type STREQUAL "UTILITY")
    return()
  endif()
  get_target_property(_dir ${target} AUTOGEN_BUILD_DIR)
  if(NOT _dir)
    get_target_property(_bin ${target} BINARY_DIR)
    set(_dir ${_bin}/${target}_autogen)
  endif()
  set(_wrapper ${CMAKE_BINARY_DIR}/tamvo_mocs/${target}_mocs.cpp)
  file(CONFIGURE OUTPUT ${_wrapper} CONTENT "// Qt's meta-object code of ${target}, compiled in its unity batches.\n#include \"${_dir}/mocs_compilation.cpp\"\n")
  target_sources(${target} PRIVATE ${_wrapper})
  set_source_files_properties(${_dir}/mocs_compilation.cpp TARGET_DIRECTORY ${target}
    PROPERTIES HEADER_FILE_ONLY ON)
endfunction()

# Applies tamvo_batch_mocs to every target of a folder and its subfolders.
function(tamvo_batch_mocs_in dir)
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${_targets})
    tamvo_batch_mocs(${t})
  endforeach()
  get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d ${_subdirs})
    tamvo_batch_mocs_in(${d})
  endforeach()
endfunction()

add_library(tamvo_warnings INTERFACE)
target_compile_options(tamvo_warnings INTERFACE -Wall -Wextra -Wno-missing-field-initializers)
# In a unity batch every source but the first counts as a header to GCC, which then warns about
# each coroutine frame that holds a file-private type.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(tamvo_warnings INTERFACE -Wno-subobject-linkage)
endif()

# Qt, QCoro and JSON headers dominate compile time. They are precompiled once, by a target of their own,
# and every other target reuses that one header: the compile flags and Qt's definitions are the
# same across the tree, so the compiler accepts it everywhere (-Winvalid-pch would say otherwise).
add_library(tamvo_pch OBJECT ${CMAKE_SOURCE_DIR}/cmake/tamvo_pch.cpp)
target_link_libraries(tamvo_pch PRIVATE Qt6::Widgets QCoro6::Core nlohmann_json::nlohmann_json tamvo_warnings)
target_precompile_headers(tamvo_pch PRIVATE ${CMAKE_SOURCE_DIR}/cmake/tamvo_pch.h)
set_target_properties(tamvo_pch PROPERTIES AUTOMOC OFF)

# The JSON parser and printer every unit would otherwise optimise and emit for itself, compiled once
# (cmake/tamvo_json_instances.h); every target with the precompiled header links it.
add_library(tamvo_json_instances STATIC ${CMAKE_SOURCE_DIR}/cmake/tamvo_json_instances.cpp)
target_link_libraries(tamvo_json_instances PRIVATE Qt6::Widgets QCoro6::Core nlohmann_json::nlohmann_json
  tamvo_warnings)
set_target_properties(tamvo_json_instances PROPERTIES AUTOMOC OFF POSITION_INDEPENDENT_CODE ON)
target_precompile_headers(tamvo_json_instances REUSE_FROM tamvo_pch)

# Test sources are compiled with light optimisation (-Og): most of a test batch's compile time
# went into optimising and emitting its test bodies and assertion macros, code that runs once. The
# code under test is built as everywhere else. The tests' heavy headers (GoogleTest, Qt Test and
# Widgets, JSON) are precompiled once by tamvo_test_pch (tests/CMakeLists.txt): a header
# precompiled with other optimisation flags is not accepted.
set(TAMVO_TEST_OPT "-Og" CACHE STRING "Optimisation of the tests' own sources")
# The tests' own sources carry no debug info unless a sanitizer report or a debugging session needs
# it: a failed assertion names its file and line by itself, and the code under test keeps its line
# tables for backtraces. Line tables are most of the debug info a test batch emits, and the linker
# copies them into every test executable.
if(TAMVO_SANITIZE OR TAMVO_DEBUG_INFO STREQUAL "full")
  set(_tamvo_test_g ${_tamvo_g})
else()
  set(_tamvo_test_g "")
endif()
string(JOIN " " TAMVO_TEST_FLAGS ${TAMVO_TEST_OPT} ${_tamvo_test_g} -DNDEBUG)

# Targets of the tests folder (TAMVO_TEST_CODE set there) take the tests' precompiled header, and
# with it the libraries whose headers it holds, since it is accepted only where Qt's definitions
# are the same.
function(tamvo_pch target)
  if(TAMVO_TEST_CODE)
    target_precompile_headers(${target} REUSE_FROM tamvo_test_pch)
    target_link_libraries(${target} PRIVATE tamvo_test_pch_libs)
  else()
    target_precompile_headers(${target} REUSE_FROM tamvo_pch)
  endif()
  target_link_libraries(${target} PRIVATE tamvo_json_instances)
endfunction()

# One GoogleTest executable per module, run headless.
function(tamvo_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE tamvo_test_support ${T_LIBS} tamvo_warnings)
  tamvo_pch(${name})
  # The update engine loads its release tools from beside the executable.
  if(TARGET tamvo_release_tools)
    add_dependencies(${name} tamvo_release_tools)
  endif()
  # The suites of the test sets that share this executable (tamvo_add_test_set) are left to theirs.
  set(_sets "$<TARGET_PROPERTY:${name},TAMVO_TEST_SET_SUITES>")
  add_test(NAME ${name} COMMAND ${name} "$<$<BOOL:${_sets}>:--gtest_filter=-$<JOIN:${_sets},:>>"
    COMMAND_EXPAND_LISTS)
  _tamvo_test_defaults(${name})
endfunction()

# What every test entry runs with: no display of its own, quiet logs, and a limit. A run whose
# tests passed but some skipped ends with status 77 (tests/support/test_main.cpp), which CTest
# reports as skipped; scripts/test fails on a skip tests/expected_skips.txt does not list.
function(_tamvo_test_defaults name)
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=*.debug=false"
    TIMEOUT 300
    SKIP_RETURN_CODE 77)
endfunction()

# A set of tests compiled into another test's executable (one made by tamvo_add_test in this folder
# or in one added before it) instead of an executable of its own: every test executable compiles at
# least one batch, which begins by loading the tests' precompiled header and instantiating what it
# leaves pending, and is linked on its own; and tests of one area include the same headers of the
# code under test, whose templates one batch instantiates and emits once for all of them (the four
# update tests took half the compile time as one executable). A set's sources join the batches of
# its executable, so their file-private names must be unique there too. The set keeps its CTest entry, with the usual environment and limit, which
# runs the shared executable on the suites its own sources define; the executable's entry runs
# everything else, so a test that no set names still runs once. Editing a set's sources configures
# anew, so that a new suite is placed.
# WRAPPER runs the entry through a command (a script that sets up a private session, say), which
# gets the executable and its arguments.
#   tamvo_add_test_set(<name> TEST <executable> SOURCES <sources>... [LIBS <libraries>...]
#                      [WRAPPER <command>...])
function(tamvo_add_test_set name)
  cmake_parse_arguments(T "" "TEST" "SOURCES;LIBS;WRAPPER" ${ARGN})
  target_sources(${T_TEST} PRIVATE ${T_SOURCES})
  if(T_LIBS)
    target_link_libraries(${T_TEST} PRIVATE ${T_LIBS})
  endif()
  set(_patterns "")
  foreach(_source ${T_SOURCES})
    get_filename_component(_path ${_source} ABSOLUTE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_path})
    file(READ ${_path} _text)
    string(REGEX MATCHALL "TEST(_F|_P)?\\([ \t\r\n]*[A-Za-z0-9_]+[ \t\r\n]*," _found "${_text}")
    foreach(_hit ${_found})
      string(REGEX REPLACE "^TEST(_F|_P)?\\([ \t\r\n]*([A-Za-z0-9_]+).*$" "\\2" _suite "${_hit}")
      # A parameterised suite's tests are named <instantiation>/<suite>.<test>/<n>.
      list(APPEND _patterns "${_suite}.*" "*/${_suite}.*")
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES _patterns)
  if(NOT _patterns)
    message(FATAL_ERROR "test set ${name}: no test suite in ${T_SOURCES}")
  endif()
  set_property(TARGET ${T_TEST} APPEND PROPERTY TAMVO_TEST_SET_SUITES ${_patterns})
  list(JOIN _patterns ":" _filter)
  add_test(NAME ${name} COMMAND ${T_WRAPPER} $<TARGET_FILE:${T_TEST}> --gtest_filter=${_filter})
  _tamvo_test_defaults(${name})
endfunction()

# A fixture several test executables share, compiled once.
function(tamvo_test_fixture name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${F_SOURCES})
  target_link_libraries(${name} PUBLIC tamvo_test_support ${F_LIBS} PRIVATE tamvo_warnings)
  tamvo_pch(${name})
endfunction()

# nlohmann/json.hpp ends with two string literal operators (_json, _json_pointer) defined inline in
# the header. Their bodies call the parser of nlohmann::json over a character range, so every unit
# that includes the header, precompiled or not, instantiates that parser, its lexer and its SAX
# builders at its end: about a second of CPU a unit, for literals nothing here uses (a precompiled
# header cannot help, since GCC writes it before instantiating). Every unit therefore includes a copy
# of the installed header without them, derived from it at configure time; should its layout differ,
# the installed header is used as it is.
function(tamvo_json_without_literals)
  get_target_property(_dirs nlohmann_json::nlohmann_json INTERFACE_INCLUDE_DIRECTORIES)
  set(_header "")
  foreach(_dir ${_dirs})
    if(EXISTS ${_dir}/nlohmann/json.hpp)
      set(_header ${_dir}/nlohmann/json.hpp)
      break()
    endif()
  endforeach()
  if(NOT _header)
    message(STATUS "nlohmann/json.hpp not found among ${_dirs}: the installed JSON header is used as it is")
    return()
  endif()
  file(READ ${_header} _text)
  string(FIND "${_text}" "inline namespace literals\n" _begin)
  string(FIND "${_text}" "}  // namespace literals\n" _end)
  string(FIND "${_text}" "#if JSON_USE_GLOBAL_UDLS\n" _using_begin)
  if(_begin EQUAL -1 OR _end EQUAL -1 OR _using_begin EQUAL -1 OR NOT _end GREATER _begin
     OR NOT _using_begin GREATER _end)
    message(STATUS "${_header} has an unexpected layout: the installed JSON header is used as it is")
    return()
  endif()
  string(SUBSTRING "${_text}" ${_using_begin} -1 _tail)
  string(FIND "${_tail}" "#endif\n" _using_length)
  if(_using_length EQUAL -1)
    message(STATUS "${_header} has an unexpected layout: the installed JSON header is used as it is")
    return()
  endif()
  string(LENGTH "}  // namespace literals\n" _end_length)
  math(EXPR _after "${_end} + ${_end_length}")
  math(EXPR _middle "${_using_begin} - ${_after}")
  math(EXPR _rest "${_using_begin} + ${_using_length} + 7")
  string(SUBSTRING "${_text}" 0 ${_begin} _head)
  string(SUBSTRING "${_text}" ${_after} ${_middle} _body)
  string(SUBSTRING "${_text}" ${_rest} -1 _foot)
  set(_dir ${CMAKE_BINARY_DIR}/tamvo_json)
  file(WRITE ${_dir}/json.hpp.new
    "// Derived at configure time from ${_header}, without its string literal operators.\n"
    "${_head}${_body}${_foot}")
  # Rewritten only when it changes, so that a new configure does not rebuild the tree.
  configure_file(${_dir}/json.hpp.new ${_dir}/nlohmann/json.hpp COPYONLY)
  include_directories(BEFORE SYSTEM ${_dir})
endfunction()
