#!/usr/bin/env python3
"""The real station timed against zksim.

  station_bench.py [--build DIR] [--odbc TEXT] [--sizes N,N,...] [--steady K]
                   [--terminals T --silent S]

Runs build/bin/lector-relojes headless on a fresh installation (its own
system and program directories, one RELOJES row per terminal, no cloud step)
against zksim terminals on loopback, and times it from outside: the moment
each of its log lines reaches standard error, and the moment the import
closes the month's punch file (inotify), which is the end of the cycle: the
import reads that file to its end, and its last rows are committed before
it is closed. REGTBL is counted afterwards.

Per size: "first" is the first cycle of the month (every record new), from
"Conectando con reloj" to the end of the import; "download" is its part up
to the summary line "... leido: ..."; with --steady K the station is left
running for its next K cycles (a minute apart), every record journalled
already, timed the same way, each beside a bare download of the same log by
the station's own client (bench/zk's zk_download_bench --terminal) about 30 s
before it, halfway between two cycles.

With --terminals T --silent S: one cycle over T terminals, S of which never
answer the echo probe (addresses routed to loopback that no one holds; needs
root in a network namespace of its own: `unshare -n station_bench.py ...`),
the others zksim terminals with 100 punches each (a seed of their own), timed from "Leyendo
relojes" to the end of the import.

The database is the embedded SQLite file unless --odbc gives a server's
connection text (e.g. the KRV_TEST_ODBC line of scripts/services.d/*.start):
a fresh database "krvbench" is made on that server for each run.

Run it in a network namespace of its own (unshare -n) so that its loopback
addresses meet no other program's.
"""
import argparse
import ctypes
import os
import re
import struct
import subprocess
import sys
import tempfile
import threading
import time

IN_CLOSE_NOWRITE = 0x10
IN_CLOSE_WRITE = 0x08


class Watch:
    """inotify events of one folder: (monotonic time, name, mask)."""

    def __init__(self, folder):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(0)
        if self.fd < 0 or self.libc.inotify_add_watch(self.fd, folder.encode(), IN_CLOSE_NOWRITE | IN_CLOSE_WRITE) < 0:
            raise OSError(ctypes.get_errno(), "inotify")
        self.events = []
        self.cond = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            data = os.read(self.fd, 65536)
            now = time.monotonic()
            at = 0
            while at < len(data):
                _, mask, _, length = struct.unpack_from("iIII", data, at)
                name = data[at + 16:at + 16 + length].rstrip(b"\0").decode("latin-1")
                at += 16 + length
                with self.cond:
                    self.events.append((now, name, mask))
                    self.cond.notify_all()

    def wait(self, name, mask, after, timeout):
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                for t, n, m in self.events:
                    if t >= after and n == name and m & mask:
                        return t
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"no close of {name}")
                self.cond.wait(left)


