#!/usr/bin/env bash
# The desk as a desktop window, used from the keyboard alone and heard through the accessibility
# bus, under a window manager and without a compositing manager, by an account with 500 notes
# (subnotes under every fifth), tasks, an automation, a recorded meeting, dictionary terms, presets
# and a macro, through a stand-in of the backend that fails on cue.
#
# Home opens on its capture field and is one round of Tab of at most 40 stops in which the note
# tree is one stop, a tree item; the tree's keys move inside it, and the notes header says whether
# the tree shows. Tab goes round the whole window: from a note's last control on to the sidebar.
# Closing the palette gives the keyboard back where it was (a note's title field, a board's search
# field) with the text as typed; its section headers are no results. On the tasks board a task's
# status, Edit and Delete are reached by Tab, named after their task, Enter edits, Delete asks and
# Esc takes it back; the keyboard stays on a task whose status changed; focus mode takes the
# keyboard, shows a two-line title whole, keeps Tab in its card and ends with Esc, from outside the
# card too. A failed reload of Home and the tasks board loading again once the backend answers
# leave the keyboard where the user put it. An automation's row actions and the You pane's
# controls are reached; the reminders board is sound too. A meeting opens from its card with Enter
# on its first control, also the second time; its keys 1 and 2 work on its tabs, and Esc goes back
# to the card. A language and a gesture chosen by key or click are saved with the keyboard staying
# on them; Sign out asks first; Tab onto a shortcut's row says what it is set to; the built-in
# modes' header says whether they show. On every page and settings pane no focusable control lacks
# a name, no control shares its name with a sibling or its place in alike rows without a
# description telling them apart, no field is named only by its placeholder, every row of the tree
# is a tree item and the choice pills are radio buttons that say which is checked. The assistant
# button covers nothing of a page, at the desk's smallest size too. Without a compositing manager
# the dock and the assistant panel stand on no box of their own: the screen beside their pills
# shows the window below, and a click there reaches it; a maximised desk's title bar is never under
# the dock, and "Dock options" pressed through the accessibility bus opens its menu at the button.
# The desk and a new dialog hold no black pixels; a minimised desk comes back to the front with the
# keyboard on a second launch.
#
#   desk_keyboard.sh <folder with TamvoAssistant and tamvo-backend> <tamvo-atspi-probe> [screenshot folder]
set -euo pipefail
# shellcheck source=harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/harness.sh"
harness_enter_session "$@"

harness_init "$1" "$2"
shots="${3:-$work/shots}"
mkdir -p "$shots"
note_title="Keyboard plan $$"
other_title="Palette pick $$"
task_title="Water the ferns $$"
long_title="Renew the parking permit at the town hall before the end of the month and bring the forms $$"
automation_name="Garden brief $$"

harness_start_desktop
harness_start_backend
harness_seed_account "$note_title"
curl -sf -o /dev/null -X POST -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
  -d "{\"title\":\"$other_title\"}" "$api/workspace/notes" || fail "seeding the second note failed"
# 500 notes, every fifth a parent of the four after it; two tasks, one due today with a long title;
# an automation. One connection for all of it.
python3 - "$api" "$token" "$task_title" "$long_title" "$automation_name" <<'PY' || fail "seeding the workspace failed"
import datetime, http.client, json, sys, urllib.parse
api, token, task, long_title, automation = sys.argv[1:6]
url = urllib.parse.urlparse(api)
connection = http.client.HTTPConnection(url.hostname, url.port)
def post(path, body):
    connection.request("POST", url.path + path, json.dumps(body),
                       {"Authorization": "Bearer " + token, "Content-Type": "application/json"})
    answer = connection.getresponse()
    data = answer.read()
    if answer.status >= 300:
        sys.exit(f"{path}: {answer.status} {data[:200]!r}")
    return json.loads(data) if data else {}
parent = None
for i in range(500):
    body = {"title": f"Stack {i:03d}"}
    if i % 5:
        body["parentId"] = parent
    made = post("/workspace/notes", body)
    if i % 5 == 0:
        parent = made.get("id") or made.get("note", {}).get("id")
today = datetime.date.today().isoformat()
post("/workspace/tasks", {"title": task})
post("/workspace/tasks", {"title": long_title, "dueAt": today + "T12:00:00.000Z"})
post("/me/automations", {"name": automation, "instructions": "List my garden tasks", "scheduleKind": "daily",
                         "timezone": "UTC",
                         "runAt": (datetime.datetime.utcnow() + datetime.timedelta(days=1)).strftime("%Y-%m-%dT%H:%M:%S.000Z")})
# Rows of the settings panes: dictionary terms, presets none of which is in use, a macro.
post("/dictionary", {"term": "Kubernetes", "hint": "the container tool"})
post("/dictionary", {"term": "Anna Smith", "hint": "my manager"})
post("/presets", {"name": "Clean"})
post("/presets", {"name": "Formal"})
post("/rewrite/macros", {"name": "LinkedIn post", "instruction": "Shape it as a post"})
PY
# A recorded meeting, for the meeting page: half a second of silence.
python3 - "$work/meeting.wav" <<'PY'
import sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(16000)
    w.writeframes(b"\0\0" * 8000)
PY
meeting_title="$(curl -sf -H "Authorization: Bearer $token" -F "audio=@$work/meeting.wav;type=audio/wav" \
  -F durationSeconds=1 -F meetingType=general "$api/meeting/sessions" | json_text title)" || fail "seeding the meeting failed"
[ -n "$meeting_title" ] || fail "the seeded meeting has no title"
# The app talks to the backend through a stand-in that fails on cue (see set_mode).
harness_start_bad_backend
set_mode() { harness_bad_mode "$1"; }
harness_point_app_at_backend
# The browser and the checks below talk to the backend itself.
api="$real_api"
harness_launch_app
harness_sign_in
wait_for 600 "$probe" showing TamvoAssistant "$note_title" || fail "the sidebar did not list the note"

