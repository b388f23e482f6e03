# Sourced by the build scripts: ccache in front of the compilers when it is there, so a build of the same sources
# in another checkout (CI clones afresh each time) compiles only what changed. Paths below the checkout are
# hashed relative to it, and the checkout's own folder is left out of the hash: a debugger may then name the
# folder the object was first compiled in. Sets `compiler_cache` to CMake's options for it (empty without ccache).
compiler_cache=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  compiler_cache=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
