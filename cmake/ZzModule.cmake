# zz_module(<name> [DEPS mod...] [LIBS lib...] [TEST_LIBS lib...] [TEST_RESOURCES file...])
#
# Builds the static library zz_<name> from every *.cpp in the calling folder
# and, when the folder has a tests/ subfolder, the test program <name>_tests
# from every tests/*.cpp, registered with ctest test by test.
# DEPS names other modules (without the zz_ prefix); LIBS are system
# libraries or imported targets. TEST_RESOURCES are files (relative to the
# repository root) compiled into the test program as embedded resources.
function(zz_module name)
  cmake_parse_arguments(M "" "" "DEPS;LIBS;TEST_LIBS;TEST_RESOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(NOT srcs)
    # A module whose sources have not been written yet still links.
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/zz_${name}_empty.cpp)
    file(GENERATE OUTPUT ${stub} CONTENT "// empty module\n")
    set(srcs ${stub})
  endif()
  add_library(zz_${name} STATIC ${srcs})
  target_include_directories(zz_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  set(deps)
  foreach(d IN LISTS M_DEPS)
    list(APPEND deps zz_${d})
  endforeach()
  target_link_libraries(zz_${name} PUBLIC ${deps} ${M_LIBS})
  set_property(GLOBAL APPEND PROPERTY ZZ_ALL_MODULES zz_${name})

  if(ZZ_TESTS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    file(GLOB tsrcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(tsrcs)
      add_executable(${name}_tests ${tsrcs})
      target_link_libraries(${name}_tests PRIVATE zz_${name} ${M_TEST_LIBS}
                            GTest::gmock GTest::gtest_main)
      target_compile_definitions(${name}_tests PRIVATE
        ZZ_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        ZZ_BINARY_DIR="${PROJECT_BINARY_DIR}")
      if(M_TEST_RESOURCES)
        zz_add_resources(${name}_tests ${M_TEST_RESOURCES})
      endif()
      gtest_discover_tests(${name}_tests
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT 120 LABELS ${name})
    endif()
  endif()
endfunction()
