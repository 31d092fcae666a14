# The XML benchmark compares with pugixml and libxml2.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZZ_PUGIXML REQUIRED IMPORTED_TARGET pugixml)
pkg_check_modules(ZZ_LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
target_link_libraries(bench_${n} PRIVATE PkgConfig::ZZ_PUGIXML PkgConfig::ZZ_LIBXML2)
