// Plays the browser build in headless Chromium or Firefox with real key presses and touches and checks
// what a player would see and hear: the start screen against the desktop build's, keys, falling items, the
// score, the game's length, the pause, quitting and playing again, the frame rate, the sound and muting
// it, the canvas fitting windows and phones, touch play, the browser's own shortcuts, the page's messages
// when it cannot load, and that the console stays free of errors. The site is served from a sub-path.
// Usage: node tests/browser/browser_test.mjs SITE_DIR DESKTOP_START_SCREEN.ppm LAYOUT.json chromium|firefox
// LAYOUT.json is the screen's layout the game is built with (layout.json in the desktop build folder).
import http from "node:http";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { execFileSync } from "node:child_process";
import puppeteer from "puppeteer-core";

const [siteDir, desktopPpm, layoutJson, which] = process.argv.slice(2);
if (!siteDir || !desktopPpm || !layoutJson || !["chromium", "firefox"].includes(which)) {
    console.error("usage: node tests/browser/browser_test.mjs SITE_DIR DESKTOP_START_SCREEN.ppm LAYOUT.json chromium|firefox");
    process.exit(2);
}
const FIREFOX = which === "firefox";

let passed = 0, failed = 0;
function check(ok, what, detail = "") {
    if (ok) passed++; else failed++;
    console.log(`${ok ? "ok  " : "FAIL"} ${which}: ${what}${detail ? ": " + detail : ""}`);
    return ok;
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function readPpm(file) {
    const data = fs.readFileSync(file);
    const header = data.toString("latin1", 0, 20).match(/^P6\s+(\d+)\s+(\d+)\s+255\s/);
    if (!header) throw new Error(`${file} is not a binary PPM picture`);
    return { width: +header[1], height: +header[2], rgb: data.subarray(header[0].length) };
}
const desktop = readPpm(desktopPpm);
// The loudest sample of a 16-bit PCM WAV file, as a share of full scale.
const ASSETS = path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "..", "assets");
function wavPeak(file) {
    const data = fs.readFileSync(file);
    let at = 12;
    while (at + 8 <= data.length && data.toString("latin1", at, at + 4) !== "data") at += 8 + data.readUInt32LE(at + 4);
    let peak = 0;
    for (let i = at + 8; i + 1 < Math.min(data.length, at + 8 + data.readUInt32LE(at + 4)); i += 2) {
        peak = Math.max(peak, Math.abs(data.readInt16LE(i)) / 32768);
    }
    return peak;
}
const layout = JSON.parse(fs.readFileSync(layoutJson, "utf8"));
const WIDTH = layout.width, HEIGHT = layout.height, BACKGROUND = layout.background, LINE = layout.line_height;
const GAME_SECONDS = layout.game_seconds;
const BASKET_ROW = layout.basket_top + 28;  // through the middle of the basket's picture, 56 pixels high
// The band from the title's top to the prompt's bottom.
const TEXT_TOP = Math.floor(layout.title[1]), TEXT_BOTTOM = Math.ceil(layout.prompt[1] + LINE);
// Where items fall: between the score lines and the basket.
const FIELD_TOP = layout.top_score[1] + LINE;

// The site, served from this machine's loopback address only, under a sub-path as on a shared host; the
// same site under BROKEN lacks its data, and under STALLED its data stops coming halfway.
const SITE = "/games/brambit/", BROKEN = "/broken/", STALLED = "/stalled/";
const types = { ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm",
                ".data": "application/octet-stream", ".png": "image/png", ".webmanifest": "application/manifest+json" };
const served = [], stalls = [];
const serve = (req, res) => {
    const name = decodeURIComponent(new URL(req.url, "http://x").pathname);
    const base = [SITE, BROKEN, STALLED].find((b) => name.startsWith(b));
    const rest = base ? path.normalize(name.slice(base.length)).replace(/^(\.\.\/)+/, "") : null;
    const file = rest === null ? null : path.join(siteDir, rest === "." || rest === "" ? "index.html" : rest);
    const refuse = file === null || (base === BROKEN && file.endsWith(".data"));
    fs.readFile(refuse ? "/nonexistent" : file, (err, body) => {
        if (base === SITE) served.push(`${err ? 404 : 200} ${name}`);
        if (err) { res.writeHead(404, "Not Found"); res.end(); return; }
        res.writeHead(200, { "Content-Type": types[path.extname(file)] || "application/octet-stream" });
        if (base === STALLED && file.endsWith(".data")) {
            res.write(body.subarray(0, body.length >> 1));
            stalls.push(res);
            return;
        }
        res.end(body);
    });
};
const server = http.createServer(serve);
await new Promise((r) => server.listen(0, "127.0.0.1", r));
const origin = `http://127.0.0.1:${server.address().port}`;
const url = origin + SITE;

// What the page's instruments record, from before the page's own script runs: every frame the game
// presents, every key, every buffer of samples the mixer hands to the browser, and the audio context.
function instrument(record) {
    window.__frames = [];
    window.__keys = [];
    window.__audio = [];
    // Every time one of the page's timers or animation frames runs its callback: a screen that waits for
    // the player runs none.
    window.__wakes = [];
    for (const name of ["setTimeout", "setInterval", "requestAnimationFrame"]) {
        const schedule = window[name];
        window[name] = function (callback, ...rest) {
            if (typeof callback !== "function") return schedule.call(this, callback, ...rest);
            return schedule.call(this, function (...args) {
                window.__wakes.push(performance.now());
                return callback.apply(this, args);
            }, ...rest);
        };
    }
    // A present may put several rectangles of one frame: the calls of one task are one frame.
    const put = CanvasRenderingContext2D.prototype.putImageData;
    let presenting = false;
    CanvasRenderingContext2D.prototype.putImageData = function (...args) {
        if (!presenting) {
            presenting = true;
            queueMicrotask(() => { presenting = false; });
            window.__frames.push(performance.now());
        }
        return put.apply(this, args);
    };
    // Every value the page's progress bar is given.
    window.__progress = [];
    const bar = Object.getOwnPropertyDescriptor(HTMLProgressElement.prototype, "value");
    Object.defineProperty(HTMLProgressElement.prototype, "value", {
        configurable: true,
        get() { return bar.get.call(this); },
        set(v) { window.__progress.push(v); bar.set.call(this, v); },
    });
    let touched = false;
    for (const type of ["keydown", "keyup", "pointerdown"]) {
        window.addEventListener(type, (e) => {
            if (!e.isTrusted) return;
            touched = true;
            if (type !== "pointerdown") window.__keys.push({ type, key: e.key, t: performance.now() });
        }, true);
    }
    // A headless browser lets any page play sound; a visitor's holds a new audio context suspended until
    // the first key press or touch, so the page gets that here too.
    // With record, what reaches the speakers, after whatever the page puts between the game and them, is
    // recorded in __out: everything connected to the context's destination goes through a recorder.
    window.__out = [];
    const Original = window.AudioContext;
    if (Original) {
        const speakers = Object.getOwnPropertyDescriptor(BaseAudioContext.prototype, "destination").get;
        window.AudioContext = class extends Original {
            constructor(...args) {
                super(...args);
                window.__context = this;
                window.__states = [];
                this.addEventListener("statechange", () => window.__states.push(`${Math.round(performance.now())} ${this.state}`));
                if (!touched) this.suspend();
                if (!record) return;
                this.__recorder = this.createScriptProcessor(1024, 2, 2);
                this.__recorder.addEventListener("audioprocess", (event) => {
                    let peak = 0;
                    for (let c = 0; c < 2; c++) {
                        const from = event.inputBuffer.getChannelData(c);
                        event.outputBuffer.getChannelData(c).set(from);
                        for (const v of from) if (Math.abs(v) > peak) peak = Math.abs(v);
                    }
                    window.__out.push({ t: performance.now(), peak });
                });
                this.__recorder.connect(speakers.call(this));
            }
            get destination() { return this.__recorder || speakers.call(this); }
        };
    }
    const handler = Object.getOwnPropertyDescriptor(ScriptProcessorNode.prototype, "onaudioprocess");
    Object.defineProperty(ScriptProcessorNode.prototype, "onaudioprocess", {
        configurable: true,
        get() { return handler.get.call(this); },
        set(fill) {
            handler.set.call(this, function (event) {
                fill.call(this, event);
                let peak = 0, clipped = 0;
                for (let c = 0; c < event.outputBuffer.numberOfChannels; c++) {
                    for (const v of event.outputBuffer.getChannelData(c)) {
                        const a = Math.abs(v);
                        if (a > peak) peak = a;
                        if (a >= 32767 / 32768) clipped++;
                    }
                }
                window.__audio.push({ t: performance.now(), peak, clipped });
            });
        },
    });
}

