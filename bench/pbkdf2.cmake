# The password-hash benchmark compares against OpenSSL's PBKDF2.
find_package(OpenSSL REQUIRED)
target_link_libraries(bench_${n} PRIVATE OpenSSL::Crypto)
