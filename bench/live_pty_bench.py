#!/usr/bin/env python3
"""The live programs as their users run them, each on an 80x25 pseudo-terminal of its own,
next to the program a user would pick instead, in the same run:

  open     QUILL opens a big text, goes to its last line and quits; vim.tiny does the same
  replace  QUILL replaces a frequent word in it (GN) and saves; sed -i does the same
  start    spawn to first screen of every program against vim.tiny's
  idle     CPU of every program left waiting for its user (DITDAH timing at 2330 Hz too)
  paklink  PAKLINK's CPU per MB received with capture on; picocom (bench/paklink_bench.sh)

Each figure is the min and the median of --runs runs (idle: half as many, at least 3); the
ratios are of the medians.
Usage: live_pty_bench.py <build dir> [--runs N] [--mb MB] [--stream-mb MB] [--idle-s S]
                         [--serial DEV] [open|replace|start|idle|paklink...]
A missing peer is named and its ratio skipped.
"""
import argparse
import fcntl
import os
import pty
import re
import select
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

KEYS = {"ctrl-q": b"\x11", "ctrl-c": b"\x03", "ctrl-k": b"\x0b", "ctrl-x": b"\x18",
        "ctrl-a": b"\x01", "enter": b"\r"}


class Pane:
    """One program on a pty of 80x25; its output is read away (and kept) so it never blocks."""

    def __init__(self, argv, cwd, env=None):
        full_env = dict(os.environ)
        full_env.pop("PC_BACKEND", None)
        full_env["TERM"] = "xterm-256color"
        full_env.update(env or {})
        self.t0 = time.monotonic()
        pid, fd = pty.fork()
        if pid == 0:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
            os.chdir(cwd)
            try:
                os.execvpe(argv[0], argv, full_env)
            finally:
                os._exit(127)
        self.pid, self.fd = pid, fd
        self.out = bytearray()
        self.status = None
        self.rusage = None
        self.ended_at = None

    def pump(self, timeout):
        r, _, _ = select.select([self.fd], [], [], timeout)
        if r:
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                data = b""
            self.out += data
            # A terminal answers where its cursor is; a program that asks waits for it.
            for _ in range(data.count(b"\x1b[6n")):
                os.write(self.fd, b"\x1b[1;1R")
            return bool(data)
        return False

    def wait_for(self, text, timeout=60):
        """Seconds from the start until `text` is in the output."""
        until = time.monotonic() + timeout
        while text not in self.out:
            if time.monotonic() > until:
                raise RuntimeError("%r never showed" % text)
            self.pump(0.05)
            self.reap()
            if self.status is not None and text not in self.out:
                raise RuntimeError("ended before %r showed" % text)
        return time.monotonic() - self.t0

    def send(self, data):
        os.write(self.fd, data)

    def reap(self):
        if self.status is not None:
            return True
        pid, status, ru = os.wait4(self.pid, os.WNOHANG)
        if pid == self.pid:
            self.status, self.rusage, self.ended_at = status, ru, time.monotonic()
            return True
        return False

    def wait_end(self, timeout=120):
        """Seconds from the start to the end, and the peak memory in MB."""
        until = time.monotonic() + timeout
        while not self.reap():
            if time.monotonic() > until:
                self.kill()
                raise RuntimeError("did not end")
            self.pump(0.01)
        self.close()
        return self.ended_at - self.t0, self.rusage.ru_maxrss / 1024.0

    def cpu_s(self):
        """CPU seconds of every thread so far (the scheduler's own count)."""
        total = 0
        task = "/proc/%d/task" % self.pid
        for t in os.listdir(task):
            try:
                with open("%s/%s/schedstat" % (task, t)) as f:
                    total += int(f.read().split()[0])
            except OSError:
                pass
        return total / 1e9

    def kill(self):
        if self.status is None:
            try:
                os.kill(self.pid, 9)
            except ProcessLookupError:
                pass
            os.waitpid(self.pid, 0)
            self.status = -9
        self.close()

    def close(self):
        if self.fd >= 0:
            os.close(self.fd)
            self.fd = -1


