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

# kx_dialog_plugin(name sources... LIBS libs...): a settings-dialog plug-in in bin/plugins,
# linked against `libs`; it finds libkxplugcore through RUNPATH $ORIGIN/.. Nothing but its
# exports leaves the plug-in, also not from static libraries.
function(kx_dialog_plugin name)
  cmake_parse_arguments(D "" "" "LIBS" ${ARGN})
  add_library(${name} MODULE ${D_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${D_LIBS})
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

# kx_gtest(name sources... [TSAN] [GROUP group] [SHARDS n] [EACH_CASE [suites...]]
#          [LIBS libs...] [ENV VAR=value...]):
# one GoogleTest program registered with ctest; TSAN: also built for the thread sanitizer.
# Its ctest entries are fixed when the build is configured (see kx_gtest_entries): one entry
# runs the program whole ("<program>"); a program whose cases take longer is split by
# GoogleTest's own sharding into n entries ("<program>/shard-<k>", k from 0: the program run
# with GTEST_TOTAL_SHARDS=n and GTEST_SHARD_INDEX=k runs every n-th of its cases), which
# ctest runs side by side. Every case runs in exactly one of them.
# SHARDS n: the program's cases take about n entries' worth of time, an entry being ten to
# twenty seconds of a quiet machine in the normal build (two to three times that under the
# sanitizers). EACH_CASE [suites...]: cases of seconds each (media work, child processes);
# without SHARDS it counts as SHARDS 2.
# GROUP: the sources go into the program `group`, shared with the other programs of that
# group (the target to give dependencies, definitions and folders to). Each compile unit
# of a test reads the test framework, Qt and the fixtures and instantiates their templates
# again, which costs more than most tests' own code: a group compiles them a few times in
# all instead of once per program. Its entries are those of the program `group`: as many
# as the SHARDS of its programs add up to (at least one), each running a share of the cases
# of all of them, in the folder of the test programs. The sources of a group share compile
# units: names private to a file must not repeat within the group, and a suite must not count
# on being the first in its process. The programs of a group are all TSAN or none is.
# ENV: settings for the entries (in a group, for all of the group's); the sanitizers'
# settings come from the caller's environment.
# NEEDS targets...: what the cases use at run time without linking it (plug-ins, helper
# programs): built before the program. PATHS macro path...: pairs, each a file or folder of
# the build handed to the sources as `macro` (see kx_test_build_path); a generator
# expression such as $<TARGET_FILE:...> is fine. Both go to the program that holds the
# sources (in a group, the group's). INCLUDES folders... and DEFINES definitions...: include
# folders and compile definitions of that program.
# Every target named in LIBS and NEEDS must exist once all folders are read (see
# kx_test_check_uses): a test is never left out for a missing target, and a misspelt name
# stops the configuration. A test folder that needs a part of the build which a build switch
# leaves out is left out whole by tests/CMakeLists.txt; TSAN and the fuzz build are handled
# here.
# Each name is also an entry of its own, "<name>", running exactly its cases (ctest -R
# <name>), and a target that builds them (--target <name>): for a program of its own with
# one entry, that entry; otherwise an entry labelled `by-name` that runs the program (in a
# group, with a filter on the suites its sources define). The full run leaves out the
# label `by-name`, so that no case runs twice.
# Each program runs on two cores of its own (see tests/fixtures/kx_test_cpus.cpp).
set(KX_GTEST_ENV KX_ASSERT_ABORT=0 QT_QPA_PLATFORM=offscreen
  KX_TEST_CPU_SLOTS=${CMAKE_BINARY_DIR}/tests/cpu-slots)
# The keywords of kx_gtest: options, one-value and multi-value keywords.
set(KX_GTEST_OPTIONS TSAN)
set(KX_GTEST_ONE_VALUE GROUP SHARDS)
set(KX_GTEST_MULTI_VALUE EACH_CASE LIBS ENV NEEDS PATHS INCLUDES DEFINES)
function(kx_gtest name)
  cmake_parse_arguments(T "${KX_GTEST_OPTIONS}" "${KX_GTEST_ONE_VALUE}" "${KX_GTEST_MULTI_VALUE}" ${ARGN})
  # The thread-sanitizer build only carries the tests written for it; the fuzz build
  # carries none.
  if((KX_TSAN_ONLY AND NOT T_TSAN) OR KX_FUZZ)
    return()
  endif()
  kx_test_uses(${name} kx_gtest "${T_LIBS}" "${T_NEEDS}")
  set(sources "")
  foreach(src ${T_UNPARSED_ARGUMENTS})
    get_filename_component(abs ${src} ABSOLUTE)
    list(APPEND sources ${abs})
  endforeach()
  set(shards 0)
  if(T_SHARDS)
    set(shards ${T_SHARDS})
  elseif(DEFINED T_EACH_CASE OR "EACH_CASE" IN_LIST T_KEYWORDS_MISSING_VALUES)
    set(shards 2)
  endif()
  if(NOT T_GROUP)
    kx_gtest_program(${name} ${sources})
    target_link_libraries(${name} PRIVATE ${T_LIBS})
    kx_gtest_needs(${name} "${T_NEEDS}" "${T_PATHS}" "${T_INCLUDES}" "${T_DEFINES}")
    kx_gtest_add(${name} ${shards} ${CMAKE_CURRENT_BINARY_DIR} "${T_ENV}")
    kx_gtest_name(${name} ${name} ${shards} "")
    return()
  endif()

  set(g ${T_GROUP})
  if(NOT TARGET ${g})
    kx_gtest_program(${g})
    set_property(GLOBAL PROPERTY KX_GROUP_${g}_TSAN ${T_TSAN})
  endif()
  get_property(group_tsan GLOBAL PROPERTY KX_GROUP_${g}_TSAN)
  if(NOT group_tsan STREQUAL T_TSAN)
    message(FATAL_ERROR "kx_gtest(${name}): the programs of group ${g} are all TSAN or none is")
  endif()
  get_property(have GLOBAL PROPERTY KX_GROUP_${g}_SOURCES)
  set(added "")
  foreach(abs ${sources})
    if(NOT abs IN_LIST have AND NOT abs IN_LIST added)
      list(APPEND added ${abs})
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY KX_GROUP_${g}_SOURCES ${added})
  target_sources(${g} PRIVATE ${added})
  kx_gtest_automoc(${g} ${added})
  target_link_libraries(${g} PRIVATE ${T_LIBS})
  kx_gtest_needs(${g} "${T_NEEDS}" "${T_PATHS}" "${T_INCLUDES}" "${T_DEFINES}")
  kx_gtest_add(${g} ${shards} ${CMAKE_BINARY_DIR}/tests "${T_ENV}")
  kx_gtest_suites(filter ${sources})
  if(NOT filter)
    message(FATAL_ERROR "kx_gtest(${name}): its sources define no suite")
  endif()
  kx_gtest_name(${name} ${g} ${shards} "${filter}")
  add_custom_target(${name})
  add_dependencies(${name} ${g})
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

