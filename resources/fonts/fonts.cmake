# The bitmap fonts compiled into the program, converted at build time from
# Debian's xfonts-75dpi by scripts/fonts/pcf2zizbm.py, with the fonts'
# copyright notice taken from the package. Including this file sets
# ZZ_FONT_RESOURCES (the generated files, for zz_add_resources); the first
# inclusion declares the target zz_fonts that makes them, as the maker of
# each (zz_generated_resource), so that a target embedding them builds it
# first.
set(ZZ_FONT_DIR ${PROJECT_BINARY_DIR}/generated/fonts)
# Output name and source font (ISO 10646 encoded).
set(ZZ_FONT_TABLE
  helv15 helvR12
  helv16 helvR14
  helv21 helvR18
  helvB15 helvB12
  helvB16 helvB14
  helvB21 helvB18)
set(ZZ_FONT_SRC_DIR /usr/share/fonts/X11/75dpi)
set(zz_font_script ${PROJECT_SOURCE_DIR}/scripts/fonts/pcf2zizbm.py)
set(ZZ_FONT_RESOURCES)
set(zz_font_list ${ZZ_FONT_TABLE})
while(zz_font_list)
  list(POP_FRONT zz_font_list zz_font_out zz_font_src)
  set(zz_font_file ${ZZ_FONT_DIR}/${zz_font_out}.gz)
  list(APPEND ZZ_FONT_RESOURCES ${zz_font_file})
  if(NOT TARGET zz_fonts)
    add_custom_command(
      OUTPUT ${zz_font_file}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${ZZ_FONT_DIR}
      COMMAND python3 ${zz_font_script} ${ZZ_FONT_SRC_DIR}/${zz_font_src}.pcf.gz ${zz_font_file}
      DEPENDS ${zz_font_script} ${ZZ_FONT_SRC_DIR}/${zz_font_src}.pcf.gz
      COMMENT "Converting font ${zz_font_out}")
  endif()
endwhile()
list(APPEND ZZ_FONT_RESOURCES ${ZZ_FONT_DIR}/fonts-copyright.txt)

if(NOT TARGET zz_fonts)
  add_custom_command(
    OUTPUT ${ZZ_FONT_DIR}/fonts-copyright.txt
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ZZ_FONT_DIR}
    COMMAND python3 ${PROJECT_SOURCE_DIR}/scripts/fonts/font_notice.py
            /usr/share/doc/xfonts-75dpi/copyright ${ZZ_FONT_DIR}/fonts-copyright.txt
    DEPENDS ${PROJECT_SOURCE_DIR}/scripts/fonts/font_notice.py
            /usr/share/doc/xfonts-75dpi/copyright
    COMMENT "Extracting the fonts' copyright notice")
  add_custom_target(zz_fonts ALL DEPENDS ${ZZ_FONT_RESOURCES})
  foreach(zz_font_file IN LISTS ZZ_FONT_RESOURCES)
    zz_generated_resource(${zz_font_file} zz_fonts)
  endforeach()
endif()
