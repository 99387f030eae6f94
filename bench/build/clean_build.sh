#!/usr/bin/env bash
# Times a clean build of the tree: ccache off, a build folder of its own, pinned to a given set of
# cores (two by default, the smallest machine CI may get). Prints wall time and CPU seconds
# (user + system of every compiler and linker) for the configure and the build.
#
#   bench/build/clean_build.sh [--cpus 0,1] [--src DIR] [--build DIR] [--keep] [-- cmake args...]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cpus="0,1"
src="$root"
build=""
keep=0
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --cpus) cpus="$2"; shift 2 ;;
    --src) src="$(cd "$2" && pwd)"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    --) shift; extra=("$@"); break ;;
    *) echo "clean_build: unknown option $1" >&2; exit 2 ;;
  esac
done
jobs=$(( $(echo "$cpus" | tr ',' '\n' | while read -r r; do
  if [[ "$r" == *-* ]]; then echo $(( ${r#*-} - ${r%-*} + 1 )); else echo 1; fi
done | paste -sd+ | bc) ))
[ -n "$build" ] || build="$(mktemp -d "${TMPDIR:-/tmp}/tamvo-clean-build.XXXXXX")"
rm -rf "$build"; mkdir -p "$build"
[ "$keep" = 1 ] || trap 'rm -rf "$build"' EXIT

export CCACHE_DISABLE=1
timed() { # label, command...: runs it pinned and prints wall and CPU seconds
  local label="$1"; shift
  local t0 t1 stats
  t0=$(date +%s.%N)
  /usr/bin/time -f '%U %S' -o "$build/$label.time" taskset -c "$cpus" "$@" >"$build/$label.log" 2>&1 \
    || { echo "clean_build: $label failed, see $build/$label.log" >&2; tail -n 20 "$build/$label.log" >&2; exit 1; }
  t1=$(date +%s.%N)
  read -r user sys < <(tail -n 1 "$build/$label.time")
  printf '%-10s wall %8.1f s   cpu %8.1f s (user %.1f, sys %.1f)\n' "$label" \
    "$(echo "$t1 - $t0" | bc)" "$(echo "$user + $sys" | bc)" "$user" "$sys"
}

echo "clean build of $src on cores $cpus ($jobs jobs), ccache off, in $build"
timed configure cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]}"
timed build cmake --build "$build" -j "$jobs"
echo "build steps: $(grep -o '^\[[0-9]*/[0-9]*\]' "$build/build.log" | tail -n 1 | tr -d '[]' | cut -d/ -f2)"
