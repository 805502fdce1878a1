# Run by ctest when it starts (see kx_gtest in KxHelpers.cmake): lists the cases of one
# GoogleTest program and writes the ctest entries for them to KX_OUT.
#
#   KX_PROGRAM    the test program
#   KX_LAUNCHER   the command the program runs through (a list: env and its settings)
#   KX_NAME       the program's name, the first part of every entry's name
#   KX_EACH_CASE  suites with one entry per case ("<name>.<Suite>.<Case>"), or ALL; the
#                 other suites run a few to an entry ("<name>.<Suite>+<Suite>...", in one
#                 process)
#   KX_PACK       suites per entry at most (4 unless given)
#   KX_TIMEOUT    limit of one entry in seconds
#   KX_WORKDIR    folder the entries run in
#   KX_OUT        the file written; beside it KX_OUT.costs, the entries' first estimates of
#                 their cost for ctest's schedule ("<entry> 0 <seconds>" lines; see test.sh)
#   KX_OWNER_<Suite>, KX_OWNER_DIR_<program>, KX_OWNER_LAUNCH_<program>
#                 for a group of programs built as one (GROUP in kx_gtest): the program a
#                 suite comes from, which names its entries in place of KX_NAME, and that
#                 program's folder and launcher
#
# Starting a program costs far more than most cases do (under the address sanitizer about a
# second of CPU: loading and relocating the libraries, the leak check at exit), so suites share
# a process: up to KX_PACK suites of one program per entry ("<program>.<A>+<B>+..."); programs
# whose cases each take seconds (media work, child processes) ask for one entry per case, so
# that ctest spreads them over every core.

cmake_policy(VERSION 3.25)

execute_process(
  COMMAND ${KX_LAUNCHER} ${KX_PROGRAM} --gtest_list_tests
  WORKING_DIRECTORY ${KX_WORKDIR}
  TIMEOUT 120
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE listing_err
  RESULT_VARIABLE rc)

# Bracket arguments, so no name or path is read as anything else.
function(kx_quote out text)
  set(${out} "[==[${text}]==]" PARENT_SCOPE)
endfunction()

# kx_owner(suite): `prefix`, `launch` and `workdir` of the entries of `suite`.
macro(kx_owner suite)
  string(REGEX REPLACE "^.*/" "" owner_bare "${suite}")
  set(prefix "${KX_NAME}")
  set(owner_launcher "${KX_LAUNCHER}")
  set(owner_dir "${KX_WORKDIR}")
  if(DEFINED KX_OWNER_${owner_bare})
    set(prefix "${KX_OWNER_${owner_bare}}")
    set(owner_launcher "${KX_OWNER_LAUNCH_${prefix}}")
    set(owner_dir "${KX_OWNER_DIR_${prefix}}")
  endif()
  set(launch "")
  foreach(a IN LISTS owner_launcher ITEMS ${KX_PROGRAM})
    kx_quote(q "${a}")
    string(APPEND launch " ${q}")
  endforeach()
  kx_quote(workdir "${owner_dir}")
endmacro()
kx_owner("")

set(script "")
set(costs "")
# kx_entry(name filter cost): one ctest entry running the cases `filter` selects. `cost` is
# only an estimate for a first run: ctest starts the entries it expects to be long first, and
# a COST property would outrank the times it measures in every later run, so the estimate
# goes to KX_OUT.costs (test.sh gives ctest those where it has measured nothing yet).
macro(kx_entry entry filter cost)
  kx_quote(qn "${entry}")
  kx_quote(qf "--gtest_filter=${filter}")
  string(APPEND costs "${entry} 0 ${cost}\n")
  string(APPEND script "add_test(${qn}${launch} ${qf})\n"
    "set_tests_properties(${qn} PROPERTIES WORKING_DIRECTORY ${workdir} TIMEOUT ${KX_TIMEOUT}")
  if(each)
    # One case: a skipped case shows as skipped. (Not for a suite: the expression would
    # hide a failure beside the skipped case.)
    string(APPEND script " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]")
  endif()
  string(APPEND script ")\n")
endmacro()

if(NOT KX_PACK)
  set(KX_PACK 4)
