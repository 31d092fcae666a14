# The HTTP download benchmark makes its test PKI with
# testdata/ssl/make_pki.py, serves with testdata/http/http_server.py and
# runs curl as its peer.
target_compile_definitions(bench_${n} PRIVATE ZZ_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
# The floor row decrypts with mbedTLS's AES-GCM directly.
target_link_libraries(bench_${n} PRIVATE mbedcrypto)
