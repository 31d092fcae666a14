# The module graph: every module's DEPS, kept as global properties so that
# the whole graph can be checked once every folder has been read. Usable in
# script mode (cmake -P) as well, which is how its own test drives it.

# Records that module <name> depends on the modules that follow.
function(zz_record_module name)
  set_property(GLOBAL APPEND PROPERTY ZZ_GRAPH_MODULES ${name})
  set_property(GLOBAL PROPERTY ZZ_GRAPH_DEPS_${name} "${ARGN}")
endfunction()

# Depth-first walk from <name>; on a cycle sets ZZ_CYCLE in the caller's
# scope to the path "a -> b -> ... -> a".
function(_zz_visit name path)
  get_property(state GLOBAL PROPERTY ZZ_GRAPH_STATE_${name})
  if(state STREQUAL "done")
    return()
  endif()
  if(state STREQUAL "open")
    # The cycle is the part of the path from the first visit of name on.
    list(FIND path ${name} at)
    list(SUBLIST path ${at} -1 cycle)
    list(APPEND cycle ${name})
    list(JOIN cycle " -> " text)
    set(ZZ_CYCLE "${text}" PARENT_SCOPE)
    return()
  endif()
  set_property(GLOBAL PROPERTY ZZ_GRAPH_STATE_${name} open)
  get_property(deps GLOBAL PROPERTY ZZ_GRAPH_DEPS_${name})
  foreach(d IN LISTS deps)
    set(p ${path})
    list(APPEND p ${name})
    _zz_visit(${d} "${p}")
    if(ZZ_CYCLE)
      set(ZZ_CYCLE "${ZZ_CYCLE}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY ZZ_GRAPH_STATE_${name} done)
endfunction()

# Stops with a fatal error when a module depends on a module that does not
# exist or when the graph has a cycle; writes the graph, one module a line
# with its DEPS, to <file> when given.
function(zz_check_module_graph)
  cmake_parse_arguments(G "" "WRITE" "" ${ARGN})
  get_property(modules GLOBAL PROPERTY ZZ_GRAPH_MODULES)
  set(text "")
  foreach(m IN LISTS modules)
    get_property(deps GLOBAL PROPERTY ZZ_GRAPH_DEPS_${m})
    foreach(d IN LISTS deps)
      if(NOT d IN_LIST modules)
        message(FATAL_ERROR "Module ${m} depends on ${d}, which is no module")
      endif()
    endforeach()
    list(JOIN deps " " line)
    string(APPEND text "${m}: ${line}\n")
  endforeach()
  foreach(m IN LISTS modules)
    set(ZZ_CYCLE "")
    _zz_visit(${m} "")
    if(ZZ_CYCLE)
      message(FATAL_ERROR "Module dependency cycle: ${ZZ_CYCLE}")
    endif()
  endforeach()
  if(G_WRITE)
    file(WRITE ${G_WRITE} "${text}")
  endif()
endfunction()

# Writes, for cmake/tests/check_includes.py, every module's DEPS and TEST_DEPS and
# the files of its library and of its test program, under <dir>.
function(zz_write_module_files dir)
  get_property(modules GLOBAL PROPERTY ZZ_GRAPH_MODULES)
  set(text "")
  foreach(m IN LISTS modules)
    get_property(deps GLOBAL PROPERTY ZZ_GRAPH_DEPS_${m})
    get_property(test_deps GLOBAL PROPERTY ZZ_GRAPH_TEST_DEPS_${m})
    list(JOIN deps " " d)
    list(JOIN test_deps " " t)
    string(APPEND text "${m}|${d}|${t}\n")
    file(GENERATE OUTPUT ${dir}/${m}.lib
         CONTENT "$<JOIN:$<TARGET_PROPERTY:zz_${m},SOURCES>,\n>\n")
    if(TARGET ${m}_tests)
      file(GENERATE OUTPUT ${dir}/${m}.tests
           CONTENT "$<JOIN:$<TARGET_PROPERTY:${m}_tests,SOURCES>,\n>\n")
    endif()
  endforeach()
  file(WRITE ${dir}/modules.txt "${text}")
endfunction()