# kx_test_uses(name helper libs needs): the LIBS and NEEDS of the test program or name
# `name` of the test helper `helper` (kx_gtest, kx_fuzz_program), checked by
# kx_test_check_uses once every folder is read (a target may be defined after its test).
function(kx_test_uses name helper libs needs)
  set_property(GLOBAL APPEND PROPERTY KX_TEST_USERS ${name})
  set_property(GLOBAL PROPERTY KX_TEST_USES_${name}_HELPER ${helper})
  set_property(GLOBAL PROPERTY KX_TEST_USES_${name}_LIBS "${libs}")
  set_property(GLOBAL PROPERTY KX_TEST_USES_${name}_NEEDS "${needs}")
endfunction()

# kx_test_check_uses(): stops the configuration at a name in LIBS or NEEDS of a test helper
# that is no target. LIBS may also hold imported targets (Owner::name, which CMake checks
# itself), generator expressions, linker flags, full paths and the system's CMAKE_DL_LIBS;
# anything else is taken for one of the build's own targets.
function(kx_test_check_uses)
  get_property(names GLOBAL PROPERTY KX_TEST_USERS)
  foreach(name ${names})
    get_property(helper GLOBAL PROPERTY KX_TEST_USES_${name}_HELPER)
    get_property(libs GLOBAL PROPERTY KX_TEST_USES_${name}_LIBS)
    get_property(needs GLOBAL PROPERTY KX_TEST_USES_${name}_NEEDS)
    foreach(lib ${libs})
      if(NOT TARGET ${lib} AND NOT lib MATCHES "::|^\\$<|^-|^/" AND NOT lib IN_LIST CMAKE_DL_LIBS)
        message(FATAL_ERROR "${helper}(${name}): LIBS names ${lib}, which is no target of this build")
      endif()
    endforeach()
    foreach(need ${needs})
      if(NOT TARGET ${need})
        message(FATAL_ERROR "${helper}(${name}): NEEDS names ${need}, which is no target of this build")
      endif()
    endforeach()
  endforeach()
