# The TLS benchmark makes its test PKI with testdata/ssl/make_pki.py and
# runs openssl s_server and curl as its peers.
target_compile_definitions(bench_${n} PRIVATE ZZ_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