def stats(values):
    return min(values), statistics.median(values)


def row(name, values, unit, fmt="%.1f"):
    lo, med = stats(values)
    print(("  %-34s min " + fmt + " %s, median " + fmt + " %s") % (name, lo, unit, med, unit))
    return med


def ratio(what, ours, peer, aim=None):
    if peer is None or peer == 0:
        print("  %-34s no peer: skipped" % what)
        return
    r = ours / peer
    print("  %-34s %.2fx%s" % (what, r, "" if aim is None else "   (aim: at most %.1fx)" % aim))


def big_text(path, mb, line):
    n = 0
    with open(path, "w", newline="") as f:
        size = 0
        while size < mb * 1e6:
            n += 1
            s = line % n + "\r\n"
            f.write(s)
            size += len(s)
    return n


def bench_open(args, work):
    print("open a %.0f MB text, go to its last line, quit" % args.mb)
    big_text(os.path.join(work, "BIG.TXT"), args.mb, "line %d of the big text")
    q_t, q_m, v_t, v_m, e_t = [], [], [], [], []
    vim = shutil.which("vim.tiny")
    for _ in range(args.runs):
        # The keys go as type-ahead once the first screen is up, for both.
        p = Pane([args.bin("quill"), "BIG.TXT"], work, {"PC_HEAP": "2048M"})
        p.wait_for(b"Line 1 ")
        p.send(KEYS["ctrl-q"] + KEYS["ctrl-c"] + KEYS["ctrl-k"] + KEYS["ctrl-q"])
        t, m = p.wait_end()
        q_t.append(t * 1000)
        q_m.append(m)
        if vim:
            p = Pane([vim, "-u", "NONE", "-i", "NONE", "-N", "-n", "BIG.TXT"], work)
            p.wait_for(b"BIG.TXT")
            p.send(b"G:q!\r")
            t, m = p.wait_end()
            v_t.append(t * 1000)
            v_m.append(m)
            # The same without a screen: vim reads a big file polling its keyboard all along.
            p = Pane([vim, "-u", "NONE", "-i", "NONE", "-N", "-n", "-es", "-c", "$", "-c", "q!",
                      "BIG.TXT"], work)
            t, m = p.wait_end()
            e_t.append(t * 1000)
    qt, qm = row("QUILL time", q_t, "ms"), row("QUILL memory", q_m, "MB")
    vt = vm = None
    if vim:
        vt, vm = row("vim.tiny time", v_t, "ms"), row("vim.tiny memory", v_m, "MB")
        et = row("vim.tiny -es time (no screen)", e_t, "ms")
    else:
        print("  vim.tiny is not installed: skipped")
        et = None
    ratio("time QUILL/vim.tiny", qt, vt, 1.0)
    ratio("time QUILL/vim.tiny -es", qt, et, 1.0)
    ratio("memory QUILL/vim.tiny", qm, vm, 1.5)


def bench_replace(args, work):
    print("replace \"the\" by \"THE\" in a %.0f MB text and save" % args.mb)
    src = os.path.join(work, "SRC.TXT")
    big_text(src, args.mb, "line %d: the fox saw the dog by the river")
    q_t, s_t = [], []
    sed = shutil.which("sed")
    qdir = os.path.join(work, "Q")
    os.makedirs(qdir, exist_ok=True)
    for _ in range(args.runs):
        for f in os.listdir(qdir):
            os.unlink(os.path.join(qdir, f))
        shutil.copy(src, os.path.join(qdir, "BIG.TXT"))
        p = Pane([args.bin("quill"), "BIG.TXT"], qdir, {"PC_HEAP": "2048M"})
        p.wait_for(b"Line 1 ")
        p.send(KEYS["ctrl-q"] + KEYS["ctrl-a"] + b"the\rTHE\rGN\r" + KEYS["ctrl-k"] + KEYS["ctrl-x"])
        t, _ = p.wait_end()
        q_t.append(t * 1000)
        if sed:
            shutil.copy(src, os.path.join(work, "SED.TXT"))
            p = Pane([sed, "-i", "s/the/THE/g", "SED.TXT"], work)
            t, _ = p.wait_end()
            s_t.append(t * 1000)
    if sed:
        with open(os.path.join(work, "SED.TXT"), "rb") as a, \
                open(os.path.join(qdir, "BIG.TXT"), "rb") as b:
            if a.read() + b"\x1a" != b.read():
                print("  QUILL's result differs from sed's")
    qt = row("QUILL (GN, save)", q_t, "ms")
    st = row("sed -i", s_t, "ms") if sed else None
    ratio("time QUILL/sed", qt, st, 2.0)


