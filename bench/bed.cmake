# The BED benchmark compares against msgpack-c.
find_package(msgpack REQUIRED CONFIG)
target_link_libraries(bench_${n} PRIVATE msgpackc)
