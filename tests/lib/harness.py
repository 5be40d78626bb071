"""Plays a program in an X server of its own, the way a player would: the one place that starts Xvfb,
finds a window, presses keys, takes screenshots and waits for the program to end.

As a module (the end-to-end test, the benchmark):

    with XServer() as x, Program(["./brambit"], x, cwd="assets") as game:
        window = game.window()
        press(x, window, "p")
        shot = screenshot(x, window)
        status = game.wait(5)

As a command (the shell scripts, `python3 tests/lib/harness.py ...`):

    x-server                  runs Xvfb until killed; prints its DISPLAY on the first line of stdout
    play [options] -- CMD...  starts CMD, waits for its window, then does the steps of --do in order
                              (default: `key Escape`) and waits for CMD to end; exits with CMD's status,
                              or 124 when no window came or CMD did not end in time
    run [options] -- CMD...   starts CMD and waits for its end, touching nothing; exits with CMD's status,
                              or 124 when it did not end in time

The program is any command (a built game, a launcher, `wine brambit.exe`, a browser test), and its window
is found by its caption (the one in a build's layout.json, --layout) or, where none is given, as the first
window with a name, so nothing here knows how the program was built. Sound goes to SDL's dummy driver unless the
caller's environment names another, since Xvfb comes with no sound card.
"""

import argparse
import contextlib
import json
import os
import re
import shlex
import signal
import subprocess
import sys
import time

# Larger than any window the game opens, so none of it is clipped off the screen.
SCREEN = "1280x1024x24"
NO_WINDOW = 124

# The window looked for when no caption is given: any with a name.
ANY_WINDOW = "."


def exactly(caption):
    """The regular expression for a window with exactly that caption."""
    return "^" + re.escape(caption) + "$"


def caption_of(layout_json):
    """The regular expression for exactly the caption a build's layout.json names (tests/lib/layout.py
    reads the rest of it)."""
    with open(layout_json) as f:
        return exactly(json.load(f)["caption"])


failures = []


def check(condition, what):
    """One check of a test script: prints its line, and keeps it for finish() when it fails."""
    print(("ok:   " if condition else "FAIL: ") + what, flush=True)
    if not condition:
        failures.append(what)


def finish():
    """Ends a test script: with a failure naming how many checks failed, if any did."""
    if failures:
        sys.exit(f"{len(failures)} check(s) failed")


def stop(process, timeout=5.0):
    """Ends a server the harness or a test started: asks, then after timeout seconds forces it."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class HarnessError(RuntimeError):
    """Something the harness itself could not do: no X server, no window, a screenshot that failed."""


class XServer:
    """An Xvfb on a free display: the server picks the number itself (-displayfd), so runs side by side do
    not collide. env is the caller's environment pointed at it."""

    def __init__(self, screen=SCREEN, start_timeout=10.0):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            # -noreset: by default the server starts afresh whenever its last client leaves, and a program
            # started just then finds no display.
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen, "-nolisten", "tcp", "-noreset"],
            pass_fds=[write_end], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = _read_line(read_end, start_timeout)
        if not number:
            self.close()
            raise HarnessError("Xvfb did not start")
        self.display = ":" + number
        self.env = dict(os.environ, DISPLAY=self.display)
        self.env.setdefault("SDL_AUDIODRIVER", "dummy")
        # A caller's headless choice for its unit tests must not hide the window from this server.
        self.env.pop("SDL_VIDEODRIVER", None)

    def close(self):
        stop(self.process)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Display:
    """An X server someone else started, known only by its DISPLAY."""

    def __init__(self, display):
        self.display = display
        self.env = dict(os.environ, DISPLAY=display)
        self.env.setdefault("SDL_AUDIODRIVER", "dummy")
        self.env.pop("SDL_VIDEODRIVER", None)

    def close(self):
        pass


def _read_line(fd, timeout):
    """The first line written to fd within timeout seconds, without its newline; "" if none came."""
    end = time.monotonic() + timeout
    data = b""
    with os.fdopen(fd, "rb", buffering=0) as pipe:
        os.set_blocking(fd, False)
        while b"\n" not in data and time.monotonic() < end:
            try:
                chunk = pipe.read(64)
            except BlockingIOError:
                chunk = None
            if chunk == b"":
                break
            if chunk:
                data += chunk
            else:
                time.sleep(0.02)
    return data.split(b"\n")[0].decode().strip()


def xdotool(server, *args, timeout=15):
    """Runs xdotool against the server and returns its output."""
    run = subprocess.run(["xdotool", *args], env=server.env, capture_output=True, text=True,
                         timeout=timeout, check=False)
    return run.stdout.strip()


