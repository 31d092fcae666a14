# The program's texts and fonts: the elements draw their widgets.
set(zz_fuzz_with_fonts ON)
include(${CMAKE_CURRENT_SOURCE_DIR}/program_texts.cmake)
unset(zz_fuzz_with_fonts)
