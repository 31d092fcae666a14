# The UTF-8 benchmark compares with simdjson's validator.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZZ_SIMDJSON REQUIRED IMPORTED_TARGET simdjson)
target_link_libraries(bench_${n} PRIVATE PkgConfig::ZZ_SIMDJSON)