# Each program: its arguments, what its first screen shows, its environment, and for the idle
# run the keys that take it to where it waits for its user, with what that screen shows.
PROGRAMS = [
    ("quill", ["A.TXT"], b"Line 1 ", {}, None),
    ("paklink", [], b"PAKLINK", {"PC_COM1": "pty"}, (b"", b"<F10>menus")),
    ("ditdah", [], b"DITDAH", {}, (b"\r", b"<F10>menus")),
    ("logbook", ["LOG"], b"Callsign", {}, None),
    ("trafmsg", [], b"Handling Inst", {}, None),
    ("qinstall", [], b"Installation Program", {}, None),
]


def program_dir(args, work, name):
    d = os.path.join(work, "start." + name)
    if not os.path.isdir(d):
        os.makedirs(d)
        if name == "qinstall":
            # It reads the whole editor found where it starts: the build's carries its debug
            # information (9 MB), an installed one not.
            exe = os.path.join(d, "QUILL.EXE")
            shutil.copy(args.bin("quill"), exe)
            if shutil.which("strip"):
                os.system("strip '%s'" % exe)
    return d


def bench_start(args, work):
    print("spawn to first screen")
    vim = shutil.which("vim.tiny")
    vim_ms = None
    if vim:
        times = []
        for _ in range(args.runs):
            p = Pane([vim, "-u", "NONE", "-i", "NONE", "-N", "A.TXT"], work)
            times.append(p.wait_for(b"A.TXT") * 1000)
            p.kill()
        vim_ms = row("vim.tiny", times, "ms")
    else:
        print("  vim.tiny is not installed: skipped")
    for name, argv, marker, env, _ in PROGRAMS:
        exe = args.bin(name)
        if not os.path.exists(exe):
            print("  %-34s not built: skipped" % name)
            continue
        times = []
        for _ in range(args.runs):
            p = Pane([exe] + argv, program_dir(args, work, name), env)
            try:
                times.append(p.wait_for(marker, 10) * 1000)
            finally:
                p.kill()
        ms = row(name, times, "ms")
        ratio("  %s/vim.tiny" % name, ms, vim_ms, 2.0)


def modem_port(path):
    """`path` when it is a serial port whose modem lines can be read, else None."""
    try:
        fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    except OSError:
        return None
    try:
        fcntl.ioctl(fd, termios.TIOCMGET, struct.pack("i", 0))
        return path
    except OSError:
        return None
    finally:
        os.close(fd)


