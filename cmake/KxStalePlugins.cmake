# kx_remove_stale_plugins(<folder> <pattern> [<kept file names>...]): takes away the files of
# <folder> whose names match the glob <pattern> and are none of the kept names. A configured
# build keeps what it once built: a plug-in whose folder was removed or renamed would stay in
# the program's plug-in folder, where the program loads it and the tests that walk every
# plug-in find it. Read by the dialogs' list and by its test (cmake -P).
function(kx_remove_stale_plugins folder pattern)
  file(GLOB found LIST_DIRECTORIES false "${folder}/${pattern}")
  foreach(f IN LISTS found)
    get_filename_component(name "${f}" NAME)
    if(NOT name IN_LIST ARGN)
      file(REMOVE "${f}")
      message(STATUS "Removed ${name} from ${folder}: no plug-in of this build has that name")
    endif()
  endforeach()
endfunction()
