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

# kx_dialog_impl(name sources...): the static library holding everything of a
# settings-dialog plug-in but its exports, so the tests can reach it; built to go into the
# plug-in, with hidden symbols.
function(kx_dialog_impl name)
  add_library(${name} STATIC ${ARGN})
  set_target_properties(${name} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# kx_dialog_plugin(name sources... LIBS libs... LOADS targets...): a settings-dialog plug-in
# in bin/plugins, linked against `libs`; it finds libkxplugcore through RUNPATH $ORIGIN/..
# Nothing but its exports leaves the plug-in, also not from static libraries. LOADS: the
# libraries it loads by name when it runs (its encoder library), built with it. Every
# plug-in is listed in the global property KX_DIALOG_PLUGINS (see dialogs/CMakeLists.txt).
function(kx_dialog_plugin name)
  cmake_parse_arguments(D "" "" "LIBS;LOADS" ${ARGN})
  add_library(${name} MODULE ${D_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${D_LIBS})
  if(D_LOADS)
    add_dependencies(${name} ${D_LOADS})
  endif()
  set_property(GLOBAL APPEND PROPERTY KX_DIALOG_PLUGINS ${name})
  set_target_properties(${name} PROPERTIES
    PREFIX "lib"
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${KX_PLUGIN_DIR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    BUILD_RPATH "$ORIGIN/.."
    INSTALL_RPATH "$ORIGIN/..")
  target_link_options(${name} PRIVATE ${KX_SHARED_LINK_OPTIONS})
endfunction()

# kx_gtest(name sources... [TSAN] [SHARDS n] [EACH_CASE [suites...]] [XVFB filter]
#          [LIBS libs...] [ENV VAR=value...]):
# the GoogleTest program `name` (in tests/ of the build, built by `--target <name>`) and its
# ctest entries; TSAN: also built for the thread sanitizer. The entries are fixed when the
# build is configured: one entry "<name>" runs the program whole; a program whose cases take
# longer is split by GoogleTest's own sharding into n entries ("<name>/shard-<k>", k from 0:
# the program run with GTEST_TOTAL_SHARDS=n and GTEST_SHARD_INDEX=k runs every n-th of its
# cases), which ctest runs side by side. Every case runs in exactly one of them, and
# `ctest -R '^<name>(/|$)'` runs them all.
# SHARDS n: the program's cases take about n entries' worth of time, an entry being ten to
# twenty seconds of a quiet machine in the normal build (two to three times that under the
# sanitizers). EACH_CASE [suites...]: cases of seconds each (media work, child processes);
# without SHARDS it counts as SHARDS 2.
# ENV: settings for the entries; the sanitizers' settings come from the caller's environment.
# NEEDS targets...: what the cases use at run time without linking it (plug-ins, helper
# programs): built before the program. PATHS macro path...: pairs, each a file or folder of
# the build handed to the sources as `macro` (see kx_test_build_path); a generator
# expression such as $<TARGET_FILE:...> is fine. INCLUDES folders... and DEFINES
# definitions...: include folders and compile definitions of the program.
# Every name in LIBS that could be a target (not a path, a linker flag or a generator
# expression), and every name in NEEDS, must be a target once all folders are read (CMake
# checks it; see tests/CMakeLists.txt): a test is never left out for a missing target, and a
# misspelt name stops the configuration. A test folder that needs a part of the build which a
# build switch leaves out is left out whole by tests/CMakeLists.txt; TSAN and the fuzz build
# are handled here.
# Each entry asks ctest for two cores (PROCESSORS 2, counted against ctest's -j, and two
# "cores" of the resource file that tests/CMakeLists.txt writes), and the program runs on
# those (tests/fixtures/kx_test_cores.sh).
# XVFB filter: the cases of the GoogleTest filter (GTEST_FILTER) run once more, on an X
# server, in one more entry "<name>/xvfb" (what a window system does that the offscreen
# platform does not: real windows, focus, the pointer's window, boxes that wait). The
# entry's launcher is xvfb-run (Debian's xvfb), which starts an Xvfb of 1024x768 on the
# first free display, waits for it to take clients (it signals when ready), runs the
# program there (QT_QPA_PLATFORM=xcb) and ends the server when the program ends.
set(KX_GTEST_ENV KX_ASSERT_ABORT=0 QT_QPA_PLATFORM=offscreen)
set(KX_GTEST_CORES ${CMAKE_SOURCE_DIR}/tests/fixtures/kx_test_cores.sh)
# The keywords of kx_gtest: options, one-value and multi-value keywords.
set(KX_GTEST_OPTIONS TSAN)
set(KX_GTEST_ONE_VALUE SHARDS XVFB)
set(KX_GTEST_MULTI_VALUE EACH_CASE LIBS ENV NEEDS PATHS INCLUDES DEFINES)
function(kx_gtest name)
  cmake_parse_arguments(T "${KX_GTEST_OPTIONS}" "${KX_GTEST_ONE_VALUE}" "${KX_GTEST_MULTI_VALUE}" ${ARGN})
  # The thread-sanitizer build only carries the tests written for it; the fuzz build
  # carries none.
  if((KX_TSAN_ONLY AND NOT T_TSAN) OR KX_FUZZ)
    return()
  endif()
  set(shards 1)
  if(T_SHARDS)
    set(shards ${T_SHARDS})
  elseif(DEFINED T_EACH_CASE OR "EACH_CASE" IN_LIST T_KEYWORDS_MISSING_VALUES)
    set(shards 2)
  endif()
  set(qt OFF)
  if(T_LIBS MATCHES "(^|;)Qt6::")
    set(qt ON)
  endif()
  kx_gtest_program(${name} ${qt} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS})
  if(T_NEEDS)
    add_dependencies(${name} ${T_NEEDS})
  endif()
  target_include_directories(${name} PRIVATE ${T_INCLUDES})
  target_compile_definitions(${name} PRIVATE ${T_DEFINES})
  list(LENGTH T_PATHS n)
  math(EXPR odd "${n} % 2")
  if(odd)
    message(FATAL_ERROR "kx_gtest(${name}): PATHS takes pairs of a macro and a path")
  endif()
  while(T_PATHS)
    list(POP_FRONT T_PATHS macro path)
    kx_test_build_path(${name} ${macro} "${path}")
  endwhile()
  # The entries run in the program's folder of the build. With no times measured yet (a
  # fresh build folder), ctest starts the entries of highest COST first, so the programs
  # with the most shards do not end a run alone; later runs are ordered by the times ctest
  # measured.
  set(entries ${name})
  if(shards GREATER 1)
    set(entries "")
    math(EXPR last "${shards} - 1")
    foreach(k RANGE ${last})
      list(APPEND entries ${name}/shard-${k})
    endforeach()
  endif()
  set(k 0)
  foreach(entry ${entries})
    add_test(NAME ${entry} COMMAND sh ${KX_GTEST_CORES} $<TARGET_FILE:${name}>)
    set(env ${KX_GTEST_ENV} ${T_ENV})
    if(shards GREATER 1)
      list(APPEND env GTEST_TOTAL_SHARDS=${shards} GTEST_SHARD_INDEX=${k})
    endif()
    set_tests_properties(${entry} PROPERTIES WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      TIMEOUT 600 COST ${shards} ENVIRONMENT "${env}" PROCESSORS 2 RESOURCE_GROUPS "2,cores:1")
    math(EXPR k "${k} + 1")
  endforeach()
  if(DEFINED T_XVFB)
    find_program(KX_XVFB_RUN xvfb-run REQUIRED)
    set(env ${KX_GTEST_ENV} ${T_ENV})
    list(FILTER env EXCLUDE REGEX "^QT_QPA_PLATFORM=")
    list(APPEND env QT_QPA_PLATFORM=xcb "GTEST_FILTER=${T_XVFB}")
    add_test(NAME ${name}/xvfb COMMAND ${KX_XVFB_RUN} --auto-servernum "--server-args=-screen 0 1024x768x24"
      sh ${KX_GTEST_CORES} $<TARGET_FILE:${name}>)
    set_tests_properties(${name}/xvfb PROPERTIES WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      TIMEOUT 600 COST 1 ENVIRONMENT "${env}" PROCESSORS 2 RESOURCE_GROUPS "2,cores:1")
  endif()
endfunction()

# kx_dialog_gtest(name plugin sources... [LIBS libs...] [NEEDS targets...]
#                 [INCLUDES folders...] [other arguments of kx_gtest]):
# kx_gtest for a test of the settings-dialog plug-in `plugin` on the framework (built in
# dialogs/<plugin> as kx<plugin>_dlg, with kx<plugin>_dlg_impl and kx<plugin>defaults, over
# the engine's encoder library kx_enc_<plugin>). The program links kx<plugin>_dlg_impl,
# kx<plugin>defaults, then `libs`, then kxdlgwidgets kxdlgframework kxcommon kxplugcore
# Qt6::Widgets Qt6::Test and the system's CMAKE_DL_LIBS, in this order (the static libraries
# before what they use); it needs the built plug-in, its encoder library, kx_mfimport and
# kxffmpeg_plugin, then `targets`; it reads the helpers of tests/dialogs/common and
# tests/fixtures, then `folders`. Every other argument goes to kx_gtest as it is.
function(kx_dialog_gtest name plugin)
  cmake_parse_arguments(D "${KX_GTEST_OPTIONS}" "${KX_GTEST_ONE_VALUE}" "${KX_GTEST_MULTI_VALUE}" ${ARGN})
  set(args ${D_UNPARSED_ARGUMENTS}
    LIBS kx${plugin}_dlg_impl kx${plugin}defaults ${D_LIBS}
      kxdlgwidgets kxdlgframework kxcommon kxplugcore Qt6::Widgets Qt6::Test ${CMAKE_DL_LIBS}
    NEEDS kx${plugin}_dlg kx_enc_${plugin} kx_mfimport kxffmpeg_plugin ${D_NEEDS}
    INCLUDES ${CMAKE_SOURCE_DIR}/tests/dialogs/common ${CMAKE_SOURCE_DIR}/tests/fixtures ${D_INCLUDES})
  foreach(k ${KX_GTEST_OPTIONS})
    if(D_${k})
      list(APPEND args ${k})
    endif()
  endforeach()
  foreach(k ${KX_GTEST_ONE_VALUE})
    if(DEFINED D_${k})
      list(APPEND args ${k} ${D_${k}})
    endif()
  endforeach()
  # A keyword without values counts too (EACH_CASE alone).
  foreach(k ${KX_GTEST_MULTI_VALUE})
    if(NOT k MATCHES "^(LIBS|NEEDS|INCLUDES)$"
       AND (DEFINED D_${k} OR k IN_LIST D_KEYWORDS_MISSING_VALUES))
      list(APPEND args ${k} ${D_${k}})
    endif()
  endforeach()
  kx_gtest(${name} ${args})
endfunction()

# The Qt modules of the test programs' Qt precompiled header.
set(KX_TEST_PCH_QT_LIBS Qt6::Widgets Qt6::Test Qt6::Network)

# The program target of kx_gtest; `qt`: it links Qt itself.
function(kx_gtest_program name qt)
  set(sources "")
  foreach(src ${ARGN})
    get_filename_component(abs ${src} ABSOLUTE)
    list(APPEND sources ${abs})
  endforeach()
  add_executable(${name} ${sources})
  kx_gtest_compile(${name})
  kx_gtest_automoc(${name} ${sources})
  # Builds use the install RPATH (see the top-level list): point tests at bin/.
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    INSTALL_RPATH "${KX_BIN_DIR}")
  # The build's folders reach the tests at link time (see kx_test_paths.h), so that no
  # test's compile command names the checkout's folder.
  if(NOT TARGET kx_test_paths)
    set(paths_source ${CMAKE_BINARY_DIR}/kx_test_paths.c)
    file(CONFIGURE OUTPUT ${paths_source} @ONLY CONTENT
      "const char kxTestBinDir[] = \"@KX_BIN_DIR@\";\nconst char kxTestBuildDir[] = \"@CMAKE_BINARY_DIR@\";\nconst char kxTestSourceDir[] = \"@CMAKE_SOURCE_DIR@\";\n")
    add_library(kx_test_paths STATIC ${paths_source})
  endif()
  target_link_libraries(${name} PRIVATE kx_test_paths)
  # Each compile unit of a test reads the test framework and the standard library (and the
  # GUI's tests Qt) and instantiates their templates, which costs more than most tests' own
  # code: one precompiled header of them serves every program.
  set(pch kx_test_pch)
  if(qt)
    set(pch kx_test_pch_qt)
  endif()
  if(NOT TARGET ${pch})
    kx_gtest_pch(${pch} ${qt})
  endif()
  # A program reusing the Qt header links the Qt modules it was made with: their folders
  # and their QT_*_LIB macros, which QTest's headers test, must be those of the header, or
  # GCC leaves the header unused and reads <QTest> itself.
  if(qt)
    target_link_libraries(${name} PRIVATE ${KX_TEST_PCH_QT_LIBS})
  endif()
  target_precompile_headers(${name} REUSE_FROM ${pch})
endfunction()

# kx_gtest_compile(target): what the test programs (and their precompiled headers, which
# must be compiled alike) are compiled and linked with.
function(kx_gtest_compile name)
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/fixtures)
  # A failing case is found by file and line: the test's own sources carry line tables only,
  # which compile in two thirds of the time (the code under test keeps its full information).
  # They are optimised only as far as debugging allows (this comes after the build's -O1/-O2):
  # test bodies are long runs of assertion macros that the optimiser spends most of a build
  # on, while the media work they start runs in the libraries, optimised as users get them.
  # Position-independent as Qt requires of the programs that link it, for every program: a
  # precompiled header serves only units compiled alike.
  target_compile_options(${name} PRIVATE -g1 -Og -fPIC)
  if(KX_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # clang's -Og is its -O1, which takes two and a half times as long as -O0 on a test unit
    # under the sanitizers; without optimisation its stacks stay exact as well.
    # The assertion macros take their operands by reference, and the settings blocks are
    # packed as the libraries lay them out: clang's sanitizer would stop at every member
    # compared. The code under test keeps the check.
    target_compile_options(${name} PRIVATE -O0 -fno-sanitize=alignment)
  endif()
  # A program's test sources go sixteen to a compile unit (a unit's own code is small beside
  # what it reads); in the thread-sanitizer build, which has few other units to keep the
  # cores busy, four.
  set(batch 16)
  if(KX_TSAN_ONLY)
    set(batch 4)
  endif()
  set_target_properties(${name} PROPERTIES UNITY_BUILD_BATCH_SIZE ${batch})
  # The precompiled header holds the compiler's time stamps and macros: the compiler cache
  # takes them as they are (its key has the header's contents).
  if(CCACHE_PROGRAM)
    set_target_properties(${name} PROPERTIES CXX_COMPILER_LAUNCHER
      "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime;${CMAKE_CXX_COMPILER_LAUNCHER}")
  endif()
endfunction()

# kx_gtest_pch(name qt): the target `name` whose precompiled header the test programs reuse
# (compiled with their options: a header compiled otherwise is refused); `qt`: with Qt's
# widgets and test library.
function(kx_gtest_pch name qt)
  set(main ${CMAKE_BINARY_DIR}/tests/kx_test_pch_main.cpp)
  if(NOT EXISTS ${main})
    file(WRITE ${main} "int main()\n{\n    return 0;\n}\n")
  endif()
  add_executable(${name} EXCLUDE_FROM_ALL ${main})
  kx_gtest_compile(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # Without the headers' times in it, the header is the same for the compiler cache in
    # every build.
    target_compile_options(${name} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  endif()
  # kx_test_paths.h comes first in every test source, through the header.
  set(headers ${CMAKE_SOURCE_DIR}/tests/fixtures/kx_test_paths.h <gtest/gtest.h> <algorithm> <cmath> <cstdint> <cstdio> <cstdlib> <cstring>
    <filesystem> <fstream> <functional> <map> <memory> <set> <sstream> <string> <vector>)
  if(qt)
    target_link_libraries(${name} PRIVATE ${KX_TEST_PCH_QT_LIBS})
    list(APPEND headers <QtWidgets> <QTest> <QSignalSpy>)
  endif()
  target_precompile_headers(${name} PRIVATE ${headers})
endfunction()

# A file or folder of the build named to a test's sources as the macro `macro`: the name is
# given relative to the build folder and made whole when the test runs (kxTestBuildPath in
# kx_test_paths.h), so that no test's compile command names the checkout's folder.
function(kx_test_build_path target macro path)
  target_compile_definitions(${target} PRIVATE
    "${macro}=kxTestBuildPath(\"$<PATH:RELATIVE_PATH,${path},${CMAKE_BINARY_DIR}>\")")
endfunction()

# moc for the programs that declare meta-objects of their own (the code generators are off
# for the other tests; see tests/CMakeLists.txt).
function(kx_gtest_automoc name)
  foreach(abs ${ARGN})
    if(EXISTS ${abs})
      file(STRINGS ${abs} meta REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE" LIMIT_COUNT 1)
      if(meta)
        set_target_properties(${name} PROPERTIES AUTOMOC ON)
        return()
      endif()
    endif()
  endforeach()
endfunction()

# kx_app_module(name [SHARED] FILES files... [LIBS libs...] [PRIVATE_LIBS libs...]): the
# library kx<name> (static unless SHARED) of an application module, made of exactly the
# files listed (sources, headers, forms, resources; paths relative to the calling folder).
# Its users reach its headers, and no other header of app/src, as "<folder>/<name>.h" or
# as "<name>.h" through an include root of the module's own in the build tree, plus the
# headers generated from its forms. `libs` are linked publicly (their headers come along),
# `PRIVATE_LIBS` only for the module itself. A module therefore includes only what it
# links: a header of a module it does not link is not found.
function(kx_app_module name)
  cmake_parse_arguments(M "SHARED" "" "FILES;LIBS;PRIVATE_LIBS" ${ARGN})
  if(M_UNPARSED_ARGUMENTS OR NOT M_FILES)
    message(FATAL_ERROR "kx_app_module(${name}): list the module's files after FILES")
  endif()
  set(kind STATIC)
  if(M_SHARED)
    set(kind SHARED)
  endif()
  add_library(kx${name} ${kind} ${M_FILES})
  set(root ${CMAKE_BINARY_DIR}/app/include/kx${name})
  file(REMOVE_RECURSE ${root})
  set(dirs ${root})
  set(has_forms OFF)
  foreach(f ${M_FILES})
    get_filename_component(abs ${f} ABSOLUTE)
    if(abs MATCHES "\\.ui$")
      set(has_forms ON)
    elseif(abs MATCHES "\\.h$")
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/app/src ${abs})
      if(rel MATCHES "^\\.\\.")
        message(FATAL_ERROR "kx_app_module(${name}): ${f} is not under app/src")
      endif()
      get_filename_component(reldir ${rel} DIRECTORY)
      file(MAKE_DIRECTORY ${root}/${reldir})
      file(CREATE_LINK ${abs} ${root}/${rel} SYMBOLIC)
      list(APPEND dirs ${root}/${reldir})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  target_include_directories(kx${name} PUBLIC ${dirs})
  if(has_forms)
    target_include_directories(kx${name} PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/kx${name}_autogen/include)
  endif()
  target_link_libraries(kx${name} PUBLIC ${M_LIBS} PRIVATE ${M_PRIVATE_LIBS})
endfunction()
