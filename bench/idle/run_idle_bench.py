#!/usr/bin/env python3
"""Idle CPU of Tamvo Assistant: what the running app costs while nothing happens.

The app is launched in a private desktop of its own (the start-up bench's Desktop: Xvfb, D-Bus,
keyring, notification and sound servers; --wm adds openbox, --backend the local backend), signed
out as on a first launch. Once the desk's first frame is on screen and the capture panels have
attached (their "ready" lines in the app's log), and after a short settling time, the process's
CPU time (utime + stime of /proc/<pid>/stat, children excluded) is read over a window of
--seconds with every panel hidden and nothing recording, and printed as a share of one core.
Target: below 0.1 %.

With --wakeups the same window is also watched with strace (when installed) to count the
process's timed waits, which shows a periodic wake-up even when it costs little.

    bench/idle/run_idle_bench.py --build build [--seconds 30] [--settle 3] [--runs 1] [--wm] [--bare]
                                 [--backend] [--wakeups] [--keep]

Needs TamvoAssistant and bench_startup_map_timer (-DTAMVO_BENCH=ON) built. Only modules of
python3-minimal are used.
"""

import argparse
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "startup"))
from run_startup_bench import (APP_TITLE, MIN_SIZE, BenchError, Desktop, end_program, median,  # noqa: E402
                               read_line_from, wait_until)

TARGET_PERCENT = 0.1
PANEL_KINDS = ("dictate", "refine", "meeting")


def cpu_seconds(pid):
    """utime + stime of the process (all its threads), in seconds."""
    with open("/proc/%d/stat" % pid) as stat:
        text = stat.read()
    # The command name may hold spaces; the fields after it are space-separated.
    fields = text[text.rindex(")") + 2:].split()
    utime, stime = int(fields[11]), int(fields[12])
    return (utime + stime) / os.sysconf("SC_CLK_TCK")


def run_nanoseconds(pid):
    """Time on CPU of each live thread of the process (/proc/<pid>/task/*/schedstat), in ns by
    thread id: a finer reading than the clock ticks of /proc/<pid>/stat; None where it is missing."""
    times = {}
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            try:
                with open("/proc/%d/task/%s/schedstat" % (pid, task)) as stat:
                    times[task] = int(stat.read().split()[0])
            except (OSError, ValueError, IndexError):
                pass
    except OSError:
        return None
    return times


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


