#!/usr/bin/env python3
"""Plays the Windows zip under Wine the way a player would: unpacked into a folder with spaces and
non-ASCII letters, in a fresh Wine prefix and an X server of its own, started the way Explorer starts a
program, with real key presses and screenshots.

Usage: python3 -m tests.program.wine_play_test ZIP TRACE_EXE DESKTOP_BUILD ASSETS_DIR   (from the repository)

TRACE_EXE is the same game built with its trace lines on stdout (src/trace.h), played once more for the
frame times, which no screenshot can time to a tenth of a millisecond. DESKTOP_BUILD is a desktop build
with its start_screen_ppm, which draws its start screen in ASSETS_DIR for the pictures to be compared,
and its layout.json, which says where the game draws what. Sound goes to SDL's dummy driver: Xvfb has no sound card.
"""

import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile
from xml.etree import ElementTree

from tests.lib import harness
from tests.lib.harness import check
from tests.lib.layout import Layout, Screen
from tests.program.small_screen_test import play_fitted, set_work_area
from tools import manifest

# Seconds a wake-up of the frame cap may come early on the one before it: timer noise under Wine.
WAKE_NOISE = 0.0003
WINE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "wine.sh")
# The most the zip may weigh, and the DLLs the exe may import: those that every Windows 10 has. What SDL
# loads only when it finds it (XInput, DirectInput, hid.dll for game controllers) is not imported.
ZIP_MAX_BYTES = 5 * 1000 * 1000
SYSTEM_DLLS = {"advapi32.dll", "gdi32.dll", "imm32.dll", "kernel32.dll", "msvcrt.dll", "ntdll.dll", "ole32.dll",
               "oleaut32.dll", "setupapi.dll", "shell32.dll", "user32.dll", "version.dll", "winmm.dll"}


def read_ppm(path):
    with open(path, "rb") as f:
        return harness.Screenshot(f.read())


def cpu_seconds(pid):
    """User and system time of a process and all its threads, in seconds."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def wineserver_pid(prefix):
    """The wineserver of the prefix, which does part of every program's work there."""
    wanted = ("WINEPREFIX=" + os.path.realpath(prefix)).encode()
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/comm") as f:
                if not f.read().startswith("wineserver"):
                    continue
            with open(f"/proc/{entry}/environ", "rb") as f:
                if wanted in f.read().split(b"\0"):
                    return int(entry)
        except (OSError, ValueError):
            continue
    return None


class Wine:
    """A fresh prefix in the test's folder, made with the X server's display so that windows show."""

    def __init__(self, folder, server):
        self.prefix = os.path.join(folder, "prefix")
        self.server = server
        subprocess.run([WINE, self.prefix, "wineboot", "-i"], env=server.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120, check=True)
        self.settle()

    def settle(self):
        subprocess.run([WINE, self.prefix, "--server", "-w"], env=self.server.env, timeout=60, check=False)

    def program(self, *args, cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL):
        return harness.Program([WINE, self.prefix, *args], self.server, cwd=cwd, stdout=stdout, stderr=stderr)


def play_like_explorer(wine, folder, reference, layout):
    """Started through the shell, which gives a program its own folder as the working directory, from
    somewhere else: the game finds its files only if that holds."""
    exe = os.path.join(folder, "brambit.exe")
    with wine.program("start", "/wait", "/unix", exe, cwd=os.path.dirname(wine.prefix)) as game:
        window = game.window(layout.caption, timeout=30)
        check(window is not None, f"the window named {layout.name} opens, started as Explorer starts it")
        if window is None:
            return
        time.sleep(1.0)
        start = Screen(wine.server, window, layout)
        worst = max(abs(a - b) for a, b in zip(start.shot.raw, reference.raw))
        off = sum(1 for a, b in zip(start.shot.raw, reference.raw) if abs(a - b) > 1)
        check((start.shot.width, start.shot.height) == (reference.width, reference.height) and worst <= 1,
              f"the start screen equals the desktop build's within 1 level (largest difference {worst}, "
              f"{off} values off by more)")
        check(game.running(), "the start screen waits")

        harness.press(wine.server, window, "p")
        started = time.monotonic()
        time.sleep(0.5)
        first = Screen(wine.server, window, layout)
        check(first.has_text(layout.score) and first.has_text(layout.time),
              "p starts a game: the score line and the time label show")
        x0 = first.basket_x()
        harness.hold(wine.server, window, "Left", True)
        time.sleep(0.5)
        harness.hold(wine.server, window, "Left", False)
        x1 = Screen(wine.server, window, layout).basket_x()
        harness.hold(wine.server, window, "Right", True)
        time.sleep(0.8)
        harness.hold(wine.server, window, "Right", False)
        x2 = Screen(wine.server, window, layout).basket_x()
        check(0 <= x1 < x0 < x2, f"Left and Right move the basket (x {x0}, then {x1}, then {x2})")

        # Sweep the basket to and fro until something is caught.
        initial_score = first.region(layout.score)
        score_changed = False
        direction = "Left"
        while time.monotonic() - started < layout.game_seconds - 2 and not score_changed:
            harness.hold(wine.server, window, direction, True)
            time.sleep(1.0)
            harness.hold(wine.server, window, direction, False)
            direction = "Right" if direction == "Left" else "Left"
            score_changed = Screen(wine.server, window, layout).region(layout.score) != initial_score
        check(score_changed, "the score changes on a catch")

        time.sleep(max(0.0, started + layout.game_seconds - 1.0 - time.monotonic()))
        before = Screen(wine.server, window, layout)
        time.sleep(max(0.0, started + layout.game_seconds + 1.5 - time.monotonic()))
        over = Screen(wine.server, window, layout)
        check(before.has_text(layout.time) and not over.has_text(layout.time) and over.has_text(layout.prompt),
              f"the game ends {layout.game_seconds:g} s after it began: the time label shows 1 s before, the "
              "game-over screen 1.5 s after")
        harness.press(wine.server, window, "Escape")
        status = game.wait(10)
        check(status == 0, f"Esc ends the process with status 0 (got {status})")