def find_window(server, caption=ANY_WINDOW, timeout=20.0, alive=lambda: True):
    """The id of the first window whose caption matches the regular expression, or None once timeout
    seconds have passed or alive() turns false."""
    end = time.monotonic() + timeout
    while time.monotonic() < end and alive():
        found = xdotool(server, "search", "--name", caption).split()
        if found:
            return found[0]
        time.sleep(0.05)
    return None


def press(server, window, *keys):
    """Presses and releases each key (xdotool's names: p, space, Escape, Left) in the window."""
    _point_at(server, window)
    xdotool(server, "key", *keys)


def hold(server, window, key, down):
    """Presses (down true) or releases one key in the window."""
    _point_at(server, window)
    xdotool(server, "keydown" if down else "keyup", key)


def _point_at(server, window):
    # Nothing manages focus in a bare Xvfb, so keys go to the window under the pointer.
    xdotool(server, "mousemove", "--window", window, "300", "300")


class Screenshot:
    """One picture of a window: its size and its pixels as (r, g, b)."""

    def __init__(self, ppm):
        magic, width, height, depth, self.raw = ppm.split(maxsplit=4)
        if magic != b"P6" or depth != b"255":
            raise HarnessError("the screenshot is not an 8-bit PPM picture")
        self.width, self.height = int(width), int(height)
        if len(self.raw) != self.width * self.height * 3:
            raise HarnessError(f"a {self.width}x{self.height} screenshot of {len(self.raw)} bytes")

    def pixel(self, x, y):
        at = (y * self.width + x) * 3
        return tuple(self.raw[at:at + 3])

    def region(self, x0, y0, x1, y1):
        """The pixels of [x0, x1) x [y0, y1), row by row."""
        return [self.pixel(x, y) for y in range(y0, y1) for x in range(x0, x1)]


def screenshot(server, window, file=None):
    """A picture of the window as it is on the screen; also saved as a PNG in file when one is named."""
    # ImageMagick's own import; a stand-in elsewhere on PATH could not grab an X window.
    grab = subprocess.run(["/usr/bin/import", "-window", window, "-depth", "8", "ppm:-"], env=server.env,
                          capture_output=True, timeout=15, check=False)
    if grab.returncode != 0:
        raise HarnessError("import could not grab the window: " + grab.stderr.decode(errors="replace"))
    if file:
        # -strip leaves out the capture time, so an unchanged picture gives an unchanged file.
        subprocess.run(["/usr/bin/convert", "ppm:-", "-strip", "png:" + file], input=grab.stdout,
                       timeout=15, check=True)
    return Screenshot(grab.stdout)


