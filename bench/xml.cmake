# The XML benchmark compares against expat.
target_link_libraries(bench_${n} PRIVATE expat)
