# Peers of the image benchmark (bench/image.cpp): libpng's simplified read
# API and stb_image_resize's box filter.
target_link_libraries(bench_${n} PRIVATE png stb)
