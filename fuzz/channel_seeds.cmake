# The seeds of a channel target (${n}: helper_requests, helper_replies,
# setup_comms or ctrl_comms), made at build time by
# scripts/fuzz/make_channel_seeds.py; `make fuzz` copies them into the
# working corpus. Included by those targets' own .cmake files.
set(zz_channel_seeds ${CMAKE_CURRENT_BINARY_DIR}/seeds/${n})
add_custom_command(OUTPUT ${zz_channel_seeds}/.made
  COMMAND python3 ${PROJECT_SOURCE_DIR}/scripts/fuzz/make_channel_seeds.py ${n} ${zz_channel_seeds}
  COMMAND ${CMAKE_COMMAND} -E touch ${zz_channel_seeds}/.made
  DEPENDS ${PROJECT_SOURCE_DIR}/scripts/fuzz/make_channel_seeds.py
  COMMENT "Making the seeds of fuzz_${n}")
add_custom_target(zz_fuzz_${n}_seeds ALL DEPENDS ${zz_channel_seeds}/.made)
add_dependencies(fuzz_${n} zz_fuzz_${n}_seeds)