# The desk's own X window: the app's viewable top-level at least 960 wide.
desk_window() {
  local w
  for w in $(xdotool search --class TamvoAssistant 2>/dev/null); do
    xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable' || continue
    [ "$(xwininfo -id "$w" | awk '/Width:/ {print $2}')" -ge 960 ] && echo "$w" && return 0
  done
  return 1
}
# mark <what>: how far the walk is, and when.
mark() { echo "[${SECONDS}s] $1"; }
focused() { "$probe" focused TamvoAssistant 2>/dev/null || true; }
focused_is() { [[ "$(focused)" == "$1" ]]; }
focused_has() { [[ "$(focused)" == *"$1"* ]]; }
# focused_named <name>: the keyboard is on a control of exactly that name (cards elsewhere that
# show the same words are named by more of what they show).
focused_named() { local f; f="$(focused)"; f="${f#\[*\] }"; [[ "$f" == "$1" || "$f" == "$1 | "* ]]; }
# stop: "<path> [role] name | description" of the control that has the keyboard; the path tells
# apart two controls that read the same.
stop() { "$probe" stop TamvoAssistant 2>/dev/null || true; }
stop_left() { [ "$(stop)" != "$1" ]; }
# next_stop [shift] [from]: one Tab (or Shift+Tab) from the stop `from` (where the keyboard is,
# when not given) and the wait for the keyboard to move on; prints where ("<path> [role] name |
# description").
next_stop() {
  local before="${2:-$(stop)}"
  if [ "${1:-}" = shift ]; then xdotool key shift+Tab; else xdotool key Tab; fi
  wait_for 50 stop_left "$before" || fail "Tab did not move the keyboard on from ${before#* }"
  stop
}
# tab_to <pattern> [shift]: Tab (or Shift+Tab) until the focused control's "[role] name |
# description" matches.
tab_to() {
  local i now
  now="$(stop)"
  for (( i = 0; i < 80; i++ )); do
    [[ "${now#* }" == $1 ]] && return 0
    now="$(next_stop "${2:-}" "$now")"
  done
  [[ "${now#* }" == $1 ]] || fail "Tab never reached $1 (now: ${now#* })"
}
# tab_stops <count> <file> [until]: up to <count> Tabs from where the keyboard is, each stop
# ("<path> [role] name | description") written to <file>; ends early at a stop whose "[role] name |
# description" matches the pattern <until>.
tab_stops() {
  local i now
  : >"$2"
  now="$(stop)"
  for (( i = 0; i < $1; i++ )); do
    now="$(next_stop "" "$now")"
    echo "$now" >>"$2"
    [ -n "${3:-}" ] && [[ "${now#* }" == $3 ]] && return 0
  done
  return 0
}
showing() { "$probe" showing TamvoAssistant "$1" >/dev/null 2>&1; }
not_showing() { ! showing "$1"; }
harness_report_more() {
  echo "--- focused"; stop
  echo "--- audit"; "$probe" audit TamvoAssistant || true
  echo "--- windows"; { xwininfo -root -children 2>/dev/null || true; } | grep TamvoAssistant || true
}
# audited <where>: what a screen reader user meets on the page is sound (see the probe's audit).
# A page being built anew reads half-made for a moment, so the audit is read until it holds.
audit_clean() { "$probe" audit TamvoAssistant >"$work/audit" 2>&1; }
audited() { wait_for 100 audit_clean || fail "on $1: $(cat "$work/audit")"; }
# radio_group <name>...: each is a radio button, and exactly one of them is checked.
radio_group() {
  local name states checked=0
  for name in "$@"; do
    states="$("$probe" states TamvoAssistant "$name" | head -1)"
    [[ "$states" == "[radio button]"* ]] || fail "the choice \"$name\" is no radio button: ${states:-not found}"
    [[ " $states " == *" checked "* ]] && checked=$(( checked + 1 ))
  done
  [ "$checked" -eq 1 ] || fail "not exactly one of $* is checked ($checked)"
}
# black_pixels <png>: how many pixels of the window's outer band (8 pixels wide, where a see-through
# margin drawn without a compositor shows black) are pure black. Content inside may be black ink.
black_pixels() {
  local size w h
  size="$(/usr/bin/identify -format '%w %h' "$1")"
  w="${size% *}"; h="${size#* }"
  /usr/bin/convert "$1" -alpha off -fill white -draw "rectangle 8,8 $(( w - 9 )),$(( h - 9 ))" \
    -fill white +opaque black -fill black -opaque black -colorspace Gray -format '%[fx:round(w*h*(1-mean))]' info:
}
# few_black <png> <what>: a black margin for want of a compositor would be hundreds of pixels.
few_black() {
  local black
  black="$(black_pixels "$1")"
  echo "black pixels in $2: $black"
  [ "$black" -lt 50 ] || fail "$2 is drawn with $black black pixels ($1)"
}
# screen_shot <png>: the whole screen as the display holds it. import reads the root's own pixels;
# xwd -root puts its picture together from the window tree and shows a new dialog's frame black
# where the screen holds the dialog drawn, so it is no witness of what is on screen.
screen_shot() { /usr/bin/import -silent -window root "$1"; }
# keep_shot <png in the work folder> <png>: a shot a check has read, kept where the screenshots go.
# The checks read their own copy: another run of this walk may write the same screenshot.
keep_shot() { cp "$1" "$2.$$" && mv -f "$2.$$" "$2"; }
# geometry <window>: "x y width height" on the screen.
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'
}
# on_screen <window id> <png> <what>: the part of a full-screen capture where the window's content
# is, with no black margin and not mostly black: what the user sees there, whatever the window's
# own contents are.
on_screen() {
  local x y w h black_share
  read -r x y w h < <(geometry "$1")
  local seen="$work/on-screen.png"
  screen_shot "$work/screen.png"
  /usr/bin/convert "$work/screen.png" -crop "${w}x${h}+${x}+${y}" +repage "$seen"
  keep_shot "$seen" "$2"
  few_black "$seen" "$3 on screen"
  black_share="$(/usr/bin/convert "$seen" -alpha off -fill white +opaque black -colorspace Gray \
    -format '%[fx:round(100*(1-mean))]' info:)"
  echo "black share of $3 on screen: $black_share%"
  [ "$black_share" -lt 20 ] || fail "$3 is $black_share% black on screen ($2)"
}
# pixel <png> <x> <y>: the colour there, as "#rrggbb".
pixel() { /usr/bin/convert "$1" -format "%[hex:p{$2,$3}]" info: | sed 's/^/#/' | cut -c1-7 | tr 'A-F' 'a-f'; }

