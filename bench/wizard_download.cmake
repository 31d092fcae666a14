# The wizard download benchmark starts the built program on an Xvfb of its
# own, serves with testdata/http/http_server.py, gives the program the
# test-features key of testdata/testfeatures and runs curl as its peer.
add_dependencies(bench_${n} ravazidedoraror)
target_compile_definitions(bench_${n} PRIVATE
  ZZ_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  ZZ_PROGRAM_PATH="$<TARGET_FILE:ravazidedoraror>")