endfunction()

# kx_gtest_needs(program needs paths includes defines): NEEDS, PATHS, INCLUDES and DEFINES
# of kx_gtest for `program`.
function(kx_gtest_needs program needs paths includes defines)
  if(needs)
    add_dependencies(${program} ${needs})
  endif()
  if(includes)
    target_include_directories(${program} PRIVATE ${includes})
  endif()
  if(defines)
    target_compile_definitions(${program} PRIVATE ${defines})
  endif()
  list(LENGTH paths n)
  math(EXPR odd "${n} % 2")
  if(odd)
    message(FATAL_ERROR "${program}: PATHS takes pairs of a macro and a path")
  endif()
  while(paths)
    list(POP_FRONT paths macro path)
    kx_test_build_path(${program} ${macro} "${path}")
  endwhile()
endfunction()

# kx_gtest_suites(var sources...): the GoogleTest filter of the cases the sources define:
# "<Suite>.*" for each TEST and TEST_F suite, "<Prefix>/<Suite>.*" for each instantiation
# of a parameterised suite.
function(kx_gtest_suites var)
  set(patterns "")
  foreach(abs ${ARGN})
    if(NOT EXISTS ${abs})
      continue()
    endif()
    # A line break before the text, so that each macro is found at the start of a line.
    file(READ ${abs} text)
    set(text "\n${text}")
    string(REGEX MATCHALL "\n[ \t]*TEST(_F)?\\([ \t\r\n]*[A-Za-z0-9_]+" found "${text}")
    foreach(m ${found})
      string(REGEX REPLACE ".*\\([ \t\r\n]*" "" suite "${m}")
      string(STRIP "${suite}" suite)
      list(APPEND patterns "${suite}.*")
    endforeach()
    string(REGEX MATCHALL
      "\n[ \t]*INSTANTIATE_TEST_SUITE_P\\([ \t\r\n]*[A-Za-z0-9_]*[ \t\r\n]*,[ \t\r\n]*[A-Za-z0-9_]+"
      found "${text}")
    foreach(m ${found})
      string(REGEX REPLACE ".*\\([ \t\r\n]*" "" pair "${m}")
      string(REGEX REPLACE "[ \t\r\n]" "" pair "${pair}")
      string(REPLACE "," "/" pattern "${pair}")
      list(APPEND patterns "${pattern}.*")
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES patterns)
  list(JOIN patterns ":" filter)
  set(${var} "${filter}" PARENT_SCOPE)
endfunction()

# kx_gtest_name(name program shards filter): the name's own entry, made by kx_gtest_entries.
function(kx_gtest_name name program shards filter)
  set_property(GLOBAL APPEND PROPERTY KX_GTEST_NAMES ${name})
  set_property(GLOBAL PROPERTY KX_GTEST_NAME_${name}_PROGRAM ${program})
  set_property(GLOBAL PROPERTY KX_GTEST_NAME_${name}_SHARDS ${shards})
  set_property(GLOBAL PROPERTY KX_GTEST_NAME_${name}_FILTER "${filter}")
endfunction()