endif()
set(pack_owners "")
set(entered 0)
# kx_pack(suite cases): `suite` (of the program kx_owner last named, with `cases` cases) joins
# its program's next entry, which is written once it holds KX_PACK suites. The suites of a
# program in a group need not be listed together.
macro(kx_pack suite suite_cases)
  list(APPEND pack_${prefix} "${suite}")
  if(NOT DEFINED pack_cases_${prefix})
    set(pack_cases_${prefix} 0)
  endif()
  math(EXPR pack_cases_${prefix} "${pack_cases_${prefix}} + ${suite_cases}")
  if(NOT prefix IN_LIST pack_owners)
    list(APPEND pack_owners ${prefix})
  endif()
  list(LENGTH pack_${prefix} pack_n)
  if(pack_n GREATER_EQUAL KX_PACK)
    kx_pack_flush(${prefix})
  endif()
endmacro()
# kx_pack_flush(owner): the entry of the suites of `owner` still waiting, if any.
macro(kx_pack_flush owner)
  if(pack_${owner})
    list(GET pack_${owner} 0 pack_first)
    kx_owner("${pack_first}")
    string(JOIN "+" pack_name ${pack_${owner}})
    set(pack_filter "")
    foreach(pack_suite IN LISTS pack_${owner})
      list(APPEND pack_filter "${pack_suite}.*")
    endforeach()
    string(JOIN ":" pack_filter ${pack_filter})
    list(LENGTH pack_${owner} pack_n)
    set(pack_each ${each})
    set(each OFF)
    kx_entry("${prefix}.${pack_name}" "${pack_filter}" ${pack_n})
    set(each ${pack_each})
    math(EXPR entered "${entered} + ${pack_cases_${owner}}")
    set(pack_${owner} "")
    set(pack_cases_${owner} 0)
  endif()
endmacro()

if(NOT rc EQUAL 0)
  # The program cannot even list its cases: one entry runs it whole, so the failure and
  # its output show in the results.
  message(WARNING "${KX_PROGRAM} --gtest_list_tests failed (${rc}): ${listing_err}")
  kx_quote(qn "${KX_NAME}")
  string(APPEND script "add_test(${qn}${launch})\n"
    "set_tests_properties(${qn} PROPERTIES WORKING_DIRECTORY ${workdir} TIMEOUT ${KX_TIMEOUT})\n")
else()
  # Comments ("# GetParam() = ...") may hold any character: drop them before splitting.
  string(REGEX REPLACE "[ ]+#[^\n]*" "" listing "${listing}")
  string(REPLACE ";" "" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suite "")
  set(cases 0)
  set(each OFF)
  set(listed 0)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.$")
      # Kept first: the macros below match expressions of their own.
      set(next_suite "${CMAKE_MATCH_1}")
      if(NOT each AND cases GREATER 0)
        kx_pack("${suite}" ${cases})
      endif()
      set(suite "${next_suite}")
      kx_owner("${suite}")
      set(cases 0)
      string(REGEX REPLACE "^.*/" "" bare "${suite}")
      if(KX_EACH_CASE STREQUAL "ALL" OR suite IN_LIST KX_EACH_CASE OR bare IN_LIST KX_EACH_CASE)
        set(each ON)
      else()
        set(each OFF)
      endif()
    elseif(line MATCHES "^  ([A-Za-z0-9_/]+)$")
      math(EXPR listed "${listed} + 1")
      if(suite)
        math(EXPR cases "${cases} + 1")
        if(each)
          # A case of seconds starts before the suites of quick ones in a first run (later
          # runs are ordered by the times ctest measured).
          kx_entry("${prefix}.${suite}.${CMAKE_MATCH_1}" "${suite}.${CMAKE_MATCH_1}" 10)
          math(EXPR entered "${entered} + 1")
        endif()
      endif()
    endif()
  endforeach()
  if(NOT each AND cases GREATER 0)
    kx_pack("${suite}" ${cases})
  endif()
  foreach(owner IN LISTS pack_owners)
    kx_pack_flush(${owner})
  endforeach()
  # Every case the program lists runs in exactly one entry: a case left out would never run
  # and never fail.
  if(NOT listed EQUAL entered)
    message(FATAL_ERROR "${KX_PROGRAM}: ${entered} of its ${listed} cases are in ctest entries")
  endif()
endif()
file(WRITE "${KX_OUT}.costs" "${costs}")
file(WRITE "${KX_OUT}" "${script}")
