#!/usr/bin/env python3
"""Writes the button SVGs of the main window (idle and highlighted forms).

Every button shares one cap drawing; only its icon and size differ, so the
set stays coherent. Run from the repository root after changing a design:
    python3 assets/make_buttons.py
"""
import os

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "svg", "buttons")

# Icons on a 24 x 24 grid, drawn as fill paths.
ICONS = {
    "play": "M8 5 L19 12 L8 19 Z",
    "pause": "M7 5 H10.5 V19 H7 Z M13.5 5 H17 V19 H13.5 Z",
    "stop": "M6.5 6.5 H17.5 V17.5 H6.5 Z",
    "prev": "M5 5 H7.5 V19 H5 Z M19 5 V19 L8 12 Z",
    "next": "M16.5 5 H19 V19 H16.5 Z M5 5 V19 L16 12 Z",
    "rew": "M12 5 V19 L3 12 Z M21 5 V19 L12 12 Z",
    "ff": "M3 5 V19 L12 12 Z M12 5 V19 L21 12 Z",
    "loop": "M5 10 A6 5 0 0 1 11 5 H15 V2.5 L20 6.5 L15 10.5 V8 H11 A3 2.5 0 0 0 8 10.5 Z "
            "M19 14 A6 5 0 0 1 13 19 H9 V21.5 L4 17.5 L9 13.5 V16 H13 A3 2.5 0 0 0 16 13.5 Z",
    "eject": "M12 4 L20 13 H4 Z M4 15.5 H20 V19 H4 Z",
    "open": "M3 6 H9.5 L11.5 8 H20 V10 H7 L4.5 18 H3 Z M7.8 11.5 H22 L19 19 H4.8 Z",
    "help": "M9 8.5 A3 3 0 1 1 13.4 11.2 C12.3 11.9 12 12.6 12 14 V14.6 H10.2 V13.6 "
            "C10.2 11.8 10.9 11 12 10.3 A1.4 1.4 0 1 0 10.7 8.5 Z M10.2 16.4 H12 V18.4 H10.2 Z",
    "minimise": "M5 15.5 H19 V19 H5 Z",
    "close": "M6.2 4.5 L12 10.3 L17.8 4.5 L19.5 6.2 L13.7 12 L19.5 17.8 L17.8 19.5 L12 13.7 "
             "L6.2 19.5 L4.5 17.8 L10.3 12 L4.5 6.2 Z",
    "panelonly": "M4 5 H20 V9 H4 Z M5 12 H19 V13.5 H5 Z M5 16 H19 V17.5 H5 Z",
    "import": "M11 3 H13 V12 H16 L12 16.5 L8 12 H11 Z M4 15 H6 V19 H18 V15 H20 V21 H4 Z",
    "export": "M11 16 H13 V7.5 H16 L12 3 L8 7.5 H11 Z M4 15 H6 V19 H18 V15 H20 V21 H4 Z",
    "chevup": "M5 15 L12 8 L19 15 L16.8 17.2 L12 12.4 L7.2 17.2 Z",
    "chevdown": "M5 9 L12 16 L19 9 L16.8 6.8 L12 11.6 L7.2 6.8 Z",
}

IDLE_ICON = "#aeb3bb"
HOT_ICON = "#ffb45a"


def cap(w, h, hot, pressed=False, rx=3.5):
    top, bottom = ("#45474d", "#26282c") if hot else ("#3a3c41", "#1e2023")
    if pressed:
        top, bottom = "#1a1b1e", "#2c2e33"
    rim = "#ff9a2e" if hot else "#0a0a0b"
    return f"""
  <defs>
    <linearGradient id="capg" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="{top}"/><stop offset="1" stop-color="{bottom}"/>
    </linearGradient>
  </defs>
  <rect x="0.5" y="0.5" width="{w-1}" height="{h-1}" rx="{rx}" fill="url(#capg)" stroke="{rim}" stroke-width="1"/>
  <rect x="1.5" y="1.5" width="{w-3}" height="{h-3}" rx="{rx-1}" fill="none" stroke="#ffffff" stroke-opacity="{0.05 if pressed else 0.13}" stroke-width="1"/>
"""