class Station:
    """The station process; its standard error lines with their arrival time."""

    def __init__(self, binary, sysdir, prog, root):
        env = dict(os.environ)
        env.update({"KRONVIA_SYSTEM_DIR": sysdir, "KRONVIA_PROGRAM_DIR": prog, "QT_QPA_PLATFORM": "offscreen",
                    "XDG_RUNTIME_DIR": root, "LC_ALL": "C"})
        self.proc = subprocess.Popen([binary], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE)
        self.lines = []
        self.cond = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stderr:
            now = time.monotonic()
            with self.cond:
                self.lines.append((now, raw.decode("utf-8", "replace").rstrip("\n")))
                self.cond.notify_all()
        with self.cond:
            self.lines.append((time.monotonic(), None))
            self.cond.notify_all()

    def wait(self, text, start, timeout):
        """(time, line, index) of the first line from index `start` that holds `text`."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                for i in range(start, len(self.lines)):
                    t, line = self.lines[i]
                    if line is None:
                        raise RuntimeError("the station ended:\n" + "\n".join(l for _, l in self.lines[:-1]))
                    if text in line:
                        return t, line, i + 1
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"no line with {text!r}")
                self.cond.wait(left)

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()

    def peak_mb(self):
        try:
            with open(f"/proc/{self.proc.pid}/status") as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        return int(line.split()[1]) // 1024
        except OSError:
            pass
        return -1


class Installation:
    def __init__(self, build, odbc, root):
        self.build = build
        self.root = root
        self.sys = os.path.join(root, "sys")
        self.prog = os.path.join(root, "prog")
        self.marcaciones = os.path.join(self.prog, "Marcaciones")
        os.makedirs(self.sys)
        os.makedirs(self.marcaciones)
        with open(os.path.join(self.prog, "krvwin.ini"), "wb") as f:
            f.write(b"[CONFIGURACION]\r\nSYNCNUBELECTOR=0\r\n")
        if odbc:
            self.db = re.sub(r"Database=[^;]*", "Database=krvbench", odbc)
            self.sql(odbc, "DROP DATABASE IF EXISTS krvbench")
            self.sql(odbc, "CREATE DATABASE krvbench")
        else:
            self.db = os.path.join(self.prog, "base.mdb")
        subprocess.run([self.tool("krv-schema"), self.db], check=True)
        with open(os.path.join(self.sys, "krvreg.dat"), "wb") as f:
            f.write(b"[REGISTRO]\r\nDIRDB=" + self.db.encode() + b"\r\n")

    def tool(self, name):
        return os.path.join(self.build, "bin", name)

    def sql(self, db, statement, *values):
        out = subprocess.run([self.tool("bench_sql"), db, statement, *map(str, values)], check=True,
                             capture_output=True, text=True)
        return out.stdout.strip()

    def add_clock(self, ident, name, ip):
        self.sql(self.db, "INSERT INTO RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) VALUES (?, 1, ?, ?, 0)", ident, name, ip)

    def rows(self):
        return int(self.sql(self.db, "SELECT COUNT(*) FROM REGTBL") or 0)


def zksim(build, address, records, seed=7):
    sim = subprocess.Popen([os.path.join(build, "bin", "zksim"), "--address", address, "--generate", str(records),
                            "--seed", str(seed), "--until", "2024-05-19", "--serial", "BENCH1"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    if "ready" not in sim.stdout.readline():
        raise RuntimeError("zksim did not start")
    return sim


def bare_download(build, address, records):
    """Seconds of one bare download of the terminal's log by the station's client."""
    out = subprocess.run([os.path.join(build, "bin", "zk_download_bench"), "--terminal", address, "--runs", "1",
                          str(records)], capture_output=True, text=True, check=True).stdout
    return float(re.search(r"records in ([0-9.]+) ms", out).group(1)) / 1000


def punch_file():
    return time.strftime("%y%m") + ".txt"


def cycle(station, watch, start, first_line="Conectando con reloj", timeout=600):
    """(seconds of the cycle, seconds up to the last summary line, summary, next line index).

    The end is the first close of the punch file opened for reading after the
    cycle's first line: a download opens it only to append, so that close is
    the import's. It is not looked for after the summary line: the two are
    read by different threads, and an import of a few milliseconds can close
    the file before the summary line has been read here."""
    t0, _, i = station.wait(first_line, start, timeout)
    t1, summary, i = station.wait(" leido: ", i, timeout)
    t2 = watch.wait(punch_file(), IN_CLOSE_NOWRITE, t0, timeout)
    return t2 - t0, t1 - t0, summary.split(" ", 2)[2], i


def one_terminal(args, records):
    with tempfile.TemporaryDirectory(prefix="krv-station-bench-") as root:
        inst = Installation(args.build, args.odbc, root)
        address = f"127.88.{records // 65536 % 250 + 1}.{records % 250 + 1}"
        inst.add_clock(1, "Porteria Norte", address)
        sim = zksim(args.build, address, records)
        watch = Watch(inst.marcaciones)
        station = Station(inst.tool("lector-relojes"), inst.sys, inst.prog, root)
        try:
            first, download, summary, i = cycle(station, watch, 0)
            print(f"n={records}: first cycle {first:7.3f} s (download {download:.3f} s) {summary}; "
                  f"REGTBL {inst.rows()} rows; peak {station.peak_mb()} MB", flush=True)
            ratios = []
            for _ in range(args.steady):
                # The station's own client downloads the same log between two
                # of its cycles, after about as long an idle wait as the next
                # cycle will have had: the two are timed side by side.
                time.sleep(25)
                bare = bare_download(args.build, address, records)
                steady, download, summary, i = cycle(station, watch, i, timeout=180)
                print(f"n={records}: steady cycle {steady:7.3f} s (download {download:.3f} s) {summary}; "
                      f"bare download 30 s before it {bare:.4f} s, ratio {steady / bare:.2f}; "
                      f"peak {station.peak_mb()} MB", flush=True)
                ratios.append(steady / bare)
            if ratios:
                ratios.sort()
                print(f"n={records}: steady / bare, {len(ratios)} cycles: median {ratios[len(ratios) // 2]:.2f} "
                      f"(from {ratios[0]:.2f} to {ratios[-1]:.2f})", flush=True)
        finally:
            station.stop()
            sim.kill()
            sim.wait()


def many_terminals(args):
    silent_net = "10.99.0."
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    subprocess.run(["ip", "route", "replace", silent_net + "0/24", "dev", "lo"], check=True)
    with tempfile.TemporaryDirectory(prefix="krv-station-bench-") as root:
        inst = Installation(args.build, args.odbc, root)
        sims = []
        # Silent terminals spread through the list, as they would be in a plant.
        step = args.terminals // max(args.silent, 1)
        silent = 0
        for n in range(args.terminals):
            if silent < args.silent and n % step == step - 1:
                silent += 1
                address = silent_net + str(silent)
            else:
                address = f"127.89.{n // 250}.{n % 250 + 1}"
                sims.append(zksim(args.build, address, 100, seed=n + 1))
            inst.add_clock(n + 1, f"Reloj {n + 1:03d}", address)
        watch = Watch(inst.marcaciones)
        station = Station(inst.tool("lector-relojes"), inst.sys, inst.prog, root)
        try:
            t0, _, i = station.wait("Leyendo relojes", 0, 120)
            done = 0
            while done < args.terminals:
                last, line, i = station.wait("Reloj ", i, 300)
                done += line.endswith(" desconectado!") or " leido: " in line
            # As in cycle(): the import's close, looked for from the cycle's start.
            end = watch.wait(punch_file(), IN_CLOSE_NOWRITE, t0, 300)
            disconnected = sum(1 for _, l in station.lines if l and l.endswith(" desconectado!"))
            print(f"{args.terminals} terminals, {args.silent} silent: cycle {end - t0:7.3f} s "
                  f"(last terminal done after {last - t0:.3f} s); {disconnected} desconectado; "
                  f"REGTBL {inst.rows()} rows", flush=True)
        finally:
            station.stop()
            for sim in sims:
                sim.kill()
                sim.wait()


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(here, "..", "..", "build"))
    parser.add_argument("--odbc", default="")
    parser.add_argument("--sizes", default="100000,200000,400000")
    parser.add_argument("--steady", type=int, default=0, metavar="K")
    parser.add_argument("--terminals", type=int, default=0)
    parser.add_argument("--silent", type=int, default=0)
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    if args.terminals:
        many_terminals(args)
        return
    for size in args.sizes.split(","):
        one_terminal(args, int(size))


if __name__ == "__main__":
    sys.exit(main())
