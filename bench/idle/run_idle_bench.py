#!/usr/bin/env python3
"""Idle cost of Tamvo Assistant: what the running app takes from the computer while nothing happens.

Each case launches the app in a private desktop of its own (the start-up bench's Desktop: Xvfb,
D-Bus, keyring, notification and sound servers; --wm adds openbox, --backend the local backend),
signed out as on a first launch, waits for the desk's first frame and for the capture panels to
attach (their "ready" lines in the app's log), brings the desktop into the case's state, lets it
settle and then measures over --seconds:

- CPU: utime + stime of every thread (/proc/<pid>/task/*/stat), as a share of one core; the
  process's own total (which keeps the time of threads that ended) is shown beside it;
- voluntary context switches a second, summed over the threads (/proc/<pid>/task/*/status);

and then, in a second window of --trace-seconds with strace attached (when installed):

- traced waits a second: the threads' calls that wait (poll, ppoll, select, epoll, futex,
  nanosleep), and the X writes a second (writev, libxcb's way of sending requests).

The cases and their goals:

  dock playing    the desk shown, the assistant dock showing with its orb playing   below 0.5 %
  reduced motion  the same, with the desktop asking for reduced motion (a settings
                  portal on the private bus answers org.freedesktop.appearance
                  "reduced-motion" 1)                                              below 0.1 %
  dock hidden     the desk shown, the dock switched off (tamvo.assistant.dock.hidden) below 0.1 %
  tray only       a tray on the display (trayer), the dock switched off and the desk
                  closed: nothing of the app on screen but its tray icon          below 0.1 %

Beside the first case the bench measures, in the same kind of desktop, a minimal Qt Widgets
program that repaints a 30 px square as often as the orb changes frames (bench_idle_minimal):
what those frames cost painted through Qt's widgets on the machine at hand, the way the orb shows
them only until its square is still; from then on the X server copies each frame from the sheet
the orb left with it, for a wake-up and one request a frame (--no-reference skips it).

In the last three nothing animates, so nothing should wake the app up periodically either: their
goal also asks for no more than one voluntary context switch (a thread waking up from a wait)
every five seconds. The strace figures are a cross-check and name the calls: attaching strace
restarts each thread's wait once, so a quiet app shows about one call per thread there.

    bench/idle/run_idle_bench.py --build build [--seconds 20] [--trace-seconds 10] [--settle 3]
                                 [--case NAME]... [--no-reference] [--wm] [--bare] [--backend] [--keep]
                                 [--screenshots FOLDER]

Needs TamvoAssistant, bench_startup_map_timer, bench_idle_helper, bench_idle_minimal
(-DTAMVO_BENCH=ON) and the end-to-end walks' window closer tamvo-wm-close built.
Only modules of python3-minimal are used.
"""

import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "startup"))
from run_startup_bench import (APP_TITLE, MIN_SIZE, BenchError, Desktop, end_program,  # noqa: E402
                               read_line_from, start_timed, wait_until)

PANEL_KINDS = ("dictate", "refine", "meeting")
APP_CLASS = '("TamvoAssistant" "TamvoAssistant")'
DOCK_HIDDEN_KEY = "tamvo.assistant.dock.hidden"
# Waits that end in a wake-up of the thread, and the X writes.
WAIT_CALLS = ("poll", "ppoll", "select", "pselect6", "epoll_wait", "epoll_pwait", "futex", "nanosleep",
              "clock_nanosleep")
WRITE_CALLS = ("writev",)
QUIET_SWITCHES_PER_S = 0.2
REFERENCE_TITLE = "Tamvo Idle Reference"

CASES = [
    ("dock playing", "desk shown, dock showing, orb playing", 0.5, False),
    ("reduced motion", "desk and dock shown, reduced motion asked for", 0.1, True),
    ("dock hidden", "desk shown, dock switched off", 0.1, True),
    ("tray only", "desk closed and dock switched off: only the tray icon", 0.1, True),
]


def thread_ids(pid):
    try:
        return os.listdir("/proc/%d/task" % pid)
    except OSError:
        return []


def stat_ticks(path):
    """utime + stime in clock ticks from a stat file."""
    with open(path) as stat:
        text = stat.read()
    # The command name may hold spaces; the fields after it are space-separated.
    fields = text[text.rindex(")") + 2:].split()
    return int(fields[11]) + int(fields[12])


def snapshot(pid):
    """CPU ticks and voluntary context switches by thread, and the process's own CPU ticks."""
    threads = {}
    for task in thread_ids(pid):
        base = "/proc/%d/task/%s/" % (pid, task)
        try:
            ticks = stat_ticks(base + "stat")
            switches = 0
            with open(base + "status") as status:
                for line in status:
                    if line.startswith("voluntary_ctxt_switches:"):
                        switches = int(line.split()[1])
            threads[task] = (ticks, switches)
        except (OSError, ValueError, IndexError):
            pass
    return threads, stat_ticks("/proc/%d/stat" % pid)


