# Peer of the pixel benchmark (bench/pixels.cpp): pixman's compositing.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZZ_PIXMAN_PIXELS REQUIRED IMPORTED_TARGET pixman-1)
target_link_libraries(bench_${n} PRIVATE PkgConfig::ZZ_PIXMAN_PIXELS)
