include(GoogleTest)

# kelvo_add_test(<name> SOURCES <files...> [LIBS <targets...>] [ENV <VAR=value...>] [LOCK <resource>])
# One GoogleTest executable per area; every test case becomes a CTest test named <name>.<Suite>.<Case>.
# LOCK keeps the cases that share a resource (fixed loopback ports) from running at the same time.
function(kelvo_add_test name)
  cmake_parse_arguments(ARG "" "LOCK" "SOURCES;LIBS;ENV" ${ARGN})
  set(lock_property)
  if(ARG_LOCK)
    set(lock_property RESOURCE_LOCK ${ARG_LOCK})
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE kelvo_test_support ${ARG_LIBS})
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${ARG_ENV}" TIMEOUT 120 ${lock_property})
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

# kelvo_warnings(<targets...>): the compiler's usual warnings, in its own spelling (MSVC takes no -W flags).
function(kelvo_warnings)
  foreach(target ${ARGN})
    if(MSVC)
      target_compile_options(${target} PRIVATE /W4)
    else()
      target_compile_options(${target} PRIVATE -Wall -Wextra)
    endif()
  endforeach()
endfunction()
