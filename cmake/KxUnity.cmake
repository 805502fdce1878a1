# Unity batches written here rather than by CMake. A unity build (CMAKE_UNITY_BUILD; a target's
# UNITY_BUILD) compiles a target's sources a few at a time as one unit. CMake's batch files
# include their sources by absolute path, so a batch's text differs from one checkout to the
# next, and the compiler cache's depend mode, which keys an object on that text, would find
# nothing another checkout compiled. These batches name each source relative to the project
# folder (searched first with -iquote), so a batch is the same file in every checkout.
#
# CMake's rules are kept: UNITY_BUILD_BATCH_SIZE sources to a batch (0: all), in the target's
# order, C and C++ apart. A source is compiled alone where CMake's batches leave it out
# (SKIP_UNITY_BUILD_INCLUSION; options of its own: COMPILE_OPTIONS, COMPILE_DEFINITIONS,
# COMPILE_FLAGS, INCLUDE_DIRECTORIES), where it lies outside the project folder or in the build
# folder, and where another target of its folder compiles it alone (a source taken into a batch
# is a header to its whole folder).

# Included by the top-level list: the batches are written once every folder is added.
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL kx_unity_batches)

# kx_unity_batches(): writes the batches of every target whose UNITY_BUILD is on, and turns
# CMake's off.
function(kx_unity_batches)
  kx_targets_below(targets "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY|STATIC_LIBRARY|OBJECT_LIBRARY)$")
  # First every target's sources, and which sources some target compiles alone, keyed by the
  # source's folder (where its properties live) and path. Every target's sources are read
  # before any batch is written, as a batch turns its sources into headers.
  foreach(t ${targets})
    kx_unity_sources(${t} batched_${t} alone)
    foreach(s ${alone})
      kx_unity_key(key ${t} ${s})
      set(${key}_alone TRUE)
    endforeach()
  endforeach()
  foreach(t ${targets})
    get_target_property(unity ${t} UNITY_BUILD)
    if(NOT unity)
      continue()
    endif()
    get_target_property(mode ${t} UNITY_BUILD_MODE)
    if(mode STREQUAL "GROUP")
      message(FATAL_ERROR "${t}: unity batches by group (UNITY_BUILD_MODE GROUP) are not made here")
    endif()
    set(c "")
    set(cxx "")
    foreach(s ${batched_${t}})
      kx_unity_key(key ${t} ${s})
      if(${key}_alone)
        continue()
      endif()
      if(s MATCHES "\\.c$")
        list(APPEND c ${s})
      else()
        list(APPEND cxx ${s})
      endif()
    endforeach()
    kx_unity_write(${t} c ${c})
    kx_unity_write(${t} cpp ${cxx})
    set_target_properties(${t} PROPERTIES UNITY_BUILD OFF)
  endforeach()
endfunction()

# kx_unity_key(var target source): the name of the variable that holds what the targets of
# `target`'s folder want of `source`.
function(kx_unity_key var t s)
  get_target_property(dir ${t} SOURCE_DIR)
  string(MD5 key "${dir}|${s}")
  set(${var} kx_unity_${key} PARENT_SCOPE)
endfunction()

# kx_unity_sources(target batched alone): the compiled sources of `target` (absolute paths), in
# its order: those a batch may take (`batched`, none where the target has no unity build) and
# those compiled alone.
function(kx_unity_sources t batched alone)
  set(b "")
  set(a "")
  get_target_property(unity ${t} UNITY_BUILD)
  get_target_property(dir ${t} SOURCE_DIR)
  get_target_property(sources ${t} SOURCES)
  if(NOT sources)
    set(sources "")
  endif()
  foreach(s ${sources})
    if(s MATCHES "^\\$<" OR NOT s MATCHES "\\.(c|cc|cpp|cxx)$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE abs)
    get_source_file_property(header ${abs} TARGET_DIRECTORY ${t} HEADER_FILE_ONLY)
    if(header)
      continue()
    endif()
    set(own FALSE)
    foreach(p SKIP_UNITY_BUILD_INCLUSION GENERATED COMPILE_OPTIONS COMPILE_DEFINITIONS
              COMPILE_FLAGS INCLUDE_DIRECTORIES)
      get_source_file_property(v ${abs} TARGET_DIRECTORY ${t} ${p})
      if(v)
        set(own TRUE)
      endif()
    endforeach()
    cmake_path(IS_PREFIX CMAKE_SOURCE_DIR ${abs} NORMALIZE in_project)
    cmake_path(IS_PREFIX CMAKE_BINARY_DIR ${abs} NORMALIZE in_build)
    if(unity AND NOT own AND in_project AND NOT in_build AND EXISTS ${abs})
      list(APPEND b ${abs})
    else()
      list(APPEND a ${abs})
    endif()
  endforeach()
  set(${batched} ${b} PARENT_SCOPE)
  set(${alone} ${a} PARENT_SCOPE)
endfunction()

# kx_unity_write(target ext sources...): the batches of `sources` (of one language, `ext`
# being the batch files' extension), added to `target`; its sources in them become headers.
function(kx_unity_write t ext)
  get_target_property(size ${t} UNITY_BUILD_BATCH_SIZE)
  if(NOT size)
    list(LENGTH ARGN size)
  endif()
  get_target_property(bin ${t} BINARY_DIR)
  set(batches "")
  set(n 0)
  set(rest ${ARGN})
  while(rest)
    list(SUBLIST rest 0 ${size} batch)
    list(LENGTH batch count)
    list(LENGTH rest left)
    if(count LESS left)
      list(SUBLIST rest ${count} -1 rest)
    else()
      set(rest "")
    endif()
    set(text "/* ${count} sources of ${t}, compiled as one unit */\n")
    foreach(s ${batch})
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${s})
      string(APPEND text "#include \"${rel}\"\n")
    endforeach()
    # Written only when its text changes, so that an unchanged batch is not compiled again.
    set(file ${bin}/${t}_unity/unity_${n}.${ext})
    file(CONFIGURE OUTPUT ${file} CONTENT "${text}" @ONLY)
    set_source_files_properties(${batch} TARGET_DIRECTORY ${t} PROPERTIES HEADER_FILE_ONLY ON)
    list(APPEND batches ${file})
    math(EXPR n "${n} + 1")
  endwhile()
  if(batches)
    target_sources(${t} PRIVATE ${batches})
    set_source_files_properties(${batches} TARGET_DIRECTORY ${t} PROPERTIES
      COMPILE_OPTIONS "-iquote;${CMAKE_SOURCE_DIR}")
  endif()
endfunction()
