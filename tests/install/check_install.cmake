# Installs the build into PREFIX and checks the program folder PREFIX/PROGRAM_DIR.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed (${rc}):\n${out}\n${err}")
endif()

set(dir ${PREFIX}/${PROGRAM_DIR})
foreach(file kelvo-vpn libkelvo_xray_grpc.so lib_win/libkelvovpn.so assets/app_icon.ico assets/fonts)
  if(NOT EXISTS ${dir}/${file})
    message(FATAL_ERROR "missing from the program folder: ${file}")
  endif()
endforeach()
execute_process(COMMAND test -x ${dir}/kelvo-vpn RESULT_VARIABLE notExecutable)
if(NOT notExecutable EQUAL 0)
  message(FATAL_ERROR "kelvo-vpn is not executable")
endif()

# The nine exports the client binds.
find_program(NM nm REQUIRED)
execute_process(COMMAND ${NM} -D --defined-only ${dir}/lib_win/libkelvovpn.so OUTPUT_VARIABLE symbols)
foreach(export AssignToJobObject FreeString StopSingBox CheckFirewallRule DeleteFirewallRule AddFirewallRule
               CheckXrayFirewallRule DeleteXrayFirewallRule AddXrayFirewallRule)
  if(NOT symbols MATCHES " T ${export}\n")
    message(FATAL_ERROR "libkelvovpn.so does not export ${export}")
  endif()
endforeach()

# The xray API module's one entry, which the client resolves by name.
execute_process(COMMAND ${NM} -D --defined-only ${dir}/libkelvo_xray_grpc.so OUTPUT_VARIABLE moduleSymbols)
if(NOT moduleSymbols MATCHES " T kelvoXrayGrpcApi\n")
  message(FATAL_ERROR "libkelvo_xray_grpc.so does not export kelvoXrayGrpcApi")
endif()
