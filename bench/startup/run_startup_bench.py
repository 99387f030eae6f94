#!/usr/bin/env python3
"""Start-up time and memory of Tamvo Assistant against a minimal Qt Widgets program with a tray
icon and a window of the desk's size.

Each launch gets a desktop of its own: a private Xvfb display, D-Bus session, HOME and XDG
folders, an unlocked keyring, a notification server and a sound server (what a desktop session
has running before the user starts an app; --bare leaves the last three out), optionally a
window manager (--wm) and the local backend (--backend). The app starts signed out, as on a
first launch, and its start gate then opens the desk. Both programs run in the same kind of
desktop, alternately, the order flipping every round.

Measured from the program's exec, as the X server sees it: "map", the first map of its 1300x840
window ("Tamvo Assistant" for the app); "frame", the first drawing into that window after the map;
"content", the first moment the window's pixels, read back from the X server, show what the
user waits for: for the app the fill of the signed-out sign-in card's button (the accent,
#8b6b3d), for the reference its window colour (the toolkit's palette, #efefef), that is its
first painted frame. "content" is the figure the start-up target is about (the map and the first
drawing may come before anything of the desk is drawn). 3 s after the exec, the Private_Dirty
total of the process (/proc/<pid>/smaps_rollup), the figure the memory target is about.

    bench/startup/run_startup_bench.py --build build [--runs 21] [--warmup 1] [--wm] [--bare]
                                       [--backend] [--keep]

On a shared or virtual machine single launches vary by several milliseconds either way: the
ratio of the medians moves by up to a tenth from one run of the script to the next even with 21
rounds (more with fewer); more rounds give a closer figure.

Needs -DTAMVO_BENCH=ON (bench_startup_minimal, bench_startup_map_timer) and TamvoAssistant
built. Only modules of python3-minimal are used.
"""

import argparse
import os
import select
import signal
import subprocess
import sys
import tempfile
import time

APP_TITLE = "Tamvo Assistant"
REFERENCE_TITLE = "Tamvo Startup Reference"
# What the first content frame draws: the sign-in card's button (the accent) and the reference's
# window colour.
APP_COLOUR = "8b6b3d"
REFERENCE_COLOUR = "efefef"
MEMORY_DELAY_S = 3.0
START_TARGET = 1.5
MEMORY_TARGET = 2.0
# The desk's smallest size; the app's hidden panel windows may carry the same title.
MIN_SIZE = "960x640"
SCREEN = "1600x1000x24"


class BenchError(Exception):
    pass


def median(values):
    ordered = sorted(values)
    n = len(ordered)
    if n == 0:
        return float("nan")
    middle = n // 2
    return ordered[middle] if n % 2 else (ordered[middle - 1] + ordered[middle]) / 2


def read_line_from(fd, timeout_s, what):
    """Reads one line from a pipe a child writes to, within the time-out."""
    data = b""
    deadline = time.monotonic() + timeout_s
    while b"\n" not in data:
        left = deadline - time.monotonic()
        if left <= 0:
            raise BenchError(what + " did not answer")
        ready, _, _ = select.select([fd], [], [], left)
        if not ready:
            continue
        chunk = os.read(fd, 4096)
        if not chunk:
            break
        data += chunk
    line = data.split(b"\n", 1)[0].decode().strip()
    if not line:
        raise BenchError(what + " did not answer")
    return line


def wait_until(predicate, timeout_s, what):
    deadline = time.monotonic() + timeout_s
    while not predicate():
        if time.monotonic() > deadline:
            raise BenchError(what)
        time.sleep(0.02)


def private_dirty_kib(pid):
    with open("/proc/%d/smaps_rollup" % pid) as rollup:
        for line in rollup:
            if line.startswith("Private_Dirty:"):
                return int(line.split()[1])
    raise BenchError("no Private_Dirty for process %d" % pid)


