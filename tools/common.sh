# Shared by tools/run and tools/peer (sourced, with src set to the source
# tree): quiet builds of one target and the instrument root.

# Builds a target of the default preset; shows the build's output only when
# it fails.
tolv_build() {
  "$src/tools/deps" >/dev/null
  if [ ! -f "$src/build/default/build.ninja" ]; then
    (cd "$src" && cmake --preset default >/dev/null)
  fi
  local log
  log=$(mktemp)
  if ! cmake --build "$src/build/default" --target "$1" -j "${TOLV_JOBS:-6}" >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    exit 1
  fi
  rm -f "$log"
}

# Makes a fresh root in the folder when it has none (a root is recognised by
# the status folder that sim-root makes) and prints its absolute path.
tolv_root() {
  if [ ! -d "$1/media/ram" ] || [ ! -d "$1/velmora" ]; then
    "$src/tools/sim-root" "$1" >/dev/null || return 1
  fi
  (cd "$1" && pwd -P)
}
