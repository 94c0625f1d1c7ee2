# The collected heap sits in runtime_core beside the threads whose stacks it
# scans; its tests run in their own binary because they start collections.
target_sources(runtime_core PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/rtgc.cpp)

file(GLOB rt_gc_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/gc/*.cpp)
cv_tests(runtime_gc_tests SOURCES ${rt_gc_tests} LIBS runtime_core)
