#!/usr/bin/env bash
# Fails on a string literal in the shipped sources that shows the user another desktop's key
# symbols (⌘ ⌥ ⌃ ⇧, written as characters or as \u escapes) or sends them to "System Settings", or
# that tells them to do something "from the desktop app" while they are in it.
# Usage: check_user_texts.sh <source root>
set -euo pipefail
# The patterns name characters beyond ASCII: they need a UTF-8 locale, whatever the caller has.
export LC_ALL=C.UTF-8
root="${1:?source root}"
cd "$root"

# A double-quoted literal holding one of the forbidden texts. Comment lines are not looked at.
literal='"(?:[^"\\]|\\.)*(?:\x{2318}|\x{2325}|\x{2303}|\x{21E7}|\\u2318|\\u2325|\\u2303|\\u21[eE]7|System Settings|from the desktop app)(?:[^"\\]|\\.)*"'
comment='^[^:]+:[0-9]+:\s*(//|\*|/\*)'

scan() {  # files... -> offending lines as path:line:text
  { grep -nHP "$literal" "$@" 2>/dev/null || true; } | { grep -vP "$comment" || true; }
}

# The pattern must find what it is meant to find, or a passing run would say nothing.
probe="$(mktemp)"
trap 'rm -f "$probe"' EXIT
cat >"$probe" <<'PROBE'
const QString a = QStringLiteral("Default ⌥×2");
const QString b = QStringLiteral("\u2318K");
const QString c = QStringLiteral("Allow it in System Settings");
const QString d = QStringLiteral("Record from the desktop app");
// "⌘" in a comment is fine
const QString e = QStringLiteral("Ctrl+Alt+D");
PROBE
found="$(scan "$probe" | wc -l)"
if [ "$found" != 4 ]; then
  echo "the check itself is broken: it found $found of the 4 planted texts" >&2
  scan "$probe" >&2
  exit 2
fi

mapfile -t files < <(find app host packages platform third_party update_engine \
  -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
if [ "${#files[@]}" -lt 100 ]; then
  echo "found only ${#files[@]} source files under $root" >&2
  exit 2
fi
bad="$(scan "${files[@]}")"
if [ -n "$bad" ]; then
  echo "user-visible texts that name another desktop's keys or settings:" >&2
  echo "$bad" >&2
  exit 1
fi
echo "checked ${#files[@]} files"
