# The compiler cache, read (sourced) by run.sh and test.sh from the project folder, and the
# options of build/, the folder run.sh builds (test.sh builds its own folders beside it).

# Every build goes through the compiler cache (the top-level list sets ccache as the
# compiler launcher); the cache is kept between runs, and paths below the project folder
# are hashed relative to it, so another clone of the project hits the same entries.
# The shared cache folder is used where it can be written, else ccache's own default.
if [ -z "${CCACHE_DIR:-}" ]; then
  if mkdir -p /var/cache/kx-ccache 2> /dev/null && [ -w /var/cache/kx-ccache ]; then
    export CCACHE_DIR=/var/cache/kx-ccache
  fi
fi
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR=1
# Room for the objects of all of test.sh's builds, so one build never pushes out another's.
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-20G}"

# build/: the programs, plug-ins and tests, their sources going to the compiler a few at a
# time (CMAKE_UNITY_BUILD with KX_UNITY_ALL; see the top-level CMakeLists.txt). test.sh's
# sanitizer build proves that each source and header compiles alone too.
KX_NORMAL_BUILD_OPTIONS=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_UNITY_BUILD=ON
  -DKX_UNITY_ALL=ON -DKX_BUILD_TESTS=ON -DKX_BUILD_GUI=ON)
