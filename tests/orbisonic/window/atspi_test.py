"""The real window over AT-SPI: every control's role, name and states; Play
pressed by its accessible action starts a run (the store's Play key goes
ON); a knob set through the value interface writes QT."""
import os
import sqlite3
import subprocess
import sys
import time

import pyatspi

BIN = sys.argv[1]
STORE = os.environ["ORBISONIC_SETTINGS"]


def fail(msg):
    print("FAIL:", msg)
    sys.exit(1)


def wait(cond, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = cond()
        if value:
            return value
        time.sleep(0.05)
    fail("timed out waiting for " + what)


def key(name):
    try:
        with sqlite3.connect(STORE, timeout=5) as db:
            row = db.execute("SELECT value FROM settings WHERE app='Kelvane' AND section='Phonoplex' AND key=?",
                             (name,)).fetchone()
            return row[0] if row else None
    except sqlite3.Error:
        return None


def find_app():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "Orbisonic":
            return app
    return None


def walk(acc, out):
    for child in acc:
        if child is None:
            continue
        out.append(child)
        walk(child, out)
    return out


def describe(acc):
    states = acc.getState()
    return {
        "role": acc.getRoleName(),
        "name": acc.name,
        "showing": states.contains(pyatspi.STATE_SHOWING),
        "focusable": states.contains(pyatspi.STATE_FOCUSABLE),
        "checkable": states.contains(pyatspi.STATE_CHECKABLE),
        "checked": states.contains(pyatspi.STATE_CHECKED),
    }


def main():
    song = os.path.join(BIN, "media", "Orbisonic_Demo.wav")
    program = subprocess.Popen([os.path.join(BIN, "Orbisonic"), song])
    try:
        app = wait(find_app, 20, "Orbisonic on the accessibility bus")
        wait(lambda: any(describe(a)["role"] == "slider" for a in walk(app, [])), 20, "the window's controls")
        time.sleep(0.5)
        nodes = walk(app, [])
        shown = [(a, describe(a)) for a in nodes if describe(a)["showing"]]
        for _, d in shown:
            print("%-16s %-28r %s" % (d["role"], d["name"],
                  " ".join(k for k in ("focusable", "checkable", "checked") if d[k])))
        buttons = [(a, d) for a, d in shown if d["role"] in ("push button", "toggle button")]
        if len(buttons) < 30:
            fail("only %d buttons shown" % len(buttons))
        for a, d in buttons:
            if not d["name"] or not d["focusable"]:
                fail("a button without a name or focus: %r" % d)
            action = a.queryAction()
            if "Press" not in [action.getName(i) for i in range(action.nActions)]:
                fail("%r cannot be pressed" % d["name"])
        for _, d in shown:
            if d["role"] in ("filler", "image", "label") and d["name"] and set(d["name"]) == {"8"}:
                fail("the unlit digits are read out: %r" % d["name"])
        sliders = [(a, d) for a, d in shown if d["role"] == "slider"]
        if len(sliders) != 6:
            fail("%d sliders, not 6" % len(sliders))
        # Toggles: a Toggle action beside Press (this Qt's bridge leaves the
        # checkable state out), checked where the picture shows "on".
        def actions(a):
            action = a.queryAction()
            return [action.getName(i) for i in range(action.nActions)]
        for name, checked in (("Hide Main", True), ("Wave Files", True), ("Play", False)):
            a, d = next((a, d) for a, d in buttons if d["name"] == name)
            if ("Toggle" in actions(a)) != (name != "Play") or d["checked"] != checked:
                fail("%r: actions %r, checked %r" % (name, actions(a), d["checked"]))
        meters = [d["name"] for _, d in shown if d["role"] == "progress bar"]
        if sorted(meters) != ["Left and right", "Progress", "Volume"]:
            fail("meters: %r" % meters)
        if not any(d["role"] in ("tree", "table", "tree table") and d["name"] == "Play List" for _, d in shown):
            fail("no play list table")

        # A knob set through the value interface turns it as the user would.
        speed = next(a for a, d in sliders if d["name"].startswith("SOUND SPEED"))
        value = speed.queryValue()
        before = key("QT")
        value.currentValue = value.maximumValue
        wait(lambda: key("QT") not in (None, before), 10, "QT to follow the knob")
        print("QT", before, "->", key("QT"), "knob name", repr(speed.name))
        if not speed.name.startswith("SOUND SPEED ") or speed.name == "SOUND SPEED 0":
            fail("the knob's name does not follow its readout: %r" % speed.name)
        value.currentValue = value.minimumValue

        play = next(a for a, d in buttons if d["name"] == "Play")
        play.queryAction().doAction(0)
        wait(lambda: key("Play") == "ON", 30, "the run to play")
        print("Play", key("Play"))
    finally:
        program.terminate()
        try:
            program.wait(20)
        except subprocess.TimeoutExpired:
            program.kill()
    print("PASS")


main()
