# zz_module(<name> [DEPS mod...] [LIBS lib...] [SOURCES file...] [TESTS file...]
#           [TEST_DEPS mod...] [TEST_LIBS lib...] [TEST_RESOURCES file...]
#           [TEST_TIMEOUT seconds])
#
# Builds the static library zz_<name> from every *.cpp in the calling folder
# and, when the folder has a tests/ subfolder, the test program <name>_tests
# from every tests/*.cpp, registered with ctest test by test.
# DEPS names other modules (without the zz_ prefix); LIBS are system
# libraries or imported targets. TEST_DEPS are modules only the tests use.
# TEST_RESOURCES are files (relative to the repository root) compiled into
# the test program as embedded resources. TEST_TIMEOUT (300 by default) is
# ctest's limit for each test, which only catches a hang.
#
# A folder may hold several layered modules: each upper layer names its
# files with SOURCES (relative to the folder) and its tests with TESTS
# (relative to tests/), and is declared before the folder's base module,
# which takes every file the others have not claimed.
#
# DEPS draw the module graph; zz_check_module_graph() (called once every
# module is declared) stops the configuration when it has a cycle.
include(${CMAKE_CURRENT_LIST_DIR}/ZzModuleGraph.cmake)

function(zz_module name)
  cmake_parse_arguments(M "" "TEST_TIMEOUT"
    "DEPS;LIBS;SOURCES;TESTS;TEST_DEPS;TEST_LIBS;TEST_RESOURCES" ${ARGN})
  if(NOT M_TEST_TIMEOUT)
    set(M_TEST_TIMEOUT 300)
  endif()
  get_property(claimed DIRECTORY PROPERTY ZZ_CLAIMED_SOURCES)
  get_property(claimed_tests DIRECTORY PROPERTY ZZ_CLAIMED_TESTS)
  if(M_SOURCES)
    get_property(globbed DIRECTORY PROPERTY ZZ_GLOBBED_MODULE)
    if(globbed)
      message(FATAL_ERROR "Module ${name} names its SOURCES after ${globbed} took the folder's files")
    endif()
    list(TRANSFORM M_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE srcs)
    set_property(DIRECTORY APPEND PROPERTY ZZ_CLAIMED_SOURCES ${srcs})
  else()
    set_property(DIRECTORY PROPERTY ZZ_GLOBBED_MODULE ${name})
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
    if(claimed)
      list(REMOVE_ITEM srcs ${claimed})
    endif()
  endif()
  if(NOT srcs)
    # A module whose sources have not been written yet still links.
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/zz_${name}_empty.cpp)
    file(GENERATE OUTPUT ${stub} CONTENT "// empty module\n")
    set(srcs ${stub})
  endif()
  add_library(zz_${name} STATIC ${srcs})
  target_include_directories(zz_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  list(TRANSFORM M_DEPS PREPEND zz_ OUTPUT_VARIABLE deps)
  target_link_libraries(zz_${name} PUBLIC ${deps} ${M_LIBS})
  set_property(GLOBAL APPEND PROPERTY ZZ_ALL_MODULES zz_${name})
  zz_record_module(${name} ${M_DEPS})
  set_property(GLOBAL PROPERTY ZZ_GRAPH_TEST_DEPS_${name} "${M_TEST_DEPS}")

  if(ZZ_TESTS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    if(M_TESTS)
      list(TRANSFORM M_TESTS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/tests/ OUTPUT_VARIABLE tsrcs)
      set_property(DIRECTORY APPEND PROPERTY ZZ_CLAIMED_TESTS ${tsrcs})
    elseif(M_SOURCES)
      set(tsrcs)
    else()
      file(GLOB tsrcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
      if(claimed_tests)
        list(REMOVE_ITEM tsrcs ${claimed_tests})
      endif()
    endif()
    if(tsrcs)
      list(TRANSFORM M_TEST_DEPS PREPEND zz_ OUTPUT_VARIABLE test_deps)
      add_executable(${name}_tests ${tsrcs})
      target_link_libraries(${name}_tests PRIVATE zz_${name} ${test_deps} ${M_TEST_LIBS}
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
        PROPERTIES TIMEOUT ${M_TEST_TIMEOUT} LABELS ${name})
    endif()
  endif()
endfunction()
