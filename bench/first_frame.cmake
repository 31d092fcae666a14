# The first-frame benchmark starts the built program, the bare Xlib window
# program and the drawn-page window (neither a benchmark itself: they are
# not named bench_*, so bench/run.py leaves them alone), and watches them
# on an Xvfb of its own.
add_executable(first_frame_bare ${CMAKE_CURRENT_SOURCE_DIR}/peers/bare_window.cpp)
target_link_libraries(first_frame_bare PRIVATE X11)
add_executable(first_frame_drawn ${CMAKE_CURRENT_SOURCE_DIR}/peers/drawn_window.cpp)
target_link_libraries(first_frame_drawn PRIVATE X11)
set_target_properties(first_frame_bare first_frame_drawn PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
add_dependencies(bench_${n} ravazidedoraror first_frame_bare first_frame_drawn)
target_compile_definitions(bench_${n} PRIVATE
  ZZ_PROGRAM_PATH="$<TARGET_FILE:ravazidedoraror>"
  ZZ_BARE_WINDOW_PATH="$<TARGET_FILE:first_frame_bare>"
  ZZ_DRAWN_WINDOW_PATH="$<TARGET_FILE:first_frame_drawn>")
target_link_libraries(bench_${n} PRIVATE X11 Xext)
