#!/usr/bin/env python3
"""The benchmark behind `make bench`: the game against the naive reference loop, the game at 1:1 against
the game scaled to a small screen, the game against itself without its game-controller layer, then the
audio buffer.

Usage: python3 -m bench.run BUILD_DIR ASSETS_DIR [--buffers N,N,...] [--markdown FILE]   (from the repository)

BUILD_DIR holds a release build configured with BRAMBIT_BENCH=ON (brambit and naive_loop, both writing
trace lines on stdout) and its layout.json, which gives the game's caption, length and frame rate. Part one plays one whole game of each at the same time, each in an X server of
its own, with the same real key presses (XTEST, the way xdotool sends them), sound on SDL's dummy driver,
and prints one table. Part two plays the game twice at the same time in the same way, on a screen that
shows its window whole and on one that makes it scale its frames down; then beside the same game built
without its game-controller layer. Part three builds the game with
each audio buffer size, plays a whole game through a PulseAudio server of its own (a null sink), once on
an idle machine and once under stress-ng on every core, and prints the catch-to-sound time and the
dropouts for each size.
"""

import ctypes
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from tests.lib import harness
from tests.lib.layout import Layout
from tools import manifest

TICK = os.sysconf("SC_CLK_TCK")
# A screen that cannot show the window whole, so that the game scales each frame down to the window it fits.
SMALL_SCREEN = "1280x720"


def log(*args):
    print(*args, file=sys.stderr, flush=True)


