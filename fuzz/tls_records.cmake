# A small RSA PKI, made at build time, gives the in-memory server its
# "localhost" leaf and the client its trusted CA.
set(zz_fuzz_pki ${CMAKE_CURRENT_BINARY_DIR}/tls_records_pki)
add_custom_command(OUTPUT ${zz_fuzz_pki}/leaf.pem
  COMMAND sh ${PROJECT_SOURCE_DIR}/scripts/fuzz/make_tls_pki.sh ${zz_fuzz_pki}
  DEPENDS ${PROJECT_SOURCE_DIR}/scripts/fuzz/make_tls_pki.sh
  COMMENT "Making the PKI of fuzz_tls_records")
add_custom_target(zz_fuzz_tls_records_pki DEPENDS ${zz_fuzz_pki}/leaf.pem)
add_dependencies(fuzz_tls_records zz_fuzz_tls_records_pki)
target_compile_definitions(fuzz_tls_records PRIVATE ZZ_FUZZ_PKI_DIR="${zz_fuzz_pki}")

# Seed scripts, made at build time; `make fuzz` copies them into the
# working corpus.
set(zz_tls_seeds ${CMAKE_CURRENT_BINARY_DIR}/seeds/tls_records)
add_custom_command(OUTPUT ${zz_tls_seeds}/s0-data
  COMMAND python3 ${PROJECT_SOURCE_DIR}/scripts/fuzz/make_tls_record_seeds.py ${zz_tls_seeds}
  DEPENDS ${PROJECT_SOURCE_DIR}/scripts/fuzz/make_tls_record_seeds.py
  COMMENT "Making the seeds of fuzz_tls_records")
add_custom_target(zz_fuzz_tls_records_seeds ALL DEPENDS ${zz_tls_seeds}/s0-data)
add_dependencies(fuzz_tls_records zz_fuzz_tls_records_seeds)
