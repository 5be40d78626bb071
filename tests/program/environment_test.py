#!/usr/bin/env python3
"""Starts the built game under faults of the world around it and checks that it ends the way it should.

Usage: python3 -m tests.program.environment_test BRAMBIT ASSETS_DIR CASE   (from the repository)

CASE is one of:
  sound-server  a PulseAudio server of the test's own that stops answering (SIGSTOP): start-up fails within
                STARTUP_LIMIT with one line naming it, and a quit while it is frozen ends the program within
                QUIT_LIMIT
  signals       SIGTERM and SIGINT end the program within QUIT_LIMIT at any point: in a start-up held up by a
                frozen sound server, on the start screen, in a game whose sound server froze
  streams       started with standard input, output and error closed, a failed start-up still ends with
                status 1 and a start-up that works opens the window
  limits        too few open files or too little address space (prlimit), with and without a sound server:
                start-up fails within STARTUP_LIMIT with one line naming the limit and what the game
                needs, and with that much a game is played
Every case has an X server of its own; nothing is left behind.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from tests.lib import harness
from tests.lib.harness import check
from tools import manifest

# How long the program may take to end: a failed start-up, and a quit or a stop signal. The game's own
# deadlines are a second for the sound server's answer and 0.8 s for a quit; these bounds are twice theirs
# and more, so that they hold on a machine loaded to twice its cores (a quit was seen taking 1.04 s there)
# and still catch a deadline that is missing or has grown.
STARTUP_LIMIT = 3.0
QUIT_LIMIT = 2.0



class SoundServer:
    """A PulseAudio server with a null sink, in a folder of its own, that the test can freeze and thaw."""

    def __init__(self, folder):
        # A socket's path has room for 107 bytes, and the client's server string ends at a blank: a deep
        # build folder, or one whose path has a space, gets a short one of its own.
        self.own_folder = None
        if len(os.path.join(folder, "native").encode()) > 100 or any(c.isspace() for c in folder):
            self.own_folder = folder = tempfile.mkdtemp(prefix="brambit-pulse.", dir="/tmp")
        self.socket = os.path.join(folder, "native")
        self.process = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--disallow-module-loading", "--load=module-null-sink",
             f"--load=module-native-protocol-unix socket={self.socket} auth-anonymous=1",
             f"--log-target=file:{os.path.join(folder, 'pulse.log')}"],
            env=dict(os.environ, HOME=folder, XDG_RUNTIME_DIR=folder, XDG_CONFIG_HOME=folder),
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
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
            harness.stop(self.process)
        if self.own_folder:
            shutil.rmtree(self.own_folder, ignore_errors=True)


class Game:
    """The program on the X server, started in a folder, with its standard error kept in a file."""

    runs = 0

    def __init__(self, x, folder, scratch, command):
        Game.runs += 1
        self.x = x
        self.errors = os.path.join(scratch, f"stderr-{Game.runs}")
        with open(self.errors, "w") as errors:
            self.program = harness.Program(command, x, cwd=folder, stderr=errors)
        self.started = time.monotonic()

    def window(self):
        return self.program.window(timeout=10)

    def press(self, window, *keys):
        harness.press(self.x, window, *keys)

    def signal(self, number):
        self.program.process.send_signal(number)

    def end(self, limit):
        """Waits up to limit seconds: (status, seconds taken, standard error's lines); status None if it ran on."""
        since = time.monotonic()
        status = self.program.wait(limit)
        seconds = time.monotonic() - since
        self.program.stop()
        with open(self.errors) as errors:
            return status, seconds, errors.read().splitlines()


def with_sound_server(x, scratch):
    """A sound server of the test's own, which the game on x is pointed at."""
    server = SoundServer(scratch)
    x.env["PULSE_SERVER"] = "unix:" + server.socket
    x.env.pop("SDL_AUDIODRIVER", None)
    return server


def sound_server_case(x, program, assets, scratch):
    server = with_sound_server(x, scratch)
    try:
        # It answers: the program starts and quits as usual.
        game = Game(x, assets, scratch, [program])
        window = game.window()
        check(window is not None, "with the sound server answering, the window opens")
        if window:
            game.press(window, "Escape")
        status, _, lines = game.end(5)
        check(status == 0 and not lines, f"and Esc ends the program with status 0 (status {status}, {lines})")

        server.freeze()
        game = Game(x, assets, scratch, [program])
        status, _, lines = game.end(STARTUP_LIMIT + 3)
        seconds = time.monotonic() - game.started
        check(status == 1 and seconds < STARTUP_LIMIT and len(lines) == 1 and "sound server did not answer" in lines[0],
              f"with the sound server frozen, start-up fails within {STARTUP_LIMIT} s with one line naming it "
              f"(status {status} after {seconds:.2f} s, {lines})")
        server.thaw()

        # Frozen in the middle of a game, the server holds the mixer's close.
        game = Game(x, assets, scratch, [program])
        window = game.window()
        check(window is not None, "the window opens for a game")
        if window:
            game.press(window, "p")
            time.sleep(1)
            server.freeze()
            time.sleep(0.5)
            game.press(window, "Escape")
        status, seconds, lines = game.end(QUIT_LIMIT + 5)
        check(status == 0 and seconds < QUIT_LIMIT and not lines,
              f"Esc in a game whose sound server froze ends the program within {QUIT_LIMIT} s with status 0 "
              f"(status {status} after {seconds:.2f} s, {lines})")
        server.thaw()
    finally:
        server.stop()


def signals_case(x, program, assets, scratch):
    server = with_sound_server(x, scratch)
    try:
        for number in (signal.SIGTERM, signal.SIGINT):
            name = signal.Signals(number).name
            server.freeze()
            game = Game(x, assets, scratch, [program])
            time.sleep(0.3)
            game.signal(number)
            status, seconds, lines = game.end(QUIT_LIMIT + 5)
            check(status is not None and seconds < QUIT_LIMIT and not lines,
                  f"{name} in a start-up that waits for a frozen sound server ends it within {QUIT_LIMIT} s "
                  f"(status {status} after {seconds:.2f} s, {lines})")
            server.thaw()

            game = Game(x, assets, scratch, [program])
            window = game.window()
            check(window is not None, f"the window opens for {name} on the start screen")
            # The window opens before the assets load; the start screen comes after them.
            time.sleep(1)
            game.signal(number)
            status, seconds, lines = game.end(QUIT_LIMIT + 5)
            check(status == 0 and seconds < QUIT_LIMIT and not lines,
                  f"{name} on the start screen quits within {QUIT_LIMIT} s with status 0 "
                  f"(status {status} after {seconds:.2f} s, {lines})")

            game = Game(x, assets, scratch, [program])
            window = game.window()
            check(window is not None, f"the window opens for {name} in a game")
            if window:
                game.press(window, "p")
                time.sleep(1)
                server.freeze()
                time.sleep(0.5)
            game.signal(number)
            status, seconds, lines = game.end(QUIT_LIMIT + 5)
            check(status is not None and seconds < QUIT_LIMIT and not lines,
                  f"{name} in a game whose sound server froze ends the program within {QUIT_LIMIT} s "
                  f"(status {status} after {seconds:.2f} s, {lines})")
            server.thaw()
    finally:
        server.stop()


def streams_case(x, program, assets, scratch):
    short = os.path.join(scratch, "short")
    os.mkdir(short)
    files = manifest.asset_files(assets)
    missing = files["APPLEFILE"]
    for name in files.values():
        if name != missing:
            shutil.copy(os.path.join(assets, name), short)
    for closed in ("2>&-", "0<&- 1>&- 2>&-"):
        # The shell closes them, then becomes the program.
        command = ["sh", "-c", f'exec {closed}; exec "$0"', program]
        game = Game(x, short, scratch, command)
        status, _, _ = game.end(STARTUP_LIMIT + 5)
        seconds = time.monotonic() - game.started
        check(status == 1 and seconds < STARTUP_LIMIT,
              f"started with {closed} and {missing} missing, the program fails within {STARTUP_LIMIT} s "
              f"with status 1 (status {status} after {seconds:.2f} s)")
        game = Game(x, assets, scratch, command)
        window = game.window()
        check(window is not None, f"started with {closed}, the window opens")
        if window:
            game.press(window, "Escape")
        status, _, _ = game.end(5)
        check(status == 0, f"and Esc ends it with status 0 (status {status})")


def limits_case(x, program, assets, scratch):
    server = SoundServer(scratch)
    try:
        # limit, what prlimit sets, the words of the reason, and where the line names what the game needs
        kinds = [("nofile", [4, 8, 12, 16], 1, "too many open files", r"needs up to (\d+) at once"),
                 ("as", [40, 48, 64, 256, 700], 1 << 20, "out of memory", r"needs (\d+) MiB")]
        for sound in ("dummy", "pulseaudio"):
            if sound == "dummy":
                x.env["SDL_AUDIODRIVER"] = "dummy"
                x.env.pop("PULSE_SERVER", None)
            else:
                x.env.pop("SDL_AUDIODRIVER", None)
                x.env["PULSE_SERVER"] = "unix:" + server.socket
            for limit, amounts, unit, reason, needs in kinds:
                needed = set()
                for amount in amounts:
                    game = Game(x, assets, scratch, ["prlimit", f"--{limit}={amount * unit}", program])
                    status, _, lines = game.end(STARTUP_LIMIT + 3)
                    seconds = time.monotonic() - game.started
                    check(status == 1 and seconds < STARTUP_LIMIT and len(lines) == 1 and reason in lines[0],
                          f"with {sound} sound and --{limit}={amount}{'M' if unit > 1 else ''}, start-up fails "
                          f"within {STARTUP_LIMIT} s with one line saying {reason} "
                          f"(status {status} after {seconds:.2f} s, {lines})")
                    found = re.search(needs, lines[0]) if len(lines) == 1 else None
                    if found:
                        needed.add(int(found.group(1)))
                check(len(needed) == 1, f"every such line names one need ({sorted(needed)})")
                if len(needed) != 1:
                    continue
                # As much as the line says is enough for a game.
                amount = needed.pop()
                game = Game(x, assets, scratch, ["prlimit", f"--{limit}={amount * unit}", program])
                window = game.window()
                check(window is not None, f"with {sound} sound and as much as that, the window opens")
                if window:
                    time.sleep(1)
                    game.press(window, "p")
                    time.sleep(2)
                    game.press(window, "Escape")
                status, _, lines = game.end(5)
                check(status == 0 and not lines,
                      f"and a game is played and quit with status 0 (status {status}, {lines})")
    finally:
        server.stop()


CASES = {"sound-server": sound_server_case, "signals": signals_case, "streams": streams_case,
         "limits": limits_case}


def main():
    program, assets, case = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
    scratch = tempfile.mkdtemp(prefix="brambit-environment-test.")
    try:
        with harness.XServer() as x:
            # The sound library keeps a cookie and its settings under the home folder, which is this one.
            x.env.update(HOME=scratch, XDG_RUNTIME_DIR=scratch, XDG_CONFIG_HOME=scratch)
            x.env.pop("PULSE_SERVER", None)
            CASES[case](x, program, assets, scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    harness.finish()


if __name__ == "__main__":
    main()
