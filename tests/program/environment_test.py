#!/usr/bin/env python3
"""Starts the built game under faults of the world around it and checks that it ends the way it should.

Usage: python3 -m tests.program.environment_test BRAMBIT ASSETS_DIR LAYOUT_JSON CASE   (from the repository)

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
  sound-restart the test's PulseAudio server killed and started again in a game and before the next one: the
                game plays on and its null sink hears the game again within 3 s, in that game and the next
  null-device   ALSA's null device, which never makes the sound wait: the start screen takes little of a core
  display       a display that accepts the connection and never answers, on a Unix socket and on TCP: start-up
                fails after the game's deadline with one line naming it, and a stop signal meanwhile ends it
                at once with a line; a waiting screen unmapped and mapped again shows its picture again; the X
                server ending in the middle of a game ends it with the game's line
Every case has an X server of its own; nothing is left behind.
"""

import glob
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

from tests.lib import harness
from tests.lib.harness import check
from tests.lib.layout import Layout
from tools import manifest

# How long the program may take to end: a failed start-up, and a quit or a stop signal. The game's own
# deadlines are a second for the sound server's answer and 0.8 s for a quit; these bounds are twice theirs
# and more, so that they hold on a machine loaded to twice its cores (a quit was seen taking 1.04 s there)
# and still catch a deadline that is missing or has grown.
STARTUP_LIMIT = 3.0
QUIT_LIMIT = 2.0
# A start-up that has failed, and said so, ends without waiting for anything: the sound server's close once
# kept it asleep for 40 ms to the 0.8 s backstop after its line. How soon it is gone is the machine's (up to
# 1.5 s was seen at twice the cores, its threads waiting to run), so what is checked is that meanwhile its
# threads are never all asleep for longer than this, in seconds.
FAILED_END_SLEEP = 0.02


