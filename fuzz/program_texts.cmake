# Every message catalogue the program carries (and, with
# zz_fuzz_with_fonts set, its bitmap fonts), compiled into fuzz_${n}, so
# that the texts and the drawing a target meets are the program's own.
# Included by a target's own .cmake file.
file(GLOB zz_fuzz_catalogues CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/catalogues/*.msgs)
set(zz_fuzz_resources ${zz_fuzz_catalogues})
if(zz_fuzz_with_fonts)
  include(${PROJECT_SOURCE_DIR}/resources/fonts/fonts.cmake)
  list(APPEND zz_fuzz_resources ${ZZ_FONT_RESOURCES})
endif()
zz_add_resources(fuzz_${n} ${zz_fuzz_resources})
