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

# kx_gtest(name sources... [TSAN] [GROUP group] [EACH_CASE [suites...]] [LIBS libs...]
#          [ENV VAR=value...]):
# one GoogleTest program registered with ctest; TSAN: also built for the thread sanitizer.
# Suites share ctest entries a few at a time ("<program>.<Suite>+<Suite>...", see
# KxGTestList.cmake): starting a program costs more than most cases do. EACH_CASE, for suites whose cases each take seconds (media work,
# child processes): each of their cases is its own entry ("<program>.<Suite>.<Case>"), so
# ctest spreads them over every core and no entry nears its limit. Without suite names it
# holds for every suite of the program; a name matches a suite with or without the prefix
# of its instantiation ("SyncTest" matches "Table/SyncTest").
# GROUP: the sources go into the program `group`, shared with the other programs of that
# group (the target to give dependencies, definitions and folders to). Each compile unit
# of a test reads the test framework, Qt and the fixtures and instantiates their templates
# again, which costs more than most tests' own code: a group compiles them a few times in
# all instead of once per program. Its entries keep the names and folders of the programs
# their suites come from ("<name>.<Suite>", run in this folder with these ENV settings),
# so a suite name may appear in one program of a group only. The sources of a group share
# compile units: names private to a file must not repeat within the group. The programs of
# a group are all TSAN or none is; see kx_gtest_groups for where their entries are written.
# The programs run through `env`, for the listing as for every entry, so both see the same
# settings; the sanitizers' settings come from the caller's environment.
set(KX_GTEST_LAUNCHER env KX_ASSERT_ABORT=0 QT_QPA_PLATFORM=offscreen)
function(kx_gtest name)
  cmake_parse_arguments(T "TSAN" "GROUP" "EACH_CASE;LIBS;ENV" ${ARGN})
  # The thread-sanitizer build only carries the tests written for it; the fuzz build
  # carries none.
  if((KX_TSAN_ONLY AND NOT T_TSAN) OR KX_FUZZ)
    return()
  endif()
  set(sources "")
  foreach(src ${T_UNPARSED_ARGUMENTS})
    get_filename_component(abs ${src} ABSOLUTE)
    list(APPEND sources ${abs})
  endforeach()
  set(launcher ${KX_GTEST_LAUNCHER} ${T_ENV})
  set(each "${T_EACH_CASE}")
  if("EACH_CASE" IN_LIST T_KEYWORDS_MISSING_VALUES)
    set(each ALL)
  endif()
  if(NOT T_GROUP)
    kx_gtest_program(${name} ${sources})
    target_link_libraries(${name} PRIVATE ${T_LIBS})
    kx_gtest_register(${name} "${launcher}" "${each}" "")
    return()
  endif()

  set(g ${T_GROUP})
  if(NOT TARGET ${g})
    kx_gtest_program(${g})
    set_property(GLOBAL APPEND PROPERTY KX_GTEST_GROUPS ${g})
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
  # The suites this program declares, for naming its entries.
  set(suites "")
  foreach(abs ${sources})
    if(EXISTS ${abs})
      file(STRINGS ${abs} lines REGEX "^[ ]*TEST(_F|_P)?\\([ ]*[A-Za-z_]")
      foreach(line ${lines})
        if(line MATCHES "^[ ]*TEST(_F|_P)?\\([ ]*([A-Za-z_][A-Za-z0-9_]*)[ ]*,")
          list(APPEND suites ${CMAKE_MATCH_2})
        endif()
      endforeach()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES suites)
  if(NOT suites)
    message(FATAL_ERROR "kx_gtest(${name}): no suites found in its sources for group ${g}")
  endif()
  if(each STREQUAL "ALL")
    set(each ${suites})
  endif()
  set_property(GLOBAL APPEND PROPERTY KX_GROUP_${g}_MEMBERS ${name})
  set_property(GLOBAL PROPERTY KX_GROUP_${g}_${name}_SUITES ${suites})
  set_property(GLOBAL PROPERTY KX_GROUP_${g}_${name}_EACH ${each})
  set_property(GLOBAL PROPERTY KX_GROUP_${g}_${name}_LAUNCH ${launcher})
  set_property(GLOBAL PROPERTY KX_GROUP_${g}_${name}_DIR ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# The program target of kx_gtest, for one program or a group.
function(kx_gtest_program name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock)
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

# The ctest entries of program `name`: written when ctest starts, from the program's own list
# of cases (again only after the program changed; see KxGTestList.cmake). ${name}_list.cmake
# does that alone, so test.sh can bring every list up to date side by side before ctest
# starts. `owners`: lines for the lister naming the programs of a group's suites.
function(kx_gtest_register name launcher each owners)
  set(entries_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_entries.cmake)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_list.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  set(program ${CMAKE_BINARY_DIR}/tests/${name})
  set(lister ${CMAKE_SOURCE_DIR}/cmake/KxGTestList.cmake)
  string(CONCAT list_script
    "if(NOT EXISTS [==[${entries_file}]==] OR [==[${program}]==] IS_NEWER_THAN [==[${entries_file}]==]\n"
    "   OR [==[${list_file}]==] IS_NEWER_THAN [==[${entries_file}]==]\n"
    "   OR [==[${lister}]==] IS_NEWER_THAN [==[${entries_file}]==])\n"
    "  set(KX_PROGRAM [==[${program}]==])\n"
    "  set(KX_LAUNCHER [==[${launcher}]==])\n"
    "  set(KX_NAME [==[${name}]==])\n"
    "  set(KX_EACH_CASE [==[${each}]==])\n"
    "  set(KX_TIMEOUT 300)\n"
    "  set(KX_WORKDIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])\n"
    "  set(KX_OUT [==[${entries_file}]==])\n"
    "${owners}"
    "  include([==[${lister}]==])\n"
    "endif()\n")
  # Written only when they change: a newer one lists the program again.
  file(CONFIGURE OUTPUT ${list_file} CONTENT "${list_script}" @ONLY)
  file(CONFIGURE OUTPUT ${include_file} @ONLY
    CONTENT "include([==[${list_file}]==])\ninclude([==[${entries_file}]==])\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# Registers the entries of every group of kx_gtest; called once, after all test folders.
# A suite is named after the program that declares it, and runs in that program's folder
# with its settings.
function(kx_gtest_groups)
  get_property(groups GLOBAL PROPERTY KX_GTEST_GROUPS)
  foreach(g ${groups})
    get_property(members GLOBAL PROPERTY KX_GROUP_${g}_MEMBERS)
    set(owners "")
    set(each "")
    foreach(m ${members})
      get_property(suites GLOBAL PROPERTY KX_GROUP_${g}_${m}_SUITES)
      get_property(member_each GLOBAL PROPERTY KX_GROUP_${g}_${m}_EACH)
      get_property(launch GLOBAL PROPERTY KX_GROUP_${g}_${m}_LAUNCH)
      get_property(dir GLOBAL PROPERTY KX_GROUP_${g}_${m}_DIR)
      list(APPEND each ${member_each})
      foreach(s ${suites})
        if(DEFINED owner_${g}_${s})
          message(FATAL_ERROR "Suite ${s} is declared in ${owner_${g}_${s}} and ${m}, both in group ${g}: rename one")
        endif()
        set(owner_${g}_${s} ${m})
        string(APPEND owners "  set(KX_OWNER_${s} [==[${m}]==])\n")
      endforeach()
      string(APPEND owners "  set(KX_OWNER_DIR_${m} [==[${dir}]==])\n"
                           "  set(KX_OWNER_LAUNCH_${m} [==[${launch}]==])\n")
    endforeach()
    list(REMOVE_DUPLICATES each)
    kx_gtest_register(${g} "${KX_GTEST_LAUNCHER}" "${each}" "${owners}")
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