// The pictures are looked at inside the page and only the findings travel, so that looking does not hold
// the game's frames back.
function pixelTools(W, H, BACKGROUND, BASKET_ROW) {
    const canvasData = (x, y, w, h) =>
        document.getElementById("canvas").getContext("2d").getImageData(x, y, w, h).data;
    const isBackground = (d, i) => d[i] === BACKGROUND[0] && d[i + 1] === BACKGROUND[1] && d[i + 2] === BACKGROUND[2];
    // The basket's left edge: the start of the longest run of non-background pixels across a row.
    function longestRun(d, at) {
        let best = -1, bestLength = 0;
        for (let x = 0; x < W;) {
            if (isBackground(d, at + x * 4)) { x++; continue; }
            const start = x;
            while (x < W && !isBackground(d, at + x * 4)) x++;
            if (x - start > bestLength) { best = start; bestLength = x - start; }
        }
        return best;
    }
    // For every frame presented, when, and where the basket is in it; and
    // when each finger landed, by the touch's own time.
    window.__rows = [];
    window.__landed = [];
    const put = CanvasRenderingContext2D.prototype.putImageData;
    let presenting = false;
    CanvasRenderingContext2D.prototype.putImageData = function (image, ...rest) {
        if (!presenting) {
            presenting = true;
            queueMicrotask(() => { presenting = false; });
            window.__rows.push([performance.now(), longestRun(image.data, BASKET_ROW * W * 4)]);
        }
        window.__presented = image;
        return put.call(this, image, ...rest);
    };
    window.addEventListener("pointerdown", (e) => { if (e.pointerType === "touch") window.__landed.push(e.timeStamp); }, true);
    window.__pixels = {
        all: () => Array.from(canvasData(0, 0, W, H)),
        // How many pixels of the canvas differ in colour from the whole frame last presented, where a
        // present puts up only the parts that changed.
        stale() {
            const shown = canvasData(0, 0, W, H), frame = window.__presented.data;
            let differ = 0;
            for (let i = 0; i < shown.length; i += 4) {
                if (shown[i] !== frame[i] || shown[i + 1] !== frame[i + 1] || shown[i + 2] !== frame[i + 2]) differ++;
            }
            return differ;
        },
        runStart: (y) => longestRun(canvasData(0, y, W, 1), 0),
        // Where across the lowest non-background pixel between y0 and y1 is, or -1.
        lowestX(y0, y1) {
            const d = canvasData(0, y0, W, y1 - y0);
            for (let y = y1 - y0 - 1; y >= 0; y--) {
                for (let x = 0; x < W; x++) if (!isBackground(d, (y * W + x) * 4)) return x;
            }
            return -1;
        },
        // The non-background pixels of a rectangle, and a digest of all its values.
        look(x, y, w, h) {
            const d = canvasData(x, y, w, h);
            let marked = 0, dark = 0, digest = 0;
            for (let i = 0; i < d.length; i += 4) {
                if (!isBackground(d, i)) marked++;
                if (d[i] < 40 && d[i + 1] < 40 && d[i + 2] < 40) dark++;
                digest = (Math.imul(digest, 31) + (d[i] << 16 | d[i + 1] << 8 | d[i + 2])) | 0;
            }
            return { marked, dark, digest };
        },
    };
}

// Runs fn(...args) in the page. In Chromium through the DevTools protocol directly: puppeteer's own evaluate
// counts as a user gesture. Firefox has no such way; the instruments above let the sound in on real input
// only, so that a gesture by evaluation lets nothing in there either.
async function run(page, fn, ...args) {
    const expression = `(${fn})(...${JSON.stringify(args)})`;
    if (FIREFOX) return page.evaluate(expression);
    if (!page.__cdp) page.__cdp = await page.createCDPSession();
    const answer = await page.__cdp.send("Runtime.evaluate", { expression, returnByValue: true, awaitPromise: true });
    if (answer.exceptionDetails) throw new Error(JSON.stringify(answer.exceptionDetails));
    return answer.result.value;
}
const now = (page) => run(page, () => performance.now());
const frameCount = (page) => run(page, () => window.__frames.length);
const message = (page) => run(page, () => document.getElementById("message").textContent);
const look = (page, x, y, w, h) => run(page, (...a) => window.__pixels.look(...a), x, y, w, h);
const basketX = (page) => run(page, (y) => window.__pixels.runStart(y), BASKET_ROW);
const scoreLine = (page) => look(page, ...layout.score, WIDTH / 2 - layout.score[0], LINE);
const topScoreLine = (page) => look(page, ...layout.top_score, WIDTH / 2 - layout.top_score[0], LINE);
const timeLabel = (page) => look(page, ...layout.time, WIDTH - layout.time[0], LINE);
const contextState = (page) => run(page, () => window.__context && window.__context.state);
// Firefox takes a second or two to open its sound stream again when a context resumes.
const RESUME_MS = 5000;

