# `cmake --install` into a fresh prefix puts layout-sim and OrvsLights.p where the platform keeps
# them, and the installed layout-sim finds the installed module by itself. Natively, the
# README's layout-sim commands then run as written, with the prefix's bin/ on PATH, from a
# folder that holds the examples as the repository does.
#
#   cmake -DBUILD=... -DSOURCE=... -DPREFIX=... -DWINDOWS=ON|OFF [-DEMULATOR=...] -P check_install.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                OUTPUT_QUIET RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${err}")
endif()

if(WINDOWS)
  set(program ${PREFIX}/bin/layout-sim.exe)
  set(module ${PREFIX}/bin/OrvsLights.p)
else()
  set(program ${PREFIX}/bin/layout-sim)
  file(GLOB module ${PREFIX}/lib*/orvslights/OrvsLights.p)
endif()
foreach(file ${program} ${module} ${PREFIX}/share/orvslights/examples/portal-sky.json)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
if(NOT module)
  message(FATAL_ERROR "OrvsLights.p is not installed under ${PREFIX}/lib*/orvslights/")
endif()

# From a folder of its own: the module is found from the program's place, not the current folder.
set(work ${PREFIX}/work)
file(MAKE_DIRECTORY ${work})
execute_process(COMMAND ${EMULATOR} ${program} servers WORKING_DIRECTORY ${work}
                OUTPUT_VARIABLE listed ERROR_VARIABLE err RESULT_VARIABLE rc)
get_filename_component(module_name "${module}" NAME)
if(NOT rc EQUAL 0 OR NOT listed MATCHES "OrvsLights\\.p\r?\n  synchronisation word  0x04121994"
   OR NOT listed MATCHES "LightHandler +OrvExitPortalLight")
  message(FATAL_ERROR "the installed layout-sim did not list the installed module (${rc}): ${listed}${err}")
endif()
message(STATUS "installed: ${program}, ${module}")

if(WINDOWS)
  return()
endif()
file(COPY ${SOURCE}/examples DESTINATION ${work})
file(STRINGS ${SOURCE}/README.md readme)
set(count 0)
foreach(line IN LISTS readme)
  if(NOT line MATCHES "^    layout-sim ")
    continue()
  endif()
  string(STRIP "${line}" command)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "PATH=${PREFIX}/bin:$ENV{PATH}" sh -c "${command}"
                  WORKING_DIRECTORY ${work} OUTPUT_QUIET ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "README: `${command}` failed (${rc}): ${err}")
  endif()
  math(EXPR count "${count} + 1")
endforeach()
if(count LESS 3)
  message(FATAL_ERROR "README: found ${count} layout-sim commands, expected at least 3")
endif()
message(STATUS "README: ${count} layout-sim commands ran as written")