wait_for 100 desk_window >/dev/null || fail "the desk window is not viewable"
desk="$(desk_window)"

# The window manager's frame: close, minimise, maximise and resizing come with it.
extents="$(xprop -id "$desk" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p')"
echo "frame extents of the desk: ${extents:-none}"
[ -n "$extents" ] && [ "$extents" != "0, 0, 0, 0" ] || fail "the desk has no window manager frame (extents: ${extents:-none})"
if xprop -id "$desk" _MOTIF_WM_HINTS 2>/dev/null | grep -q "= 0x2, 0x0, 0x0"; then
  fail "the desk asks for no decorations"
fi
screen_shot "$shots/desk.png"
xdotool windowactivate --sync "$desk" 2>/dev/null || true

mark "Home opens with the keyboard"
# Home opens with the keyboard in its capture field, and reads soundly.
wait_for 100 focused_named "New note or task" || fail "Home did not open on its capture field (now: $(focused))"
audited "the home page"
# Every note row is a tree item; one with subnotes says it is expanded and can collapse.
"$probe" states TamvoAssistant "$note_title" | grep -q '^\[tree item\]' || fail "the note's row is no tree item"
"$probe" states TamvoAssistant "Stack 000" | grep -q '^\[tree item\].* expandable.* expanded' ||
  fail "a note with subnotes does not say it is expanded: $("$probe" states TamvoAssistant "Stack 000")"
# The notes header says that the tree below it is shown.
"$probe" states TamvoAssistant "NOTES" | grep -q '^\[push button\].* expandable.* expanded' ||
  fail "NOTES does not say the tree below it is shown: $("$probe" states TamvoAssistant "NOTES")"

mark "One round of Tab through Home"
# One round of Tab through Home: at most 40 stops, the tree one of them.
: >"$work/stops"
first="$(stop)"
now="$first"
for _ in $(seq 1 60); do
  now="$(next_stop "" "$now")"
  echo "$now" >>"$work/stops"
  [ "$now" = "$first" ] && break
done
[ "$(tail -1 "$work/stops")" = "$first" ] || { cat "$work/stops"; fail "60 Tabs did not come round Home"; }
stops="$(wc -l <"$work/stops")"
tree_stops="$(grep -c '\[tree item\]' "$work/stops" || true)"
echo "Home is $stops stops, $tree_stops of them in the tree"
sed 's/^[^ ]* /  /' "$work/stops"
[ "$stops" -le 40 ] || fail "Home takes $stops Tabs to go round"
[ "$tree_stops" -eq 1 ] || fail "the tree is $tree_stops Tab stops"
for entry in "Home" "Tasks" "Automations" "Reminders" "Meetings" "Tamvo activity" "Settings" "Filter notes" \
  "New note or task" "Search tasks" "Give us feedback"; do
  grep -qF "] $entry" "$work/stops" || fail "Tab never reached \"$entry\" on Home"
done

mark "The tree's own keys"
# The tree's own keys: End, Home, a typed letter, and Enter opens the row's note.
tab_to "\[tree item\]*"
xdotool key End
wait_for 50 focused_has "[tree item]" || fail "End left the tree"
last="$(stop)"
xdotool key Home
wait_for 50 stop_left "$last" || fail "Home did not move in the tree"
for _ in $(seq 1 20); do
  focused_named "$note_title" && break
  xdotool key "$(printf '%s' "${note_title:0:1}" | tr 'A-Z' 'a-z')"
  wait_for 20 stop_left "$last" || true
  last="$(stop)"
done
focused_named "$note_title" || fail "typing its first letter did not bring the tree to the note (now: $(focused))"
xdotool key Return
wait_for 300 "$probe" find TamvoAssistant "Note title" || fail "Enter on the row did not open the note"
focused_has "$note_title" || fail "the keyboard left the row when the note opened (now: $(focused))"
# The user narrows the tree to that note with its filter, the stop before it (and every later
# look at the desk reads a few rows instead of 500).
[[ "$(next_stop shift)" == *"[text] Filter notes"* ]] || fail "Shift+Tab from the tree did not come to its filter (now: $(focused))"
xdotool type --delay 20 "$note_title"
wait_for 100 not_showing "Stack 499" || fail "the filter did not narrow the tree"
audited "a note"

mark "Tab goes on from the note's last control"
# Tab goes round the whole window in reading order: from the note's last control (its empty body)
# on past the assistant button and the title bar to the sidebar, never round the note alone.
tab_to "\[*\] Block text*"
tab_stops 12 "$work/after-note" "\[push button\] Home*"
if grep -q -e "] Block text" -e "] Note title" -e "] Add tag" "$work/after-note"; then
  cat "$work/after-note"
  fail "Tab from the note's last control came round the note again"
fi
tail -1 "$work/after-note" | grep -q "\] Home" || { cat "$work/after-note"; fail "Tab from the note's last control never reached the sidebar"; }

mark "The palette gives the keyboard back"
# The palette gives the keyboard back to the note's title field, text and caret as they were.
tab_to "\[text\] Note title*"
xdotool key End
xdotool type --delay 30 " draft"
xdotool key ctrl+k
wait_for 100 focused_has "Search the command palette" || fail "Ctrl+K in the title field did not open the palette"
audited "the command palette"
# Its section headers are headings over the results, never results of their own.
wait_for 100 showing "Open Settings" || fail "the palette lists no actions"
for header in ACTIONS NOTES TASKS; do
  if "$probe" states TamvoAssistant "$header" | grep -q '^\[list item\]'; then
    fail "the palette's header $header is read as one of its results"
  fi
done
xdotool key Escape
wait_for 100 not_showing "Search the command palette" || fail "Esc did not close the palette"
wait_for 50 focused_named "Note title" || fail "Esc did not give the keyboard back to the title field (now: $(focused))"
xdotool type --delay 30 "s"
wait_for 100 "$probe" find TamvoAssistant "$note_title drafts" || fail "typing after the palette did not go on in the title"

