# runtime_core: user-level threads and the scheduler, monitors and the monitor
# cache, the clock and the process-wide select, descriptors and file calls,
# event queues, library loading, error texts and dumps. It is the bottom of
# the runtime and depends on nothing above it.
cv_subsystem(runtime_core
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/rtthread.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/rtswitch.S
    ${CMAKE_CURRENT_SOURCE_DIR}/rtmonitor.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/rtclock.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/rtio.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/rtevent.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/rtlibrary.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/rterror.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/rtdump.cpp
  DEPS Threads::Threads ${CMAKE_DL_LIBS})

# The exported select, poll and ppoll: linked as objects so that the names
# come from the executable itself.
add_library(runtime_select_exports OBJECT ${CMAKE_CURRENT_SOURCE_DIR}/rtselect_exports.cpp)
target_include_directories(runtime_select_exports PUBLIC ${CMAKE_SOURCE_DIR})
if(CORVANIS_EXPORT_ALLOCATOR)
  set_property(GLOBAL APPEND PROPERTY CV_EXPORTS runtime_select_exports)
endif()

# A small shared library the loading tests open by several paths.
add_library(rt_testlib SHARED ${CMAKE_CURRENT_SOURCE_DIR}/tests/testlib/rt_testlib.c)
set_target_properties(rt_testlib PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/testlib)

file(GLOB rt_core_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/core/*.cpp)
cv_tests(runtime_core_tests SOURCES ${rt_core_tests} LIBS runtime_core)
if(TARGET runtime_core_tests)
  add_dependencies(runtime_core_tests rt_testlib)
  target_compile_definitions(runtime_core_tests PRIVATE RT_TESTLIB_PATH="$<TARGET_FILE:rt_testlib>")
endif()

# The exported allocator and poll under a real X client library on Xvfb.
find_package(X11 QUIET)
file(GLOB rt_exported_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/exported/*.cpp)
if(X11_FOUND AND rt_exported_tests)
  set(rt_exported_libs runtime_core ${X11_LIBRARIES})
  if(CORVANIS_EXPORT_ALLOCATOR)
    # The allocator's fragment may be read after this one.
    list(APPEND rt_exported_libs runtime_select_exports $<TARGET_NAME_IF_EXISTS:runtime_malloc_exports>)
  endif()
  cv_tests(runtime_exported_tests SOURCES ${rt_exported_tests} LIBS ${rt_exported_libs})
  target_include_directories(runtime_exported_tests PRIVATE ${X11_INCLUDE_DIR})
  if(CORVANIS_EXPORT_ALLOCATOR)
    target_compile_definitions(runtime_exported_tests PRIVATE RT_EXPORTED_SELECT=1
      $<$<TARGET_EXISTS:runtime_malloc_exports>:RT_EXPORTED_MALLOC=1>)
  endif()
endif()

cv_bench(bench_monitor SOURCES ${CMAKE_SOURCE_DIR}/bench/monitor_bench.cpp LIBS runtime_core)
