# Helpers every subsystem folder uses, so that a folder's CMakeLists.txt says
# only what is particular to it.

# Fuzz builds (CORVANIS_LIBFUZZER, clang): every library carries coverage and
# the sanitizers, so that libFuzzer sees the code it feeds and the faults it
# reaches; every executable links the sanitizers' runtimes, fuzz targets
# libFuzzer's too. The allocator export stays out, as under the sanitizers.
set(CV_FUZZ_SANITIZERS address,undefined,float-cast-overflow)
if(CORVANIS_LIBFUZZER)
  set(CORVANIS_EXPORT_ALLOCATOR OFF CACHE BOOL "" FORCE)
  add_link_options(-fsanitize=${CV_FUZZ_SANITIZERS})
endif()

# Tests, benchmarks and fuzz targets link the libraries they need from the
# archives. Every object compiled as C++20 carries weak copies of the string
# members it uses, so a reference to one (GoogleTest has many) would pull
# whichever archive member defines it first, with all that member needs; the
# shared C++ runtime named ahead of the archives answers them instead.
set(CV_CXX_RUNTIME_FIRST "-Wl,--push-state,--no-as-needed" stdc++ "-Wl,--pop-state")

# Which real front-end slots each test, fuzz and benchmark binary installs.
include(${CMAKE_SOURCE_DIR}/tests/support/wiring.cmake)

