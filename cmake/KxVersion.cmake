# The product's version, given once by project(VERSION ...) at the top of the build, goes
# into the generated header kxversion.h; every place that shows or checks the version
# links kxversion and reads it from there.
configure_file(${CMAKE_CURRENT_LIST_DIR}/kxversion.h.in ${CMAKE_BINARY_DIR}/include/kxversion.h @ONLY)
add_library(kxversion INTERFACE)
target_include_directories(kxversion INTERFACE ${CMAKE_BINARY_DIR}/include)
