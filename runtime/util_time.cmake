# Date texts join runtime_util. The parser (xp_date.cpp) stands alone; the
# display and transfer texts (xp_timetext.cpp) format through the display
# formats (xp_datefmt.cpp), which take one format from the front end's
# message lookup, so only programs that use them need its entry points.
target_sources(runtime_util PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/xp_date.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/xp_timetext.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/xp_datefmt.cpp)

file(GLOB rt_time_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/time/*.cpp)
cv_tests(runtime_time_tests SOURCES ${rt_time_tests} LIBS runtime_util)

cv_fuzz(fuzz_date_text
  SOURCES ${CMAKE_SOURCE_DIR}/tests/fuzz/dates/fuzz_date_text.cpp
  LIBS runtime_util
  CORPUS ${CMAKE_SOURCE_DIR}/tests/fuzz/dates/corpus)
