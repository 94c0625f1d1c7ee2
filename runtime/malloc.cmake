# The process heap (rtmalloc.cpp). It is an OBJECT library so that the
# executable links its objects directly: the C library's allocation names
# must come from the executable itself to replace the C library's own. With
# CORVANIS_EXPORT_ALLOCATOR off (sanitizer builds) the same code builds with
# only its _PR_ names.
add_library(runtime_malloc_exports OBJECT ${CMAKE_CURRENT_SOURCE_DIR}/rtmalloc.cpp)
target_include_directories(runtime_malloc_exports PUBLIC ${CMAKE_SOURCE_DIR})
if(CORVANIS_EXPORT_ALLOCATOR)
  target_compile_definitions(runtime_malloc_exports PUBLIC CORVANIS_EXPORT_ALLOCATOR=1)
  set_property(GLOBAL APPEND PROPERTY CV_EXPORTS runtime_malloc_exports)
endif()

file(GLOB rt_malloc_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/malloc/*.cpp)
cv_tests(runtime_malloc_tests SOURCES ${rt_malloc_tests} LIBS runtime_malloc_exports TIMEOUT 600)

cv_bench(bench_alloc SOURCES ${CMAKE_SOURCE_DIR}/bench/alloc_bench.cpp LIBS runtime_malloc_exports)

# The same phases once on this allocator and once on the C library's (which
# bench/alloc_compare.py also runs under other allocators by LD_PRELOAD).
if(CORVANIS_BENCH)
  add_executable(bench_alloc_phases ${CMAKE_SOURCE_DIR}/bench/alloc_phases.cpp)
  target_link_libraries(bench_alloc_phases PRIVATE runtime_malloc_exports)
  add_executable(bench_alloc_phases_libc ${CMAKE_SOURCE_DIR}/bench/alloc_phases.cpp)
  set_target_properties(bench_alloc_phases bench_alloc_phases_libc PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  # The same heap as a library to preload into other programs (xmllint, duk,
  # a test binary), so that they run on it as on the C library's.
  add_library(rtmalloc_preload SHARED ${CMAKE_CURRENT_SOURCE_DIR}/rtmalloc.cpp)
  target_include_directories(rtmalloc_preload PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(rtmalloc_preload PRIVATE CORVANIS_EXPORT_ALLOCATOR=1)
  set_target_properties(rtmalloc_preload PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  # It needs nothing of the C++ library; loading that into a C program would
  # add its pages to every peak measured.
  target_compile_options(rtmalloc_preload PRIVATE -fno-exceptions)
  set_target_properties(rtmalloc_preload PROPERTIES LINKER_LANGUAGE C)
  target_link_options(rtmalloc_preload PRIVATE -Wl,--no-undefined -Wl,--as-needed)
endif()
