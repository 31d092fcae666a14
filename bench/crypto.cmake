# The digest benchmark calls mbedTLS directly as its peer.
target_link_libraries(bench_${n} PRIVATE mbedcrypto)