def _group_alive(group):
    """True while a process of the group is alive. One that has ended but is not yet reaped does not count:
    where the reaper is not a real init (a container's first process), the game a launcher handed on stays
    a zombie for good."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                # The command's name in parentheses may hold anything; the fields after it are plain.
                state, _, pgrp = stat.read().rsplit(")", 1)[1].split()[:3]
        except (OSError, ValueError):
            continue
        if int(pgrp) == group and state != "Z":
            return True
    return False


class Program:
    """A command started on the server, in its own process group so that whatever it starts (a launcher's
    game, Wine's helpers) ends with it."""

    def __init__(self, command, server, cwd=None, env=None, stdout=None, stderr=None):
        self.server = server
        command = list(command)
        # A relative path names a program from where the caller stands, not from cwd.
        if "/" in command[0]:
            command[0] = os.path.abspath(command[0])
        if cwd is not None and not os.path.isdir(cwd):
            raise HarnessError(f"no folder {cwd} to start {command[0]} in")
        try:
            self.process = subprocess.Popen(command, cwd=cwd, env={**server.env, **(env or {})},
                                            stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr,
                                            start_new_session=True)
        except OSError as error:
            raise HarnessError(f"cannot start {command[0]}: {error.strerror}") from None
        self.pid = self.process.pid

    def running(self):
        """True while the command or anything it started is still there: a launcher such as `gio launch`
        hands the game on and ends at once."""
        if self.process.poll() is None:
            return True
        return _group_alive(self.pid)

    def window(self, caption=ANY_WINDOW, timeout=20.0):
        """Its window's id once one with the caption is there; None if the program ends or time runs out."""
        return find_window(self.server, caption, timeout, self.running)

    def wait(self, timeout):
        """The command's exit status once it and all it started have ended, or None if any of them is still
        running after timeout seconds."""
        end = time.monotonic() + timeout
        try:
            status = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None
        while self.running():
            if time.monotonic() >= end:
                return None
            time.sleep(0.05)
        return status

    def stop(self):
        """Ends it and everything in its process group, at once."""
        try:
            os.killpg(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        for pipe in (self.process.stdout, self.process.stderr):
            if pipe:
                pipe.close()


@contextlib.contextmanager
def _started(args):
    """The server (its own or the one named) and the command started on it, as the options say."""
    server = Display(args.display) if args.display else XServer(args.screen)
    try:
        with open(args.log, "ab") if args.log else contextlib.nullcontext() as log:
            with Program(args.command, server, cwd=args.cwd, stdout=log, stderr=log) as program:
                yield server, program
    finally:
        server.close()


def _ended(program, timeout):
    """The program's exit status, or NO_WINDOW, said why, if it did not end in time."""
    status = program.wait(timeout)
    if status is None:
        print(f"harness: the program did not end within {timeout} s", file=sys.stderr)
        return NO_WINDOW
    return status


def _play(args):
    """The `play` command; returns the exit status."""
    with _started(args) as (server, program):
        started = time.monotonic()
        window = program.window(args.caption, args.window_timeout)
        if window is None:
            status = program.wait(0)
            print(f"harness: no window named {args.caption} within {time.monotonic() - started:.1f} s "
                  f"(the program {'ended with status %d' % status if status is not None else 'still ran'})",
                  file=sys.stderr)
            return NO_WINDOW
        print(f"window after {time.monotonic() - started:.1f} s", flush=True)
        for step in args.do:
            word, *rest = shlex.split(step)
            if word == "key":
                press(server, window, *rest)
            elif word == "sleep":
                time.sleep(float(rest[0]))
            elif word == "shot":
                screenshot(server, window, rest[0])
            else:
                raise HarnessError(f"no step {word!r} (steps: key KEY..., sleep SECONDS, shot FILE)")
        status = _ended(program, args.exit_timeout)
        if status != NO_WINDOW:
            print(f"status {status}", flush=True)
        return status


def _run(args):
    """The `run` command; returns the exit status."""
    with _started(args) as (_, program):
        return _ended(program, args.exit_timeout)


def _x_server(args):
    """The `x-server` command: a server until SIGTERM, SIGINT or SIGHUP."""
    with XServer(args.screen) as server:
        print(server.display, flush=True)
        server.process.wait()
    return 1


def main(argv=None):
    parser = argparse.ArgumentParser(prog="harness", description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="what", required=True)
    x_server = commands.add_parser("x-server", help="run an X server until killed; print its DISPLAY")
    x_server.add_argument("--screen", default=SCREEN, help=f"the screen's WIDTHxHEIGHTxDEPTH (default {SCREEN})")
    play = commands.add_parser("play", help="start a command, find its window, press keys, wait for its end")
    run = commands.add_parser("run", help="start a command and wait for its end")
    for sub in (play, run):
        sub.add_argument("--display", help="an X server that is already running (default: one of its own)")
        sub.add_argument("--screen", default=SCREEN, help=f"its own server's WIDTHxHEIGHTxDEPTH (default {SCREEN})")
        sub.add_argument("--cwd", help="the folder to start the command in")
        sub.add_argument("--exit-timeout", type=float, default=10.0, help="seconds to wait for the end")
        sub.add_argument("--log", help="a file the command's output is appended to (default: the harness's own)")
        sub.add_argument("command", nargs="+")
    play.add_argument("--caption", help="regular expression for the window's caption (default: any)")
    play.add_argument("--layout", help="a build's layout.json, whose caption names the window")
    play.add_argument("--window-timeout", type=float, default=20.0, help="seconds to wait for the window")
    play.add_argument("--do", action="append", default=None,
                      help="a step after the window appears: 'key KEY...', 'sleep SECONDS' or 'shot FILE.png'")
    args = parser.parse_args(argv)
    # Ended from outside, it still ends what it started.
    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, lambda number, _: sys.exit(128 + number))
    try:
        if args.what == "x-server":
            return _x_server(args)
        if args.what == "run":
            return _run(args)
        if args.do is None:
            args.do = ["key Escape"]
        if args.caption is None:
            args.caption = caption_of(args.layout) if args.layout else ANY_WINDOW
        return _play(args)
    except HarnessError as error:
        print(f"harness: {error}", file=sys.stderr)
        return NO_WINDOW


if __name__ == "__main__":
    sys.exit(main())
