#!/usr/bin/env python3
"""Starts the built game under faults of the world around it and checks that it ends the way it should.

Usage: environment_test.py BRAMBIT ASSETS_DIR CASE

CASE is one of:
  sound-server  a PulseAudio server of the test's own that stops answering (SIGSTOP): start-up fails within
                2 s with one line naming it, and a quit while it is frozen ends the program within a second
  signals       SIGTERM and SIGINT end the program within a second at any point: in a start-up held up by a
                frozen sound server, on the start screen, in a game whose sound server froze
  streams       started with standard input, output and error closed, a failed start-up still ends with
                status 1 and a start-up that works opens the window
Every case has an X server of its own; nothing is left behind.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import xserver  # noqa: E402

ASSETS = ["gameover.wav", "pickup.wav", "badpickup.wav", "background.mid",
          "basket.bmp", "apple6.png", "burger2.png", "DejaVuSans-Bold.ttf"]
# How long the program may take to end: a failed start-up, and a quit or a stop signal.
STARTUP_LIMIT = 2.0
QUIT_LIMIT = 1.0

failures = []


def check(condition, what):
    print(("ok:   " if condition else "FAIL: ") + what, flush=True)
    if not condition:
        failures.append(what)


def xdotool(*args, timeout=15):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=timeout,
                          check=False).stdout.strip()


class SoundServer:
    """A PulseAudio server with a null sink, in a folder of its own, that the test can freeze and thaw."""

    def __init__(self, folder):
        self.socket = os.path.join(folder, "native")
        self.process = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--disallow-module-loading", "--load=module-null-sink",
             f"--load=module-native-protocol-unix socket={self.socket} auth-anonymous=1",
             f"--log-target=file:{os.path.join(folder, 'pulse.log')}"],
            env=dict(os.environ, HOME=folder, XDG_RUNTIME_DIR=folder, XDG_CONFIG_HOME=folder),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while not os.path.exists(self.socket) and time.monotonic() < deadline and self.process.poll() is None:
            time.sleep(0.05)
        if not os.path.exists(self.socket):
            self.stop()
            sys.exit("the test's PulseAudio server did not start")

    def freeze(self):
        self.process.send_signal(signal.SIGSTOP)

    def thaw(self):
        self.process.send_signal(signal.SIGCONT)

    def stop(self):
        if self.process.poll() is None:
            self.thaw()
            self.process.terminate()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class Game:
    """The program, started in a folder, with its standard error collected."""

    def __init__(self, program, folder, env, command=None):
        self.started = time.monotonic()
        self.process = subprocess.Popen(command or [program], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)

    def window(self, limit=10):
        """The game's window, once it shows; None if it does not within limit seconds."""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline and self.process.poll() is None:
            found = xdotool("search", "--pid", str(self.process.pid), "--name", "^Brambit$").splitlines()
            if found:
                return found[0]
            time.sleep(0.1)
        return None

    def end(self, limit):
        """Waits up to limit seconds: (status, seconds taken, standard error's lines); status None if it ran on."""
        since = time.monotonic()
        try:
            _, err = self.process.communicate(timeout=limit)
            return self.process.returncode, time.monotonic() - since, err.splitlines()
        except subprocess.TimeoutExpired:
            self.process.kill()
            _, err = self.process.communicate()
            return None, time.monotonic() - since, err.splitlines()


def press(window, *keys):
    # Nothing manages focus in a bare Xvfb, so keys go to the window under the pointer.
    xdotool("mousemove", "--window", window, "300", "400")
    xdotool("key", *keys)


def sound_server_case(program, assets, env, scratch):
    server = SoundServer(scratch)
    try:
        env = dict(env, PULSE_SERVER="unix:" + server.socket)
        # It answers: the program starts and quits as usual.
        game = Game(program, assets, env)
        window = game.window()
        check(window is not None, "with the sound server answering, the window opens")
        if window:
            press(window, "Escape")
        status, _, lines = game.end(5)
        check(status == 0 and not lines, f"and Esc ends the program with status 0 (status {status}, {lines})")

        server.freeze()
        game = Game(program, assets, env)
        status, seconds, lines = game.end(STARTUP_LIMIT + 3)
        seconds = time.monotonic() - game.started
        check(status == 1 and seconds < STARTUP_LIMIT and len(lines) == 1 and "sound server did not answer" in lines[0],
              f"with the sound server frozen, start-up fails within {STARTUP_LIMIT} s with one line naming it "
              f"(status {status} after {seconds:.2f} s, {lines})")
        server.thaw()

        # Frozen in the middle of a game, the server holds the mixer's close.
        game = Game(program, assets, env)
        window = game.window()
        check(window is not None, "the window opens for a game")
        if window:
            press(window, "p")
            time.sleep(1)
            server.freeze()
            time.sleep(0.5)
            press(window, "Escape")
        status, seconds, lines = game.end(QUIT_LIMIT + 5)
        check(status == 0 and seconds < QUIT_LIMIT and not lines,
              f"Esc in a game whose sound server froze ends the program within {QUIT_LIMIT} s with status 0 "
              f"(status {status} after {seconds:.2f} s, {lines})")
        server.thaw()
    finally:
        server.stop()


