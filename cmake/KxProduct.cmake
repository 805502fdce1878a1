# The product's own targets: the programs users run (kx_programs) and the proof that every
# header of the product compiles alone (kx_headers_alone).

# kx_targets_below(var types folders...): the targets defined below the top-level
# `folders` whose TYPE matches the regular expression `types`, in the order their folders
# were added (a folder before the folders it adds).
function(kx_targets_below var types)
  set(found "")
  set(pending "")
  get_property(top DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY SUBDIRECTORIES)
  foreach(dir ${top})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
    string(REGEX REPLACE "/.*" "" first "${rel}")
    if(first IN_LIST ARGN)
      list(APPEND pending ${dir})
    endif()
  endforeach()
  while(pending)
    list(POP_FRONT pending dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(PREPEND pending ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t ${targets})
      get_target_property(type ${t} TYPE)
      if(type MATCHES "${types}")
        list(APPEND found ${t})
      endif()
    endforeach()
  endwhile()
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# kx_programs_target(folders...): the target kx_programs, which builds every program, shared
# library and plug-in defined below the top-level `folders` (with what they link) but those
# left out of `all` (EXCLUDE_FROM_ALL: built only for a test that needs them, as the
# template plug-in); call it after those folders are added.
function(kx_programs_target)
  kx_targets_below(all "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$" ${ARGN})
  set(found "")
  foreach(t ${all})
    get_target_property(excluded ${t} EXCLUDE_FROM_ALL)
    if(NOT excluded)
      list(APPEND found ${t})
    endif()
  endforeach()
  add_custom_target(kx_programs)
  if(found)
    add_dependencies(kx_programs ${found})
  endif()
endfunction()

# kx_headers_alone(folders...): the target kx_headers_alone, which compiles every header
# below the top-level `folders` on its own: one source per header, holding nothing but its
# include, with the include folders, definitions and options of the target the header
# belongs to (with those its libraries give it). A header that compiles only after something
# else was included fails here, as it would in the first source that includes it first. Not
# part of `all`: test.sh's sanitizer build builds it. Call it after those folders are added.
#
# A header belongs to the first target, in the order the folders were added, that lists it
# among its sources; else that has a source in the header's folder; else whose own include
# folders hold it. A header no target reaches is compiled with the build's options alone.
function(kx_headers_alone)
  kx_targets_below(targets "LIBRARY|EXECUTABLE" ${ARGN})
  set(unowned "")
  foreach(folder ${ARGN})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.h)
    list(APPEND unowned ${found})
  endforeach()
  list(SORT unowned)
  add_custom_target(kx_headers_alone)
  foreach(round listed beside below)
    foreach(t ${targets})
      kx_header_candidates(reach ${t} ${round})
      set(claimed "")
      foreach(h ${reach})
        if(h IN_LIST unowned)
          list(APPEND claimed ${h})
        endif()
      endforeach()
      if(claimed)
        list(REMOVE_ITEM unowned ${claimed})
        list(APPEND owned_${t} ${claimed})
      endif()
    endforeach()
  endforeach()
  foreach(t ${targets})
    if(owned_${t})
      kx_header_probes(${t} ${owned_${t}})
    endif()
  endforeach()
  if(unowned)
    kx_header_probes("" ${unowned})
  endif()
endfunction()

# kx_header_candidates(var target round): the headers `target` reaches in `round`: those
# it lists (listed), those in the folders of its sources (beside), or those anywhere under
# its own include folders in the source tree (below).
function(kx_header_candidates var t round)
  get_target_property(dir ${t} SOURCE_DIR)
  set(found "")
  if(round STREQUAL "below")
    get_target_property(own ${t} INCLUDE_DIRECTORIES)
    get_target_property(public ${t} INTERFACE_INCLUDE_DIRECTORIES)
    foreach(d ${own} ${public})
      string(FIND "${d}" "${CMAKE_SOURCE_DIR}/" at)
      if(at EQUAL 0)
        file(GLOB_RECURSE in ${d}/*.h)
        list(APPEND found ${in})
      endif()
    endforeach()
  else()
    get_target_property(sources ${t} SOURCES)
    foreach(s ${sources})
      if(s MATCHES "^\\$<")
        continue()
      endif()
      get_filename_component(abs ${s} ABSOLUTE BASE_DIR ${dir})
      if(round STREQUAL "listed" AND abs MATCHES "\\.h$")
        list(APPEND found ${abs})
      elseif(round STREQUAL "beside" AND abs MATCHES "\\.cpp$")
        get_filename_component(folder ${abs} DIRECTORY)
        file(GLOB in ${folder}/*.h)
        list(APPEND found ${in})
      endif()
    endforeach()
  endif()
  list(REMOVE_DUPLICATES found)
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# kx_header_probes(target headers...): the object library <target>_headers_alone (or
# kx_headers_unowned without a target), one source per header, compiled with what `target`
# is compiled with, as part of kx_headers_alone.
function(kx_header_probes t)
  set(lib kx_headers_unowned)
  if(t)
    set(lib ${t}_headers_alone)
  endif()
  set(probes "")
  foreach(h ${ARGN})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${h})
    set(probe ${CMAKE_BINARY_DIR}/headers-alone/${rel}.cpp)
    # The include names the header relative to the probe, so that the probe's text (and the
    # compiler cache's entry) does not depend on where the project is checked out.
    get_filename_component(probe_dir ${probe} DIRECTORY)
    file(RELATIVE_PATH inc ${probe_dir} ${h})
    file(CONFIGURE OUTPUT ${probe} CONTENT "#include \"${inc}\"\n")
    list(APPEND probes ${probe})
  endforeach()
  add_library(${lib} OBJECT EXCLUDE_FROM_ALL ${probes})
  set_target_properties(${lib} PROPERTIES UNITY_BUILD OFF AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  add_dependencies(kx_headers_alone ${lib})
  if(NOT t)
    return()
  endif()
  get_target_property(type ${t} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_link_libraries(${lib} PRIVATE ${t})
    return()
  endif()
  # The target's folders, definitions and options, with those its libraries give it.
  add_dependencies(${lib} ${t})
  foreach(p INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS)
    set_property(TARGET ${lib} PROPERTY ${p} "$<TARGET_PROPERTY:${t},${p}>")
  endforeach()
  # The headers made from the target's forms.
  get_target_property(uic ${t} AUTOUIC)
  if(uic)
    get_target_property(bin ${t} BINARY_DIR)
    target_include_directories(${lib} PRIVATE ${bin}/${t}_autogen/include)
  endif()
endfunction()
