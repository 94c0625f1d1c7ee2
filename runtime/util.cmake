# runtime_util: lists, maps, pools, strings, patterns, colours, wrapping, the
# per-user file map, the built-in message table with the front end's message
# lookup over it, the locale's string order and conversions, and observer
# lists.
cv_subsystem(runtime_util
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/xp_list.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/xp_hash.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/xp_pool.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/xp_str.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/xp_pattern.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/xp_color.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/xp_wrap.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/xp_intl_default.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/xp_file.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/xp_msg.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/fe_msg.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/fe_locale.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/xp_observer.cpp
  DEPS runtime_frontend runtime_core runtime_format)

file(GLOB rt_util_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/util/*.cpp)
cv_tests(runtime_util_tests LIBS runtime_util SOURCES ${rt_util_tests})
