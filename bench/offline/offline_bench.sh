#!/usr/bin/env bash
# What the app costs while its backend fails, measured from outside on the real app: signed in to
# the local backend with an account of many notes (a tree of them in the sidebar), under openbox,
# the desk on Home. Two cases, each in a private desktop of its own:
#
#   down     The backend is stopped. Figures: the CPU the app takes over the window, summed over all
#            its threads (utime + stime of the process, which counts threads that ended too), beside
#            the same window with the backend up; and how long a screen reader's full read of the
#            desk (tamvo-atspi-probe dump) takes while it is down.
#            Goals: under 1 % of a core; the read within 2 s.
#   endless  The backend's address answers every request with a JSON list that never ends, as fast
#            as the app takes it (endless_proxy.py). Figures: the app's peak resident memory
#            (VmHWM), the requests it made and the quiet between their bursts, and the megabytes a
#            second it pulled. Goals: a peak under 150 MB; the retries back off, the quiet between
#            the last bursts being tens of seconds (20 s or more).
#
#   offline_bench.sh <folder with TamvoAssistant and tamvo-backend> <tamvo-atspi-probe> <down|endless>
#                    [seconds: 60] [notes: 2000]
#
# Exits 1 when a figure misses its goal.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
e2e="$here/../../tests/e2e"
# shellcheck source=../../tests/e2e/harness.sh
source "$e2e/harness.sh"
harness_enter_session "$@"

harness_init "$1" "$2"
case_name="$3"
seconds="${4:-60}"
notes="${5:-2000}"
case "$case_name" in down|endless) ;; *) fail "unknown case \"$case_name\": down or endless" ;; esac

harness_start_desktop
harness_start_backend
backend_pid="${pids[-1]}"
harness_seed_account "Garden ledger $$"
python3 "$here/seed_notes.py" "$api" "$token" "$notes" >/dev/null || fail "seeding the notes failed"
if [ "$case_name" = endless ]; then
  backend_port="${api#http://127.0.0.1:}"
  backend_port="${backend_port%%/*}"
  echo good >"$work/mode"
  python3 "$here/endless_proxy.py" "$work/proxy-port" "$work/mode" "$backend_port" "$work/requests" \
    >"$work/proxy.log" 2>&1 &
  pids+=($!)
  wait_for 100 test -s "$work/proxy-port" || fail "the endless stand-in did not start"
  real_api="$api"
  api="http://127.0.0.1:$(cat "$work/proxy-port")/api/v1"
fi
harness_point_app_at_backend
# The sign-in page is the backend's own, whatever address the app knows.
api="${real_api:-$api}"
harness_launch_app
harness_sign_in

# The last top-level note of the tree is in the sidebar once the whole list has loaded.
last_root="Field note $(( (notes - 1) / 10 * 10 + 1 )) about"
wait_for 1200 "$probe" find TamvoAssistant "$last_root" || fail "the desk did not list the seeded notes"
wait_for 300 "$probe" showing TamvoAssistant "Good " || fail "the desk did not open on Home"