def frame_times(wine, folder, trace_exe, layout):
    """One game of the trace build: its frame rate, the frame cap's closest wake-ups and the CPU a frame
    takes, the game's process and the wineserver's."""
    exe = os.path.join(folder, os.path.basename(trace_exe))
    shutil.copy(trace_exe, exe)
    log = os.path.join(os.path.dirname(folder), "trace.txt")
    with open(log, "w") as out, wine.program(exe, cwd=folder, stdout=out) as game:
        window = game.window(layout.caption, timeout=30)
        check(window is not None, "the trace build's window opens")
        if window is None:
            return
        time.sleep(1.0)
        server = wineserver_pid(wine.prefix)
        harness.press(wine.server, window, "p")
        time.sleep(1.0)
        cpu0 = cpu_seconds(game.pid), cpu_seconds(server) if server else 0.0
        t0 = time.monotonic()
        time.sleep(layout.game_seconds - 2.0)
        cpu1 = cpu_seconds(game.pid), cpu_seconds(server) if server else 0.0
        t1 = time.monotonic()
        time.sleep(3.0)
        harness.press(wine.server, window, "Escape")
        check(game.wait(10) == 0, "the trace build ends with 0 on Esc")
    with open(log) as f:
        lines = [line.split() for line in f if line.strip()]
    frames = [float(t) for what, t, _ in lines if what == "frame"]
    wakes = [float(t) for what, t, _ in lines if what == "wake"]
    if len(frames) < 100:
        check(False, f"the trace build drew {len(frames)} frames")
        return
    # The first frame goes at once after the start screen, so the beat counts from the second.
    rate = (len(frames) - 2) / (frames[-1] - frames[1])
    intervals = sorted(b - a for a, b in zip(frames[1:], frames[2:]))
    late = sum(1 for t in intervals if t > 1.5 / layout.fps)
    median = intervals[len(intervals) // 2]
    # The rate itself is the machine's as much as the game's (a busy one drops frames); make bench measures
    # it. What the game guarantees: the cap never lets more through, and frames keep to its beat.
    print(f"info: {rate:.3f} frames a second over a game under Wine (median interval {median * 1e3:.3f} ms, "
          f"{late} over one and a half periods, longest {intervals[-1] * 1e3:.1f} ms)", flush=True)
    check(rate <= layout.fps + 0.1, f"no more than {layout.fps} frames a second ({rate:.3f})")
    check(median <= 1.5 / layout.fps, f"most frames come within one and a half periods of the one before "
          f"(median {median * 1e3:.3f} ms)")
    # The game lasts its time on the wall clock, however many frames that took.
    span = frames[-1] - frames[0]
    check(abs(span - layout.game_seconds) <= 0.1,
          f"the game's frames span {layout.game_seconds:g} s ({span:.3f} s)")
    gaps = [b - a for a, b in zip(wakes[1:], wakes[2:])]
    closest = min(gaps)
    check(closest >= 1.0 / layout.fps - WAKE_NOISE,
          f"no two frame-cap wake-ups closer than the period less 0.3 ms (closest {closest * 1e3:.3f} ms)")
    frames_measured = (t1 - t0) * rate
    print(f"info: CPU a frame under Wine: {(cpu1[0] - cpu0[0]) / frames_measured * 1e3:.2f} ms in the game's "
          f"process, {(cpu1[1] - cpu0[1]) / frames_measured * 1e3:.2f} ms in the wineserver "
          f"({len(frames)} frames, wake-ups {min(gaps) * 1e3:.3f} to {max(gaps) * 1e3:.3f} ms apart)",
          flush=True)
    os.remove(exe)


def declares_dpi_awareness(folder):
    """The exe's manifest declares it aware of each monitor's scale, so that Windows does not stretch its
    window. Wine stretches no window either way, so only the manifest itself can show this."""
    exe = os.path.join(folder, "brambit.exe")
    found = subprocess.run(["wrestool", "--extract", "--raw", "--type=24", exe], capture_output=True, timeout=30,
                           check=False)
    try:
        root = ElementTree.fromstring(found.stdout)
        values = [e.text.strip() for e in root.iter() if e.tag.endswith("}dpiAwareness") and e.text]
    except ElementTree.ParseError:
        values = []
    check(any(v.split(",")[0].strip() == "PerMonitorV2" for v in values),
          f"the exe's manifest declares per-monitor DPI awareness, version 2 first ({values})")


def fitted_screens(wine, folder, layout):
    """The zip on a screen that cannot show the whole window, and at a desktop scale of 150 % (Wine's
    LogPixels), each in an X server and a Wine session of its own, played with real key presses."""
    cases = [("under Wine on a 1280x720 screen", "1280x720", 96),
             ("under Wine at 150 % on a 2560x1600 screen", "2560x1600", 144),
             ("under Wine at 150 % on a 1920x1080 screen", "1920x1080", 144)]
    for what, size, dpi in cases:
        with harness.XServer(size + "x24") as server:
            width, height = (int(v) for v in size.split("x"))
            set_work_area(server, (0, 0, width, height))
            # Wine reads the screen and its scale when its session starts.
            subprocess.run([WINE, wine.prefix, "--server", "-k"], env=server.env, timeout=30, check=False)
            wine.settle()
            subprocess.run([WINE, wine.prefix, "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels",
                            "/t", "REG_DWORD", "/d", str(dpi), "/f"], env=server.env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=60, check=True)
            with harness.Program([WINE, wine.prefix, "brambit.exe"], server, cwd=folder,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) as game:
                # Wine keeps room for a title bar and borders that nothing draws without a window manager.
                play_fitted(server, game, layout, (0, 0, width, height), what, scale=dpi / 96, frame=40)
            subprocess.run([WINE, wine.prefix, "--server", "-k"], env=server.env, timeout=30, check=False)
            wine.settle()


def broken_files(wine, folder, scratch, assets):
    """Each file missing in turn, a picture that is no picture, and damaged instruments (which once crashed
    Timidity or dropped the music without a word): status 1 at once, the one line on standard error naming
    the file, and no message box, which would keep the process waiting."""
    files = manifest.asset_files(assets)
    config = os.path.join(folder, "timidity.cfg")
    with open(config) as f:
        config_text = f.read()
    piano = next(line.split()[1] for line in config_text.splitlines() if line.split()[:1] == ["0"])
    piano_path = os.path.join("freepats", *piano.split("/"))

    def write(name, data):
        def harm(copy):
            damaged = data(os.path.join(copy, name))
            with open(os.path.join(copy, name), "wb") as f:
                f.write(damaged)
        return harm

    def remove(name):
        return lambda copy: (shutil.rmtree if os.path.isdir(os.path.join(copy, name)) else os.remove)(
            os.path.join(copy, name))

    def cut(size):
        return lambda path: open(path, "rb").read()[:size]

    cases = [(name, "missing", remove(name), name) for name in files.values()]
    cases += [(files["BURGERFILE"], "not a picture", write(files["BURGERFILE"], lambda _: b"not a picture\n"),
               files["BURGERFILE"])]
    cases += [("timidity.cfg", f"of 2000 random bytes (seed {seed})",
               write("timidity.cfg", lambda _, seed=seed: random.Random(seed).randbytes(2000)), "timidity.cfg")
              for seed in range(3)]
    cases += [("timidity.cfg", "empty", write("timidity.cfg", lambda _: b""), "timidity.cfg"),
              ("timidity.cfg", "with NUL bytes", write("timidity.cfg", lambda _: config_text.encode().replace(b" ", b"\0")),
               "timidity.cfg"),
              ("timidity.cfg", "with a wrong dir line",
               write("timidity.cfg", lambda _: config_text.replace("freepats", "nowhere", 1).encode()), "timidity.cfg"),
              ("freepats", "deleted", remove("freepats"), "timidity.cfg"),
              (piano_path, "cut to 3000 bytes", write(piano_path, cut(3000)), piano.split("/")[-1])]
    for name, harm, make, named in cases:
        copy = os.path.join(scratch, "broken")
        shutil.rmtree(copy, ignore_errors=True)
        shutil.copytree(folder, copy)
        make(copy)
        with wine.program("brambit.exe", cwd=copy, stderr=subprocess.PIPE) as game:
            status = game.wait(20)
            lines = game.process.stderr.read().decode(errors="replace").splitlines() if status is not None else []
        check(status == 1 and len(lines) == 1 and lines[0].startswith("brambit: ") and named in lines[0]
              and "C:\\TIMIDITY" not in lines[0].upper(),
              f"with {name} {harm} it ends with status 1 and one line on stderr naming {named} "
              f"(status {status}, {lines})")


def started_elsewhere(wine, folder, scratch, assets, layout):
    """Started by its full path from a folder that holds none of its files (a command prompt elsewhere, a
    shortcut whose "Start in" is another folder), and from a folder deeper than 260 characters: it finds its
    files beside itself. With one missing there too, its line says where it looked."""
    elsewhere = os.path.join(scratch, "elsewhere")
    os.makedirs(elsewhere, exist_ok=True)
    deep = os.path.join(scratch, *(["a folder of forty characters, give or take"] * 7))
    shutil.copytree(folder, deep)
    for place, where in ((folder, "its folder"), (deep, f"a folder {len(deep)} characters deep")):
        with wine.program(os.path.join(place, "brambit.exe"), cwd=elsewhere) as game:
            window = game.window(layout.caption, timeout=30)
            check(window is not None, f"started from another folder, the exe in {where} opens its window")
            if window is not None:
                time.sleep(1.0)
                harness.press(wine.server, window, "Escape")
            status = game.wait(20)
        check(status == 0, f"and Esc ends it with status 0 (status {status})")
    missing = manifest.asset_files(assets)["APPLEFILE"]
    os.remove(os.path.join(deep, missing))
    with wine.program(os.path.join(deep, "brambit.exe"), cwd=elsewhere, stderr=subprocess.PIPE) as game:
        status = game.wait(20)
        lines = game.process.stderr.read().decode(errors="replace").splitlines() if status is not None else []
    check(status == 1 and len(lines) == 1 and lines[0].startswith(f"brambit: {missing}: not found in ")
          and "the folder of the game's program; it was started in " in lines[0]
          and lines[0].endswith("elsewhere, which does not hold them)"),
          f"with {missing} missing beside it too, its one line says where it looked (status {status}, {lines})")
    shutil.rmtree(deep)


def zip_size_and_imports(zip_path, folder):
    size = os.path.getsize(zip_path)
    check(size <= ZIP_MAX_BYTES, f"the zip weighs at most {ZIP_MAX_BYTES} bytes ({size})")
    dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", os.path.join(folder, "brambit.exe")],
                          capture_output=True, text=True, timeout=60, check=True).stdout
    imports = {line.split(":", 1)[1].strip().lower() for line in dump.splitlines() if "DLL Name:" in line}
    check(imports and imports <= SYSTEM_DLLS,
          f"brambit.exe imports only DLLs that every Windows 10 has ({sorted(imports - SYSTEM_DLLS) or 'none'} beyond)")