def signals_case(program, assets, env, scratch):
    server = SoundServer(scratch)
    try:
        env = dict(env, PULSE_SERVER="unix:" + server.socket)
        for number in (signal.SIGTERM, signal.SIGINT):
            name = signal.Signals(number).name
            server.freeze()
            game = Game(program, assets, env)
            time.sleep(0.3)
            game.process.send_signal(number)
            status, seconds, lines = game.end(QUIT_LIMIT + 5)
            check(status is not None and seconds < QUIT_LIMIT and not lines,
                  f"{name} in a start-up that waits for a frozen sound server ends it within {QUIT_LIMIT} s "
                  f"(status {status} after {seconds:.2f} s, {lines})")
            server.thaw()

            game = Game(program, assets, env)
            window = game.window()
            check(window is not None, f"the window opens for {name} on the start screen")
            # The window opens before the assets load; the start screen comes after them.
            time.sleep(1)
            game.process.send_signal(number)
            status, seconds, lines = game.end(QUIT_LIMIT + 5)
            check(status == 0 and seconds < QUIT_LIMIT and not lines,
                  f"{name} on the start screen quits within {QUIT_LIMIT} s with status 0 "
                  f"(status {status} after {seconds:.2f} s, {lines})")

            game = Game(program, assets, env)
            window = game.window()
            check(window is not None, f"the window opens for {name} in a game")
            if window:
                press(window, "p")
                time.sleep(1)
                server.freeze()
                time.sleep(0.5)
            game.process.send_signal(number)
            status, seconds, lines = game.end(QUIT_LIMIT + 5)
            check(status is not None and seconds < QUIT_LIMIT and not lines,
                  f"{name} in a game whose sound server froze ends the program within {QUIT_LIMIT} s "
                  f"(status {status} after {seconds:.2f} s, {lines})")
            server.thaw()
    finally:
        server.stop()


def streams_case(program, assets, env, scratch):
    short = os.path.join(scratch, "short")
    os.mkdir(short)
    for name in ASSETS:
        if name != "apple6.png":
            shutil.copy(os.path.join(assets, name), short)
    env = dict(env, SDL_AUDIODRIVER="dummy")
    for closed in ("2>&-", "0<&- 1>&- 2>&-"):
        # The shell closes them, then becomes the program.
        command = ["sh", "-c", f'exec {closed}; exec "$0"', program]
        game = Game(program, short, env, command)
        status, seconds, _ = game.end(STARTUP_LIMIT + 5)
        check(status == 1 and seconds < STARTUP_LIMIT,
              f"started with {closed} and apple6.png missing, the program fails within {STARTUP_LIMIT} s "
              f"with status 1 (status {status} after {seconds:.2f} s)")
        game = Game(program, assets, env, command)
        window = game.window()
        check(window is not None, f"started with {closed}, the window opens")
        if window:
            press(window, "Escape")
        status, seconds, _ = game.end(5)
        check(status == 0, f"and Esc ends it with status 0 (status {status})")


CASES = {"sound-server": sound_server_case, "signals": signals_case, "streams": streams_case}


def main():
    program, assets, case = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
    server, display = xserver.start_x_server("", "800x900x24")
    # xdotool talks to the same server as the game.
    os.environ["DISPLAY"] = display
    env = dict(os.environ)
    for name in ("SDL_AUDIODRIVER", "SDL_VIDEODRIVER", "PULSE_SERVER"):
        env.pop(name, None)
    scratch = tempfile.mkdtemp(prefix="brambit-environment-test.")
    # The sound library keeps a cookie and its settings under the home folder, which is this one.
    env.update(HOME=scratch, XDG_RUNTIME_DIR=scratch, XDG_CONFIG_HOME=scratch)
    try:
        CASES[case](program, assets, env, scratch)
    finally:
        server.terminate()
        server.wait()
        shutil.rmtree(scratch, ignore_errors=True)
    if failures:
        sys.exit(f"{len(failures)} check(s) failed")


if __name__ == "__main__":
    main()
