// One include of a module's header, named by the build (see CMakeLists.txt).
#include KX_PROBE_HEADER
