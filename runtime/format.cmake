# runtime_format: formatted printing, time, host lookups, environment, system
# information, the trace log, decimal conversion and the runtime hash table.
cv_subsystem(runtime_format
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/rtprintf.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/rthash.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/rtdtoa.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/rttime.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/rtsystem.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/rtlog.cpp
  DEPS runtime_core)

file(GLOB rt_format_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/format/*.cpp)
cv_tests(runtime_format_tests LIBS runtime_format SOURCES ${rt_format_tests})

cv_fuzz(fuzz_text_to_double
  SOURCES ${CMAKE_SOURCE_DIR}/tests/fuzz/dtoa/fuzz_text_to_double.cpp
  LIBS runtime_format
  CORPUS ${CMAKE_SOURCE_DIR}/tests/fuzz/dtoa/corpus)

cv_bench(printf_bench SOURCES ${CMAKE_SOURCE_DIR}/bench/printf_bench.cpp LIBS runtime_format)
cv_bench(strtod_bench SOURCES ${CMAKE_SOURCE_DIR}/bench/strtod_bench.cpp LIBS runtime_format)