// A game controller as a browser reports one with the standard mapping, stood in for: navigator.getGamepads()
// lists it once window.__pad.plug() has told the page of it with a gamepadconnected event. Its controls:
// button(i, down) with the standard mapping's numbers, stick(x) for the left stick across, -1 to 1.
function standInPad() {
    const pad = { id: "Stand-in pad (STANDARD GAMEPAD)", index: 0, connected: true, mapping: "standard",
                  timestamp: performance.now(), axes: [0, 0, 0, 0],
                  buttons: Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 })) };
    let plugged = false;
    Object.defineProperty(Navigator.prototype, "getGamepads", { value: () => (plugged ? [pad] : []) });
    const changed = () => { pad.timestamp = performance.now(); };
    window.__pad = {
        plug() {
            plugged = true;
            const event = new Event("gamepadconnected");
            event.gamepad = pad;
            window.dispatchEvent(event);
        },
        button(i, down) { pad.buttons[i] = { pressed: down, touched: down, value: down ? 1 : 0 }; changed(); },
        stick(x) { pad.axes[0] = x; changed(); },
    };
}
const PAD = { south: 0, back: 8, start: 9, left: 14, right: 15 };

const DESKTOP = { width: 1000, height: 900 };
// Opens the site in a new tab; `without` names browser features to take away before the page runs, and
// `pad` puts the stand-in controller in.
async function openPage(errors, { viewport = DESKTOP, without = [], at = url, within = browser, record = false,
                                  pad = false } = {}) {
    const page = await within.newPage();
    await page.setViewport(viewport);
    page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
    page.on("pageerror", (e) => errors.push(String(e)));
    await page.evaluateOnNewDocument(instrument, record);
    await page.evaluateOnNewDocument(pixelTools, WIDTH, HEIGHT, BACKGROUND, BASKET_ROW);
    if (pad) await page.evaluateOnNewDocument(standInPad);
    await page.evaluateOnNewDocument((names) => { for (const name of names) delete window[name]; }, without);
    await page.goto(at, { waitUntil: "load" });
    return page;
}

// Polls fn(arg) in the page until it gives something true, or null after timeoutMs.
async function waitFor(page, fn, arg, timeoutMs) {
    const until = Date.now() + timeoutMs;
    for (;;) {
        const value = await run(page, fn, arg);
        if (value) return value;
        if (Date.now() > until) return null;
        await sleep(20);
    }
}
const hasEnded = () => /ended/.test(document.getElementById("message").textContent);
const firstFrame = (page) => waitFor(page, () => window.__frames[0], null, 15000);

// Where the canvas is in the viewport, and the help beside it or not.
const boxes = (page) => run(page, () => {
    const c = document.getElementById("canvas"), r = c.getBoundingClientRect();
    const a = document.querySelector("aside").getBoundingClientRect();
    const middle = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, w: r.width, h: r.height,
             vw: document.documentElement.clientWidth, vh: innerHeight, cw: c.width, ch: c.height,
             asideLeft: a.left, asideRight: a.right, cursor: middle ? getComputedStyle(middle).cursor : "",
             scrolls: document.documentElement.scrollHeight > innerHeight,
             controlsBottom: document.getElementById("controls").getBoundingClientRect().bottom,
             room: document.getElementById("stage").clientWidth,
             overflow: document.documentElement.scrollWidth - document.documentElement.clientWidth };
});
function fitsWhole(b) {
    const inside = b.left >= 0 && b.top >= 0 && b.right <= b.vw + 0.5 && b.bottom <= b.vh + 0.5;
    const ratio = Math.abs(b.w / b.h - WIDTH / HEIGHT) < 0.01;
    const beside = b.asideLeft >= b.right;
    // As large as it can be: it fills the height, or the width that the help leaves it; above the help,
    // it leaves the controls in view below it and no more room than they take.
    const largest = beside ? b.h >= b.vh - 1 || b.w >= b.vw - (b.asideRight - b.right) - 2
                           : b.controlsBottom <= b.vh + 0.5 && (b.w >= b.room - 2 || b.controlsBottom >= b.vh - 24);
    return { ok: inside && ratio && largest && b.overflow <= 0 && b.cw === WIDTH && b.ch === HEIGHT,
             detail: `${b.w}×${b.h} at (${b.left}, ${b.top}) in ${b.vw}×${b.vh}, help ${beside ? "beside" : "below"}` +
                     ` from ${b.asideLeft} to ${b.asideRight}, the controls down to ${b.controlsBottom}` +
                     `${b.overflow > 0 ? `, ${b.overflow} px too wide` : ""}` };
}