mark "A board's search field"
# A board's search field: Ctrl+K there leaves its text alone, and the keyboard comes back to it.
tab_to "\[push button\] Tasks" shift
xdotool key space
wait_for 300 showing "$long_title" || fail "the tasks board did not list today's task"
# Its date scopes are one stop, at the chosen one: Right goes to "All tasks", Space chooses it.
radio_group "Today" "All tasks" "Upcoming" "No date"
tab_to "\[radio button\] Today*"
xdotool key Right
wait_for 50 focused_named "All tasks" || fail "Right did not move to the next scope (now: $(focused))"
xdotool key space
wait_for 300 showing "$task_title" || fail "choosing All tasks did not list the task without a date"
radio_group "All tasks" "Today" "Upcoming" "No date"
"$probe" states TamvoAssistant "All tasks" | grep -q " checked" || fail "All tasks does not say it is chosen"
tab_to "\[text\] Search tasks*"
xdotool type --delay 30 "abc"
xdotool key Home
xdotool key ctrl+k
wait_for 100 showing "Search the command palette" || fail "Ctrl+K in a board's search field did not open the palette"
wait_for 50 focused_has "Search the command palette" || fail "the palette's field did not take the keyboard (now: $(focused))"
screen_shot "$shots/palette.png"
xdotool key ctrl+k
wait_for 100 not_showing "Search the command palette" || fail "Ctrl+K in the palette's own field did not close it"
"$probe" find TamvoAssistant "abc" >/dev/null || fail "Ctrl+K changed the search field's text"
wait_for 50 focused_has "Search tasks" || fail "closing the palette did not give the search field the keyboard back (now: $(focused))"
xdotool key ctrl+a BackSpace
wait_for 100 showing "$task_title" || fail "the emptied search did not list the task again"

mark "The tasks board"
# The tasks board: its choices are radio buttons; a task's buttons are reached and named after it.
audited "the tasks board"
radio_group "List" "Board"
# The column is one stop at its first task; Down goes from task to task.
tab_to "\[push button\] To do | *"
for _ in $(seq 1 5); do
  focused_is "[push button] To do | $task_title" && break
  xdotool key Down
  wait_for 20 focused_is "[push button] To do | $task_title" || true
done
focused_is "[push button] To do | $task_title" || fail "Down did not come to the task (now: $(focused))"
[ "$(next_stop | sed 's/^[^ ]* //')" = "[push button] Edit | $task_title" ] || fail "Tab from the task's status did not come to its Edit (now: $(focused))"
[ "$(next_stop | sed 's/^[^ ]* //')" = "[push button] Delete | $task_title" ] || fail "Tab from Edit did not come to Delete (now: $(focused))"
next_stop shift >/dev/null
next_stop shift >/dev/null
focused_is "[push button] To do | $task_title" || fail "Shift+Tab did not go back to the task's status (now: $(focused))"
# Enter edits, Esc takes the keyboard back to the row.
xdotool key Return
wait_for 50 focused_named "Task title" || fail "Enter did not edit the task (now: $(focused))"
xdotool key Escape
wait_for 50 focused_is "[push button] To do | $task_title" || fail "Esc did not end the edit on the task's status (now: $(focused))"
# Delete asks first; Esc keeps the task.
xdotool key Delete
wait_for 50 focused_is "[push button] Delete | $task_title" || fail "Delete did not ask to delete the task (now: $(focused))"
xdotool key Escape
wait_for 50 focused_is "[push button] To do | $task_title" || fail "Esc did not take the question back (now: $(focused))"
showing "$task_title" || fail "Esc deleted the task"
# Its status steps on, and the keyboard stays on the task, which moved to another column.
xdotool key space
wait_for 100 focused_is "[push button] In progress | $task_title" || fail "the keyboard left the task whose status changed (now: $(focused))"

mark "Focus mode"
# Focus mode, over today's task: the card takes the keyboard and shows a two-line title whole;
# Esc leaves it.
tab_to "\[radio button\] All tasks*" shift
xdotool key Left
wait_for 50 focused_named "Today" || fail "Left did not move back to Today (now: $(focused))"
xdotool key space
wait_for 300 not_showing "$task_title" || fail "choosing Today still lists the task without a date"
tab_to "\[push button\] Focus Mode" shift
xdotool key space
wait_for 100 focused_named "Complete & Next" || fail "focus mode did not take the keyboard into its card (now: $(focused))"
read -r _ _ _ title_height < <("$probe" box TamvoAssistant "$long_title")
echo "the focus card's title is $title_height pixels high"
[ "${title_height:-0}" -ge 50 ] || fail "the focus card cuts its two-line title to $title_height pixels"
screen_shot "$shots/focus-mode.png"
# Tab goes round the card's own controls.
tab_stops 6 "$work/focus-stops"
if grep -qv -e '] Complete & Next' -e '] Skip for now' -e '] Exit focus' "$work/focus-stops"; then
  cat "$work/focus-stops"
  fail "Tab left the focus card"
fi
xdotool key Escape
wait_for 100 not_showing "Complete & Next" || fail "Esc did not leave focus mode"
wait_for 50 focused_named "Focus Mode" || fail "leaving focus mode did not give the keyboard back to its pill (now: $(focused))"
# Esc leaves it also with the keyboard outside the card (a click put it into the sidebar's filter).
xdotool key space
wait_for 100 focused_named "Complete & Next" || fail "focus mode did not begin again (now: $(focused))"
harness_caret_into "Filter notes" || fail "could not click into the sidebar's filter"
xdotool key Escape
wait_for 100 not_showing "Complete & Next" || fail "Esc outside the focus card did not leave focus mode"

