# The wizard download benchmark starts the built program on an Xvfb of its
# own, serves with testdata/http/http_server.py (plain, and over TLS with
# the test PKI of testdata/ssl/make_pki.py), gives the program the
# test-features key of testdata/testfeatures, runs curl as its peer and
# watches the program's window over an X connection of its own.
add_dependencies(bench_${n} ravazidedoraror)
target_compile_definitions(bench_${n} PRIVATE
  ZZ_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  ZZ_PROGRAM_PATH="$<TARGET_FILE:ravazidedoraror>")
target_link_libraries(bench_${n} PRIVATE X11)
