# The first-frame benchmark starts the built program and the bare Xlib
# window program (not a benchmark itself: it is not named bench_*, so
# bench/run.py leaves it alone), and watches both on an Xvfb of its own.
add_executable(first_frame_bare ${CMAKE_CURRENT_SOURCE_DIR}/peers/bare_window.cpp)
target_link_libraries(first_frame_bare PRIVATE X11)
set_target_properties(first_frame_bare PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
add_dependencies(bench_${n} ravazidedoraror first_frame_bare)
target_compile_definitions(bench_${n} PRIVATE
  ZZ_PROGRAM_PATH="$<TARGET_FILE:ravazidedoraror>"
  ZZ_BARE_WINDOW_PATH="$<TARGET_FILE:first_frame_bare>")
target_link_libraries(bench_${n} PRIVATE X11 Xext)