mark "Reloads keep the keyboard"
# Home loaded while the backend fails says so. Loading again and failing again (the session's sync
# gets through, the rest does not) leaves the keyboard where the user is, its capture field, never
# on Retry or at the top of the window.
refused() { grep -c "^500 /api/v1/workspace/tasks$" "$work/bad.log" || true; }
refused_more() { [ "$(refused)" -ge "$1" ]; }
set_mode 500
tab_to "\[push button\] Home" shift
xdotool key space
wait_for 300 showing "Retry" || fail "Home did not say it could not load"
tab_to "\[text\] New note or task*"
before="$(refused)"
set_mode onlysync
# Two refused loads: the first one has ended, shown and all, before the second begins.
wait_for 600 refused_more $(( before + 2 )) || fail "Home did not load again while the backend failed"
wait_for 50 focused_named "New note or task" || fail "a failed reload of Home moved the keyboard (now: $(focused))"
# The tasks board loaded while the backend fails; the keyboard in its search field stays there as
# the board loads by itself once the backend answers again.
set_mode 500
tab_to "\[push button\] Tasks" shift
xdotool key space
wait_for 300 showing "Retry" || fail "the tasks board did not say it could not load"
tab_to "\[text\] Search tasks*"
set_mode good
wait_for 600 showing "$long_title" || fail "the tasks board did not load by itself once the backend answered"
wait_for 50 focused_named "Search tasks" || fail "the tasks board's reload moved the keyboard (now: $(focused))"

mark "The automations board"
# The automations board: the row's switch and its actions, named after the automation.
tab_to "\[push button\] Automations"
xdotool key space
wait_for 300 showing "$automation_name" || fail "the automations board did not list the automation"
audited "the automations board"
tab_to "\[check box\] Pause $automation_name"
[ "$(next_stop | sed 's/^[^ ]* //')" = "[push button] Automation actions | $automation_name" ] ||
  fail "Tab from the automation's switch did not come to its actions (now: $(focused))"

# The reminders board: its scopes are radio buttons, and a day chip that reads like one of them
# says what it does.
tab_to "\[push button\] Reminders" shift
xdotool key space
wait_for 300 showing "Yesterday" || fail "the reminders board did not open"
audited "the reminders board"
radio_group "Yesterday" "Today" "Tomorrow" "Upcoming" "All"

mark "The meeting page"
# The meeting page: opened from its card with Enter on its first control; Esc goes back to the card.
tab_to "\[push button\] Meetings"
xdotool key space
wait_for 300 showing "$meeting_title" || fail "the Meetings board did not list the meeting"
audited "the meetings board"
card_focused() { [[ "$(focused)" == "[push button] $meeting_title"* ]]; }
tab_to "\[push button\] $meeting_title*"
screen_shot "$shots/meeting-card-focus.png"
xdotool key Return
wait_for 300 showing "Shortcuts:" || fail "Enter on the meeting's card did not open its page"
wait_for 100 focused_named "← Meetings" || fail "the meeting page did not open on its first control (now: $(focused))"
audited "the meeting page"
radio_group "Summary" "Transcript"
checked() { "$probe" states TamvoAssistant "$1" | grep -q " checked"; }
xdotool key 2
wait_for 50 checked Transcript || fail "2 did not choose the transcript"
# The keys it announces work also while its Summary and Transcript choices have the keyboard.
tab_to "\[radio button\] Transcript*"
xdotool key 1
wait_for 50 checked Summary || fail "1 on the Transcript choice did not choose the summary"
xdotool key 2
wait_for 50 checked Transcript || fail "2 on the Summary choice did not choose the transcript"
screen_shot "$shots/meeting.png"
xdotool key Escape
wait_for 100 not_showing "Shortcuts:" || fail "Esc did not leave the meeting page"
wait_for 100 card_focused || fail "Esc did not give the keyboard back to the meeting's card (now: $(focused))"
# Opened again, the page starts anew at its first control, not where the keyboard last was on it.
xdotool key Return
wait_for 300 showing "Shortcuts:" || fail "Enter on the meeting's card did not open its page again"
wait_for 100 focused_named "← Meetings" || fail "the meeting page opened again elsewhere than on its first control (now: $(focused))"
xdotool key Escape
wait_for 100 card_focused || fail "Esc did not give the keyboard back to the meeting's card again (now: $(focused))"

mark "Settings open on the You pane"
# Settings open on the You pane; Tab reaches its controls, and its choices are radio buttons.
tab_to "\[push button\] Settings*"
xdotool key space
wait_for 300 showing "I speak" || fail "Settings did not open on the You pane"
audited "the You pane"
tab_stops 40 "$work/you"
for control in "[radio button] Detect" "[combo box]" "Email reminders" "Manage account" "Sign out"; do
  grep -qF "$control" "$work/you" || { cat "$work/you"; fail "Tab never reached $control on the You pane"; }
done
radio_group "Arabic" "English" "Detect"

mark "A choice saved keeps the keyboard"
# A language chosen by key is saved and the keyboard stays on it: the next key acts there (Right
# goes on to the next language), never on a control at the top of the window. Chosen by a click,
# the same.
saved_choice() { "$probe" states TamvoAssistant "$1" | grep -q " checked.* enabled"; }
tab_to "\[radio button\] Detect*"
xdotool key Left
wait_for 50 focused_named "English" || fail "Left did not move to English (now: $(focused))"
xdotool key space
wait_for 300 saved_choice English || fail "choosing English by key was not saved"
wait_for 50 focused_named "English" || fail "saving the language moved the keyboard (now: $(focused))"
xdotool key Right
wait_for 50 focused_named "Detect" || fail "Right after the save did not go on to the next language (now: $(focused))"
# shellcheck disable=SC2046  # "x y"
xdotool mousemove $("$probe" where TamvoAssistant "Arabic") click 1
wait_for 300 saved_choice Arabic || fail "choosing Arabic by a click was not saved"
wait_for 50 focused_named "Arabic" || fail "saving the language chosen by a click moved the keyboard (now: $(focused))"

mark "Sign out asks first"
# Sign out asks first; Esc keeps the user signed in with the keyboard back on it.
tab_to "\[push button\] Sign out*"
xdotool key space
wait_for 100 showing "Sign out of Tamvo?" || fail "Sign out did not ask first"
xdotool key Escape
wait_for 100 not_showing "Sign out of Tamvo?" || fail "Esc did not take the question back"
showing "I speak" || fail "Esc on the question signed the user out"
wait_for 50 focused_named "Sign out" || fail "the keyboard did not come back to Sign out (now: $(focused))"

