# Helpers shared by every folder.

# kx_engine_plugin(name sources...): an engine plug-in in bin/plugins, found by the
# engine's scan; it finds libkxplugcore through RUNPATH $ORIGIN/..
function(kx_engine_plugin name)
  add_library(${name} MODULE ${ARGN})
  set_target_properties(${name} PROPERTIES
    PREFIX "lib"
    LIBRARY_OUTPUT_DIRECTORY ${KX_PLUGIN_DIR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    INSTALL_RPATH "$ORIGIN/.."
    BUILD_RPATH "$ORIGIN/..")
  target_link_libraries(${name} PRIVATE kxplugcore)
endfunction()

# kx_gtest(name sources... [LIBS libs...]): one GoogleTest program registered with ctest.
function(kx_gtest name)
  cmake_parse_arguments(T "TSAN" "" "LIBS;ENV" ${ARGN})
  # The thread-sanitizer build only carries the tests written for it.
  if(KX_TSAN_ONLY AND NOT T_TSAN)
    return()
  endif()
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock ${T_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/fixtures)
  # Builds use the install RPATH (see the top-level list): point tests at bin/.
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    INSTALL_RPATH "${KX_BIN_DIR}")
  target_compile_definitions(${name} PRIVATE
    KX_TEST_BIN_DIR="${KX_BIN_DIR}" KX_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}"
    KX_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "KX_ASSERT_ABORT=0;QT_QPA_PLATFORM=offscreen;${T_ENV}"
    TIMEOUT 300)
endfunction()
