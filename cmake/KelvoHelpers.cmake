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

# With Ninja, AUTOMOC reruns only when a file it already knew changes; a header that a glob adds later
# is missed by an existing build folder (link errors on vtables and staticMetaObject after a pull).
# When the target's source list differs from the last configure, drop the autogen stamp so it reruns.
function(kelvo_autogen_follows_sources target)
  get_target_property(binary_dir ${target} BINARY_DIR)
  get_target_property(sources ${target} SOURCES)
  list(SORT sources)
  string(SHA256 digest "${sources}")
  set(stamp_file "${binary_dir}/CMakeFiles/${target}_sources.sha256")
  set(previous "")
  if(EXISTS "${stamp_file}")
    file(READ "${stamp_file}" previous)
  endif()
  if(NOT previous STREQUAL digest)
    file(REMOVE "${binary_dir}/${target}_autogen/timestamp")
    file(WRITE "${stamp_file}" "${digest}")
  endif()
endfunction()