class Desktop:
    """The private desktop one launch runs in; stop() ends everything it started."""

    def __init__(self, options):
        self.options = options
        self.work = tempfile.mkdtemp(prefix="tamvo-startup-")
        self.processes = []
        folders = {
            "HOME": "home",
            "XDG_CONFIG_HOME": "config",
            "XDG_DATA_HOME": "data",
            "XDG_STATE_HOME": "state",
            "XDG_CACHE_HOME": "cache",
            "XDG_RUNTIME_DIR": "run",
        }
        # Nothing of the caller's session leaks in: no bus, display, Qt or toolkit settings.
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                    "LANG": os.environ.get("LANG", "C.UTF-8")}
        for variable, folder in folders.items():
            path = os.path.join(self.work, folder)
            os.mkdir(path, 0o700)
            self.env[variable] = path
        self.api = None

    def log(self, name):
        return open(os.path.join(self.work, name + ".log"), "wb")

    def spawn(self, command, name, **kwargs):
        kwargs.setdefault("stdin", subprocess.DEVNULL)
        with self.log(name) as log:
            process = subprocess.Popen(command, env=self.env, start_new_session=True, stdout=log,
                                       stderr=subprocess.STDOUT, **kwargs)
        self.processes.append(process)
        return process

    def spawn_reporting(self, command, name, argument):
        """Starts a server that writes one line (its address) to the fd given in `argument`."""
        read_end, write_end = os.pipe()
        try:
            self.spawn(command + [argument % write_end], name, pass_fds=(write_end,))
        finally:
            os.close(write_end)
        try:
            return read_line_from(read_end, 20, name)
        finally:
            os.close(read_end)

    def has_bus_name(self, name):
        result = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus.NameHasOwner", "string:" + name],
            env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        return b"boolean true" in result.stdout

    def start(self):
        display = self.spawn_reporting(["Xvfb", "-screen", "0", SCREEN, "-nolisten", "tcp", "-displayfd"], "xvfb", "%d")
        self.env["DISPLAY"] = ":" + display
        self.env["QT_QPA_PLATFORM"] = "xcb"
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.spawn_reporting(
            ["dbus-daemon", "--session", "--nofork"], "dbus", "--print-address=%d")
        if not self.options.bare:
            # The login keyring, unlocked as after a desktop login; signed out, it holds no token.
            keyring = self.spawn(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                                 "keyring", stdin=subprocess.PIPE)
            keyring.stdin.write(b"tamvo-bench")
            keyring.stdin.close()
            wait_until(lambda: self.has_bus_name("org.freedesktop.secrets"), 20, "the keyring did not start")
            self.spawn(["dunst"], "dunst")
            wait_until(lambda: self.has_bus_name("org.freedesktop.Notifications"), 20,
                       "the notification server did not start")
            self.spawn(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                        "--use-pid-file=no", "-L", "module-native-protocol-unix", "-L", "module-null-sink",
                        "-L", "module-null-source"], "pulse")
            socket = os.path.join(self.env["XDG_RUNTIME_DIR"], "pulse", "native")
            wait_until(lambda: os.path.exists(socket), 20, "the sound server did not start")
        if self.options.wm:
            self.spawn(["openbox", "--sm-disable"], "openbox")
            wait_until(self.has_window_manager, 20, "the window manager did not start")
        if self.options.backend:
            self.start_backend()

    def has_window_manager(self):
        result = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        return b"window id" in result.stdout

    def start_backend(self):
        backend = os.path.join(self.options.build, "bin", "tamvo-backend")
        log_path = os.path.join(self.work, "backend.log")
        self.spawn([backend, "--port", "0", "--data", os.path.join(self.work, "backend")], "backend")

        def listening():
            with open(log_path, errors="replace") as log:
                for line in log:
                    if "listening on " in line:
                        self.api = line.split("listening on ", 1)[1].split()[0]
                        return True
            return False

        wait_until(listening, 20, "the backend did not start")
        folder = os.path.join(self.env["XDG_CONFIG_HOME"], "TamvoAssistant")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "user-defaults.json"), "w") as defaults:
            defaults.write('{"format": 1, "values": {"tamvo.apiBaseURL": "%s"}}\n' % self.api)

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for process in reversed(self.processes):
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        if self.options.keep:
            print("  kept " + self.work, file=sys.stderr)
        else:
            subprocess.run(["rm", "-rf", self.work])


def end_program(pid, run):
    """Ends a launched program with SIGTERM (SIGKILL after 20 s): its exit status, or None when it
    had to be killed."""
    os.kill(pid, signal.SIGTERM)
    try:
        return run.wait(timeout=20)
    except subprocess.TimeoutExpired:
        os.kill(pid, signal.SIGKILL)
        run.wait()
        return None


def start_timed(desktop, options, program, title, min_size, extra=()):
    """Starts a program under the map timer in the desktop and returns (process, the timer's fields)
    once the timer reports; raises when it reports no map."""
    timer = os.path.join(options.build, "bin", "bench_startup_map_timer")
    read_end, write_end = os.pipe()
    with desktop.log("program") as out:
        run = subprocess.Popen([timer, "--timeout", str(options.timeout), "--min-size", min_size, "--title", title,
                                *extra, "--", program],
                               env=desktop.env, stdin=subprocess.DEVNULL, stdout=write_end, stderr=out,
                               start_new_session=True)
    os.close(write_end)
    desktop.processes.append(run)
    try:
        line = read_line_from(read_end, options.timeout + 10, "the map timer")
    finally:
        os.close(read_end)
    fields = dict(part.split("=", 1) for part in line.split() if "=" in part)
    if "pid" not in fields or "map_ms" not in fields:
        raise BenchError("%s did not show: %s (see %s)" % (os.path.basename(program), line,
                                                         os.path.join(desktop.work, "program.log")))
    return run, fields


