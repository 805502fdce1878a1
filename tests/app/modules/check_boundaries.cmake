# Builds each probe of CASES (lines "probe|module|header|builds") in BUILD_DIR and checks
# that a probe builds exactly when it should, and that one that must not build fails on
# the header it includes.
file(STRINGS ${CASES} cases)
set(failures "")
foreach(c ${cases})
  string(REPLACE "|" ";" f "${c}")
  list(GET f 0 probe)
  list(GET f 1 module)
  list(GET f 2 header)
  list(GET f 3 builds)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target kxprobe_${probe}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REPLACE "." "\\." header_re "${header}")
  if(builds STREQUAL "yes")
    if(NOT rc EQUAL 0)
      string(APPEND failures "\n${probe}: linking ${module}, \"${header}\" should be found:\n${out}")
    endif()
  elseif(rc EQUAL 0)
    string(APPEND failures "\n${probe}: \"${header}\" was found without linking its module (only ${module})")
  # GCC: "<header>: No such file or directory"; clang: "'<header>' file not found".
  elseif(NOT out MATCHES "${header_re}: No such file or directory" AND
         NOT out MATCHES "'${header_re}' file not found")
    string(APPEND failures "\n${probe}: failed, but not for want of \"${header}\":\n${out}")
  endif()
  message(STATUS "${probe}: ${module} + ${header}: ${rc}")
endforeach()
if(failures)
  message(FATAL_ERROR "Module boundaries:${failures}")
endif()
