# Seeds made at build time (see channel_seeds.cmake); the program's texts.
include(${CMAKE_CURRENT_SOURCE_DIR}/channel_seeds.cmake)
include(${CMAKE_CURRENT_SOURCE_DIR}/program_texts.cmake)