def measure_cpu(pid, seconds):
    """(CPU % of one core over every thread, the process's own CPU %, voluntary switches a second,
    the busiest threads' names and shares)."""
    hz = os.sysconf("SC_CLK_TCK")
    before, process_before = snapshot(pid)
    started = time.monotonic()
    time.sleep(seconds)
    after, process_after = snapshot(pid)
    elapsed = time.monotonic() - started
    # Threads that began in the window count from zero; those that ended are only in the process total.
    ticks = {tid: after[tid][0] - before.get(tid, (0, 0))[0] for tid in after}
    switches = sum(after[tid][1] - before.get(tid, (0, 0))[1] for tid in after)
    busiest = []
    for tid, spent in sorted(ticks.items(), key=lambda item: -item[1])[:3]:
        if spent <= 0:
            break
        try:
            with open("/proc/%d/task/%s/comm" % (pid, tid)) as comm:
                name = comm.read().strip()
        except OSError:
            name = tid
        busiest.append((name, 100.0 * spent / hz / elapsed))
    return (100.0 * sum(ticks.values()) / hz / elapsed, 100.0 * (process_after - process_before) / hz / elapsed,
            switches / elapsed, busiest)


def trace_calls(pid, seconds):
    """Calls by system call name over `seconds`, from strace -c on every thread; None without strace."""
    try:
        tracer = subprocess.Popen(["strace", "-f", "-c", "-e", "trace=" + ",".join(WAIT_CALLS + WRITE_CALLS),
                                   "-p", str(pid)],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    except FileNotFoundError:
        return None
    time.sleep(seconds)
    tracer.send_signal(signal.SIGINT)
    _, err = tracer.communicate(timeout=20)
    calls = {}
    for line in err.decode(errors="replace").splitlines():
        parts = line.split()
        # % time, seconds, usecs/call, calls, [errors,] syscall
        if len(parts) >= 5 and parts[-1] in WAIT_CALLS + WRITE_CALLS and parts[0][0].isdigit():
            try:
                calls[parts[-1]] = int(parts[3])
            except ValueError:
                pass
    return calls


def panels_ready(desktop):
    """True once every capture panel logged that it attached."""
    path = os.path.join(desktop.env["XDG_STATE_HOME"], "TamvoAssistant", "desktop.log")
    try:
        with open(path, errors="replace") as log:
            text = log.read()
    except OSError:
        return False
    seen = set()
    for line in text.splitlines():
        if "capture-panels" in line and "ready" in line:
            for kind in PANEL_KINDS:
                if kind in line:
                    seen.add(kind)
    return seen == set(PANEL_KINDS)


def app_windows(desktop):
    """The app's top-level windows: (id, width, height, mapped, override-redirect)."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], env=desktop.env, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL).stdout.decode(errors="replace")
    windows = []
    for line in tree.splitlines():
        if APP_CLASS not in line:
            continue
        match = re.search(r"(0x[0-9a-f]+) .*\s(\d+)x(\d+)[+-]", line)
        if not match:
            continue
        info = subprocess.run(["xwininfo", "-id", match.group(1)], env=desktop.env, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL).stdout.decode(errors="replace")
        windows.append((match.group(1), int(match.group(2)), int(match.group(3)),
                        "Map State: IsViewable" in info, "Override Redirect State: yes" in info))
    return windows


def shown_windows(desktop):
    """The app's mapped windows, desk and panels, as "WxH" (the tray icon's window is not one)."""
    return ["%dx%d" % (w, h) for _, w, h, mapped, _ in app_windows(desktop) if mapped and (w > 64 or h > 64)]


def desk_window(desktop):
    for window, width, height, mapped, redirect in app_windows(desktop):
        if mapped and not redirect and width >= 960:
            return window
    return None


def write_defaults(desktop, values):
    """Adds `values` to the app's user defaults (the backend's address may be there already)."""
    folder = os.path.join(desktop.env["XDG_CONFIG_HOME"], "TamvoAssistant")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "user-defaults.json")
    stored = {"format": 1, "values": {}}
    if os.path.exists(path):
        with open(path) as defaults:
            stored = json.load(defaults)
    stored.setdefault("values", {}).update(values)
    with open(path, "w") as defaults:
        json.dump(stored, defaults)
        defaults.write("\n")


def tray_up(desktop):
    tree = subprocess.run(["xwininfo", "-root", "-tree"], env=desktop.env, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL).stdout.decode(errors="replace")
    return '"panel": ("panel" "trayer")' in tree


def has_tray_icon(desktop):
    """True once the app's icon sits in the tray's panel (the panel's subtree ends at the next window
    of the root's own depth)."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], env=desktop.env, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL).stdout.decode(errors="replace")
    inside = False
    for line in tree.splitlines():
        if '"panel": ("panel" "trayer")' in line:
            inside = True
        elif inside and line.startswith("     0x"):
            inside = False
        elif inside and APP_CLASS in line:
            return True
    return False


def prepare(desktop, case, options):
    """What the desktop holds before the app starts, by case."""
    helper = os.path.join(options.build, "bin", "bench_idle_helper")
    if case == "reduced motion":
        # The portal writes "ready" on its standard output once it owns its name.
        read_end, write_end = os.pipe()
        with desktop.log("portal") as log:
            portal = subprocess.Popen([helper, "portal", "--reduced-motion", "1"], env=desktop.env,
                                      stdin=subprocess.DEVNULL, stdout=write_end, stderr=log, start_new_session=True)
        os.close(write_end)
        desktop.processes.append(portal)
        try:
            answer = read_line_from(read_end, 20, "the settings portal")
        finally:
            os.close(read_end)
        if answer != "ready":
            raise BenchError("the settings portal did not start: " + answer)
    if case in ("dock hidden", "tray only"):
        write_defaults(desktop, {DOCK_HIDDEN_KEY: True})
    if case == "tray only":
        if shutil.which("trayer") is None:
            raise BenchError("the tray-only case needs trayer (an XEmbed tray) installed")
        desktop.spawn(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "28",
                       "--SetDockType", "false", "--SetPartialStrut", "false", "--transparent", "false",
                       "--tint", "0xffffff"], "trayer")
        wait_until(lambda: tray_up(desktop), 20, "the tray did not start")