mark "The Shortcuts pane"
# The Shortcuts pane: what each shortcut is set to is read out as Tab reaches its row, and the
# gestures are choices, each saved with the keyboard staying on it.
tab_to "\[push button\] Shortcuts | Settings" shift
xdotool key space
wait_for 300 showing "Start shortcut" || fail "the Shortcuts pane did not open"
audited "the Shortcuts pane"
"$probe" states TamvoAssistant "Alt ×2" | grep -q '^\[label\]' || fail "the Start shortcut's value is not read out"
"$probe" states TamvoAssistant "Ctrl ×2" | grep -q '^\[radio button\]' || fail "the gesture choices are no radio buttons"
tab_to "\[push button\] Record | Start shortcut*"
focused_has "Alt ×2" || fail "Tab onto the Start shortcut's row does not say what it is set to (now: $(focused))"
tab_to "\[radio button\] Alt ×2 | Start shortcut"
xdotool key Right
wait_for 50 focused_named "Ctrl ×2" || fail "Right did not move to the next gesture (now: $(focused))"
xdotool key space
wait_for 300 showing "Saved Ctrl ×2" || fail "choosing Ctrl ×2 by key was not saved"
wait_for 50 focused_is "[radio button] Ctrl ×2 | Start shortcut" || fail "saving the gesture moved the keyboard (now: $(focused))"
# shellcheck disable=SC2046  # "x y"
xdotool mousemove $("$probe" where TamvoAssistant "Super ×2") click 1
wait_for 300 showing "Saved Super ×2" || fail "choosing Super ×2 by a click was not saved"
wait_for 50 focused_named "Super ×2" || fail "saving the gesture chosen by a click moved the keyboard (now: $(focused))"

mark "Every settings pane"
# Every settings pane reads soundly: no control unnamed, none named only by its placeholder, no
# two of one name in alike rows (a term's Edit and Delete, a preset's Use) told apart by nothing.
# pane_shows <pane>: the pane shows what it is for.
pane_shows() {
  case "$1" in
    You) showing "I speak" ;;
    Memory) showing "About you" ;;
    Dictionary) showing "Add a term" && showing "Anna Smith" ;;
    Dictate) showing "Start Dictate" && showing "Formal" ;;
    Rewrite) showing "Built-in modes" && showing "LinkedIn post" ;;
    Meetings) showing "Instructions" ;;
    Shortcuts) showing "Start shortcut" ;;
    Updates) showing "Check for a new version and install it on this computer." ;;
  esac
}
for pane in You Memory Dictionary Dictate Rewrite Meetings Shortcuts Updates; do
  tab_to "\[push button\] $pane | Settings"
  xdotool key space
  wait_for 300 pane_shows "$pane" || fail "the $pane pane did not open"
  audited "the $pane pane"
  if [ "$pane" = Rewrite ]; then
    # The built-in modes' header says whether their tiles show, and Space opens and closes them.
    modes() { "$probe" states TamvoAssistant "Built-in modes" | grep -q "^\[push button\].* expandable.* $1"; }
    modes collapsed || fail "Built-in modes does not say it is collapsed: $("$probe" states TamvoAssistant "Built-in modes")"
    tab_to "\[push button\] Built-in modes*"
    xdotool key space
    wait_for 100 modes expanded || fail "Space on Built-in modes did not open them"
    audited "the Rewrite pane with its modes open"
    wait_for 50 focused_named "Built-in modes" || fail "opening the modes moved the keyboard (now: $(focused))"
    xdotool key space
    wait_for 100 modes collapsed || fail "Space on Built-in modes did not close them"
  fi
done

mark "The assistant button keeps clear"
# The assistant button covers nothing a page shows, at the desk's smallest size too: not the
# Shortcuts pane's last Reset button, the keyboard on it, nor a date of Home's notes.
fab="Tamvo Assistant (Ctrl+J)"
clear_of_fab() { "$probe" under TamvoAssistant "$fab" >"$work/under" 2>&1; }
read -r _ _ desk_w desk_h < <(geometry "$desk")
xdotool windowsize --sync "$desk" 960 640 2>/dev/null || xdotool windowsize "$desk" 960 640
smallest() { [ "$(geometry "$desk" | cut -d' ' -f3)" -le 960 ]; }
wait_for 100 smallest || fail "the desk did not take its smallest size"
tab_to "\[push button\] Shortcuts | Settings" shift
xdotool key space
wait_for 300 pane_shows Shortcuts || fail "the Shortcuts pane did not open again"
tab_to "\[push button\] Reset | Start Tamvo Assistant*"
wait_for 50 clear_of_fab || fail "the assistant button covers the Shortcuts pane: $(cat "$work/under")"
screen_shot "$shots/shortcuts-smallest.png"
tab_to "\[push button\] Home" shift
xdotool key space
wait_for 300 showing "Coming up" || fail "Home did not open at the desk's smallest size"
wait_for 50 clear_of_fab || fail "the assistant button covers Home: $(cat "$work/under")"
screen_shot "$shots/home-smallest.png"
xdotool windowsize "$desk" "$desk_w" "$desk_h" 2>/dev/null || true

