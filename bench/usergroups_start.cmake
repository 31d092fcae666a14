# The start benchmark starts the built program, each start in a mount
# namespace whose name-service configuration names the test directory
# source (built by usergroups.cmake, or here when that is not included).
if(NOT TARGET bench_nss_zzdir)
  add_library(bench_nss_zzdir SHARED ${CMAKE_SOURCE_DIR}/zudadu/base/plat/tests/helpers/DirectoryNss.c)
  set_target_properties(bench_nss_zzdir PROPERTIES OUTPUT_NAME nss_zzdir PREFIX "lib" SUFFIX ".so.2"
                        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/nss)
endif()
add_dependencies(bench_${n} bench_nss_zzdir ravazidedoraror)
target_compile_definitions(bench_${n} PRIVATE
  ZZ_BENCH_DIR_NSS="$<TARGET_FILE:bench_nss_zzdir>"
  ZZ_PROGRAM_PATH="$<TARGET_FILE:ravazidedoraror>")
target_link_libraries(bench_${n} PRIVATE X11)