def main():
    zip_path, trace_exe, desktop, assets = (os.path.abspath(a) for a in sys.argv[1:5])
    layout = Layout(os.path.join(desktop, "layout.json"))
    with tempfile.TemporaryDirectory(prefix="brambit-wine-") as scratch, harness.XServer() as server:
        subprocess.run([os.path.join(desktop, "start_screen_ppm"), os.path.join(scratch, "start.ppm")], cwd=assets,
                       timeout=30, check=True)
        reference = read_ppm(os.path.join(scratch, "start.ppm"))
        # Wine turns the path into the game's own; the game knows only its working directory.
        unpacked = os.path.join(scratch, "Spiele für zwei", "Obst & Co")
        with zipfile.ZipFile(zip_path) as archive:
            archive.extractall(unpacked)
            top = {name.split("/")[0] for name in archive.namelist()}
        check(len(top) == 1, f"the zip holds one folder ({sorted(top)})")
        folder = os.path.join(unpacked, top.pop())
        zip_size_and_imports(zip_path, folder)
        wine = Wine(scratch, server)
        try:
            play_like_explorer(wine, folder, reference, layout)
            frame_times(wine, folder, trace_exe, layout)
            broken_files(wine, folder, scratch, assets)
            started_elsewhere(wine, folder, scratch, assets, layout)
            declares_dpi_awareness(folder)
            fitted_screens(wine, folder, layout)
        finally:
            subprocess.run([WINE, wine.prefix, "--server", "-k"], env=server.env, timeout=30, check=False)
            wine.settle()
    harness.finish()


if __name__ == "__main__":
    main()