class SoundServer:
    """A PulseAudio server with a null sink, in a folder of its own, that the test can freeze and thaw, kill
    and start again, and listen to."""

    def __init__(self, folder):
        # A socket's path has room for 107 bytes, and the client's server string ends at a blank: a deep
        # build folder, or one whose path has a space, gets a short one of its own.
        self.own_folder = None
        if len(os.path.join(folder, "native").encode()) > 100 or any(c.isspace() for c in folder):
            self.own_folder = folder = tempfile.mkdtemp(prefix="brambit-pulse.", dir="/tmp")
        self.folder = folder
        self.socket = os.path.join(folder, "native")
        self.start()

    def start(self):
        folder = self.folder
        self.process = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--disallow-module-loading", "--load=module-null-sink",
             f"--load=module-native-protocol-unix socket={self.socket} auth-anonymous=1",
             f"--log-target=file:{os.path.join(folder, 'pulse.log')}"],
            env=dict(os.environ, HOME=folder, XDG_RUNTIME_DIR=folder, XDG_CONFIG_HOME=folder),
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while not self.answers() and time.monotonic() < deadline and self.process.poll() is None:
            time.sleep(0.05)
        if not self.answers():
            self.stop()
            sys.exit("the test's PulseAudio server did not start")

    def answers(self):
        """True once the server takes connections on its socket (a killed one leaves the file behind)."""
        with socket.socket(socket.AF_UNIX) as probe:
            try:
                probe.connect(self.socket)
                return True
            except OSError:
                return False

    def kill(self):
        self.process.kill()
        self.process.wait()

    def loudest(self, seconds):
        """The loudest sample the null sink plays in the next seconds, recorded from its monitor."""
        recording = subprocess.run(
            ["timeout", str(seconds), "parec", "-d", "null.monitor", "--raw", "--format=s16le", "--channels=1",
             "--rate=8000"],
            env=dict(os.environ, PULSE_SERVER="unix:" + self.socket, HOME=self.folder), stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL)
        samples = memoryview(recording.stdout[:len(recording.stdout) // 2 * 2]).cast("h")
        return max((abs(sample) for sample in samples), default=0)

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


def longest_sleep(process, deadline):
    """The longest time in seconds that all the threads of the process slept at once, watched until it ends or
    the deadline: a process that waits sleeps, one that a busy machine holds up has threads waiting to run."""
    longest, since = 0.0, None
    while process.poll() is None and time.monotonic() < deadline:
        states = []
        for stat in glob.glob(f"/proc/{process.pid}/task/*/stat"):
            try:
                with open(stat) as f:
                    states.append(f.read().rsplit(")", 1)[1].split()[0])
            except OSError:
                pass
        now = time.monotonic()
        if states and all(state == "S" for state in states):
            since = now if since is None else since
            longest = max(longest, now - since)
        else:
            since = None
        time.sleep(0.002)
    return longest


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

    def playing(self, what):
        """Waits for the window, checks that it opened (what says where), starts a game and lets it run a
        second: the window, or None."""
        window = self.window()
        check(window is not None, f"the window opens {what}")
        if window:
            self.press(window, "p")
            time.sleep(1)
        return window

    def signal(self, number):
        self.program.process.send_signal(number)

    def end_after_line(self, limit):
        """Waits up to limit seconds for a line on standard error, then for the end: (status, seconds from the
        line to the end, the longest it slept meanwhile, lines); status None if it ran on."""
        deadline = time.monotonic() + limit
        while os.path.getsize(self.errors) == 0 and time.monotonic() < deadline and self.program.running():
            time.sleep(0.002)
        said = time.monotonic()
        asleep = longest_sleep(self.program.process, max(deadline, said + 0.5))
        status, _, lines = self.end(max(deadline - time.monotonic(), 0.5))
        return status, time.monotonic() - said, asleep, lines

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

        # With the server answering, a start-up that fails on a file ends as soon as it has said so.
        short = os.path.join(scratch, "short")
        os.mkdir(short)
        missing = files_but_one(assets, short)
        for _ in range(3):
            game = Game(x, short, scratch, [program])
            status, seconds, asleep, lines = game.end_after_line(STARTUP_LIMIT + 3)
            check(status == 1 and asleep <= FAILED_END_SLEEP and seconds < STARTUP_LIMIT and len(lines) == 1
                  and missing in lines[0],
                  f"with the sound server answering and {missing} missing, start-up ends with status 1 after "
                  f"its one line without waiting (status {status} after {seconds:.3f} s, asleep "
                  f"{asleep * 1e3:.0f} ms of it, {lines})")

        # Frozen in the middle of a game, the server holds the mixer's close.
        game = Game(x, assets, scratch, [program])
        window = game.playing("for a game")
        if window:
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
            check(status == -number and seconds < QUIT_LIMIT and lines == [WAITING_LINE.format("the sound server")],
                  f"{name} in a start-up that waits for a frozen sound server ends it by the signal within "
                  f"{QUIT_LIMIT} s, saying what it waited for (status {status} after {seconds:.2f} s, {lines})")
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
            window = game.playing(f"for {name} in a game")
            if window:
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


def files_but_one(assets, folder):
    """Copies every asset file but the apple picture into folder; the name of the one left out."""
    files = manifest.asset_files(assets)
    missing = files["APPLEFILE"]
    for name in files.values():
        if name != missing:
            shutil.copy(os.path.join(assets, name), folder)
    return missing


def streams_case(x, program, assets, scratch):
    short = os.path.join(scratch, "short")
    os.mkdir(short)
    missing = files_but_one(assets, short)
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


# The game's facts as its build made them, from the LAYOUT_JSON argument.
layout = None

# What a stop signal says of a start-up it ends while the game waits for something.
WAITING_LINE = "brambit: stopped while waiting for {}"


class SilentDisplay:
    """A listening socket that takes connections and never answers, like a stalled ssh tunnel's: on a Unix
    socket where Xlib looks for display number, or on its TCP port on the loopback."""

    def __init__(self, kind):
        self.files = []
        self.connections = []
        for number in range(400, 500):
            lock = f"/tmp/.X{number}-lock"
            path = f"/tmp/.X11-unix/X{number}"
            if kind == "unix":
                # The lock file keeps an X server that picks its own number (the harness's) off this one.
                try:
                    fd = os.open(lock, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o444)
                except FileExistsError:
                    continue
                os.write(fd, f"{os.getpid():10d}\n".encode())
                os.close(fd)
                self.files.append(lock)
                if os.path.exists(path):
                    self.close()
                    continue
                os.makedirs("/tmp/.X11-unix", mode=0o1777, exist_ok=True)
                self.socket = socket.socket(socket.AF_UNIX)
                self.socket.bind(path)
                self.files.append(path)
                self.display = f":{number}"
            else:
                self.socket = socket.socket()
                try:
                    self.socket.bind(("127.0.0.1", 6000 + number))
                except OSError:
                    self.socket.close()
                    continue
                self.display = f"127.0.0.1:{number}"
            self.socket.listen(8)
            return
        sys.exit("no free display number for a display that never answers")

    def close(self):
        if hasattr(self, "socket"):
            self.socket.close()
        for name in self.files:
            os.unlink(name)
        self.files = []


def display_case(x, program, assets, scratch):
    deadline = layout.display_start_seconds
    for kind in ("unix", "tcp"):
        silent = SilentDisplay(kind)
        try:
            on_silent = harness.Display(silent.display)
            on_silent.env.update({name: x.env[name] for name in ("HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME")})
            game = Game(on_silent, assets, scratch, [program])
            status, _, lines = game.end(deadline + 5)
            seconds = time.monotonic() - game.started
            expected = f"brambit: video: the display {silent.display} did not answer within {deadline:g} seconds"
            check(status == 1 and deadline - 0.1 < seconds < deadline + 2 and lines == [expected],
                  f"on a {kind} display that never answers, start-up fails after {deadline:g} s with "
                  f"\"{expected}\" (status {status} after {seconds:.2f} s, {lines})")
            for number in (signal.SIGTERM, signal.SIGINT):
                name = signal.Signals(number).name
                game = Game(on_silent, assets, scratch, [program])
                time.sleep(0.5)
                game.signal(number)
                status, seconds, lines = game.end(QUIT_LIMIT + 5)
                expected = WAITING_LINE.format("the display " + silent.display)
                check(status == -number and seconds < QUIT_LIMIT and lines == [expected],
                      f"{name} while the {kind} display does not answer ends the program within {QUIT_LIMIT} s "
                      f"with \"{expected}\" (status {status} after {seconds:.2f} s, {lines})")
        finally:
            silent.close()

    # The start screen's window taken off the screen and put back: nothing keeps its picture but the game.
    game = Game(x, assets, scratch, [program])
    window = game.window()
    check(window is not None, "the window opens for the start screen")
    if window:
        time.sleep(1.5)
        before = harness.screenshot(x, window)
        harness.xdotool(x, "windowunmap", "--sync", window)
        harness.xdotool(x, "windowmap", "--sync", window)
        # Unmapped, it lost the keyboard; a window manager would give it back.
        harness.xdotool(x, "windowfocus", "--sync", window)
        time.sleep(0.5)
        after = harness.screenshot(x, window)
        check(after.raw == before.raw, "the start screen's window unmapped and mapped again shows the same picture")
        game.press(window, "Escape")
    status, _, lines = game.end(5)
    check(status == 0 and not lines, f"and Esc ends it with status 0 (status {status}, {lines})")

    # The X server goes away in the middle of a game.
    with harness.XServer() as own:
        own.env.update(HOME=scratch, XDG_RUNTIME_DIR=scratch, XDG_CONFIG_HOME=scratch)
        game = Game(own, assets, scratch, [program])
        game.playing("on an X server of its own")
        own.close()
        status, seconds, lines = game.end(STARTUP_LIMIT + 3)
        expected = "brambit: video: the display closed"
        check(status == 1 and seconds < STARTUP_LIMIT and lines == [expected],
              f"its X server ending in a game ends the program within {STARTUP_LIMIT} s with \"{expected}\" "
              f"(status {status} after {seconds:.2f} s, {lines})")


def sound_restart_case(x, program, assets, scratch):
    server = with_sound_server(x, scratch)
    # Any sound of the tune's at all; the silence of a sink nobody plays to is 0.
    heard = 100
    listen = 3
    try:
        game = Game(x, assets, scratch, [program])
        window = game.playing("for a game")
        if window:
            loudest = server.loudest(1)
            check(loudest > heard, f"the sound server hears the game (loudest sample {loudest})")
            server.kill()
            time.sleep(2)
            server.start()
            loudest = server.loudest(listen)
            check(loudest > heard, f"the sound server killed in a game and started again 2 s later hears the rest "
                                   f"of the game within {listen} s (loudest sample {loudest})")
            # The game ends on its own; its game-over screen waits.
            time.sleep(max(0, layout.game_seconds + 1 - (time.monotonic() - game.started)))
            server.kill()
            time.sleep(1)
            server.start()
            game.press(window, "p")
            loudest = server.loudest(listen)
            check(loudest > heard, f"killed and started again before the next game, it hears that game within "
                                   f"{listen} s (loudest sample {loudest})")
            game.press(window, "Escape")
        status, _, lines = game.end(5)
        check(status == 0 and not lines, f"and Esc ends the program with status 0, having printed nothing "
                                         f"(status {status}, {lines})")
    finally:
        server.stop()


def cpu_seconds(pid):
    """User and system time a process has taken so far, all its threads together."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def null_device_case(x, program, assets, scratch):
    # ALSA's null device takes sound as fast as it comes, with no sound server in between.
    with open(os.path.join(scratch, ".asoundrc"), "w") as f:
        f.write("pcm.!default { type null }\n")
    x.env["SDL_AUDIODRIVER"] = "alsa"
    # Waiting for a key, the game itself does nothing; it took a whole core when the mix ran unpaced.
    most = 0.2
    game = Game(x, assets, scratch, [program])
    window = game.window()
    check(window is not None, "with ALSA's null device, the window opens")
    if window:
        time.sleep(1.5)
        before, since = cpu_seconds(game.program.pid), time.monotonic()
        time.sleep(3)
        share = (cpu_seconds(game.program.pid) - before) / (time.monotonic() - since)
        check(share < most, f"on the start screen it takes less than {most:.0%} of a core ({share:.1%})")
        game.press(window, "Escape")
    status, _, lines = game.end(5)
    check(status == 0 and not lines, f"and Esc ends it with status 0 (status {status}, {lines})")


CASES = {"sound-server": sound_server_case, "sound-restart": sound_restart_case, "null-device": null_device_case,
         "signals": signals_case, "streams": streams_case, "limits": limits_case, "display": display_case}


def main():
    global layout
    program, assets, case = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[4]
    layout = Layout(sys.argv[3])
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
