# cmake -DKX_SOURCE=<project> -DKX_WORK=<scratch folder> -DKX_GENERATOR=<generator> -P this
cmake_minimum_required(VERSION 3.25)
set(failures "")
# expect_file(<path> <EXISTS|GONE> <text>): the file is there, or is not.
function(expect_file path state text)
  if((state STREQUAL "EXISTS" AND NOT EXISTS "${path}") OR (state STREQUAL "GONE" AND EXISTS "${path}"))
    set(failures ${failures} "${text}" PARENT_SCOPE)
  endif()
endfunction()

# The function alone: of the files matching the pattern, the kept names stay and the others
# go; files of other names stay whatever they are.
list(APPEND CMAKE_MODULE_PATH "${KX_SOURCE}/cmake")
include(KxStalePlugins)
set(dir "${KX_WORK}/alone")
file(REMOVE_RECURSE "${dir}")
file(MAKE_DIRECTORY "${dir}")
foreach(f libkxaa_dlg.so libkxbb_dlg.so libkxffmpeg_plugin.so notes.txt libkxcc_dlg.so.1)
  file(WRITE "${dir}/${f}" "x")
endforeach()
kx_remove_stale_plugins("${dir}" "libkx*_dlg.so" libkxaa_dlg.so)
expect_file("${dir}/libkxaa_dlg.so" EXISTS "a kept plug-in was removed")
expect_file("${dir}/libkxbb_dlg.so" GONE "a plug-in no longer made was left")
foreach(f libkxffmpeg_plugin.so notes.txt libkxcc_dlg.so.1)
  expect_file("${dir}/${f}" EXISTS "${f}, of another name, was removed")
endforeach()

# The project: a build folder whose plug-in folder holds a plug-in of a folder since removed
# ("libkxgone_dlg.so"), one of the plug-ins it makes and the engine's plug-in is configured
# again; only the first goes, and the configuration says so.
set(build "${KX_WORK}/build")
file(REMOVE_RECURSE "${build}")
foreach(f libkxgone_dlg.so libkxavc_dlg.so libkxffmpeg_plugin.so)
  file(WRITE "${build}/bin/plugins/${f}" "x")
endforeach()
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${KX_SOURCE}" -B "${build}" -G "${KX_GENERATOR}"
                        -DKX_BUILD_TESTS=OFF -DKX_BUILD_GUI=ON
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  list(APPEND failures "the project did not configure (${rc}): ${err}")
endif()
expect_file("${build}/bin/plugins/libkxgone_dlg.so" GONE "the removed folder's plug-in was left")
expect_file("${build}/bin/plugins/libkxavc_dlg.so" EXISTS "a plug-in the build makes was removed")
expect_file("${build}/bin/plugins/libkxffmpeg_plugin.so" EXISTS "the engine's plug-in was removed")
string(FIND "${out}" "Removed libkxgone_dlg.so" said)
if(said EQUAL -1)
  list(APPEND failures "the configuration did not say what it removed")
endif()
file(REMOVE_RECURSE "${KX_WORK}")

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "stale plug-ins:\n  ${text}")
endif()
