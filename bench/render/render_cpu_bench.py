#!/usr/bin/env python3
"""CPU and wall time of orbisonic-render beside soundstretch -quick and sox.

    bench/render/render_cpu_bench.py [--render PATH] [--reps N] [--long-reps N] [--full]

Every run is a whole process (or, for soundstretch on FLAC, the pipeline
`sox in.flac -t wav - | soundstretch stdin ...`), timed from its start to
its end; its CPU time is user + system of the child processes from wait4.
The peers run in a rotated order each repetition and every output is
removed before each run, so nobody pays for deleting an old file. Inputs:
60 s of 44.1 kHz stereo 16-bit WAV, the same 48 kHz as FLAC, and 10 min of
WAV. Prints min/median/max per tool and the CPU and wall ratios of the
medians; the goal line fails (exit 1) unless orbisonic-render takes at most
1/1.5 of soundstretch -quick's and 1/5 of sox's CPU time at every setting.

By default (about two minutes) the 60 s inputs run --reps times (3) and the
10 min input --long-reps times (1) at tempo 0.5 and +12 semitones only;
--full runs every setting on it. Installs soundstretch and sox with apt-get
when they are missing (they are for this comparison only).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SETTINGS = ["tempo:0.5", "tempo:0.8", "tempo:1.25", "tempo:2", "semitones:12", "semitones:-12"]
LONG_QUICK = ["tempo:0.5", "semitones:12"]
GOAL_QUICK, GOAL_SOX = 1.5, 5.0


def ensure_tools():
    missing = [pkg for tool, pkg in (("soundstretch", "soundstretch"), ("sox", "sox")) if not shutil.which(tool)]
    if missing:
        sudo = [] if os.geteuid() == 0 else ["sudo"]
        subprocess.run(sudo + ["apt-get", "-o", "DPkg::Lock::Timeout=600", "install", "-y", "-qq",
                               "--no-install-recommends"] + missing + ["libsox-fmt-all"], check=True)


def run(stages):
    """Runs a pipeline of argument lists; returns (cpu seconds, wall seconds)."""
    start = time.perf_counter()
    procs, prev = [], None
    for i, argv in enumerate(stages):
        last = i == len(stages) - 1
        p = subprocess.Popen(argv, stdin=prev, stdout=subprocess.DEVNULL if last else subprocess.PIPE,
                             stderr=subprocess.DEVNULL)
        if prev is not None:
            prev.close()
        prev = p.stdout
        procs.append(p)
    cpu, failed = 0.0, False
    for p in procs:
        _, status, ru = os.wait4(p.pid, 0)
        p.returncode = os.waitstatus_to_exitcode(status)
        failed |= p.returncode != 0
        cpu += ru.ru_utime + ru.ru_stime
    wall = time.perf_counter() - start
    if failed:
        sys.exit("failed: " + " | ".join(" ".join(a) for a in stages))
    return cpu, wall


def commands(tool, render, setting, src, out):
    kind, v = setting.split(":")
    flac = src.endswith(".flac")
    if tool == "render":
        return [[render, "--quiet", "--" + kind, v, src, out]]
    if tool == "sox":
        effect = ["tempo", v] if kind == "tempo" else ["pitch", str(int(float(v) * 100))]
        return [["sox", src, out] + effect]
    arg = "-tempo=%g" % ((float(v) - 1) * 100) if kind == "tempo" else "-pitch=" + v
    if flac:
        return [["sox", src, "-t", "wav", "-"], ["soundstretch", "stdin", out, arg, "-quick"]]
    return [["soundstretch", src, out, arg, "-quick"]]


def spread(xs):
    return min(xs), statistics.median(xs), max(xs)


def bench_input(label, src, settings, reps, render, work):
    tools = ["render", "quick", "sox"]
    print("\n%s (%d repetition%s)" % (label, reps, "" if reps == 1 else "s"))
    print("%-13s %-7s %26s %26s" % ("setting", "tool", "CPU s min/med/max", "wall s min/med/max"))
    ok = True
    for setting in settings:
        cpu = {t: [] for t in tools}
        wall = {t: [] for t in tools}
        for r in range(reps):
            order = tools[r % 3:] + tools[:r % 3]
            for t in order:
                out = os.path.join(work, "out-%s.wav" % t)
                if os.path.exists(out):
                    os.unlink(out)
                c, w = run(commands(t, render, setting, src, out))
                cpu[t].append(c)
                wall[t].append(w)
        for t in tools:
            print("%-13s %-7s %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f" % ((setting, t) + spread(cpu[t]) + spread(wall[t])))
        med = {t: statistics.median(cpu[t]) for t in tools}
        medw = {t: statistics.median(wall[t]) for t in tools}
        rq, rs = med["quick"] / med["render"], med["sox"] / med["render"]
        good = rq >= GOAL_QUICK and rs >= GOAL_SOX
        ok &= good
        print("%-13s ratio   CPU %5.2fx quick %6.2fx sox   wall %5.2fx quick %6.2fx sox  %s" %
              (setting, rq, rs, medw["quick"] / medw["render"], medw["sox"] / medw["render"], "ok" if good else "MISSED"))
    return ok


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--render", default=os.path.join(HERE, "..", "..", "build", "bin", "orbisonic-render"))
    ap.add_argument("--reps", type=int, default=3, help="repetitions on the 60 s inputs (default 3)")
    ap.add_argument("--long-reps", type=int, default=1, help="repetitions on the 10 min input (default 1)")
    ap.add_argument("--full", action="store_true", help="every setting on the 10 min input too")
    a = ap.parse_args()
    render = os.path.abspath(a.render)
    if not os.access(render, os.X_OK):
        sys.exit("no orbisonic-render at %s (build first)" % render)
    ensure_tools()
    with tempfile.TemporaryDirectory() as work:
        wav, flac, long = (os.path.join(work, n) for n in ("in60.wav", "in48.flac", "in600.wav"))
        # Music-like material: a chord with vibrato over pink noise.
        subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "60", "sine", "220-230",
                        "sine", "277", "sine", "330", "pinknoise", "remix", "1,2,3,4", "1,2,3,4", "gain", "-n", "-3"],
                       check=True, stderr=subprocess.DEVNULL)
        subprocess.run(["sox", wav, "-r", "48000", flac], check=True, stderr=subprocess.DEVNULL)
        subprocess.run(["sox", wav, long, "repeat", "9"], check=True, stderr=subprocess.DEVNULL)
        print("orbisonic-render %s, %d cores, load average %.1f" % (render, os.cpu_count(), os.getloadavg()[0]))
        ok = bench_input("60 s 44.1 kHz WAV", wav, SETTINGS, a.reps, render, work)
        ok &= bench_input("60 s 48 kHz FLAC", flac, SETTINGS, a.reps, render, work)
        ok &= bench_input("10 min 44.1 kHz WAV", long, SETTINGS if a.full else LONG_QUICK, a.long_reps, render, work)
    print("\ngoal: CPU time >= %.1fx soundstretch -quick and >= %.0fx sox at every setting: %s" %
          (GOAL_QUICK, GOAL_SOX, "PASS" if ok else "FAIL"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