def bring_about(desktop, case, options):
    """What is done once the app runs, by case."""
    if case != "tray only":
        return
    # Closing the desk before the icon is in the tray would leave the app with nothing to show.
    wait_until(lambda: has_tray_icon(desktop), options.timeout, "the app's icon did not reach the tray")
    window = desk_window(desktop)
    if window is None:
        return  # the desk stayed hidden: the app is in the tray already
    closer = os.path.join(options.build, "bin", "tamvo-wm-close")
    subprocess.run([closer, window], env=desktop.env, check=True)
    wait_until(lambda: desk_window(desktop) is None, options.timeout, "the desk did not close")


def measure(options, case):
    """One launch in the case's state: a dict of figures."""
    desktop = Desktop(options)
    try:
        desktop.start()
        prepare(desktop, case, options)
        program = os.path.join(options.build, "bin", "TamvoAssistant")
        run, fields = start_timed(desktop, options, program, APP_TITLE, MIN_SIZE)
        pid = int(fields["pid"])
        try:
            wait_until(lambda: panels_ready(desktop), options.timeout, "the capture panels did not attach")
        except BenchError:
            print("  note: not every capture panel logged \"ready\"; measuring anyway", file=sys.stderr)
        bring_about(desktop, case, options)
        time.sleep(options.settle)
        if run.poll() is not None:
            raise BenchError("the app ended in case \"%s\" (see %s)" % (case, os.path.join(desktop.work, "program.log")))

        figures = {"windows": shown_windows(desktop)}
        figures["cpu"], figures["process_cpu"], figures["switches"], figures["busiest"] = \
            measure_cpu(pid, options.seconds)
        if options.screenshots:
            # What the screen shows at the end of the window (the orb on whatever frame it is on).
            os.makedirs(options.screenshots, exist_ok=True)
            shot = os.path.join(options.screenshots, case.replace(" ", "-") + ".png")
            subprocess.run(["import", "-window", "root", shot], env=desktop.env, check=False,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        calls = trace_calls(pid, options.trace_seconds)
        if calls is not None:
            figures["wakeups"] = sum(calls.get(name, 0) for name in WAIT_CALLS) / options.trace_seconds
            figures["x_writes"] = sum(calls.get(name, 0) for name in WRITE_CALLS) / options.trace_seconds
            figures["calls"] = calls
        end_program(pid, run)
        return figures
    finally:
        desktop.stop()


def measure_reference(options):
    """The minimal program's figures, launched and measured as the app is."""
    desktop = Desktop(options)
    try:
        desktop.start()
        program = os.path.join(options.build, "bin", "bench_idle_minimal")
        run, fields = start_timed(desktop, options, program, REFERENCE_TITLE, "172x60")
        pid = int(fields["pid"])
        time.sleep(options.settle)
        figures = {}
        figures["cpu"], figures["process_cpu"], figures["switches"], _ = measure_cpu(pid, options.seconds)
        calls = trace_calls(pid, options.trace_seconds)
        if calls is not None:
            figures["wakeups"] = sum(calls.get(name, 0) for name in WAIT_CALLS) / options.trace_seconds
            figures["x_writes"] = sum(calls.get(name, 0) for name in WRITE_CALLS) / options.trace_seconds
        end_program(pid, run)
        return figures
    finally:
        desktop.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.environ.get("TAMVO_BUILD", "build"),
                        help="build folder (with -DTAMVO_BENCH=ON)")
    parser.add_argument("--seconds", type=float, default=20, help="length of the CPU window")
    parser.add_argument("--trace-seconds", type=float, default=10, help="length of the strace window")
    parser.add_argument("--settle", type=float, default=3, help="seconds to wait after the state is reached")
    parser.add_argument("--case", action="append", choices=[case[0] for case in CASES],
                        help="measure only this case (may repeat)")
    parser.add_argument("--timeout", type=float, default=60, help="seconds the desk and panels may take")
    parser.add_argument("--wm", action="store_true", help="run openbox in the desktop")
    parser.add_argument("--bare", action="store_true", help="no keyring, notification or sound server")
    parser.add_argument("--backend", action="store_true", help="point the app at its own local backend")
    parser.add_argument("--no-reference", action="store_true",
                        help="skip the minimal program measured beside the orb's case")
    parser.add_argument("--keep", action="store_true", help="keep every launch's folder")
    parser.add_argument("--screenshots", metavar="FOLDER",
                        help="save the screen of each case, after its CPU window, as FOLDER/<case>.png "
                             "(import, from ImageMagick)")
    options = parser.parse_args()
    options.build = os.path.abspath(options.build)
    for name in ("TamvoAssistant", "bench_startup_map_timer", "bench_idle_helper", "bench_idle_minimal",
                 "tamvo-wm-close"):
        path = os.path.join(options.build, "bin", name)
        if not os.access(path, os.X_OK):
            sys.exit("missing %s: build TamvoAssistant, bench_startup_map_timer, bench_idle_helper, "
                     "bench_idle_minimal and tamvo-wm-close with -DTAMVO_BENCH=ON" % path)

    print("idle: %.0f s CPU window and %.0f s strace window per case, %.0f s after the state is reached; "
          "desktop: Xvfb, D-Bus%s%s%s" % (options.seconds, options.trace_seconds, options.settle,
                                          "" if options.bare else ", keyring, notifications, sound",
                                          ", openbox" if options.wm else "", ", backend" if options.backend else ""))
    print("%-15s %9s %9s %9s %9s %9s  %s" % ("case", "CPU %", "process", "vol cs/s", "waits/s", "X wr/s", "goal"))
    failed = False
    try:
        for name, description, goal, quiet in CASES:
            if options.case and name not in options.case:
                continue
            figures = measure(options, name)
            wakeups = figures.get("wakeups")
            ok = figures["cpu"] < goal and figures["process_cpu"] < goal
            goal_text = "below %.1f %%" % goal
            if quiet:
                goal_text += ", no periodic wake-up"
                ok = ok and figures["switches"] <= QUIET_SWITCHES_PER_S
            failed = failed or not ok
            print("%-15s %9.3f %9.3f %9.1f %9s %9s  %s: %s"
                  % (name, figures["cpu"], figures["process_cpu"], figures["switches"],
                     "-" if wakeups is None else "%.1f" % wakeups,
                     "-" if wakeups is None else "%.1f" % figures["x_writes"], goal_text,
                     "ok" if ok else "ABOVE GOAL"), flush=True)
            print("                %s; windows shown: %s; busiest threads: %s"
                  % (description, ", ".join(figures["windows"]) or "none",
                     ", ".join("%s %.3f %%" % item for item in figures["busiest"]) or "none"))
            if "calls" in figures:
                print("                calls in the strace window: %s"
                      % (", ".join("%s %d" % item for item in sorted(figures["calls"].items())) or "none"), flush=True)
            if name == "dock playing" and not options.no_reference:
                floor = measure_reference(options)
                wakeups = floor.get("wakeups")
                print("%-15s %9.3f %9.3f %9.1f %9s %9s  a minimal Qt program repainting a 30 px square "
                      "as often" % ("  reference", floor["cpu"], floor["process_cpu"], floor["switches"],
                                           "-" if wakeups is None else "%.1f" % wakeups,
                                           "-" if wakeups is None else "%.1f" % floor["x_writes"]), flush=True)
    except BenchError as error:
        sys.exit("idle bench: %s" % error)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
