# The labels of the element-layout benchmark (bench/mui_layout.cpp) measure
# their texts with the program's bitmap fonts: embed them.
include(${PROJECT_SOURCE_DIR}/resources/fonts/fonts.cmake)
zz_add_resources(bench_${n} ${ZZ_FONT_RESOURCES})
