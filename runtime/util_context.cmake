# The window-context registry joins runtime_util (its test lives in
# tests/util with the other utilities).
target_sources(runtime_util PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/xp_context.cpp)