def icon_group(name, w, h, hot, pressed=False, scale=None):
    s = scale if scale else min(w, h) * 0.72 / 24
    ox = (w - 24 * s) / 2
    oy = (h - 24 * s) / 2 + (0.7 if pressed else 0)
    fill = HOT_ICON if (hot or pressed) else IDLE_ICON
    glow = ""
    if hot:
        glow = (f'<path d="{ICONS[name]}" fill="none" stroke="#ff8a1e" stroke-opacity="0.35" '
                f'stroke-width="2.6" stroke-linejoin="round" transform="translate({ox:.2f},{oy:.2f}) scale({s:.3f})"/>')
    return (f'{glow}<path d="{ICONS[name]}" fill="{fill}" '
            f'transform="translate({ox:.2f},{oy:.2f}) scale({s:.3f})"/>')


def text_group(text, w, h, hot, pressed=False, led=None):
    fill = HOT_ICON if (hot or pressed) else IDLE_ICON
    size = min(h * 0.5, 9)
    x = w / 2 + (4 if led is not None else 0)
    out = (f'<text x="{x:.1f}" y="{h/2 + size*0.36 + (0.7 if pressed else 0):.1f}" font-family="DejaVu Sans" '
           f'font-weight="bold" font-size="{size:.1f}" letter-spacing="0.6" text-anchor="middle" fill="{fill}">{text}</text>')
    if led is not None:
        lit = led
        c = "#3df56a" if lit else "#123519"
        out += f'<circle cx="8" cy="{h/2:.1f}" r="2.6" fill="{c}" stroke="#050505" stroke-width="0.8"/>'
        if lit:
            out += f'<circle cx="8" cy="{h/2:.1f}" r="4.5" fill="#3df56a" fill-opacity="0.25"/>'
    return out


def write(name, w, h, body):
    svg = (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" viewBox="0 0 {w} {h}">'
           f'{body}</svg>\n')
    with open(os.path.join(OUT, name + ".svg"), "w") as f:
        f.write(svg)


def pair(name, icon, w, h):
    write(name, w, h, cap(w, h, False) + icon_group(icon, w, h, False))
    write(name + "_hi", w, h, cap(w, h, True) + icon_group(icon, w, h, True))


def text_pair(name, text, w, h, pressed_form=False, led=False):
    write(name, w, h, cap(w, h, False) + text_group(text, w, h, False, led=False if led else None))
    if pressed_form:
        write(name + "_hi", w, h, cap(w, h, False, pressed=True) + text_group(text, w, h, False, True,
                                                                                led=True if led else None))
    else:
        write(name + "_hi", w, h, cap(w, h, True) + text_group(text, w, h, True, led=None))


def main():
    os.makedirs(OUT, exist_ok=True)
    for icon in ["play", "pause", "stop", "prev", "next", "rew", "ff", "loop", "eject", "open",
                 "help", "minimise", "close", "panelonly", "import", "export"]:
        pair(icon, icon, 24, 20)
    for icon in ["prev", "next", "rew", "ff"]:
        pair("cd_" + icon, icon, 20, 16)
    # Panel tabs: hide (chevron up) and open (chevron down, lit) forms.
    for p in ["main", "set", "room"]:
        pair("hide_" + p, "chevup", 12, 16)
    for letter, p in [("M", "main"), ("S", "set"), ("R", "room")]:
        write("panel_" + p, 22, 18, cap(22, 18, False) + text_group(letter, 22, 18, False))
        write("panel_" + p + "_open", 22, 18, cap(22, 18, True) + text_group(letter, 22, 18, True))
    # Source buttons: the switched-on form has its LED lit and is pressed in.
    for name, text in [("wav", "WAV"), ("cd", "CD"), ("mic", "MIC"), ("aux", "LINE")]:
        text_pair("src_" + name, text, 40, 18, pressed_form=True, led=True)
    text_pair("reset", "RESET", 40, 20, pressed_form=True)
    text_pair("save", "SAVE", 40, 20, pressed_form=True)


if __name__ == "__main__":
    main()
