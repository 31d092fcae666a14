# The host-window redraw runs on an Xvfb of its own and draws labels and
# rich text with the program's bitmap fonts: embed them.
include(${PROJECT_SOURCE_DIR}/resources/fonts/fonts.cmake)
zz_add_resources(bench_${n} ${ZZ_FONT_RESOURCES})
target_link_libraries(bench_${n} PRIVATE X11 Xext)