mark "Without a compositing manager the dock"
# Without a compositing manager the dock and the assistant panel draw their pills and cards and
# nothing around them. The window below them is one of our own (out of the window manager's hands,
# white, telling each press that reaches it), lowered under the corner of the screen where they
# show; the desk steps aside meanwhile.
panel_window() {
  local w
  for w in $(xdotool search --class TamvoAssistant 2>/dev/null); do
    [ "$w" = "$desk" ] && continue
    xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable' || continue
    [ "$(xwininfo -id "$w" | awk '/Width:/ {print $2}')" -gt 40 ] && echo "$w" && return 0
  done
  return 1
}
wait_for 100 panel_window >/dev/null || fail "the dock does not show"
dock="$(panel_window)"
read -r dx dy dw dh < <(geometry "$dock")
echo "the dock: ${dw}x${dh}+${dx}+${dy}"
read -r desk_x desk_y _ _ < <(geometry "$desk")
xdotool windowmove "$desk" 0 500
desk_aside() { [ "$(geometry "$desk" | cut -d' ' -f2)" -ge 400 ]; }
wait_for 100 desk_aside || fail "the desk did not step aside"
bx=$(( dx + dw - 480 )); by=$(( dy - 20 ))
wish >"$work/backdrop.log" 2>&1 <<TCL &
wm overrideredirect . 1
wm geometry . 500x400+$bx+$by
. configure -background white
bind . <ButtonPress> {puts "pressed %X %Y"; flush stdout}
update
lower .
puts shown
flush stdout
TCL
pids+=($!)
wait_for 100 grep -q shown "$work/backdrop.log" || fail "the backdrop window did not show"
backdrop_shown() { screen_shot "$work/backdrop.png" && [ "$(pixel "$work/backdrop.png" $(( bx + 5 )) $(( by + 395 )))" = "#ffffff" ]; }
wait_for 100 backdrop_shown || fail "the backdrop window is not on screen"
# pill_alone <window> <what> <png>: the screen shows the backdrop at the window's corners (the
# round ends of its pills leave them bare) and something else on the dock's pill.
pill_alone() {
  local x y w h corner seen="$work/pill-screen.png"
  read -r x y w h < <(geometry "$1")
  screen_shot "$seen"
  keep_shot "$seen" "$3"
  for corner in "$(( x + 2 )) $(( y + 2 ))" "$(( x + w - 3 )) $(( y + 2 ))" "$(( x + 2 )) $(( y + h - 3 ))" \
                "$(( x + w - 3 )) $(( y + h - 3 ))"; do
    # shellcheck disable=SC2086  # "x y"
    [ "$(pixel "$seen" $corner)" = "#ffffff" ] || { echo "at $corner of $2 the screen shows $(pixel "$seen" $corner)"; return 1; }
  done
  [ "$(pixel "$seen" $(( dx + dw - 30 )) $(( dy + dh / 2 )))" != "#ffffff" ] || { echo "the dock's pill is not drawn"; return 1; }
}
wait_for 100 pill_alone "$dock" "the dock" "$shots/dock-screen.png" ||
  fail "the dock stands on a box of its own without a compositor: $(pill_alone "$dock" "the dock" "$shots/dock-screen.png")"
# A click beside the pill reaches the window below.
xdotool mousemove $(( dx + 2 )) $(( dy + 2 )) click 1
wait_for 50 grep -q pressed "$work/backdrop.log" || fail "a click beside the dock's pill did not reach the window below"
# The assistant panel of a session, taller than the dock: the same around its card.
xdotool windowactivate --sync "$desk" 2>/dev/null || true
xdotool key ctrl+j
grown() { [ "$(geometry "$(panel_window)" | cut -d' ' -f4)" -gt "$dh" ]; }
wait_for 100 grown || fail "Ctrl+J showed no assistant panel"
panel="$(panel_window)"
wait_for 100 pill_alone "$panel" "the panel" "$shots/panel-screen.png" ||
  fail "the assistant panel stands on a box of its own: $(pill_alone "$panel" "the panel" "$shots/panel-screen.png")"
read -r px py pw ph < <(geometry "$panel")
presses="$(grep -c pressed "$work/backdrop.log")"
xdotool mousemove $(( px + 2 )) $(( py + ph - 3 )) click 1
more_presses() { [ "$(grep -c pressed "$work/backdrop.log")" -gt "$presses" ]; }
wait_for 50 more_presses || fail "a click beside the panel's card did not reach the window below"
xdotool key Escape
wait_for 100 eval '! grown' || fail "Esc did not end the assistant session"

mark "The panel's card keeps clear of the desk's title"
# An un-maximised desk whose title lies just below the dock, under its column: the session's card
# goes past the title, whose buttons (the window manager's and "Give us feedback") stay in sight
# and take clicks.
read -r _ _ ww _ < <(geometry "$desk")
frame_top="$(xprop -id "$desk" _NET_FRAME_EXTENTS | sed -n 's/.*= *[0-9]*, *[0-9]*, *\([0-9]*\),.*/\1/p')"
xdotool windowmove "$desk" $(( dx + dw - ww - 4 )) $(( dy + dh + 4 + ${frame_top:-20} ))
under_dock() { [ "$(geometry "$desk" | cut -d' ' -f2)" -ge $(( dy + dh )) ]; }
wait_for 100 under_dock || fail "the desk did not move under the dock"
xdotool windowactivate --sync "$desk" 2>/dev/null || true
xdotool key ctrl+j
wait_for 100 grown || fail "Ctrl+J showed no assistant panel over the desk"
# window_at <x> <y>: the window the pointer meets there. On the dock's pill it meets the panel.
window_at() { xdotool mousemove "$1" "$2" && xdotool getmouselocation --shell | sed -n 's/^WINDOW=//p'; }
panel_at="$(window_at $(( dx + dw - 30 )) $(( dy + dh / 2 )))"
read -r wx wy ww _ < <(geometry "$desk")
read -r fx fy fw fh < <("$probe" box TamvoAssistant "Give us feedback")
for spot in "$(( fx + fw / 2 )) $(( fy + fh / 2 ))" "$(( wx + ww - 12 )) $(( wy - ${frame_top:-20} / 2 ))"; do
  # shellcheck disable=SC2086  # "x y"
  [ "$(window_at $spot)" != "$panel_at" ] || {
    screen_shot "$shots/panel-over-title.png"
    fail "the assistant's card lies over the desk's title at $spot"
  }
done
screen_shot "$shots/panel-beside-title.png"
xdotool key Escape
wait_for 100 eval '! grown' || fail "Esc did not end the assistant session over the desk"
xdotool windowmove "$desk" "$desk_x" "$desk_y" 2>/dev/null || true