# kx_gtest_add(program shards folder env): `program` gets `shards` more entries (it has at
# least one), run in `folder` with the settings `env`.
function(kx_gtest_add program shards folder env)
  get_property(programs GLOBAL PROPERTY KX_GTEST_PROGRAMS)
  if(NOT program IN_LIST programs)
    set_property(GLOBAL APPEND PROPERTY KX_GTEST_PROGRAMS ${program})
    set_property(GLOBAL PROPERTY KX_GTEST_${program}_SHARDS 0)
    set_property(GLOBAL PROPERTY KX_GTEST_${program}_DIR ${folder})
  endif()
  get_property(n GLOBAL PROPERTY KX_GTEST_${program}_SHARDS)
  math(EXPR n "${n} + ${shards}")
  set_property(GLOBAL PROPERTY KX_GTEST_${program}_SHARDS ${n})
  get_property(have GLOBAL PROPERTY KX_GTEST_${program}_ENV)
  foreach(setting ${env})
    string(REGEX REPLACE "=.*" "" var "${setting}")
    foreach(h ${have})
      if(h MATCHES "^${var}=" AND NOT h STREQUAL setting)
        message(FATAL_ERROR "${program}: its entries cannot have both ${h} and ${setting}")
      endif()
    endforeach()
    if(NOT setting IN_LIST have)
      list(APPEND have ${setting})
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY KX_GTEST_${program}_ENV ${have})
endfunction()

# The program target of kx_gtest, for one program or a group.
function(kx_gtest_program name)
  add_executable(${name} ${ARGN})
  if(NOT TARGET kx_test_cpus)
    add_library(kx_test_cpus OBJECT ${CMAKE_SOURCE_DIR}/tests/fixtures/kx_test_cpus.cpp)
  endif()
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock kx_test_cpus)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/fixtures)
  # A failing case is found by file and line: the test's own sources carry line tables only,
  # which compile in two thirds of the time (the code under test keeps its full information).
  # They are optimised only as far as debugging allows (this comes after the build's -O1/-O2):
  # test bodies are long runs of assertion macros that the optimiser spends most of a build
  # on, while the media work they start runs in the libraries, optimised as users get them.
  target_compile_options(${name} PRIVATE -g1 -Og)
  if(KX_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # clang's -Og is its -O1, which takes two and a half times as long as -O0 on a test unit
    # under the sanitizers; without optimisation its stacks stay exact as well.
    # The assertion macros take their operands by reference, and the settings blocks are
    # packed as the libraries lay them out: clang's sanitizer would stop at every member
    # compared. The code under test keeps the check.
    target_compile_options(${name} PRIVATE -O0 -fno-sanitize=alignment)
  endif()
  kx_gtest_automoc(${name} ${ARGN})
  # Builds use the install RPATH (see the top-level list): point tests at bin/. Test sources
  # go sixteen to a compile unit (a unit's own code is small beside what it reads); in the
  # thread-sanitizer build, which has few other units to keep the cores busy, four.
  set(batch 16)
  if(KX_TSAN_ONLY)
    set(batch 4)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    INSTALL_RPATH "${KX_BIN_DIR}" UNITY_BUILD_BATCH_SIZE ${batch})
  # The build's folders reach the tests at link time (see kx_test_paths.h), so that no
  # test's compile command names the checkout's folder.
  if(NOT TARGET kx_test_paths)
    set(paths_source ${CMAKE_BINARY_DIR}/kx_test_paths.c)
    file(CONFIGURE OUTPUT ${paths_source} @ONLY CONTENT
      "const char kxTestBinDir[] = \"@KX_BIN_DIR@\";\nconst char kxTestBuildDir[] = \"@CMAKE_BINARY_DIR@\";\nconst char kxTestSourceDir[] = \"@CMAKE_SOURCE_DIR@\";\n")
    add_library(kx_test_paths STATIC ${paths_source})
  endif()
  target_link_libraries(${name} PRIVATE kx_test_paths)
  target_compile_options(${name} PRIVATE
    "SHELL:-include ${CMAKE_SOURCE_DIR}/tests/fixtures/kx_test_paths.h")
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