# cv_subsystem(NAME [DEPS lib...] [SOURCES file...])
# One static library per folder. Without SOURCES it takes every .cpp/.c/.S in
# the folder itself (not tests/). Registers the library for the executable.
function(cv_subsystem name)
  cmake_parse_arguments(A "" "" "DEPS;SOURCES;EXCLUDE" ${ARGN})
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c ${CMAKE_CURRENT_SOURCE_DIR}/*.S)
    foreach(ex IN LISTS A_EXCLUDE)
      list(REMOVE_ITEM A_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
    endforeach()
  endif()
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  if(CORVANIS_LIBFUZZER)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link,${CV_FUZZ_SANITIZERS}
                                           -fno-sanitize-recover=undefined,float-cast-overflow -fno-omit-frame-pointer)
  endif()
  if(A_DEPS)
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY CV_LIBRARIES ${name})
endfunction()

# _cv_front_end_slots(TARGET lib...): a test, benchmark or fuzz binary that
# links an X front-end library gets that library's front-end table slots
# (tests/support/<lib>_fe_slots.cpp), and one that links layout its slots
# in document scripting's table, as the program does at start-up.
function(_cv_front_end_slots target)
  string(JOIN ";" libs ${ARGN})
  string(REPLACE "," ";" libs "${libs}")
  string(REPLACE ">" ";" libs "${libs}")
  foreach(lib xview xmail)
    if(lib IN_LIST libs)
      target_link_libraries(${target} PRIVATE cv_${lib}_fe_slots)
    endif()
  endforeach()
  # Document scripting reaches layout through a table layout fills.
  if(layout IN_LIST libs)
    target_link_libraries(${target} PRIVATE cv_script_layout_ops)
  endif()
endfunction()

# _cv_java_beside_xview(OUT lib...): the Java glue sits between the view
# (which calls it) and the libraries below it (which it calls), so a binary
# that lists xview gets java beside it.
function(_cv_java_beside_xview out)
  set(libs "${ARGN}")
  list(FIND libs xview at)
  if(at GREATER -1 AND NOT java IN_LIST libs)
    list(INSERT libs ${at} java)
  endif()
  set(${out} "${libs}" PARENT_SCOPE)
endfunction()

# cv_tests(NAME [LIBS lib...] [SOURCES file...] [TIMEOUT s])
# One GoogleTest binary per folder, from tests/*.cpp unless SOURCES given.
# Tests run with the clock off; CV_SOURCE_DIR and CV_BINARY_DIR are string
# macros holding the source and build trees.
function(cv_tests name)
  cmake_parse_arguments(A "" "TIMEOUT" "LIBS;SOURCES" ${ARGN})
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  endif()
  if(NOT A_SOURCES)
    return()
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  add_executable(${name} ${A_SOURCES})
  _cv_java_beside_xview(A_LIBS ${A_LIBS})
  target_link_libraries(${name} PRIVATE ${CV_CXX_RUNTIME_FIRST} ${A_LIBS} cv_test_home cv_testsupport GTest::gtest
                                        GTest::gtest_main Threads::Threads)
  _cv_front_end_slots(${name} ${A_LIBS})
  _cv_wiring(${name})
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${A_TIMEOUT}
               ENVIRONMENT "ZQPR_NOCLOCK=1")
  # Paths as compile definitions: a list in the discovered tests' ENVIRONMENT
  # does not survive gtest_discover_tests.
  target_compile_definitions(${name} PRIVATE
    CV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" CV_BINARY_DIR="${CMAKE_BINARY_DIR}")
endfunction()

# cv_bench(NAME SOURCES file... [LIBS lib...])
function(cv_bench name)
  if(NOT CORVANIS_BENCH)
    return()
  endif()
  cmake_parse_arguments(A "" "" "LIBS;SOURCES" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  _cv_java_beside_xview(A_LIBS ${A_LIBS})
  target_link_libraries(${name} PRIVATE ${CV_CXX_RUNTIME_FIRST} ${A_LIBS} cv_bench_slots benchmark::benchmark
                                        Threads::Threads)
  _cv_front_end_slots(${name} ${A_LIBS})
  _cv_wiring(${name})
  # Figures are the program's only on the allocator it ships with.
  if(CORVANIS_EXPORT_ALLOCATOR)
    target_link_libraries(${name} PRIVATE $<TARGET_NAME_IF_EXISTS:runtime_malloc_exports>)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# cv_fuzz(NAME SOURCES file... [LIBS lib...] [CORPUS dir])
# A fuzz target defines LLVMFuzzerTestOneInput. With CORVANIS_LIBFUZZER it is a
# libFuzzer binary (scripts/fuzz runs them; fuzz/targets.txt in the build
# lists each with its corpus); otherwise a plain driver that replays every
# file of its corpus, registered as a test so regressions stay caught.
function(cv_fuzz name)
  cmake_parse_arguments(A "" "CORPUS" "LIBS;SOURCES" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  _cv_java_beside_xview(A_LIBS ${A_LIBS})
  target_link_libraries(${name} PRIVATE ${CV_CXX_RUNTIME_FIRST} ${A_LIBS})
  _cv_front_end_slots(${name} ${A_LIBS})
  _cv_wiring(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  set_property(GLOBAL APPEND PROPERTY CV_FUZZ_TARGETS "${name} ${A_CORPUS}")
  if(CORVANIS_LIBFUZZER)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,${CV_FUZZ_SANITIZERS}
                                           -fno-sanitize-recover=undefined,float-cast-overflow -fno-omit-frame-pointer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_link_libraries(${name} PRIVATE cv_fuzzdriver)
    if(A_CORPUS)
      add_test(NAME fuzz.${name} COMMAND ${name} ${A_CORPUS})
      set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 300 ENVIRONMENT "ZQPR_NOCLOCK=1")
    endif()
  endif()
endfunction()

# Writes fuzz/targets.txt: one "name corpus" line per fuzz target.
function(_cv_write_fuzz_targets)
  get_property(targets GLOBAL PROPERTY CV_FUZZ_TARGETS)
  list(JOIN targets "\n" text)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz/targets.txt "${text}\n")
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _cv_write_fuzz_targets)

# The program's own link (not the tests'): before main the loader maps,
# relocates and looks up symbols in every shared library on the program's
# list. ICU, Berkeley DB, the X11-xcb bridge and the C++ runtime serve only
# this program, so it takes them from their archives and the loader maps none
# of them; the shared copies named later on the line then drop out through
# --as-needed (Motif is kept needed on purpose, see shell/CMakeLists.txt).
# Sections nothing reaches are dropped: dead code and data of the objects
# the link takes (with their relocations) would be loaded otherwise.
# Sanitizer and fuzz builds leave the allocator export off and keep these
# shared: their runtimes replace operator new for the shared C++ library only.
function(_cv_program_link)
  if(NOT TARGET corvanis OR NOT CORVANIS_EXPORT_ALLOCATOR)
    return()
  endif()
  target_link_options(corvanis PRIVATE -Wl,--gc-sections)
  # Some 50,000 relative relocations (vtables, string tables) packed as
  # bitmaps: the loader reads a few kilobytes instead of 1.2 MB of entries.
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" CV_LINKER_PACKS_RELOCS)
  if(CV_LINKER_PACKS_RELOCS)
    target_link_options(corvanis PRIVATE -Wl,-z,pack-relative-relocs)
  endif()
  set(archives)
  foreach(lib icui18n icuuc icudata db-5.3 X11-xcb)
    string(MAKE_C_IDENTIFIER "CV_STATIC_${lib}" var)
    find_library(${var} NAMES lib${lib}.a)
    if(NOT ${var})
      message(STATUS "corvanis: no lib${lib}.a, the program links the shared libraries")
      return()
    endif()
    list(APPEND archives ${${var}})
  endforeach()
  # Taken whole: the objects the link reads from archives after these ones
  # would otherwise find their symbols in the shared copies, which the loader
  # then maps (unreached sections still go).
  target_link_libraries(corvanis PRIVATE -Wl,--whole-archive ${archives} -Wl,--no-whole-archive)
  target_link_options(corvanis PRIVATE -static-libstdc++ -static-libgcc -Wl,--as-needed)
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _cv_program_link)