ticks() { awk '{ sub(/.*\) /, ""); split($0, f, " "); print f[12] + f[13] }' "/proc/$app_pid/stat"; }
hz="$(getconf CLK_TCK)"
# cpu_share <seconds>: the app's CPU over that window, as a percentage of one core.
cpu_share() {
  local before after started ended
  before="$(ticks)"; started="$(date +%s.%N)"
  sleep "$1"
  after="$(ticks)"; ended="$(date +%s.%N)"
  awk -v t=$(( after - before )) -v hz="$hz" -v a="$started" -v b="$ended" 'BEGIN { printf "%.2f", 100 * t / hz / (b - a) }'
}
# thread_ticks: "<ticks> <name>" for each thread of the app.
thread_ticks() {
  local task
  for task in /proc/"$app_pid"/task/*; do
    awk -v name="$(cat "$task/comm" 2>/dev/null)" '{ sub(/.*\) /, ""); split($0, f, " "); print f[12] + f[13], name }' \
      "$task/stat" 2>/dev/null || true
  done
}
# busiest <before> <after>: the threads that took the most over the window, by name.
busiest() {
  awk 'NR == FNR { before[$2] += $1; next } { after[$2] += $1 }
       END { for (n in after) if (after[n] - before[n] > 0) printf "%s %d\n", n, after[n] - before[n] }' "$1" "$2" |
    sort -k2 -nr | head -4 | awk '{ printf "%s%s %d ticks", (NR > 1 ? ", " : ""), $1, $2 }'
}
# dump_seconds: "<seconds> <the app's CPU seconds meanwhile>": how long the probe takes to read the
# whole desk, as a screen reader does, and how much of it the app spent answering.
dump_seconds() {
  local started ended before after
  before="$(ticks)"; started="$(date +%s.%N)"
  "$probe" dump TamvoAssistant >"$work/dump.txt" 2>&1 || true
  ended="$(date +%s.%N)"; after="$(ticks)"
  awk -v a="$started" -v b="$ended" -v t=$(( after - before )) -v hz="$hz" 'BEGIN { printf "%.2f %.2f", b - a, t / hz }'
}
below() { awk -v x="$1" -v goal="$2" 'BEGIN { exit !(x < goal) }'; }
verdict() { if below "$1" "$2"; then echo ok; else echo "ABOVE GOAL"; fi; }
failed=0

if [ "$case_name" = down ]; then
  # Settled: the start's loads are over.
  sleep 5
  up="$(cpu_share "$seconds")"
  read -r read_up read_up_cpu <<<"$(dump_seconds)"
  kill "$backend_pid"
  wait "$backend_pid" 2>/dev/null || true
  # The desk hears of it at its next call, the session's sync.
  wait_for 600 grep -q "E session sync" "$log" || fail "the app did not notice the backend had gone"
  thread_ticks >"$work/threads-before"
  down="$(cpu_share "$seconds")"
  thread_ticks >"$work/threads-after"
  read -r read_time read_cpu <<<"$(dump_seconds)"
  rows="$(grep -c "Field note" "$work/dump.txt" || true)"
  [ "$rows" -gt 0 ] || fail "the read of the desk holds none of the notes: $(head -20 "$work/dump.txt")"
  echo "offline bench, backend down: $notes notes, ${seconds} s windows"
  printf '  %-44s %8s %%   %s\n' "CPU with the backend up (all threads)" "$up" "(for comparison)"
  printf '  %-44s %8s %%   goal under 1 %%: %s\n' "CPU with the backend down (all threads)" "$down" "$(verdict "$down" 1)"
  printf '  %-44s %s\n' "  busiest threads with the backend down:" "$(busiest "$work/threads-before" "$work/threads-after")"
  printf '  %-44s %8s s   (for comparison; the app answering %s s of CPU)\n' "a screen reader's read, the backend up" \
    "$read_up" "$read_up_cpu"
  printf '  %-44s %8s s   goal within 2 s: %s (%s note rows and %s elements read; the app answering %s s of CPU)\n' \
    "a screen reader's read, the backend down" "$read_time" "$(verdict "$read_time" 2)" "$rows" "$(wc -l <"$work/dump.txt")" \
    "$read_cpu"
  below "$down" 1 && below "$read_time" 2 || failed=1
else
  sleep 3
  : >"$work/requests"
  before_peak="$(awk '/VmHWM/ { printf "%.1f", $2 / 1024 }' "/proc/$app_pid/status")"
  echo endless >"$work/mode"
  switched="$(date +%s.%N)"
  sleep "$seconds"
  peak="$(awk '/VmHWM/ { printf "%.1f", $2 / 1024 }' "/proc/$app_pid/status")"
  rss="$(awk '/VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$app_pid/status")"
  # Requests within a second of the one before belong to one burst; the quiet is the time between bursts.
  report="$(sort -n "$work/requests" | awk -v start="$switched" -v window="$seconds" '
    { n++; bytes += $3; if (n == 1 || $1 - last > 1) { if (n > 1) gaps = gaps sprintf(" %.0f", $1 - last); bursts++; lastgap = (n > 1 ? $1 - last : 0) } last = $1 }
    END { printf "%d %d %.1f %.0f%s\n", n, bursts, bytes / 1048576 / window, lastgap, (gaps == "" ? " -" : gaps) }')"
  read -r requests bursts rate last_gap gaps <<<"$report"
  echo "offline bench, endless answers: ${seconds} s after the switch"
  printf '  %-44s %8s MB  goal under 150 MB: %s (now %s MB)\n' "peak resident memory (VmHWM)" "$peak" "$(verdict "$peak" 150)" "$rss"
  printf '  %-44s %8s MB\n' "peak before the switch" "$before_peak"
  printf '  %-44s %8s     in %s bursts; quiet between them (s):%s\n' "requests answered endlessly" "$requests" "$bursts" " $gaps"
  printf '  %-44s %8s MB/s\n' "pulled from the endless answers" "$rate"
  backs_off=ok
  [ "$bursts" -ge 2 ] && awk -v g="$last_gap" 'BEGIN { exit !(g >= 20) }' || backs_off="NO BACK-OFF"
  printf '  %-44s %8s s   goal 20 s or more: %s\n' "quiet before the last burst" "$last_gap" "$backs_off"
  below "$peak" 150 && [ "$backs_off" = ok ] || failed=1
fi
harness_quit_app
exit "$failed"