class Keyboard:
    """Real key presses through the XTEST extension of one X server, synced so a press's time is known."""

    xlib = ctypes.CDLL("libX11.so.6")
    xtst = ctypes.CDLL("libXtst.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xlib.XKeysymToKeycode.restype = ctypes.c_ubyte
    xlib.XStringToKeysym.argtypes = [ctypes.c_char_p]
    xlib.XStringToKeysym.restype = ctypes.c_ulong
    xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

    def __init__(self, display):
        self.display = self.xlib.XOpenDisplay(display.encode())
        if not self.display:
            sys.exit(f"bench: cannot open display {display}")

    def key(self, name, down):
        """Sends one press or release and returns the monotonic time just before it was sent."""
        code = self.xlib.XKeysymToKeycode(self.display, self.xlib.XStringToKeysym(name.encode()))
        at = time.monotonic()
        self.xtst.XTestFakeKeyEvent(self.display, code, 1 if down else 0, 0)
        self.xlib.XSync(self.display, 0)
        return at

    def tap(self, name):
        at = self.key(name, True)
        self.key(name, False)
        return at

    def close(self):
        self.xlib.XCloseDisplay(self.display)


def window_of(server, name):
    if harness.find_window(server, name, timeout=10.0) is None:
        sys.exit(f"bench: no window named {name} on {server.display}")


def cpu_by_thread(pid):
    """Nanoseconds each thread has run, from the scheduler's own count, by thread id."""
    out = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                ns = int(f.read().split()[0])
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                name = f.read().strip()
        except OSError:
            continue
        out[tid] = (name, ns)
    return out


def cpu_total(pid):
    return sum(ns for _, ns in cpu_by_thread(pid).values())


def peak_rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return float("nan")


def read_trace(text):
    lines = []
    for line in text.splitlines():
        parts = line.split()
        if len(parts) == 3:
            lines.append((parts[0], float(parts[1]), int(parts[2])))
    return lines


class Traced:
    """A program started in ASSETS, its trace lines read from stdout as they come."""

    def __init__(self, program, assets, env):
        self.exec_at = time.monotonic()
        self.proc = subprocess.Popen([program], cwd=assets, env=env, stdout=subprocess.PIPE)
        self.pid = self.proc.pid
        self.out = []
        self.said = threading.Condition()
        self.reader = threading.Thread(target=self._read)
        self.reader.start()

    def _read(self):
        for line in self.proc.stdout:
            with self.said:
                self.out.append(line)
                self.said.notify_all()

    def count(self, what):
        """How many trace lines of that kind ("start", "frame", ...) have come so far."""
        with self.said:
            return sum(1 for line in self.out if line.split(b" ", 1)[0] == what.encode())

    def wait_for(self, what, more_than=0, timeout=10.0):
        """True once more than more_than lines of that kind have come; False after timeout seconds."""
        end = time.monotonic() + timeout
        with self.said:
            while self.count(what) <= more_than:
                if not self.said.wait(end - time.monotonic()) and time.monotonic() >= end:
                    return False
        return True

    def finish(self):
        """Waits for the program to end, killing it after ten seconds, and returns its trace."""
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.reader.join()
        return b"".join(self.out).decode()


class Run:
    """One program played through one whole game; the figures land in self.figures."""

    def __init__(self, name, program, assets, server, title, layout):
        self.name, self.program, self.assets, self.server, self.title = name, program, assets, server, title
        self.layout = layout
        self.env = server.env
        self.presses = []  # (time, key)
        self.figures = {}

    def play(self, steer, delay=0.0):
        time.sleep(delay)
        proc = Traced(self.program, self.assets, self.env)
        exec_at = proc.exec_at
        # Not looked for while it starts: asking the X server about its windows would slow the start-up
        # that is being measured. The window opens under the pointer, so key presses go to it.
        time.sleep(1.0)
        first_second_of_life = cpu_total(proc.pid)
        if not proc.wait_for("start", timeout=30.0):
            sys.exit(f"bench: {self.name} showed no start screen within 30 s")
        window_of(self.server, self.title)
        keys = Keyboard(self.server.display)
        idle_from = cpu_total(proc.pid)
        time.sleep(2.0)
        start_screen_cpu = (cpu_total(proc.pid) - idle_from) / 2e9
        before = cpu_by_thread(proc.pid)
        started = keys.tap("space")
        time.sleep(1.0)
        first_second = cpu_total(proc.pid) - sum(ns for _, ns in before.values())
        threads = len(cpu_by_thread(proc.pid))
        if steer:
            # Right and left in turn, held 0.35 s and 0.45 s apart, so the basket wanders about the middle.
            side = "Right"
            while time.monotonic() < started + self.layout.game_seconds - 1.5:
                self.presses.append((keys.key(side, True), side))
                time.sleep(0.35)
                keys.key(side, False)
                side = "Left" if side == "Right" else "Right"
                time.sleep(0.45)
        while time.monotonic() < started + self.layout.game_seconds - 0.5:
            time.sleep(0.05)
        threads = max(threads, len(cpu_by_thread(proc.pid)))
        after = cpu_by_thread(proc.pid)
        ended = time.monotonic()
        time.sleep(1.5)
        idle_from = cpu_total(proc.pid)
        time.sleep(2.0)
        over_screen_cpu = (cpu_total(proc.pid) - idle_from) / 2e9
        rss = peak_rss_mib(proc.pid)
        keys.tap("Escape")
        keys.close()
        text = proc.finish()
        with open(self.program + ".trace", "w") as f:
            f.write(text)
        trace = read_trace(text)
        self.figures_first = first_second_of_life
        self.summarise(trace, exec_at, started, ended, before, after, first_second, threads,
                       start_screen_cpu, over_screen_cpu, rss)

    def summarise(self, trace, exec_at, started, ended, before, after, first_second, threads,
                  start_screen_cpu, over_screen_cpu, rss):
        f = self.figures
        period = 1 / self.layout.fps
        frames = [(t, x) for what, t, x in trace if what == "frame"]
        wakes = [t for what, t, _ in trace if what == "wake"]
        starts = [t for what, t, _ in trace if what == "start"]
        f["start-up, exec to start screen (ms)"] = (starts[0] - exec_at) * 1e3 if starts else float("nan")
        if len(frames) < 2:
            sys.exit(f"bench: {self.name} drew {len(frames)} frames")
        times = [t for t, _ in frames]
        f["frames"] = len(frames)
        # The game lets its first frame go at once, the screen before it having taken the time, so the
        # rate and the intervals count from the second frame on, for both programs alike.
        paced = times[1:]
        f["frames a second"] = ((len(paced) - 1) / (paced[-1] - paced[0]), 3)
        errors = sorted(abs(b - a - period) * 1e3 for a, b in zip(paced, paced[1:]))
        f["frame interval error p50 (ms)"] = errors[len(errors) // 2]
        f["frame interval error p99 (ms)"] = errors[int(len(errors) * 0.99)]
        f["frame interval error worst (ms)"] = errors[-1]
        wake_gaps = [b - a for a, b in zip(wakes, wakes[1:])]
        wake_errors = sorted(abs(g - period) * 1e3 for g in wake_gaps)
        if wake_errors:
            f["frame cap wake-up interval error p50 (ms)"] = wake_errors[len(wake_errors) // 2]
            f["frame cap wake-up interval error p99 (ms)"] = wake_errors[int(len(wake_errors) * 0.99)]
        f["shortest gap between wake-ups (ms)"] = min(wake_gaps) * 1e3 if wake_gaps else float("nan")
        in_window = sum(1 for t in times if started <= t <= ended)
        per_thread = {}
        for tid, (name, ns) in after.items():
            ran = ns - before.get(tid, (name, 0))[1]
            per_thread.setdefault(name, 0)
            per_thread[name] += ran
        total = sum(per_thread.values())
        f["CPU a frame, all threads (ms)"] = total / in_window / 1e6
        for name, ns in sorted(per_thread.items(), key=lambda kv: -kv[1]):
            if ns / in_window / 1e6 >= 0.001:
                f[f"  thread {name} (ms)"] = ns / in_window / 1e6
        f["CPU in the first second after exec (ms)"] = self.figures_first / 1e6
        f["CPU in the game's first second (ms)"] = first_second / 1e6
        f["threads during the game"] = threads
        f["CPU on the start screen (%)"] = start_screen_cpu * 100
        f["CPU on the game-over screen (%)"] = over_screen_cpu * 100
        f["peak RSS (MiB)"] = rss
        latencies = []
        for pressed, _ in self.presses:
            before_press = [x for t, x in frames if t < pressed]
            if not before_press:
                continue
            moved = next((t for t, x in frames if t > pressed and x != before_press[-1]), None)
            if moved is not None:
                latencies.append((moved - pressed) * 1e3)
        if latencies:
            f["key to screen, median (ms)"] = statistics.median(latencies)
            f["key to screen, worst (ms)"] = max(latencies)


# The start-up's steps as the benchmark build traces them (src/resources.cpp), in order, each with what it does.
STARTUP_STEPS = [
    ("loaded-program", "exec to the first step: the libraries linked in, the program's own set-up"),
    ("loaded-libraries", "SDL's video and sound, the text and picture layers started"),
    ("loaded-video", "the window"),
    ("loaded-font", "the font read and checked"),
    ("loaded-sounds", "the three sounds read, checked and decoded"),
    ("loaded-tune-read", "the tune's first reading: its structure checked"),
    ("loaded-tune-played", "the synthesizer's check: the two files' digests, or the tune's play with the soundfont"),
    ("loaded-music", "the mixer's own loading of the tune and the soundfont"),
    ("loaded-pictures", "the pictures read, checked and decoded"),
    ("start", "the start screen presented"),
]


def one_start(program, assets, env):
    """Starts the program, ends it with SIGKILL a second after exec, and returns, for each kind of trace line
    by its first coming, the milliseconds after exec and the processor milliseconds the process had had (its
    value, for the start-up's steps), and the processor time of that second, every thread's counted (those
    that ended before it too). stdout is a terminal, so each line is written as it is traced."""
    master, slave = os.openpty()
    exec_at = time.monotonic()
    proc = subprocess.Popen([program], cwd=assets, env=env, stdout=slave, stderr=subprocess.DEVNULL)
    os.close(slave)
    chunks = []

    def read():
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                return
            if not chunk:
                return
            chunks.append(chunk)

    reader = threading.Thread(target=read)
    reader.start()
    time.sleep(max(0.0, 1.0 - (time.monotonic() - exec_at)))
    os.kill(proc.pid, 9)
    _, _, usage = os.wait4(proc.pid, 0)
    proc.returncode = -9
    reader.join(timeout=5)
    os.close(master)
    marks = {}
    for what, at, value in read_trace(b"".join(chunks).decode(errors="replace")):
        marks.setdefault(what, ((at - exec_at) * 1e3, value / 1e3))
    return marks, (usage.ru_utime + usage.ru_stime) * 1e3


def startup_steps(program, assets, tmp, server, runs=8):
    """The start-up step by step, medians of runs starts each, taken in turn: with the shipped tune, which
    the build's tune check played already, and with the same tune one byte longer, which start-up plays."""
    other = os.path.join(tmp, "unplayed")
    shutil.copytree(assets, other)
    tune = os.path.join(other, manifest.Manifest().files["MUSICFILE"])
    with open(tune, "ab") as f:
        f.write(b"\0")  # after the last track, where neither synthesizer reads
    folders = [("shipped tune", assets), ("a tune the build did not play", other)]
    starts = {name: [] for name, _ in folders}
    for _ in range(runs):
        for name, folder in folders:
            starts[name].append(one_start(program, folder, server.env))
            time.sleep(0.3)
    rows = ["| step | " + " | ".join(f"{name}: ms after exec | the step's own ms | its processor ms"
                                    for name, _ in folders) + " |",
            "|---|" + "---:|" * 3 * len(folders)]
    nothing = (float("nan"), float("nan"))
    before = None
    for what, doing in STARTUP_STEPS:
        cells = []
        for name, _ in folders:
            marks = [m for m, _ in starts[name]]
            at = statistics.median(m.get(what, nothing)[0] for m in marks)
            # Each start's own step, then their median: a step's time is not the difference of two medians.
            wall = statistics.median(m.get(what, nothing)[0] - (m.get(before, nothing)[0] if before else 0.0) for m in marks)
            cpu = statistics.median(m.get(what, nothing)[1] - (m.get(before, nothing)[1] if before else 0.0) for m in marks)
            cells += [fmt(at), fmt(wall), fmt(cpu)]
        before = what
        rows.append(f"| {doing} | " + " | ".join(cells) + " |")
    cells = []
    for name, _ in folders:
        cells += ["", "", fmt(statistics.median(cpu for _, cpu in starts[name]))]
    rows.append("| processor time in the first second after exec, every thread | " + " | ".join(cells) + " |")
    return rows


def side_by_side(first, second):
    """Plays one whole game of each run at the same time, steered alike. The second starts a second later, so
    the two start-ups do not compete for the processor."""
    threads = [threading.Thread(target=r.play, args=(True, delay)) for r, delay in ((first, 0.0), (second, 1.0))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def fmt(value):
    if isinstance(value, tuple):
        return f"{value[0]:.{value[1]}f}"
    if isinstance(value, int):
        return str(value)
    return f"{value:.3f}" if abs(value) < 10 else f"{value:.1f}"


def table(game, naive, names=("game", "naive loop", "naive / game")):
    keys = list(game.figures)
    keys += [k for k in naive.figures if k not in keys]
    rows = ["| measure | %s | %s | %s |" % names, "|---|---:|---:|---:|"]
    for k in keys:
        g, n = game.figures.get(k), naive.figures.get(k)
        g, n = (v[0] if isinstance(v, tuple) else v for v in (g, n))
        ratio = ""
        if isinstance(g, (int, float)) and isinstance(n, (int, float)) and g:
            ratio = f"{n / g:.2f}"
        shown = [fmt(r.figures[k]) if k in r.figures else "-" for r in (game, naive)]
        rows.append(f"| {k} | {shown[0]} | {shown[1]} | {ratio} |")
    return "\n".join(rows)


class PulseServer:
    """A PulseAudio server of its own, in a private runtime folder, playing into a null sink."""

    def __init__(self, tmp):
        self.dir = os.path.join(tmp, "pulse")
        os.makedirs(os.path.join(self.dir, "runtime"), mode=0o700)
        self.socket = os.path.join(self.dir, "runtime", "native")
        self.log = os.path.join(self.dir, "log")
        env = {**os.environ, "HOME": self.dir, "XDG_RUNTIME_DIR": os.path.join(self.dir, "runtime")}
        env.pop("DISPLAY", None)
        self.env = env
        self.proc = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--load=module-null-sink sink_name=bench",
             f"--load=module-native-protocol-unix socket={self.socket} auth-anonymous=1",
             "--log-level=debug", f"--log-target=file:{self.log}"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        end = time.monotonic() + 10
        while not os.path.exists(self.socket) and time.monotonic() < end:
            time.sleep(0.05)
        if not os.path.exists(self.socket):
            sys.exit("bench: PulseAudio did not start")
        self.client_env = {"PULSE_SERVER": "unix:" + self.socket, "SDL_AUDIODRIVER": "pulseaudio"}

    def log_size(self):
        return os.path.getsize(self.log)

    def underruns_since(self, offset):
        with open(self.log, errors="replace") as f:
            f.seek(offset)
            # The server logs each time it found a stream's buffer empty and played silence instead.
            return sum(1 for line in f if "Implicit underrun of" in line)

    def stream_latency_ms(self):
        """Buffer plus sink latency of the one playing stream, as the server reports it."""
        out = subprocess.run(["pactl", "list", "sink-inputs"], capture_output=True, text=True,
                             env={**self.env, **self.client_env}).stdout
        total = 0.0
        for line in out.splitlines():
            line = line.strip()
            if line.startswith(("Buffer Latency:", "Sink Latency:")):
                total += float(line.split()[2]) / 1000
        return total

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def audio_game(program, assets, server, pulse, load, layout):
    """One whole game through PulseAudio, the basket kept still; returns the figures for the table."""
    stress = None
    if load:
        stress = subprocess.Popen(["stress-ng", "--cpu", str(os.cpu_count()), "--timeout", "45s", "--quiet"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1.0)
    env = {**server.env, **pulse.client_env}
    proc = Traced(program, assets, env)
    # A key pressed before the start screen is lost (a cold start, as on a fresh system, loads for longer
    # than a second), and a game never started catches nothing: the game starts on a key pressed once the
    # start screen is up, pressed again until its first frame comes.
    if not proc.wait_for("start", timeout=30.0):
        sys.exit(f"bench: {program} showed no start screen within 30 s")
    window_of(server, layout.caption)
    keys = Keyboard(server.display)
    offset = pulse.log_size()
    for _ in range(5):
        started = keys.tap("space")
        if proc.wait_for("frame", timeout=2.0):
            break
    else:
        sys.exit(f"bench: {program} did not start a game on Space")
    latencies = []
    while time.monotonic() < started + layout.game_seconds:
        time.sleep(2.0)
        latencies.append(pulse.stream_latency_ms())
    underruns = pulse.underruns_since(offset)
    keys.tap("Escape")
    time.sleep(0.6)
    keys.tap("Escape")
    keys.close()
    trace = read_trace(proc.finish())
    if stress:
        stress.terminate()
        stress.wait()
    mixes = [t for what, t, _ in trace if what == "mix"]
    catches = [t for what, t, _ in trace if what == "catch"]
    to_mix = []
    for c in catches:
        after = next((m for m in mixes if m > c), None)
        if after is not None:
            to_mix.append((after - c) * 1e3)
    stream = statistics.median(latencies) if latencies else float("nan")
    return {
        "catches": len(catches),
        "catch to mixed (ms, median)": statistics.median(to_mix) if to_mix else float("nan"),
        "stream latency (ms, median)": stream,
        "catch to sound (ms, median)": (statistics.median(to_mix) if to_mix else float("nan")) + stream,
        "dropouts": underruns,
    }


def shipped_buffer():
    """The audio buffer the game is built with unless a benchmark build says otherwise."""
    return int(manifest.Manifest().facts["audiobuffer"][0])


def build_variant(build_dir, name, flag):
    """The game built in a folder of its own under BUILD_DIR with one more CMake flag; its program."""
    folder = os.path.join(build_dir, name)
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    subprocess.run(["cmake", "-S", source, "-B", folder, "-DCMAKE_BUILD_TYPE=Release", "-DBRAMBIT_BENCH=ON",
                    "-DBUILD_TESTING=OFF", flag],
                   check=True, stdout=subprocess.DEVNULL)
    jobs = os.environ.get("JOBS", str(os.cpu_count() or 2))
    subprocess.run(["cmake", "--build", folder, "--target", "brambit", "-j", jobs], check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(folder, "brambit")


def machine():
    model = "unknown processor"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    kernel = os.uname().release
    return f"{model}, {os.cpu_count()} logical cores, Linux {kernel}"


PAGE_HEAD = """# Benchmarks

The last run of `make bench BENCH_DOC=1` (`bench/run.py`), which rewrites this page; a plain `make bench`
writes `build-bench/benchmarks.md`. It builds a release binary with trace lines on (`-DBRAMBIT_BENCH=ON`:
the game writes a timestamp on the monotonic clock to stdout at each present, each wake-up of the frame cap, each catch and each round of the audio mixer; the shipped build
writes nothing) and the naive reference loop `bench/naive_loop.cpp`: the tutorial loop with
`SDL_Delay(1000 / 60 - elapsed)` on the window's default surface, drawing the same frame. Both play one
whole game at the same time, each in an Xvfb server of its own, with the same real key presses sent
through XTEST (right and left in turn, so the basket wanders about the middle).

- Frame interval error: how far each interval between presents (or between the frame cap's wake-ups) is
  from the frame period. The first interval of a game is left out for both: the game lets its first frame go at
  once, the screen before it having taken the time.
- CPU: the scheduler's own count of each thread's run time (`/proc/PID/task/TID/schedstat`) over the
  game, divided by the frames drawn in that time. Threads are counted a second into the game and at its end.
- Start-up: from just before `exec` to the trace line written once the start screen is presented.
- Start-up step by step: the game started 8 times with the shipped assets and 8 times, in turn, with a copy
  whose tune has one byte more after its last track, each killed a second after `exec`. The build plays the
  shipped tune's check with the game's soundfont, so that start-up only compares the two files' SHA-256; the
  other tune is played at start-up. Each step's wall and processor time (`CLOCK_PROCESS_CPUTIME_ID`, written on
  its trace line) is the median of the starts' own steps.
- Key to screen: from the moment a key press is sent to the first present that shows the basket moved.
- Scaled: the game once more on an Xvfb too small for its window (the size is in the table's heading), where
  the window is smaller and each frame is scaled down (`SDL_SoftStretchLinear` onto the window's surface) as
  it is presented, beside one at 1:1 on the first server, with the same key presses.
- Game controllers: the game against the same game built with `-DBRAMBIT_BENCH_NO_CONTROLLERS=ON`, which
  never starts SDL's game-controller layer and waits on the screens as it did before the game had one, with
  no controller connected: what the layer costs a player without one.
- Audio: the game built with each buffer size plays a whole game through a PulseAudio server of its own
  (private runtime folder, a null sink), idle and with `stress-ng` on every core. Catch to sound is the
  time from a catch to the end of the mixer round that holds its sound, plus the stream's buffer and sink
  latency as the server reports it (`pactl list sink-inputs`, sampled during the game). A dropout is a time
  the server found the stream's buffer empty and played silence (its "Implicit underrun" log line).

"""


def main():
    args = sys.argv[1:]
    buffers = [256, 512, 1024, 2048]
    markdown = None
    if "--buffers" in args:
        i = args.index("--buffers")
        buffers = [int(b) for b in args[i + 1].split(",") if b]
        del args[i:i + 2]
    if "--markdown" in args:
        i = args.index("--markdown")
        markdown = args[i + 1]
        del args[i:i + 2]
    if len(args) != 2:
        sys.exit(__doc__)
    build_dir, assets = (os.path.abspath(a) for a in args)
    layout = Layout(os.path.join(build_dir, "layout.json"))
    tmp = tempfile.mkdtemp(prefix="brambit-bench-")
    servers = []
    report = [PAGE_HEAD + f"Machine: {machine()}", ""]
    try:
        game_x = harness.XServer()
        servers.append(game_x)
        naive_x = harness.XServer()
        servers.append(naive_x)
        for server in servers:
            server.env["SDL_AUDIODRIVER"] = "dummy"
        game = Run("game", os.path.join(build_dir, "brambit"), assets, game_x, layout.caption, layout)
        naive = Run("naive loop", os.path.join(build_dir, "naive_loop"), assets, naive_x, "^Naive loop$", layout)
        log("bench: one whole game of each, side by side")
        side_by_side(game, naive)
        report += ["One whole game each, at the same time, sound on the dummy driver:", "",
                   table(game, naive), ""]
        print("\n".join(report), flush=True)

        log("bench: the start-up step by step")
        steps = ["The start-up step by step, medians of 8 starts of each, taken in turn, killed a second after "
                 "exec; sound on the dummy driver:", "",
                 "\n".join(startup_steps(game.program, assets, tmp, game_x)), ""]
        print("\n".join(steps), flush=True)
        report += steps

        # The same game on a screen too small for the window, which it shows scaled down.
        small_x = harness.XServer(SMALL_SCREEN + "x24")
        servers.append(small_x)
        small_x.env["SDL_AUDIODRIVER"] = "dummy"
        whole = Run("1:1", os.path.join(build_dir, "brambit"), assets, game_x, layout.caption, layout)
        scaled = Run("scaled", os.path.join(build_dir, "brambit"), assets, small_x, layout.caption, layout)
        log(f"bench: the game at 1:1 and scaled on a {SMALL_SCREEN} screen, side by side")
        side_by_side(whole, scaled)
        scaling = [f"The game at 1:1 and on a {SMALL_SCREEN} screen, where it presents each frame scaled down, "
                   "one whole game each at the same time:", "",
                   table(whole, scaled, ("1:1", "scaled", "scaled / 1:1")), ""]
        print("\n".join(scaling), flush=True)
        report += scaling

        log("bench: the game with and without its controller layer, side by side, no controller connected")
        bare = build_variant(build_dir, "no-controllers", "-DBRAMBIT_BENCH_NO_CONTROLLERS=ON")
        shipped = Run("game", os.path.join(build_dir, "brambit"), assets, game_x, layout.caption, layout)
        without = Run("without controllers", bare, assets, naive_x, layout.caption, layout)
        side_by_side(shipped, without)
        controllers = ["The game as built against the same game built without its game-controller layer, one whole "
                       "game each at the same time, no controller connected:", "",
                       table(shipped, without, ("game", "without controllers", "without / game")), ""]
        print("\n".join(controllers), flush=True)
        report += controllers

        if buffers:
            pulse = PulseServer(tmp)
            try:
                rows = ["| buffer (sample frames) | load | catches | catch to mixed (ms) | stream latency (ms) "
                        "| catch to sound (ms) | dropouts |", "|---:|---|---:|---:|---:|---:|---:|"]
                chosen = None
                for size in buffers:
                    program = build_variant(build_dir, f"audio-{size}", f"-DBRAMBIT_BENCH_AUDIOBUFFER={size}")
                    clean = True
                    for load in (False, True):
                        log(f"bench: audio buffer {size}, {'under stress-ng' if load else 'idle'}")
                        r = audio_game(program, assets, game_x, pulse, load, layout)
                        clean = clean and r["dropouts"] == 0
                        rows.append(f"| {size} | {'stress-ng on every core' if load else 'idle'} | {r['catches']} "
                                    f"| {fmt(r['catch to mixed (ms, median)'])} | {fmt(r['stream latency (ms, median)'])} "
                                    f"| {fmt(r['catch to sound (ms, median)'])} | {r['dropouts']} |")
                    if clean and chosen is None:
                        chosen = size
                audio = ["Audio through a PulseAudio server of its own (null sink), one whole game each:", "",
                         "\n".join(rows), "",
                         f"Smallest buffer with no dropouts idle or loaded: {chosen if chosen else 'none'}; "
                         f"the game is built with {shipped_buffer()}.", ""]
                print("\n".join(audio), flush=True)
                report += audio
            finally:
                pulse.stop()
    finally:
        for server in servers:
            server.close()
        shutil.rmtree(tmp, ignore_errors=True)
    if markdown:
        # The page's hand-kept sections (the commands' times, the browser and Wine figures) follow the run's and stay.
        kept = ""
        if os.path.exists(markdown):
            with open(markdown) as f:
                old = f.read()
            if KEPT_HEADING in old:
                kept = "\n" + old[old.index(KEPT_HEADING):]
        with open(markdown, "w") as f:
            f.write("\n".join(report) + "\n" + kept)


# Where the page's hand-kept part begins.
KEPT_HEADING = "## Measured by hand"


if __name__ == "__main__":
    main()
