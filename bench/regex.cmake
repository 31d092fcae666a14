# The regex benchmark compares against RE2.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZZ_RE2 REQUIRED IMPORTED_TARGET re2)
target_link_libraries(bench_${n} PRIVATE PkgConfig::ZZ_RE2)