// The share of ms that the page's main thread is busy: Chromium's own count of its tasks' time; for Firefox,
// which has no such count, the processor time of the main thread of the process that holds the page, found
// as the one among its processes for web pages (those for its extensions and its own pages are named
// otherwise) that a short busy spell in the page shows on afterwards. The others keep house on their own,
// by a per cent or so between them.
const WEB_PROCESSES = /^(Web Content|Isolated Web Co)$/;
let lastBusy = NaN;
async function mainThreadBusy(page, ms, within = browser) {
    if (!FIREFOX) {
        if (!page.__cdp) page.__cdp = await page.createCDPSession();
        await page.__cdp.send("Performance.enable");
        const read = async () => {
            const { metrics } = await page.__cdp.send("Performance.getMetrics");
            const get = (name) => metrics.find((m) => m.name === name).value;
            return { task: get("TaskDuration"), at: get("Timestamp") };
        };
        const from = await read();
        await sleep(ms);
        const to = await read();
        return (lastBusy = (to.task - from.task) / (to.at - from.at));
    }
    // The kernel's count of each web page process's main thread, in hundredths of a second.
    const ticks = () => {
        const of = new Map();
        const walk = (pid) => {
            for (const task of fs.readdirSync(`/proc/${pid}/task`)) {
                let children = "";
                try { children = fs.readFileSync(`/proc/${pid}/task/${task}/children`, "utf8"); } catch { continue; }
                for (const child of children.split(/\s+/).filter(Boolean)) {
                    try {
                        const stat = fs.readFileSync(`/proc/${child}/task/${child}/stat`, "utf8");
                        const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
                        if (WEB_PROCESSES.test(stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")))) {
                            of.set(child, Number(fields[11]) + Number(fields[12]));
                        }
                        walk(child);
                    } catch { /* gone meanwhile */ }
                }
            }
        };
        walk(within.process().pid);
        return of;
    };
    const from = ticks(), start = Date.now();
    await sleep(ms);
    const to = ticks(), seconds = (Date.now() - start) / 1000;
    // Found after the time measured, so that the spell is not in it.
    await page.evaluate(() => { const end = performance.now() + 300; while (performance.now() < end); });
    const spun = ticks();
    const gained = (child) => spun.get(child) - (to.get(child) ?? spun.get(child));
    const pid = [...spun.keys()].reduce((most, child) => (most === null || gained(child) > gained(most) ? child : most), null);
    if (pid === null || gained(pid) < 15) throw new Error("no process for web pages took the page's 0.3 s busy spell");
    return (lastBusy = ((to.get(pid) ?? 0) - (from.get(pid) ?? to.get(pid) ?? 0)) / 100 / seconds);
}

// Whether the page rests for ms: nothing of its own runs (no timer, animation frame or sound buffer, and
// no frame is presented), its sound is suspended, and the browser's main thread is all but idle. The busy
// share has the browser's own housekeeping in it, which varies from run to run: it is held well under what
// a page that polls its still screen costs (10 % and more), and the page's own idleness is what is counted
// exactly.
async function rests(page, ms, within = browser) {
    const from = await now(page);
    const busy = await mainThreadBusy(page, ms, within);
    const ran = await run(page, (t) => ({
        wakes: window.__wakes.filter((w) => w > t).length,
        frames: window.__frames.filter((f) => f > t).length,
        buffers: window.__audio.filter((b) => b.t > t).length,
    }), from);
    const sound = await run(page, () => window.__context && window.__context.state);
    return { ok: ran.wakes === 0 && ran.frames === 0 && ran.buffers === 0 && sound === "suspended" && busy <= 0.05,
             detail: `${ran.wakes} timers, ${ran.frames} frames, ${ran.buffers} sound buffers in ${ms / 1000} s; ` +
                     `the sound ${sound}; ` +
                     `main thread busy ${(busy * 100).toFixed(1)}%` };
}

// A finger on the canvas, at a share of its width and height.
async function fingerDown(page, fx, fy) {
    const b = await boxes(page);
    return page.touchscreen.touchStart(b.left + fx * b.w, b.top + fy * b.h);
}
async function tap(page, fx = 0.5, fy = 0.5) {
    const finger = await fingerDown(page, fx, fy);
    await sleep(50);
    await finger.end();
}

// Chases the lowest item above the basket with steer(direction or null) until the score line changes.
async function chase(page, steer, untilMs) {
    const atStart = await scoreLine(page);
    const until = Date.now() + untilMs;
    let held = null;
    try {
        while (Date.now() < until) {
            if ((await scoreLine(page)).digest !== atStart.digest) return true;
            const target = await run(page, (y0, y1) => window.__pixels.lowestX(y0, y1), layout.basket_top - 180,
                                     layout.basket_top - 1);
            const basket = await basketX(page);
            const want = target < 0 ? null : target < basket + 20 ? -1 : target > basket + 70 ? 1 : null;
            if (want !== held) {
                await steer(want);
                held = want;
            }
            await sleep(30);
        }
        return false;
    } finally {
        await steer(null);
    }
}
const keySteer = (page) => {
    let down = null;
    return async (direction) => {
        if (down) await page.keyboard.up(down);
        down = direction === null ? null : direction < 0 ? "ArrowLeft" : "ArrowRight";
        if (down) await page.keyboard.down(down);
    };
};
const touchSteer = (page) => {
    let finger = null;
    return async (direction) => {
        if (finger) await finger.end();
        finger = direction === null ? null : await fingerDown(page, direction < 0 ? 0.15 : 0.85, 0.6);
    };
};

// The browser's own shortcuts are handled by the browser around the page, which input sent through
// puppeteer never reaches; they are pressed on a real (virtual) X keyboard in a browser window instead, on
// the X server the harness started for this run (tests/lib/harness.py, from browser-test.sh).
const X_DISPLAY = process.env.DISPLAY;
function xKeys(display, keys) {
    // With no window manager the keyboard goes to the window under the pointer.
    execFileSync("xdotool", ["mousemove", "200", "300", "key", keys], { env: { ...process.env, DISPLAY: display } });
}
// Whether keys pressed on the X keyboard reload the page: a mark left in the page is gone after it.
async function reloadsOn(page, display, keys) {
    await run(page, () => { window.__mark = 1; });
    const navigated = page.waitForNavigation({ timeout: 5000 }).then(() => true, () => false);
    xKeys(display, keys);
    return (await navigated) && (await run(page, () => window.__mark === undefined));
}

const profiles = [];
async function launch(options = {}) {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), `brambit-${which}-`));
    profiles.push(profile);
    if (FIREFOX) {
        return puppeteer.launch({
            browser: "firefox",
            executablePath: process.env.FIREFOX || "/usr/bin/firefox-esr",
            headless: true,
            userDataDir: profile,
            extraPrefsFirefox: { "media.autoplay.default": 0, "media.autoplay.blocking_policy": 0 },
            ...options,
        });
    }
    const args = ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                  "--disable-component-update", "--disable-sync", "--autoplay-policy=user-gesture-required",
                  "--window-position=0,0", "--window-size=1400,900"];
    if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
    return puppeteer.launch({
        executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
        headless: true,
        userDataDir: profile,
        args,
        ignoreDefaultArgs: ["--mute-audio"],
        ...options,
    });
}
const browser = await launch();
let shown = null;

