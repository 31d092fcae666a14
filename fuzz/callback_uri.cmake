# The program's texts.
include(${CMAKE_CURRENT_SOURCE_DIR}/program_texts.cmake)
