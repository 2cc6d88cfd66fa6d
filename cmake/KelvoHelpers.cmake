include(GoogleTest)

# kelvo_add_test(<name> SOURCES <files...> [LIBS <targets...>] [ENV <VAR=value...>])
# One GoogleTest executable per area; every test case becomes a CTest test named <name>.<Suite>.<Case>.
function(kelvo_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE kelvo_test_support ${ARG_LIBS})
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${ARG_ENV}" TIMEOUT 120)
endfunction()

# kelvo_absolute_sources(<out> <targets...>): the hand-written sources (.cpp, .h, .qml) of the targets,
# as absolute paths (for lupdate, which reads every source of the program).
function(kelvo_absolute_sources out)
  set(result)
  foreach(target ${ARGN})
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    foreach(source ${sources})
      if(source MATCHES "\\.(cpp|h|qml)$" AND NOT source MATCHES "^\\$<")
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} OUTPUT_VARIABLE path)
        if(EXISTS ${path} AND path MATCHES "^${PROJECT_SOURCE_DIR}/src/")
          list(APPEND result ${path})
        endif()
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES result)
  set(${out} ${result} PARENT_SCOPE)
endfunction()
