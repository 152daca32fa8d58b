#!/usr/bin/env python3
"""One cycle over many terminals shared by one, two and three stations.

  shared_bench.py --odbc TEXT [--build DIR] [--terminals T] [--stations 1,2,3] [--slow MS]

For each number of stations: a fresh database "krvbench" on the server of
the ODBC text (e.g. the KRV_TEST_ODBC line of scripts/services.d/*.start),
one RELOJES row per terminal, T zksim terminals on loopback with 100
punches each (a seed of their own) that wait MS milliseconds before every
answer packet, as a terminal on a real network does; then that many
stations (the real binary, headless, each with its own system and program
directories, no cloud step) started together. The cycle is timed from the
first station's "Leyendo relojes" to the end of the last station's import
(the close of its punch file, as station_bench.py times it), and the
terminals each station read are counted.

Run it in a network namespace of its own (unshare -n) so that its loopback
addresses meet no other program's.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from station_bench import IN_CLOSE_NOWRITE, Installation, Station, Watch, punch_file  # noqa: E402


def terminal(build, address, seed, slow):
    sim = subprocess.Popen([os.path.join(build, "bin", "zksim"), "--address", address, "--generate", "100",
                            "--seed", str(seed), "--until", "2024-05-19", "--serial", f"S{seed}",
                            "--slow", str(slow)],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    if "ready" not in sim.stdout.readline():
        raise RuntimeError("zksim did not start")
    return sim


def one_run(args, count):
    with tempfile.TemporaryDirectory(prefix="krv-shared-bench-") as root:
        first = Installation(args.build, args.odbc, os.path.join(root, "s1"))
        homes = [first]
        for n in range(2, count + 1):
            home = os.path.join(root, f"s{n}")
            for sub in ("sys", "prog/Marcaciones"):
                os.makedirs(os.path.join(home, sub))
            with open(os.path.join(home, "prog", "krvwin.ini"), "wb") as f:
                f.write(b"[CONFIGURACION]\r\nSYNCNUBELECTOR=0\r\n")
            with open(os.path.join(home, "sys", "krvreg.dat"), "wb") as f:
                f.write(b"[REGISTRO]\r\nDIRDB=" + first.db.encode() + b"\r\n")
            homes.append(type("Home", (), {"sys": os.path.join(home, "sys"), "prog": os.path.join(home, "prog"),
                                           "marcaciones": os.path.join(home, "prog", "Marcaciones"),
                                           "root": home})())
        sims = []
        for n in range(args.terminals):
            address = f"127.90.{n // 250}.{n % 250 + 1}"
            sims.append(terminal(args.build, address, n + 1, args.slow))
            first.add_clock(n + 1, f"Reloj {n + 1:03d}", address)
        watches = [Watch(h.marcaciones) for h in homes]
        stations = [Station(first.tool("lector-relojes"), h.sys, h.prog, h.root) for h in homes]
        try:
            starts, ends, reads = [], [], []
            for station, watch in zip(stations, watches):
                t0, _, i = station.wait("Leyendo relojes", 0, 120)
                done = read = 0
                while done < args.terminals:
                    _, line, i = station.wait("Reloj ", i, 600)
                    ended = line.endswith(" desconectado!") or " leido: " in line or " lo lee otra estaci" in line
                    done += ended
                    read += " leido: " in line
                starts.append(t0)
                ends.append(watch.wait(punch_file(), IN_CLOSE_NOWRITE, t0, 600))
                reads.append(read)
            rows = first.rows()
            print(f"{args.terminals} terminals, {count} station(s): cycle {max(ends) - min(starts):7.3f} s; "
                  f"terminals read per station {reads} (sum {sum(reads)}); REGTBL {rows} rows", flush=True)
        finally:
            for station in stations:
                station.stop()
            for sim in sims:
                sim.kill()
                sim.wait()


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(here, "..", "..", "build"))
    parser.add_argument("--odbc", required=True)
    parser.add_argument("--terminals", type=int, default=100)
    parser.add_argument("--stations", default="1,2,3")
    parser.add_argument("--slow", type=int, default=20, metavar="MS")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    for count in args.stations.split(","):
        one_run(args, int(count))


if __name__ == "__main__":
    sys.exit(main())
