#!/bin/sh
# The presets' compiler launcher: tools/compiler-cache.sh SOURCE_DIR COMPILER ARGS...
# Runs the compile through ccache when it is installed, otherwise the compiler
# itself. The cache is keyed so that another clone of the project, in another
# folder, hits the same entries: paths under SOURCE_DIR are taken relative to
# the build's folder (CCACHE_BASEDIR), and the build's folder is not part of
# the key (CCACHE_NOHASHDIR; debug info then names the folder of the clone
# that filled the entry). CCACHE_DISABLE=1 compiles without the cache.
case ${1-} in
-h | --help)
  cat <<'EOF'
usage: tools/compiler-cache.sh SOURCE_DIR COMPILER ARGS...

The CMake presets' compiler launcher: runs COMPILER ARGS through ccache when
ccache is installed, otherwise COMPILER itself. Paths under SOURCE_DIR are
taken relative to the build's folder and the build's folder is left out of
the cache key, so another clone of the project hits the same entries.

Environment: CCACHE_DISABLE=1 compiles without the cache; ccache's own
variables (CCACHE_DIR and the like) apply as usual.
EOF
  exit 0
  ;;
-* | '')
  echo "tools/compiler-cache.sh: expected SOURCE_DIR COMPILER ARGS..., not '${1-}'; tools/compiler-cache.sh --help says more" >&2
  exit 2
  ;;
esac
source_dir=$1
shift
if command -v ccache >/dev/null 2>&1; then
  CCACHE_BASEDIR=$source_dir CCACHE_NOHASHDIR=1 exec ccache "$@"
fi
exec "$@"
