# Seeds of every colour type and bit depth, made at build time; `make fuzz`
# copies them into the working corpus beside fuzz/corpus/png.
set(zz_png_seeds ${CMAKE_CURRENT_BINARY_DIR}/seeds/png)
add_custom_command(OUTPUT ${zz_png_seeds}/gen-grey1.png
  COMMAND python3 ${PROJECT_SOURCE_DIR}/scripts/fuzz/make_png_seeds.py ${zz_png_seeds}
  DEPENDS ${PROJECT_SOURCE_DIR}/scripts/fuzz/make_png_seeds.py
  COMMENT "Making the PNG fuzz seeds")
add_custom_target(zz_fuzz_png_seeds ALL DEPENDS ${zz_png_seeds}/gen-grey1.png)
add_dependencies(fuzz_png zz_fuzz_png_seeds)
