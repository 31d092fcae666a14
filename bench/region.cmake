# The region benchmark compares against pixman's 16-bit regions.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZZ_PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
target_link_libraries(bench_${n} PRIVATE PkgConfig::ZZ_PIXMAN)
