# The measured loops start on a 64-byte boundary, ours and the peer's alike:
# where a few-instruction loop falls across fetch blocks moves its time by
# up to half, which would otherwise decide the ratio.
target_compile_options(bench_${n} PRIVATE -falign-loops=64)