def count_wakeups(pid, seconds):
    """Timed waits of the process over `seconds`, by system call, from strace -c; None without strace."""
    try:
        tracer = subprocess.Popen(["strace", "-f", "-c", "-e", "trace=poll,ppoll,epoll_wait,epoll_pwait,futex,"
                                   "clock_nanosleep,nanosleep,select,pselect6", "-p", str(pid)],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    except FileNotFoundError:
        return None
    time.sleep(seconds)
    tracer.send_signal(signal.SIGINT)
    _, err = tracer.communicate(timeout=20)
    calls = {}
    for line in err.decode(errors="replace").splitlines():
        parts = line.split()
        if len(parts) >= 5 and parts[-1] not in ("syscall", "total") and parts[0][0].isdigit():
            try:
                calls[parts[-1]] = int(parts[3])
            except ValueError:
                pass
    return calls


def measure(options):
    """One launch: (idle CPU % from utime + stime, the same from schedstat or None, wake-up counts
    or None)."""
    desktop = Desktop(options)
    try:
        desktop.start()
        timer = os.path.join(options.build, "bin", "bench_startup_map_timer")
        program = os.path.join(options.build, "bin", "TamvoAssistant")
        read_end, write_end = os.pipe()
        with desktop.log("program") as out:
            run = subprocess.Popen([timer, "--timeout", str(options.timeout), "--min-size", MIN_SIZE, "--title",
                                    APP_TITLE, "--", program],
                                   env=desktop.env, stdin=subprocess.DEVNULL, stdout=write_end, stderr=out,
                                   start_new_session=True)
        os.close(write_end)
        desktop.processes.append(run)
        try:
            line = read_line_from(read_end, options.timeout + 10, "the map timer")
        finally:
            os.close(read_end)
        fields = dict(part.split("=", 1) for part in line.split() if "=" in part)
        if "pid" not in fields:
            raise BenchError("the desk did not show: %s (see %s)" % (line, os.path.join(desktop.work, "program.log")))
        pid = int(fields["pid"])
        try:
            wait_until(lambda: panels_ready(desktop), options.timeout, "the capture panels did not attach")
        except BenchError:
            print("  note: not every capture panel logged \"ready\"; measuring anyway", file=sys.stderr)
        time.sleep(options.settle)

        before = cpu_seconds(pid)
        fine_before = run_nanoseconds(pid)
        started = time.monotonic()
        time.sleep(options.seconds)
        used = cpu_seconds(pid) - before
        fine_after = run_nanoseconds(pid)
        elapsed = time.monotonic() - started
        fine = None
        if fine_before is not None and fine_after is not None:
            # Threads that ended in the window are lost; those that began count from zero.
            spent = sum(ns - fine_before.get(tid, 0) for tid, ns in fine_after.items())
            fine = 100.0 * spent / 1e9 / elapsed
        wakeups = count_wakeups(pid, min(options.seconds, 10.0)) if options.wakeups else None

        end_program(pid, run)
        return 100.0 * used / elapsed, fine, wakeups
    finally:
        desktop.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.environ.get("TAMVO_BUILD", "build"),
                        help="build folder (with -DTAMVO_BENCH=ON)")
    parser.add_argument("--seconds", type=float, default=30, help="length of the measured idle window")
    parser.add_argument("--settle", type=float, default=3, help="seconds to wait after the panels attached")
    parser.add_argument("--runs", type=int, default=1, help="launches")
    parser.add_argument("--timeout", type=float, default=60, help="seconds the desk and panels may take")
    parser.add_argument("--wm", action="store_true", help="run openbox in the desktop")
    parser.add_argument("--bare", action="store_true", help="no keyring, notification or sound server")
    parser.add_argument("--backend", action="store_true", help="point the app at its own local backend")
    parser.add_argument("--wakeups", action="store_true", help="also count timed waits with strace")
    parser.add_argument("--keep", action="store_true", help="keep every launch's folder")
    options = parser.parse_args()
    options.build = os.path.abspath(options.build)
    for name in ("TamvoAssistant", "bench_startup_map_timer"):
        path = os.path.join(options.build, "bin", name)
        if not os.access(path, os.X_OK):
            sys.exit("missing %s: build TamvoAssistant and bench_startup_map_timer with -DTAMVO_BENCH=ON" % path)

    print("idle CPU: %d launch(es), %.0f s window after the desk's first frame and the panels; "
          "desktop: Xvfb, D-Bus%s%s%s" % (options.runs, options.seconds,
                                          "" if options.bare else ", keyring, notifications, sound",
                                          ", openbox" if options.wm else "", ", backend" if options.backend else ""))
    results = []
    try:
        for index in range(options.runs):
            percent, fine, wakeups = measure(options)
            results.append(percent)
            print("run %d   idle CPU %.3f %% of one core (utime+stime, %d ticks/s)%s"
                  % (index + 1, percent, os.sysconf("SC_CLK_TCK"),
                     "; %.4f %% by schedstat" % fine if fine is not None else ""), flush=True)
            if wakeups is not None:
                per_second = {name: count / min(options.seconds, 10.0) for name, count in wakeups.items()}
                print("        timed waits per second: " +
                      (", ".join("%s %.1f" % item for item in sorted(per_second.items())) or "none"))
    except BenchError as error:
        sys.exit("idle bench: %s" % error)
    middle = median(results)
    verdict = "ok" if middle < TARGET_PERCENT else "ABOVE TARGET"
    print("median  idle CPU %.3f %% of one core (target below %.1f %%): %s" % (middle, TARGET_PERCENT, verdict))


if __name__ == "__main__":
    main()