# Registers the ctest entries of every program of kx_gtest; called once, after all test
# folders, when every group has all its programs. Their number depends on the lists alone,
# so it is the same for every build of a tree. The programs with the most entries come
# first: with no times measured yet (a fresh build folder), ctest starts the entries in this
# order, so the long ones do not end a run alone; later runs are ordered by the times ctest
# measured.
function(kx_gtest_entries)
  kx_test_check_uses()
  # Earlier builds of this tree listed the programs' cases when ctest started, with scripts
  # left in the build folder: they would list again, for entries that no longer exist.
  file(GLOB_RECURSE stale ${CMAKE_BINARY_DIR}/tests/*_list.cmake
    ${CMAKE_BINARY_DIR}/tests/*_entries.cmake ${CMAKE_BINARY_DIR}/tests/*_entries.cmake.costs
    ${CMAKE_BINARY_DIR}/tests/*_include.cmake)
  if(stale)
    file(REMOVE ${stale})
  endif()
  get_property(programs GLOBAL PROPERTY KX_GTEST_PROGRAMS)
  set(most 1)
  foreach(p ${programs})
    get_property(n GLOBAL PROPERTY KX_GTEST_${p}_SHARDS)
    if(n GREATER most)
      set(most ${n})
    endif()
  endforeach()
  foreach(count RANGE ${most} 1 -1)
    foreach(p ${programs})
      get_property(n GLOBAL PROPERTY KX_GTEST_${p}_SHARDS)
      if(n LESS 1)
        set(n 1)
      endif()
      if(NOT n EQUAL count)
        continue()
      endif()
      get_property(dir GLOBAL PROPERTY KX_GTEST_${p}_DIR)
      get_property(env GLOBAL PROPERTY KX_GTEST_${p}_ENV)
      if(n EQUAL 1)
        add_test(NAME ${p} COMMAND ${p})
        set_tests_properties(${p} PROPERTIES WORKING_DIRECTORY ${dir} TIMEOUT 600
          ENVIRONMENT "${KX_GTEST_ENV};${env}")
        continue()
      endif()
      math(EXPR last "${n} - 1")
      foreach(k RANGE ${last})
        add_test(NAME ${p}/shard-${k} COMMAND ${p})
        set_tests_properties(${p}/shard-${k} PROPERTIES WORKING_DIRECTORY ${dir} TIMEOUT 600
          ENVIRONMENT "${KX_GTEST_ENV};${env};GTEST_TOTAL_SHARDS=${n};GTEST_SHARD_INDEX=${k}")
      endforeach()
    endforeach()
  endforeach()
  # Each name's own entry, where the program's entries do not give one: one process for all
  # its cases, so it may take as long as its shards together.
  get_property(names GLOBAL PROPERTY KX_GTEST_NAMES)
  foreach(name ${names})
    get_property(p GLOBAL PROPERTY KX_GTEST_NAME_${name}_PROGRAM)
    get_property(shards GLOBAL PROPERTY KX_GTEST_NAME_${name}_SHARDS)
    get_property(filter GLOBAL PROPERTY KX_GTEST_NAME_${name}_FILTER)
    get_property(n GLOBAL PROPERTY KX_GTEST_${p}_SHARDS)
    if(p STREQUAL name AND n LESS 2)
      continue()
    endif()
    set(args "")
    if(filter)
      set(args "--gtest_filter=${filter}")
    endif()
    if(shards LESS 1)
      set(shards 1)
    endif()
    math(EXPR timeout "600 * ${shards}")
    get_property(dir GLOBAL PROPERTY KX_GTEST_${p}_DIR)
    get_property(env GLOBAL PROPERTY KX_GTEST_${p}_ENV)
    add_test(NAME ${name} COMMAND ${p} ${args})
    set_tests_properties(${name} PROPERTIES WORKING_DIRECTORY ${dir} TIMEOUT ${timeout}
      LABELS by-name ENVIRONMENT "${KX_GTEST_ENV};${env}")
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
