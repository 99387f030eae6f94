#!/usr/bin/env bash
# Every icon the app asks its icon theme for is one it bundles: the app's own theme
# (app/assets/icons/tamvo) holds an SVG for each "...-symbolic" name and each other theme name the
# sources pass to the icon look-ups, so nothing is left blank on a desktop without that icon.
# Usage: check_bundled_icons.sh <source root>
set -euo pipefail
# The patterns name characters beyond ASCII: they need a UTF-8 locale, whatever the caller has.
export LC_ALL=C.UTF-8
root="${1:?source root}"
cd "$root"
theme=app/assets/icons/tamvo
[ -f "$theme/index.theme" ] || { echo "no bundled icon theme at $theme" >&2; exit 1; }
grep -q '^Directories=scalable' "$theme/index.theme" || { echo "the theme names no scalable folder" >&2; exit 1; }

# Names written in the sources: every "...-symbolic" literal, and the permission badges' names.
mapfile -t names < <({
  grep -rhoP '"[a-z0-9-]+-symbolic"' --include='*.cpp' --include='*.h' app host | tr -d '"'
  grep -hoP 'QStringLiteral\("(audio|input|preferences|security)-[a-z-]+"\)' app/screens/setup/*.cpp |
    sed 's/QStringLiteral("\(.*\)")/\1/'
} | sort -u)
[ "${#names[@]}" -ge 20 ] || { echo "found only ${#names[@]} icon names: the look-up is broken" >&2; exit 2; }
missing=0
for name in "${names[@]}"; do
  file="$theme/scalable/$name.svg"
  if [ ! -f "$file" ]; then
    echo "no bundled icon for \"$name\"" >&2
    missing=1
  elif ! grep -q '<svg' "$file"; then
    echo "$file is no SVG" >&2
    missing=1
  fi
done
[ "$missing" = 0 ] || exit 1
echo "${#names[@]} icon names, each bundled"
