# The test PKI (made at build time) gives the in-memory server its
# "localhost" leaf and the client its trusted root.
set(zz_fuzz_pki ${CMAKE_CURRENT_BINARY_DIR}/tls_records_pki)
add_custom_command(OUTPUT ${zz_fuzz_pki}/leaf.pem
  COMMAND ${CMAKE_COMMAND} -E make_directory ${zz_fuzz_pki}
  COMMAND python3 ${PROJECT_SOURCE_DIR}/testdata/ssl/make_pki.py ${zz_fuzz_pki}
  DEPENDS ${PROJECT_SOURCE_DIR}/testdata/ssl/make_pki.py
  COMMENT "Making the PKI of fuzz_tls_records")
add_custom_target(zz_fuzz_tls_records_pki DEPENDS ${zz_fuzz_pki}/leaf.pem)
add_dependencies(fuzz_tls_records zz_fuzz_tls_records_pki)
target_compile_definitions(fuzz_tls_records PRIVATE ZZ_FUZZ_PKI_DIR="${zz_fuzz_pki}")