def launch(options, program, title, colour, quits_cleanly):
    """One launch in a fresh desktop: (map ms, first drawing ms, content ms, private dirty KiB). A
    program that quits cleanly must end with status 0 on SIGTERM."""
    desktop = Desktop(options)
    try:
        desktop.start()
        run, fields = start_timed(desktop, options, program, title, MIN_SIZE, ("--colour", colour))
        mapped_ms, paint_ms, content_ms = float(fields["map_ms"]), float(fields["paint_ms"]), float(fields["content_ms"])
        pid = int(fields["pid"])
        # 3 s after the exec, on the timer's clock (CLOCK_MONOTONIC, as time.monotonic()).
        time.sleep(max(0.0, float(fields["exec_at"]) + MEMORY_DELAY_S - time.monotonic()))
        memory = private_dirty_kib(pid)
        status = end_program(pid, run)
        if status is None:
            raise BenchError("%s did not end on SIGTERM" % os.path.basename(program))
        if quits_cleanly and status != 0:
            print("  note: %s ended with status %d on SIGTERM" % (os.path.basename(program), status), file=sys.stderr)
        return mapped_ms, paint_ms, content_ms, memory
    finally:
        desktop.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.environ.get("TAMVO_BUILD", "build"),
                        help="build folder (with -DTAMVO_BENCH=ON)")
    parser.add_argument("--runs", type=int, default=21, help="measured launches of each program")
    parser.add_argument("--warmup", type=int, default=1, help="launches of each first, not counted")
    parser.add_argument("--timeout", type=float, default=60, help="seconds a launch may take to map")
    parser.add_argument("--wm", action="store_true", help="run openbox in every desktop")
    parser.add_argument("--bare", action="store_true", help="no keyring, notification or sound server")
    parser.add_argument("--backend", action="store_true", help="point the app at its own local backend")
    parser.add_argument("--keep", action="store_true", help="keep every launch's folder")
    options = parser.parse_args()
    options.build = os.path.abspath(options.build)
    programs = [("app", os.path.join(options.build, "bin", "TamvoAssistant"), APP_TITLE, APP_COLOUR, True),
                ("reference", os.path.join(options.build, "bin", "bench_startup_minimal"), REFERENCE_TITLE,
                 REFERENCE_COLOUR, False)]
    for path in [p[1] for p in programs] + [os.path.join(options.build, "bin", "bench_startup_map_timer")]:
        if not os.access(path, os.X_OK):
            sys.exit("missing %s: build TamvoAssistant, bench_startup_minimal and bench_startup_map_timer "
                     "with -DTAMVO_BENCH=ON" % path)
    if options.backend and not os.access(os.path.join(options.build, "bin", "tamvo-backend"), os.X_OK):
        sys.exit("missing %s: build tamvo-backend for --backend" % os.path.join(options.build, "bin", "tamvo-backend"))

    # Pages of a file written moments ago (a fresh build) count as dirty in every process that
    # maps it until the kernel has written them out: they go to disk first.
    os.sync()
    results = {program[0]: [] for program in programs}
    print("start-up: %d launches of each after %d warm-up, alternating; desktop: Xvfb %s, D-Bus%s%s%s"
          % (options.runs, options.warmup, SCREEN, "" if options.bare else ", keyring, notifications, sound",
             ", openbox" if options.wm else "", ", backend" if options.backend else ""))
    print("%-7s %-10s %9s %9s %10s %12s" % ("round", "program", "map ms", "frame ms", "content ms", "priv dirty"))
    try:
        for round_index in range(options.warmup + options.runs):
            counted = round_index >= options.warmup
            # The order flips every round, so that neither program always runs first.
            order = programs if round_index % 2 == 0 else list(reversed(programs))
            for name, program, title, colour, quits_cleanly in order:
                row = launch(options, program, title, colour, quits_cleanly)
                label = str(round_index - options.warmup + 1) if counted else "warm-up"
                print("%-7s %-10s %9.1f %9.1f %10.1f %8.2f MiB" % ((label, name) + row[:3] + (row[3] / 1024,)),
                      flush=True)
                if counted:
                    results[name].append(row)
    except BenchError as error:
        sys.exit("start-up bench: %s" % error)

    medians = {}
    for name in results:
        medians[name] = [median([row[i] for row in results[name]]) for i in range(4)]
    print()
    for name in results:
        mapped_ms, paint_ms, content_ms, memory = medians[name]
        print("median  %-10s %9.1f %9.1f %10.1f %8.2f MiB" % (name, mapped_ms, paint_ms, content_ms, memory / 1024))
    app, reference = medians["app"], medians["reference"]
    start_ratio = app[2] / reference[2]
    memory_ratio = app[3] / reference[3]
    print("start   exec to first content frame, app/reference: %.2fx (goal %.1fx or less: %s); map %.2fx, "
          "first drawing %.2fx"
          % (start_ratio, START_TARGET, "met" if start_ratio <= START_TARGET else "NOT met",
             app[0] / reference[0], app[1] / reference[1]))
    print("memory  private dirty %.0f s after exec, app/reference: %.2fx (goal %.1fx or less: %s)"
          % (MEMORY_DELAY_S, memory_ratio, MEMORY_TARGET, "met" if memory_ratio <= MEMORY_TARGET else "NOT met"))


if __name__ == "__main__":
    main()
