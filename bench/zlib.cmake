# The inflate benchmark calls zlib directly as its peer.
target_link_libraries(bench_${n} PRIVATE z)
