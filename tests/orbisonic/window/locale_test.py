"""Two starts of the real window over AT-SPI, in the C locale and in German:
the C one shows today's English texts, the German one German texts, and
both leave the same store keys and values and the same files."""
import os
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

import pyatspi

BIN = sys.argv[1]

# name in C, name in German (buttons, sliders, the list)
EXPECTED = [("Play", "Wiedergabe"), ("Hide Main", "Hauptbereich ausblenden"), ("Wave Files", "Wave-Dateien"),
            ("Import Play List", "Wiedergabeliste importieren"), ("Play List", "Wiedergabeliste"),
            ("SPEED BALL 500", "BALLTEMPO 500"), ("SOUND SPEED 0", "TEMPO 0"), ("Volume", "Lautstärke")]


def fail(msg):
    print("FAIL:", msg)
    sys.exit(1)


def names(app, out):
    for child in app:
        if child is None:
            continue
        if child.getState().contains(pyatspi.STATE_SHOWING) and child.name:
            out.add(child.name)
        names(child, out)
    return out


def start(language, work):
    env = dict(os.environ)
    for v in ("LC_ALL", "LC_MESSAGES", "LANGUAGE", "LANG"):
        env.pop(v, None)
    env.update(LANG=language, ORBISONIC_SETTINGS=os.path.join(work, "settings.db"), XDG_RUNTIME_DIR=work + "/run")
    os.mkdir(work + "/run", 0o700)
    program = subprocess.Popen([os.path.join(BIN, "Orbisonic")], env=env)
    try:
        end = time.monotonic() + 20
        shown = set()
        while time.monotonic() < end:
            apps = [a for a in pyatspi.Registry.getDesktop(0) if a is not None and a.name == "Orbisonic"]
            shown = names(apps[0], set()) if apps else set()
            if any(n.startswith("SPEED BALL") or n.startswith("BALLTEMPO") for n in shown):
                break
            time.sleep(0.1)
        return shown
    finally:
        program.send_signal(signal.SIGTERM)  # the close routine, as x does
        program.wait(20)


def store(work):
    with sqlite3.connect(os.path.join(work, "settings.db")) as db:
        return sorted(db.execute("SELECT app, section, key, value FROM settings"))


def files(work):
    found = []
    for root, _, fs in os.walk(work):
        for f in fs:
            if not f.startswith("settings.db"):
                p = os.path.join(root, f)
                found.append((os.path.relpath(p, work), os.path.getsize(p)))
    return sorted(found)


def main():
    with tempfile.TemporaryDirectory() as c_work, tempfile.TemporaryDirectory() as de_work:
        english = start("C", c_work)
        german = start("de_DE.UTF-8", de_work)
        for en, de in EXPECTED:
            if en not in english:
                fail("%r is not shown in the C locale" % en)
            if de not in german:
                fail("%r is not shown in German" % de)
            if en in german:
                fail("%r is still English in German" % en)
        print("German:", sorted(german)[:12], "...")
        if store(c_work) != store(de_work):
            fail("the store differs: %r" % (set(store(c_work)) ^ set(store(de_work))))
        if files(c_work) != files(de_work):
            fail("the files differ: %r / %r" % (files(c_work), files(de_work)))
        print("store keys:", len(store(c_work)), "files:", files(c_work))
    print("PASS")


main()