def bench_idle(args, work):
    print("CPU while waiting for the user, over %g s after a 1 s start" % args.idle_s)
    ditdah_fast = program_dir(args, work, "ditdah.fast")
    cfg = os.path.join(args.source, "suite", "DITDAH.CFG")
    cases = [(n, a, m, e, k, program_dir(args, work, n)) for n, a, m, e, k in PROGRAMS]
    if os.path.exists(cfg):
        with open(cfg) as f, open(os.path.join(ditdah_fast, "DITDAH.CFG"), "w") as g:
            g.write(f.read().replace("CPU=SLOW", "CPU=FAST"))
        cases.append(("ditdah", [], b"DITDAH", {}, (b"\r", b"<F10>menus"), ditdah_fast))
    serial = modem_port(args.serial)
    if serial:
        cases.append(("paklink", [], b"PAKLINK", {"PC_COM1": serial}, (b"", b"<F10>menus"),
                      program_dir(args, work, "paklink.serial")))
    else:
        print("  no serial port with modem lines at %s: PAKLINK on one skipped" % args.serial)
    for name, argv, marker, env, keys, cwd in cases:
        exe = args.bin(name)
        if not os.path.exists(exe):
            continue
        label = name + (" at 2330 Hz" if "fast" in cwd else "")
        if "serial" in cwd:
            label += " on " + serial
        shares = []
        for _ in range(max(3, args.runs // 2)):
            p = Pane([exe] + argv, cwd, env)
            try:
                p.wait_for(marker, 10)
                if keys:
                    p.send(keys[0])
                    p.wait_for(keys[1], 10)
                end = time.monotonic() + 1
                while time.monotonic() < end:
                    p.pump(0.1)
                c0, w0 = p.cpu_s(), time.monotonic()
                end = w0 + args.idle_s
                while time.monotonic() < end:
                    p.pump(0.1)
                shares.append(100 * (p.cpu_s() - c0) / (time.monotonic() - w0))
            finally:
                p.kill()
        aim = 3.0 if "2330" in label else 0.5
        lo, med = stats(shares)
        print("  %-34s min %.2f %%, median %.2f %% of a core   (aim: under %.1f %%)" %
              (label, lo, med, aim))


def bench_paklink(args, work):
    """bench/paklink_bench.sh --runs times: PAKLINK and picocom taking the same stream."""
    print("PAKLINK receiving %.0f MB with capture on, against picocom logging" % args.stream_mb)
    script = os.path.join(args.source, "bench", "paklink_bench.sh")
    tncsim = os.path.join(args.build_dir, "tools", "tncsim")
    got = {"paklink": ([], []), "picocom": ([], [])}
    for _ in range(args.runs):
        out = subprocess.run(["bash", script, args.bin("paklink"), tncsim, str(args.stream_mb)],
                             capture_output=True, text=True).stdout
        if "not installed" in out:
            print("  " + out.strip())
            return
        for line in out.splitlines():
            m = re.match(r"(paklink|picocom) .*\(([^)]*)\).*?([0-9.]+) s, ([0-9.]+) CPU s/MB", line)
            if m:
                got[m.group(1)][0].append(float(m.group(3)))
                got[m.group(1)][1].append(float(m.group(4)))
                if m.group(2) != "nothing lost":
                    print("  " + line)
    if not got["paklink"][1] or not got["picocom"][1]:
        print("  the stream did not run: skipped")
        return
    row("PAKLINK time", got["paklink"][0], "s", "%.2f")
    pk = row("PAKLINK CPU per MB", got["paklink"][1], "s", "%.3f")
    row("picocom time", got["picocom"][0], "s", "%.2f")
    pc = row("picocom CPU per MB", got["picocom"][1], "s", "%.3f")
    ratio("CPU per MB PAKLINK/picocom", pk, pc, 3.0)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("only", nargs="*", default=["open", "replace", "start", "idle", "paklink"])
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--mb", type=float, default=10)
    ap.add_argument("--stream-mb", type=float, default=4)
    ap.add_argument("--idle-s", type=float, default=3)
    ap.add_argument("--serial", default="/dev/ttyS0", help="a real serial port for PAKLINK")
    args = ap.parse_args()
    build = args.build_dir = os.path.realpath(args.build)
    args.source = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
    args.bin = lambda n: os.path.join(build, n, n)
    with tempfile.TemporaryDirectory(prefix="live_pty_bench.") as work:
        for what in args.only:
            {"open": bench_open, "replace": bench_replace, "start": bench_start,
             "idle": bench_idle, "paklink": bench_paklink}[what](args, work)


if __name__ == "__main__":
    sys.exit(main())
