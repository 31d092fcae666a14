# The group-holding benchmark asks the test directory source (the
# name-service module of the plat tests), which it loads itself.
if(NOT TARGET bench_nss_zzdir)
  add_library(bench_nss_zzdir SHARED ${CMAKE_SOURCE_DIR}/zudadu/base/plat/tests/helpers/DirectoryNss.c)
  set_target_properties(bench_nss_zzdir PROPERTIES OUTPUT_NAME nss_zzdir PREFIX "lib" SUFFIX ".so.2"
                        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/nss)
endif()
add_dependencies(bench_${n} bench_nss_zzdir)
target_compile_definitions(bench_${n} PRIVATE ZZ_BENCH_DIR_NSS="$<TARGET_FILE:bench_nss_zzdir>")
target_link_libraries(bench_${n} PRIVATE dl)