mark "Dock options pressed"
# "Dock options" pressed through the accessibility bus opens its menu at its button.
read -r ox oy ow oh < <("$probe" box TamvoAssistant "Dock options")
xdotool mousemove 5 5
"$probe" press TamvoAssistant "Dock options" || fail "could not press Dock options"
menu_window() {
  local w
  for w in $(xdotool search --class TamvoAssistant 2>/dev/null); do
    [ "$w" = "$desk" ] || [ "$w" = "$dock" ] && continue
    xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable' || continue
    echo "$w" && return 0
  done
  return 1
}
wait_for 100 menu_window >/dev/null || fail "Dock options opened no menu"
read -r mx my mw mh < <(geometry "$(menu_window)")
echo "Dock options at ${ox},${oy} (${ow}x${oh}); its menu at ${mx},${my} (${mw}x${mh})"
# Against the button: across the same columns, its top just below the button (or its bottom just
# above it, where the screen ends), wherever the pointer is.
[ $(( mx <= ox + ow && mx + mw >= ox && my <= oy + oh + 16 && my + mh >= oy - 16 )) -eq 1 ] ||
  fail "the menu of Dock options opened at ${mx},${my}, away from its button at ${ox},${oy}"
xdotool key Escape
wait_for 50 eval '! menu_window' || xdotool key Escape

mark "The desk maximised"
# The desk maximised by the window manager lies beside the dock: "Give us feedback" is not under it.
xdotool windowactivate --sync "$desk" 2>/dev/null || true
read -r wx wy before_w _ < <(geometry "$desk")
frame_top="$(xprop -id "$desk" _NET_FRAME_EXTENTS | sed -n 's/.*= *[0-9]*, *[0-9]*, *\([0-9]*\),.*/\1/p')"
xdotool mousemove $(( wx + 200 )) $(( wy - ${frame_top:-20} / 2 )) click --repeat 2 --delay 80 1
maximised() { [ "$(geometry "$desk" | cut -d' ' -f3)" -gt "$before_w" ]; }
wait_for 100 maximised || fail "a double click on the desk's title bar did not maximise it"
wait_for 100 "$probe" box TamvoAssistant "Give us feedback" || fail "no Give us feedback on the maximised desk"
read -r fx fy fw fh < <("$probe" box TamvoAssistant "Give us feedback")
echo "maximised, Give us feedback at ${fx},${fy} ${fw}x${fh}; the dock at ${dx},${dy} ${dw}x${dh}"
[ $(( fx + fw <= dx || fx >= dx + dw || fy + fh <= dy || fy >= dy + dh )) -eq 1 ] ||
  fail "the dock covers \"Give us feedback\" on the maximised desk"
screen_shot "$shots/maximised.png"
read -r wx wy _ _ < <(geometry "$desk")
xdotool mousemove $(( wx + 200 )) $(( wy - ${frame_top:-20} / 2 )) click --repeat 2 --delay 80 1
wait_for 100 eval '! maximised' || fail "a second double click did not bring the desk back"

mark "A new dialog without"
# A new dialog without a compositing manager: no black around it, neither at once nor a moment
# later; Esc closes it.
"$probe" press TamvoAssistant "$note_title drafts" || fail "could not open the note again"
wait_for 300 "$probe" find TamvoAssistant "Add icon" || fail "the note did not open again"
harness_screenshot "$desk" "$work/desk-note.png"
keep_shot "$work/desk-note.png" "$shots/desk-note.png"
few_black "$work/desk-note.png" "the desk"
icon_dialog() { xdotool search --name "^Select an Icon" 2>/dev/null | head -1; }
dialog_up() { local w; w="$(icon_dialog)" && [ -n "$w" ] && xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable'; }
"$probe" press TamvoAssistant "Add icon" || fail "could not press the note's Add icon"
wait_for 100 dialog_up || fail "Add icon opened no dialog"
dialog="$(icon_dialog)"
# An opaque window of the screen's own depth, painting its own background.
xwininfo -id "$dialog" | grep -q 'Depth: 24' || fail "the icon dialog is see-through without a compositing manager"
harness_screenshot "$dialog" "$work/dialog-at-once.png"
keep_shot "$work/dialog-at-once.png" "$shots/dialog-at-once.png"
few_black "$work/dialog-at-once.png" "the icon dialog as it opens"
on_screen "$dialog" "$shots/dialog-screen-at-once.png" "the icon dialog as it opens"
harness_settled_shot "$dialog" "$work/dialog.png" || fail "could not take a shot of the icon dialog"
keep_shot "$work/dialog.png" "$shots/dialog.png"
few_black "$work/dialog.png" "the icon dialog"
on_screen "$dialog" "$shots/dialog-screen.png" "the icon dialog"
xdotool key Escape
wait_for 100 eval '! dialog_up' || fail "Esc did not close the icon dialog"

mark "A note opened from the palette"
# A note opened from the palette has the keyboard in its editor.
shown_count() { { "$probe" showing TamvoAssistant "$1" 2>/dev/null || true; } | wc -l; }
more_shown() { [ "$(shown_count "$1")" -gt "$2" ]; }
sidebar_count="$(shown_count "$other_title")"
xdotool key ctrl+k
wait_for 100 focused_has "Search the command palette" || fail "the palette did not open for a note"
xdotool type --delay 30 "$other_title"
wait_for 100 more_shown "$other_title" "$sidebar_count" || fail "the palette did not list the note"
xdotool key Return
wait_for 100 not_showing "Search the command palette" || fail "choosing the note did not close the palette"
wait_for 300 "$probe" find TamvoAssistant "Note title" || fail "the palette did not open the note"
wait_for 100 focused_has "Block text" || fail "the note from the palette does not have the keyboard in its editor (now: $(focused))"

mark "Minimised"
# Minimised, the desk comes back to the front with the keyboard on a second launch.
xdotool windowminimize --sync "$desk" 2>/dev/null || xdotool windowminimize "$desk"
iconic() { xprop -id "$desk" WM_STATE 2>/dev/null | grep -q "Iconic"; }
wait_for 100 iconic || fail "the desk did not minimise"
timeout $(( 20 * slow )) "$bin/TamvoAssistant" >"$work/second.log" 2>&1 || fail "the second launch failed"
normal() { xprop -id "$desk" WM_STATE 2>/dev/null | grep -q "Normal"; }
wait_for 100 normal || fail "a second launch did not restore the minimised desk"
active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$desk" ]; }
wait_for 100 active || fail "the restored desk is not the active window (active: $(xdotool getactivewindow 2>/dev/null))"

harness_quit_app
echo "the desk is used from the keyboard and heard: Home in $stops stops, the tree one; focus comes back; no box around the dock"