try {
    // A desktop window: the start screen, a game by keys, the pause, the next game, muting, quitting.
    const errors = [];
    const page = await openPage(errors, { record: true });
    const startAt = await firstFrame(page);
    check(startAt !== null, "the start screen appears", startAt === null ? "no frame in 15 s"
          : `${Math.round(startAt)} ms after the page started loading`);
    check(startAt !== null && startAt < 1000, "the start screen comes within a second on localhost",
          `${Math.round(startAt)} ms`);
    check(await run(page, () => document.title) === layout.caption, `the page title is ${layout.caption}`);
    // The bar counts the three downloads, from the first bytes to all of them.
    const bytes = ["brambit.wasm", "brambit.data", "brambit.js"].reduce((sum, f) => sum + fs.statSync(path.join(siteDir, f)).size, 0);
    const bar = await run(page, () => ({ max: document.getElementById("progress").max, values: window.__progress }));
    const rising = bar.values.every((v, i) => i === 0 || v >= bar.values[i - 1]);
    check(bar.max === bytes && bar.values.length > 2 && rising && bar.values[bar.values.length - 1] === bytes,
          "the progress bar runs over the three downloads to their end",
          `${bar.values.length} steps to ${bar.values[bar.values.length - 1]} of ${bar.max}, the files ${bytes} bytes`);
    check(await run(page, () => document.activeElement && document.activeElement.id) === "canvas",
          "the canvas has the keyboard focus");
    const desk = await boxes(page);
    const deskFit = fitsWhole(desk);
    check(deskFit.ok, "the canvas keeps the game's size and is scaled whole into the window", deskFit.detail);
    check(desk.cursor === "none", "the mouse pointer is hidden over the canvas", desk.cursor);
    const iconHref = await run(page, () => { const l = document.querySelector("link[rel=icon]"); return l && l.href; });
    const icon = iconHref ? await fetch(iconHref) : null;
    const iconBytes = icon && icon.ok ? Buffer.from(await icon.arrayBuffer()) : Buffer.alloc(0);
    check(iconBytes.subarray(1, 4).toString() === "PNG", "the page has a favicon, a PNG picture", iconHref);
    await sleep(300);
    const start = await run(page, () => window.__pixels.all());
    let worst = 0, off = 0;
    for (let i = 0, j = 0; i < WIDTH * HEIGHT * 4; i += 4, j += 3) {
        for (let c = 0; c < 3; c++) {
            const d = Math.abs(start[i + c] - desktop.rgb[j + c]);
            if (d > worst) worst = d;
            if (d > 1) off++;
        }
    }
    check(desktop.width === WIDTH && desktop.height === HEIGHT && worst <= 1,
          "the start screen equals the desktop build's within 1 level",
          `largest difference ${worst}, ${off} values off by more`);
    check(await contextState(page) === "suspended", "before any key the browser holds the sound back");
    await sleep(500);
    check(await frameCount(page) === 1, "the start screen is drawn once and waits");

    // The first game, started with p, which also lets the sound in.
    await page.keyboard.press("p");
    const pressedAt = await run(page, () => window.__keys.find((k) => k.key === "p").t);
    check(await waitFor(page, () => window.__context.state === "running", null, RESUME_MS),
          "the key that starts the game starts the sound");
    await sleep(300);
    const scoreAtStart = await scoreLine(page);
    check(scoreAtStart.dark > 0 && (await timeLabel(page)).dark > 0, "p starts a game: the score and the time show");

    // Before the first item can reach the basket only the tune plays.
    const tune = await run(page, (t) => window.__audio.filter((s) => s.t > t + 100), pressedAt);
    const tunePeak = Math.max(0, ...tune.map((s) => s.peak));
    check(tune.length > 0 && tunePeak > 0.02, "the tune plays from the first game on",
          `peak ${tunePeak.toFixed(3)} in ${tune.length} buffers`);
    check(tunePeak <= 0.35, "the tune leaves room for the sounds on top of it", `peak ${tunePeak.toFixed(3)}`);

    const x0 = await basketX(page);
    // The basket's picture has a transparent margin on its left.
    check(x0 >= WIDTH / 2 && x0 <= WIDTH / 2 + 10, "the basket starts in the middle", `its picture from x = ${x0}`);
    for (const [key, direction] of [["ArrowLeft", -1], ["ArrowRight", 1], ["a", -1], ["d", 1]]) {
        const before = await basketX(page);
        await page.keyboard.down(key);
        await sleep(300);
        await page.keyboard.up(key);
        await sleep(50);
        const after = await basketX(page);
        check((after - before) * direction >= 40, `${key} moves the basket ${direction < 0 ? "left" : "right"}`,
              `from ${before} to ${after}`);
    }

    const a = await look(page, 0, FIELD_TOP, WIDTH, layout.basket_top - FIELD_TOP);
    await sleep(200);
    const b = await look(page, 0, FIELD_TOP, WIDTH, layout.basket_top - FIELD_TOP);
    check(a.marked > 0 && a.digest !== b.digest, "items fall", `${a.marked} and ${b.marked} item pixels`);

    check(await chase(page, keySteer(page), 10000), "catching an item changes the score");
    // A present puts up only what changed since the last: between frames the canvas still shows every one
    // of them whole, with items falling, the basket moved and the score changed.
    const stale = [];
    for (let i = 0; i < 5; i++) {
        stale.push(await run(page, () => window.__pixels.stale()));
        await sleep(150);
    }
    check(stale.every((n) => n === 0), "in a game the canvas shows each frame whole", `${stale.join(", ")} pixels differ`);
    // The loudest the game's mix can be with nothing piled up: the tune with its loudest sound on top (a
    // change of score need not bring a sound, and one caught by chance may sound at any time).
    const normalPeak = tunePeak + Math.max(...fs.readdirSync(ASSETS).filter((f) => f.endsWith(".wav"))
                                                  .map((f) => wavPeak(path.join(ASSETS, f))));

    // Muting silences the speakers and leaves the keys with the game; what the game starts while muted
    // (a catch's sound here) must not pile up and burst out when the sound comes back.
    await page.click("#mute");
    const mutedAt = await now(page);
    const muteButton = () => run(page, () => { const b = document.getElementById("mute");
                                               return `${b.textContent} ${b.getAttribute("aria-pressed")}`; });
    check(await muteButton() === "Mute true", "Mute is one toggle, pressed while muted", await muteButton());
    check(await run(page, () => document.activeElement.id) === "canvas", "after a page control the canvas has the keys");
    const caughtMuted = await chase(page, keySteer(page), 10000);
    // Long enough for the catch's sound to play out unheard, so that what sounds right after unmuting is
    // the tune, or sounds that piled up.
    await sleep(1000);
    const whileMuted = await run(page, (t) => window.__out.filter((s) => s.t > t + 300).map((s) => s.peak), mutedAt);
    check(caughtMuted && whileMuted.length > 0 && whileMuted.every((p) => p === 0), "muting silences the game, catches included",
          `${caughtMuted ? "caught" : "no catch"}; ${whileMuted.length} buffers, peak ${Math.max(0, ...whileMuted)}`);
    await page.click("#mute");
    const unmutedAt = await now(page);
    await sleep(600);
    const afterUnmute = await run(page, (t) => window.__out.filter((s) => s.t > t), unmutedAt);
    const burst = Math.max(0, ...afterUnmute.filter((s) => s.t < unmutedAt + 300).map((s) => s.peak));
    check(await muteButton() === "Mute false" && afterUnmute.some((s) => s.peak > 0), "unmuting brings the sound back",
          `${afterUnmute.filter((s) => s.peak > 0).length} sounding buffers; ${await muteButton()}`);
    check(burst <= normalPeak + 0.01, "the first 300 ms after unmuting are no louder than the game's mix",
          `peak ${burst.toFixed(3)} against the tune and its loudest sound ${normalPeak.toFixed(3)}`);

    // The end of the game GAME_SECONDS after p, then the pause, with p pressed inside it.
    const endedAt = await waitFor(page, () => {
        const f = window.__frames;
        return f.length && performance.now() - f[f.length - 1] > 120 ? f[f.length - 1] : null;
    }, null, 40000);
    await page.keyboard.press("p");
    const overAt = await waitFor(page, (t) => window.__frames.find((f) => f > t + 300), endedAt, 2000);
    check(endedAt !== null && Math.abs((endedAt - pressedAt) / 1000 - GAME_SECONDS) < 0.1,
          `the game ends after ${GAME_SECONDS} s of wall-clock time`, `${((endedAt - pressedAt) / 1000).toFixed(3)} s`);
    check(overAt !== null && Math.abs(overAt - endedAt - 500) < 60, "the game-over screen comes half a second later",
          `${Math.round(overAt - endedAt)} ms`);
    const times = await run(page, (t0, t1) => window.__frames.filter((f) => f > t0 && f <= t1),
                            pressedAt + 1000, endedAt);
    const fps = (times.length - 1) / ((times[times.length - 1] - times[0]) / 1000);
    const gaps = times.slice(1).map((t, i) => t - times[i]).sort((a, b) => a - b);
    const median = gaps[gaps.length >> 1];
    // The rate is the machine's as much as the game's (Firefox's timers fire late, later on a busy
    // machine); what the game guarantees is that the cap lets no more through and that frames keep to its
    // beat, which a cap waiting a frame too many would not.
    const FPS = layout.frames_per_second;
    check(fps <= FPS + 1, `no more than ${FPS} frames a second`, `${fps.toFixed(2)}`);
    check(median < 1.5 * 1000 / FPS, "most frames come within one and a half periods of the one before",
          `median ${median.toFixed(2)} ms, ${fps.toFixed(2)} frames a second`);
    const next = await waitFor(page, (t) => {
        const i = window.__frames.findIndex((f) => f > t + 300);
        return i >= 0 && window.__frames.length > i + 1 ? window.__frames[i + 1] : null;
    }, endedAt, 1000);
    check(next !== null && next - overAt < 100, "p during the pause starts the next game",
          next === null ? "no frame after the game-over screen" : `its first frame ${Math.round(next - overAt)} ms after it`);

    // Esc during the game: nothing on the press, the end on the release; then a button plays again.
    await sleep(1000);
    await page.keyboard.down("Escape");
    await sleep(300);
    const framesWhileHeld = await frameCount(page);
    await sleep(100);
    check((await frameCount(page)) > framesWhileHeld && !(await run(page, hasEnded)),
          "holding Esc down does not end the game");
    await page.keyboard.up("Escape");
    check(await waitFor(page, hasEnded, null, 2000), "releasing Esc ends the game and the page says so",
          await message(page));
    const after = await run(page, () => ({ again: !document.getElementById("again").hidden,
                                           help: !document.getElementById("help").hidden,
                                           quit: !document.getElementById("quit").hidden }));
    check(after.again && !after.help && !after.quit, "after quitting the page offers to play again and puts the help away",
          JSON.stringify(after));
    check(errors.length === 0, "the console shows no errors", errors.join(" | "));
    await Promise.all([page.waitForNavigation(), page.click("#again")]);
    check(await firstFrame(page) !== null, "Play again brings the start screen back");
    await page.close();

    // A game controller, plugged in on the start screen: its south button starts a game, the D-pad and
    // the left stick steer, a stick an eighth of the way over leaves the basket, and Back quits when let go.
    const padErrors = [];
    const padPage = await openPage(padErrors, { pad: true });
    await firstFrame(padPage);
    const padRun = (fn, ...args) => run(padPage, fn, ...args);
    await padRun(() => window.__pad.plug());
    check(await padRun(() => document.getElementById("pad-help").open), "the help shows the pad's buttons once one is there");
    // A real stick at rest reports a hair off centre first, which SDL takes for its rest.
    await padRun(() => window.__pad.stick(0.004));
    await sleep(100);
    await padRun((b) => window.__pad.button(b, true), PAD.south);
    check(await waitFor(padPage, () => window.__frames.length > 1, null, 2000), "a pad's south button starts a game");
    await padRun((b) => window.__pad.button(b, false), PAD.south);
    await sleep(300);
    const padMoves = {};
    // Each control held for 300 ms, then let go: a button by its number, the stick by where it is put.
    for (const [name, button, stick] of [["the D-pad left", PAD.left, 0], ["the D-pad right", PAD.right, 0],
                                         ["the left stick an eighth right", -1, 0.125], ["the left stick left", -1, -1]]) {
        const before = await basketX(padPage);
        const work = (b, x, down) => (b >= 0 ? window.__pad.button(b, down) : window.__pad.stick(down ? x : 0));
        await padRun(work, button, stick, true);
        await sleep(300);
        await padRun(work, button, stick, false);
        await sleep(50);
        padMoves[name] = (await basketX(padPage)) - before;
    }
    check(padMoves["the D-pad left"] <= -40 && padMoves["the D-pad right"] >= 40 && padMoves["the left stick left"] <= -40,
          "the D-pad and the left stick steer the basket", JSON.stringify(padMoves));
    check(padMoves["the left stick an eighth right"] === 0, "a stick an eighth of the way over leaves the basket",
          JSON.stringify(padMoves));
    await padRun((b) => window.__pad.button(b, true), PAD.back);
    await sleep(300);
    check(!(await run(padPage, hasEnded)), "holding Back down does not end the game");
    await padRun((b) => window.__pad.button(b, false), PAD.back);
    check(await waitFor(padPage, hasEnded, null, 2000), "letting go of Back ends the game", await message(padPage));
    check(padErrors.length === 0, "with a pad the console shows no errors", padErrors.join(" | "));
    await padPage.close();

    // A phone held upright: the canvas whole on the screen, and a whole game by touch alone.
    const phoneErrors = [];
    const phone = await openPage(phoneErrors, { viewport: { width: 393, height: 851, deviceScaleFactor: 2.75,
                                                            isMobile: true, hasTouch: true } });
    await firstFrame(phone);
    const phoneFit = fitsWhole(await boxes(phone));
    check(phoneFit.ok, "on a phone the canvas fits the screen whole", phoneFit.detail);
    await tap(phone);
    const tappedAt = await now(phone);
    check(await waitFor(phone, () => window.__frames.length > 1, null, 2000), "a tap starts a game");
    check(await waitFor(phone, () => window.__context.state === "running", null, RESUME_MS), "the tap lets the sound in");
    await sleep(300);
    // One finger on the left half, then a second on the right: the second wins, and lifting it stops the
    // basket although the first is still down, as with the arrow keys.
    const left = await fingerDown(phone, 0.2, 0.5);
    await sleep(300);
    const afterLeft = await basketX(phone);
    const right = await fingerDown(phone, 0.8, 0.5);
    await sleep(300);
    const afterRight = await basketX(phone);
    await right.end();
    await sleep(100);
    const lifted = await basketX(phone);
    await sleep(200);
    const still = await basketX(phone);
    await left.end();
    check(afterLeft < x0 - 40 && afterRight > afterLeft + 40 && lifted === still,
          "touch steers as the arrow keys do, a second finger included",
          `left to ${afterLeft}, right to ${afterRight}, then ${lifted} and ${still}`);
    // A finger landing moves the basket on the next frame or the one after, timed from the touch to the
    // present that shows the move (Chromium held its timers, the game's frames with them, for 100 ms after
    // each touch); and quick taps nudge it.
    const latencies = [];
    for (const fx of [0.2, 0.8, 0.2]) {
        const finger = await fingerDown(phone, fx, 0.5);
        await sleep(250);
        await finger.end();
        await sleep(150);
        latencies.push(await run(phone, () => {
            const t = window.__landed[window.__landed.length - 1], rows = window.__rows;
            const before = rows.filter((r) => r[0] <= t).pop();
            const moved = rows.find((r) => r[0] > t && before && r[1] !== before[1]);
            return moved ? Math.round(moved[0] - t) : null;
        }));
    }
    check(latencies.every((ms) => ms !== null && ms <= 70), "a finger landing moves the basket within a few frames",
          `${latencies.join(", ")} ms from touch to the present`);
    const tapsFrom = await basketX(phone);
    for (let i = 0; i < 6; i++) {
        await tap(phone, 0.85, 0.5);
        await sleep(60);
    }
    const tapsTo = await basketX(phone);
    check(tapsTo - tapsFrom >= 30, "quick taps nudge the basket", `${tapsTo - tapsFrom} px in 6 taps of 50 ms`);
    check(await chase(phone, touchSteer(phone), 20000), "a catch by touch changes the score");
    // Between frames the game sleeps and the browser is idle, rather than spinning until the next one.
    check(await mainThreadBusy(phone, 3000) < 0.5, "the page's main thread is mostly idle during a game",
          `busy ${(lastBusy * 100).toFixed(1)}% of the time`);
    // Taps in the game's last half second and in its pause start no game: the game-over screen stays up.
    const endsAt = tappedAt + GAME_SECONDS * 1000;
    await waitFor(phone, (t) => performance.now() > t, endsAt - 500, GAME_SECONDS * 1000 + 5000);
    while (await now(phone) < endsAt + 300) {
        await tap(phone);
        await sleep(30);
    }
    // Past the pause before the game-over screen, and its sound played out: then the mixer's output is
    // taken off and the page rests.
    await waitFor(phone, (t) => performance.now() > t, endsAt + 1000, 5000);
    await waitFor(phone, () => performance.now() - window.__audio[window.__audio.length - 1].t > 300, null, 5000);
    // A second more for the browser to collect what the game's frames and the test's look at them left.
    await sleep(1000);
    const overRest = await rests(phone, 5000);
    check(overRest.ok, "taps at the end of a game leave the game-over screen up, and the page at rest", overRest.detail);
    const score = await scoreLine(phone), top = await topScoreLine(phone);
    check(score.dark > 0 && top.dark > 0, "the game-over screen shows the score and the top score");
    const status = await run(phone, () => { const m = document.querySelector("[role=status]"); return m && m.textContent; });
    check(/^Score: -?\d+, Top Score: \d+$/.test(status), "the page's status line tells the score and the top score", status);
    let startDigest = 0;
    for (let y = TEXT_TOP; y < TEXT_BOTTOM; y++) for (let x = 0; x < WIDTH; x++) {
        const i = (y * WIDTH + x) * 4;
        startDigest = (Math.imul(startDigest, 31) + (start[i] << 16 | start[i + 1] << 8 | start[i + 2])) | 0;
    }
    check((await look(phone, 0, TEXT_TOP, WIDTH, TEXT_BOTTOM - TEXT_TOP)).digest === startDigest,
          "the game-over screen shows the title and the prompt as the start screen does");
    check((await timeLabel(phone)).dark === 0, "the game-over screen shows no time");
    const overFrames = await frameCount(phone);
    await tap(phone);
    check(await waitFor(phone, (n) => window.__frames.length > n + 1, overFrames, 2000),
          "a tap on the game-over screen starts the next game");
    await phone.tap("#quit");
    check(await waitFor(phone, hasEnded, null, 2000), "the page's quit control ends the game by touch");
    check(phoneErrors.length === 0, "the console shows no errors on the phone", phoneErrors.join(" | "));
    await phone.close();

    // A laptop's browser window, shown on an X server: the help beside the canvas, Tab through the
    // controls, the start screen silent once the sound is let in, and the browser's reload keys while a
    // game runs.
    shown = await launch({ headless: false, env: { ...process.env, DISPLAY: X_DISPLAY } });
    const laptopErrors = [];
    const laptop = await openPage(laptopErrors, { viewport: { width: 1366, height: 650 }, within: shown });
    await laptop.bringToFront();
    await firstFrame(laptop);
    const laptopFit = fitsWhole(await boxes(laptop));
    check(laptopFit.ok, "in a 1366 × 650 window the canvas fits whole", laptopFit.detail);
    await laptop.keyboard.press("x");
    // The start screen has nothing to play: the page suspends the context again once the game says so.
    check(await waitFor(laptop, () => window.__states.some((s) => s.endsWith(" running")), null, RESUME_MS),
          "any key lets the sound in",
          `the context went ${await run(laptop, () => window.__states.join(", "))}`);
    const controls = await run(laptop, () => Array.from(document.querySelectorAll("button, summary, a[href]"))
        .filter((e) => e.offsetParent !== null).map((e) => e.id || e.tagName));
    // Once round every control, out of the page to the browser's own and back in: the X keyboard below has to
    // find the page, not the address bar, holding the window's focus.
    const reached = [];
    for (let i = 0; i < controls.length + 2; i++) {
        await laptop.keyboard.press("Tab");
        reached.push(await run(laptop, () => document.activeElement.id || document.activeElement.tagName));
    }
    check(controls.every((c) => reached.includes(c)), "Tab reaches every control", `${reached.join(", ")} of ${controls.join(", ")}`);
    await laptop.click("#mute");
    await laptop.click("#mute");
    await sleep(1000);
    // Its output goes off the speakers once the start screen waits, so that few buffers if any are mixed.
    const quiet = await run(laptop, () => window.__audio);
    check(quiet.every((s) => s.peak === 0), "the start screen is silent",
          `${quiet.length} buffers, peak ${Math.max(0, ...quiet.map((s) => s.peak))}`);
    // A second for the browser to settle after the clicks, as after a game.
    await sleep(1000);
    const startRest = await rests(laptop, 5000, shown);
    check(startRest.ok, "the start screen leaves the page at rest once the sound is in", startRest.detail);
    await laptop.keyboard.press(" ");
    check(await waitFor(laptop, () => window.__frames.length > 1, null, 2000), "Space starts a game");
    await sleep(500);
    check(await reloadsOn(laptop, X_DISPLAY, "F5"), "F5 reaches the browser during a game and reloads the page");
    await firstFrame(laptop);
    xKeys(X_DISPLAY, "space");
    check(await waitFor(laptop, () => window.__frames.length > 1, null, 2000), "Space on the X keyboard starts a game");
    await sleep(500);
    check(await reloadsOn(laptop, X_DISPLAY, "ctrl+r"), "Ctrl+R reaches the browser during a game and reloads the page");
    check(laptopErrors.length === 0, "the console shows no errors in the laptop window", laptopErrors.join(" | "));
    await laptop.close();

    // More windows and screens, from the smallest the page is made for to 4K, portrait windows and a
    // portrait tablet among them; on the portrait touch screens, the page after the game is quit.
    for (const viewport of [{ width: 1024, height: 600 }, { width: 320, height: 480 }, { width: 480, height: 320 },
                            { width: 3840, height: 2160 }, { width: 768, height: 1024 }, { width: 700, height: 1200 },
                            { width: 851, height: 393, deviceScaleFactor: 2.75, isMobile: true, hasTouch: true },
                            { width: 1180, height: 820, deviceScaleFactor: 2, isMobile: true, hasTouch: true },
                            { width: 768, height: 1024, deviceScaleFactor: 2, isMobile: true, hasTouch: true, quit: true },
                            { width: 393, height: 851, deviceScaleFactor: 2.75, isMobile: true, hasTouch: true, quit: true }]) {
        const p = await openPage([], { viewport });
        await firstFrame(p);
        const fit = fitsWhole(await boxes(p));
        check(fit.ok, `in a ${viewport.width} × ${viewport.height}${viewport.hasTouch ? " touch" : ""} viewport the canvas fits whole`,
              fit.detail);
        if (viewport.hasTouch) {
            // Firefox cannot pretend to be a touch screen to the page (it has no touch override over BiDi),
            // so there the page learns of one from its first touch.
            if (FIREFOX) await tap(p);
            check(await run(p, () => getComputedStyle(document.querySelector("#touch div")).visibility === "visible"),
                  `on a touch screen the page shows where to touch${FIREFOX ? ", from the first touch on" : ""}`);
        }
        if (viewport.width === 1024) {
            await p.click("#fullscreen");
            const full = await waitFor(p, () => document.fullscreenElement && document.fullscreenElement.id, null, 3000);
            const inFull = await boxes(p);
            const stage = await run(p, () => { const r = document.getElementById("stage").getBoundingClientRect();
                                               return { w: r.width, h: r.height }; });
            const fullFit = fitsWhole({ ...inFull, vw: stage.w, vh: stage.h });
            check(full === "stage" && fullFit.ok, "Full screen shows the game's container, the canvas in it whole",
                  `${full}: ${fullFit.detail}`);
            await p.click("#fullscreen");
            check(await waitFor(p, () => !document.fullscreenElement, null, 3000), "Full screen again leaves it");
        }
        if (viewport.quit) {
            await p.tap("#quit");
            await waitFor(p, hasEnded, null, 2000);
            const outside = await run(p, () => Array.from(document.querySelectorAll("body *")).filter((e) => {
                const r = e.getBoundingClientRect();
                return r.width > 0 && (r.left < 0 || r.right > document.documentElement.clientWidth + 0.5);
            }).map((e) => e.id || e.tagName));
            check(outside.length === 0, `in a ${viewport.width} × ${viewport.height} touch viewport the page stays whole after Quit`,
                  outside.join(", "));
        }
        await p.close();
    }

    // Installable: the manifest names the game, shows it on its own, upright, with icons of the project's
    // that are there. And once played, the page starts again with the network gone: a site on a server of
    // its own (another origin, so a service worker of its own), stopped after the first visit.
    const own = http.createServer(serve);
    await new Promise((r) => own.listen(0, "127.0.0.1", r));
    const offline = await openPage([], { at: `http://127.0.0.1:${own.address().port}${SITE}` });
    await firstFrame(offline);
    const manifest = await run(offline, async () => {
        const link = document.querySelector("link[rel=manifest]");
        if (!link) return null;
        const m = await (await fetch(link.href)).json();
        const icons = [];
        for (const icon of m.icons || []) {
            const bytes = new Uint8Array(await (await fetch(new URL(icon.src, link.href))).arrayBuffer());
            icons.push({ sizes: icon.sizes, png: String.fromCharCode(...bytes.subarray(1, 4)) === "PNG" });
        }
        return { ...m, icons, theme: document.querySelector("meta[name=theme-color]").content };
    });
    check(manifest && manifest.name === layout.caption && ["fullscreen", "standalone"].includes(manifest.display) &&
          /^portrait/.test(manifest.orientation) && manifest.background_color && manifest.theme_color === manifest.theme &&
          manifest.icons.every((i) => i.png) && manifest.icons.some((i) => parseInt(i.sizes) >= 192),
          "the page has a web app manifest: the game's name, on its own, upright, its colours and icons",
          JSON.stringify(manifest));
    const kept = await waitFor(offline, async () => {
        for (const name of await caches.keys()) {
            const urls = (await (await caches.open(name)).keys()).map((r) => r.url);
            if (["brambit.js", "brambit.wasm", "brambit.data"].every((f) => urls.some((u) => u.includes(f + "?v=")))) return true;
        }
        return false;
    }, null, 10000);
    own.close();
    own.closeAllConnections();
    await offline.reload({ waitUntil: "load" });
    check(kept && await firstFrame(offline) !== null, "once played, the page starts the game with the server stopped");
    await offline.close();

    // Where the page cannot run the game it says why.
    const asFile = await openPage([], { at: pathToFileURL(path.join(siteDir, "index.html")).href });
    const fileMessage = await message(asFile);
    check(/served over http/.test(fileMessage) && /python3 -m http\.server/.test(fileMessage),
          "opened as a file, the page says to serve it and how", fileMessage);
    await asFile.close();
    // Loads that fail or stall say so, offer to try again and raise no errors of the page's own; Quit,
    // which could do nothing yet, is not offered meanwhile.
    const loadErrors = [];
    const broken = await openPage(loadErrors, { at: origin + BROKEN });
    const brokenMessage = await waitFor(broken, () => /Could not load/.test(document.getElementById("message").textContent) &&
                                                     document.getElementById("message").textContent, null, 10000);
    const retry = (p) => run(p, () => !document.getElementById("retry").hidden && document.getElementById("quit").hidden);
    check(/brambit\.data/.test(brokenMessage) && /404/.test(brokenMessage) && await retry(broken),
          "a missing data file is named with its status, and the page offers to try again", brokenMessage || await message(broken));
    await broken.close();
    const stalled = await openPage(loadErrors, { at: origin + STALLED });
    const stalledQuit = await run(stalled, () => document.getElementById("quit").hidden);
    const stalledMessage = await waitFor(stalled, () => /stalled/.test(document.getElementById("message").textContent) &&
                                                       document.getElementById("message").textContent, null, 15000);
    check(stalledMessage && stalledQuit && await retry(stalled), "a stalled download says so and offers to try again",
          stalledMessage || await message(stalled));
    await stalled.close();
    for (const res of stalls) res.destroy();
    const stalledBefore = stalls.length;
    const cut = await openPage(loadErrors, { at: origin + STALLED });
    for (const until = Date.now() + 10000; stalls.length === stalledBefore && Date.now() < until;) await sleep(20);
    await sleep(200);
    for (const res of stalls) res.destroy();
    const cutMessage = await waitFor(cut, () => /Could not load/.test(document.getElementById("message").textContent) &&
                                               document.getElementById("message").textContent, null, 10000);
    check(cutMessage && /brambit\.data: \S.*[^.]\.$/.test(cutMessage), "a cut connection is named in one sentence", cutMessage);
    await cut.close();
    // The browsers log each failed request themselves (Firefox each that went through the page's service
    // worker, whose download the page gave up on or the network broke); what counts is the page's own errors.
    const browsers = /^Failed to load resource: |^Error: Failed to load ‘[^’]*’\. A ServiceWorker intercepted the request/;
    const ownErrors = loadErrors.filter((e) => !browsers.test(e));
    check(ownErrors.length === 0, "failed loads raise no errors in the page", ownErrors.join(" | "));
    const page3 = await openPage([], { without: ["WebAssembly"] });
    check(/cannot run WebAssembly/.test(await message(page3)), "without WebAssembly the page says so",
          await message(page3));
    await page3.close();
    const page4 = await openPage([], { without: ["AudioContext", "webkitAudioContext"] });
    const noAudio = await waitFor(page4, () => /Web Audio/.test(document.getElementById("message").textContent) &&
                                              document.getElementById("message").textContent, null, 10000);
    check(noAudio, "without Web Audio the page says so", noAudio || await message(page4));
    await page4.close();
    check(served.every((s) => s.startsWith("200")), "every file the page asks for is there",
          served.filter((s) => !s.startsWith("200")).join(", "));
} catch (error) {
    check(false, "the browser test ran to its end", String((error && error.stack) || error));
} finally {
    await browser.close();
    if (shown) await shown.close();
    server.close();
    for (const profile of profiles) fs.rmSync(profile, { recursive: true, force: true });
}
console.log(`${which}: ${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
