// Plays the browser build in headless Chromium with real key events and checks what a player would see
// and hear: the start screen against the desktop build's, keys, falling items, the score, the 30-second
// game, the pause, quitting, the frame rate, the sound, and that the console stays free of errors.
// Usage: node web/browser_test.mjs SITE_DIR DESKTOP_START_SCREEN.ppm
import http from "node:http";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import puppeteer from "puppeteer-core";

const [siteDir, desktopPpm] = process.argv.slice(2);
if (!siteDir || !desktopPpm) {
    console.error("usage: node web/browser_test.mjs SITE_DIR DESKTOP_START_SCREEN.ppm");
    process.exit(2);
}

const WIDTH = 600, HEIGHT = 800;
const GAME_SECONDS = 30;

let passed = 0, failed = 0;
function check(ok, what, detail = "") {
    if (ok) passed++; else failed++;
    console.log(`${ok ? "ok  " : "FAIL"} ${what}${detail ? ": " + detail : ""}`);
    return ok;
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The site, served from this machine's loopback address only.
const types = { ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm",
                ".data": "application/octet-stream" };
const served = [];
const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, "http://x").pathname);
    const file = path.join(siteDir, name === "/" ? "index.html" : path.normalize(name).replace(/^\/+/, ""));
    fs.readFile(file, (err, body) => {
        served.push(`${err ? 404 : 200} ${name}`);
        if (err) { res.writeHead(404); res.end(); return; }
        res.writeHead(200, { "Content-Type": types[path.extname(file)] || "application/octet-stream" });
        res.end(body);
    });
});
await new Promise((r) => server.listen(0, "127.0.0.1", r));
const url = `http://127.0.0.1:${server.address().port}/`;

function readPpm(file) {
    const data = fs.readFileSync(file);
    const header = data.toString("latin1", 0, 20).match(/^P6\s+(\d+)\s+(\d+)\s+255\s/);
    if (!header) throw new Error(`${file} is not a binary PPM picture`);
    return { width: +header[1], height: +header[2], rgb: data.subarray(header[0].length) };
}

// What the page's instruments record, from before the page's own script runs: every frame the game
// presents, every key, every buffer of samples the mixer hands to the browser, and the audio context.
function instrument() {
    window.__frames = [];
    window.__keys = [];
    window.__audio = [];
    const put = CanvasRenderingContext2D.prototype.putImageData;
    CanvasRenderingContext2D.prototype.putImageData = function (...args) {
        window.__frames.push(performance.now());
        return put.apply(this, args);
    };
    for (const type of ["keydown", "keyup"]) {
        window.addEventListener(type, (e) => window.__keys.push({ type, key: e.key, t: performance.now() }), true);
    }
    // Headless Chromium lets any page play sound; a visitor's browser holds a new audio context
    // suspended until the first key press or click, so the page gets that here too.
    const Original = window.AudioContext;
    if (Original) {
        window.AudioContext = class extends Original {
            constructor(...args) {
                super(...args);
                window.__context = this;
                if (!navigator.userActivation.hasBeenActive) this.suspend();
            }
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
function pixelTools() {
    const BACKGROUND = [126, 200, 80];
    const canvasData = (x, y, w, h) =>
        document.getElementById("canvas").getContext("2d").getImageData(x, y, w, h).data;
    const isBackground = (d, i) => d[i] === BACKGROUND[0] && d[i + 1] === BACKGROUND[1] && d[i + 2] === BACKGROUND[2];
    window.__pixels = {
        all: () => Array.from(canvasData(0, 0, 600, 800)),
        // The basket's left edge: the start of the longest run of non-background pixels across a row.
        runStart(y) {
            const d = canvasData(0, y, 600, 1);
            let best = -1, bestLength = 0;
            for (let x = 0; x < 600;) {
                if (isBackground(d, x * 4)) { x++; continue; }
                const start = x;
                while (x < 600 && !isBackground(d, x * 4)) x++;
                if (x - start > bestLength) { best = start; bestLength = x - start; }
            }
            return best;
        },
        // Where across the lowest non-background pixel between y0 and y1 is, or -1.
        lowestX(y0, y1) {
            const d = canvasData(0, y0, 600, y1 - y0);
            for (let y = y1 - y0 - 1; y >= 0; y--) {
                for (let x = 0; x < 600; x++) if (!isBackground(d, (y * 600 + x) * 4)) return x;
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

// Runs fn(...args) in the page through the DevTools protocol directly: puppeteer's own evaluate counts as
// a user gesture, which would let the sound in before any key was pressed.
async function run(page, fn, ...args) {
    if (!page.__cdp) page.__cdp = await page.createCDPSession();
    const answer = await page.__cdp.send("Runtime.evaluate", {
        expression: `(${fn})(...${JSON.stringify(args)})`, returnByValue: true, awaitPromise: true });
    if (answer.exceptionDetails) throw new Error(JSON.stringify(answer.exceptionDetails));
    return answer.result.value;
}
const now = (page) => run(page, () => performance.now());
const frameCount = (page) => run(page, () => window.__frames.length);
const message = (page) => run(page, () => document.getElementById("message").textContent);
const look = (page, x, y, w, h) => run(page, (...a) => window.__pixels.look(...a), x, y, w, h);
const basketX = (page) => run(page, (y) => window.__pixels.runStart(y), BASKET_ROW);
const BASKET_ROW = 800 - 60 + 28;  // through the middle of the basket, which is 56 pixels high

// Opens the site in a new tab; `without` names browser features to take away before the page runs.
async function openPage(browser, errors, without = []) {
    const page = await browser.newPage();
    await page.setViewport({ width: 1000, height: 900 });
    page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
    page.on("pageerror", (e) => errors.push(String(e)));
    await page.evaluateOnNewDocument(instrument);
    await page.evaluateOnNewDocument(pixelTools);
    await page.evaluateOnNewDocument((names) => { for (const name of names) delete window[name]; }, without);
    await page.goto(url, { waitUntil: "load" });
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

const profile = fs.mkdtempSync(path.join(os.tmpdir(), "brambit-chromium-"));
const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
              "--disable-component-update", "--disable-sync", `--user-data-dir=${profile}`,
              "--autoplay-policy=user-gesture-required"];
if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    headless: true,
    args,
    ignoreDefaultArgs: ["--mute-audio"],
});

try {
    const errors = [];
    const page = await openPage(browser, errors);

    // The start screen.
    const startAt = await waitFor(page, () => window.__frames[0], null, 10000);
    check(startAt !== null, "the start screen appears", startAt === null ? "no frame in 10 s"
          : `${Math.round(startAt)} ms after the page started loading`);
    check(startAt !== null && startAt < 1000, "the start screen comes within a second on localhost",
          `${Math.round(startAt)} ms`);
    check(await run(page, () => document.title) === "Brambit", "the page title is Brambit");
    check(await run(page, () => document.activeElement && document.activeElement.id) === "canvas",
          "the canvas has the keyboard focus");
    const size = await run(page, () => {
        const r = document.getElementById("canvas").getBoundingClientRect();
        return { w: r.width, h: r.height, left: r.left, right: innerWidth - r.right };
    });
    check(size.w === WIDTH && size.h === HEIGHT, "the canvas is 600 by 800", `${size.w} by ${size.h}`);
    await sleep(300);
    const desktop = readPpm(desktopPpm);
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
    check(await run(page, () => window.__context && window.__context.state) === "suspended",
          "before any key the browser holds the sound back");
    await sleep(500);
    check(await frameCount(page) === 1, "the start screen is drawn once and waits");

    // The first game, started with p, which also lets the sound in.
    await page.keyboard.press("p");
    const pressedAt = await run(page, () => window.__keys.find((k) => k.key === "p").t);
    check(await waitFor(page, () => window.__context.state === "running", null, 2000),
          "the key that starts the game starts the sound");
    await sleep(300);
    const scoreAtStart = await look(page, 10, 0, 290, 40);
    const timeShown = await look(page, WIDTH - 150, 20, 150, 40);
    check(scoreAtStart.dark > 0 && timeShown.dark > 0, "p starts a game: the score and the time show");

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

    const a = await look(page, 0, 90, WIDTH, 650);
    await sleep(200);
    const b = await look(page, 0, 90, WIDTH, 650);
    check(a.marked > 0 && a.digest !== b.digest, "items fall", `${a.marked} and ${b.marked} item pixels`);

    // Chases the lowest item above the basket until the score line changes.
    let scoreChanged = false;
    let held = null;
    while (!scoreChanged && (await now(page)) - pressedAt < 25000) {
        if ((await look(page, 10, 0, 290, 40)).digest !== scoreAtStart.digest) { scoreChanged = true; break; }
        const target = await run(page, () => window.__pixels.lowestX(560, 739));
        const basket = await basketX(page);
        const want = target < 0 ? null : target < basket + 20 ? "ArrowLeft" : target > basket + 70 ? "ArrowRight" : null;
        if (want !== held) {
            if (held) await page.keyboard.up(held);
            if (want) await page.keyboard.down(want);
            held = want;
        }
        await sleep(30);
    }
    if (held) await page.keyboard.up(held);
    check(scoreChanged, "catching an item changes the score");

    // The end of the game 30 s after p, then the pause, with p pressed inside it.
    const endedAt = await waitFor(page, () => {
        const f = window.__frames;
        return f.length && performance.now() - f[f.length - 1] > 120 ? f[f.length - 1] : null;
    }, null, 40000);
    await page.keyboard.press("p");
    const overAt = await waitFor(page, (t) => window.__frames.find((f) => f > t + 300), endedAt, 2000);
    check(endedAt !== null && Math.abs((endedAt - pressedAt) / 1000 - GAME_SECONDS) < 0.1,
          "the game ends after 30 s of wall-clock time", `${((endedAt - pressedAt) / 1000).toFixed(3)} s`);
    check(overAt !== null && Math.abs(overAt - endedAt - 500) < 60, "the game-over screen comes half a second later",
          `${Math.round(overAt - endedAt)} ms`);
    const frames = await run(page, (t0, t1) => window.__frames.filter((f) => f > t0 && f <= t1).length,
                             pressedAt + 1000, endedAt);
    const fps = frames / ((endedAt - pressedAt - 1000) / 1000);
    check(Math.abs(fps - 60) <= 1, "frames come at 60 a second", `${fps.toFixed(2)}`);
    const next = await waitFor(page, (t) => {
        const i = window.__frames.findIndex((f) => f > t + 300);
        return i >= 0 && window.__frames.length > i + 1 ? window.__frames[i + 1] : null;
    }, endedAt, 1000);
    check(next !== null && next - overAt < 100, "p during the pause starts the next game",
          next === null ? "no frame after the game-over screen" : `its first frame ${Math.round(next - overAt)} ms after it`);

    // Esc during the game: nothing on the press, the end on the release.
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
    check(errors.length === 0, "the console shows no errors", errors.join(" | "));
    await page.close();

    // Silence on the start screen once the sound is let in; a whole game; the game-over screen.
    const errors2 = [];
    const page2 = await openPage(browser, errors2);
    await waitFor(page2, () => window.__frames.length, null, 10000);
    await page2.keyboard.press("x");
    check(await waitFor(page2, () => window.__context.state === "running", null, 2000),
          "any key lets the sound in");
    await sleep(1000);
    const quiet = await run(page2, () => window.__audio);
    check(quiet.length > 0 && quiet.every((s) => s.peak === 0), "the start screen is silent",
          `${quiet.length} buffers, peak ${Math.max(0, ...quiet.map((s) => s.peak))}`);
    await page2.keyboard.press("Space");
    check(await waitFor(page2, () => window.__frames.length > 1, null, 2000), "Space starts a game");
    // Between frames the game sleeps and the browser is idle, rather than spinning until the next one.
    if (!page2.__cdp) page2.__cdp = await page2.createCDPSession();
    await page2.__cdp.send("Performance.enable");
    const busy = async () => {
        const { metrics } = await page2.__cdp.send("Performance.getMetrics");
        const get = (name) => metrics.find((m) => m.name === name).value;
        return { task: get("TaskDuration"), at: get("Timestamp") };
    };
    await sleep(2000);
    const busyFrom = await busy();
    await sleep(5000);
    const busyTo = await busy();
    const share = (busyTo.task - busyFrom.task) / (busyTo.at - busyFrom.at);
    check(share < 0.5, "the page's main thread is mostly idle during a game", `busy ${(share * 100).toFixed(0)}% of the time`);
    await sleep(GAME_SECONDS * 1000 + 900 - 7000);
    const score = await look(page2, 10, 0, 290, 40), top = await look(page2, 10, 40, 290, 40);
    check(score.dark > 0 && top.dark > 0, "the game-over screen shows the score and the top score");
    const prompt = await look(page2, 0, 250, WIDTH, 270);
    let startDigest = 0;
    for (let y = 250; y < 520; y++) for (let x = 0; x < WIDTH; x++) {
        const i = (y * WIDTH + x) * 4;
        startDigest = (Math.imul(startDigest, 31) + (start[i] << 16 | start[i + 1] << 8 | start[i + 2])) | 0;
    }
    check(prompt.digest === startDigest, "the game-over screen shows the title and the prompt as the start screen does");
    check((await look(page2, WIDTH - 150, 20, 150, 40)).dark === 0, "the game-over screen shows no time");
    await page2.click("#quit");
    check(await waitFor(page2, hasEnded, null, 2000), "the page's quit button ends the game");
    check(errors2.length === 0, "the console shows no errors on the second visit", errors2.join(" | "));
    await page2.close();

    const page3 = await openPage(browser, [], ["WebAssembly"]);
    check(/cannot run WebAssembly/.test(await message(page3)), "without WebAssembly the page says so",
          await message(page3));
    await page3.close();
    const page4 = await openPage(browser, [], ["AudioContext", "webkitAudioContext"]);
    const noAudio = await waitFor(page4, () => /Web Audio/.test(document.getElementById("message").textContent) &&
                                              document.getElementById("message").textContent, null, 5000);
    check(noAudio, "without Web Audio the page says so", noAudio || await message(page4));
    await page4.close();
    check(served.every((s) => s.startsWith("200")), "every file the page asks for is there",
          served.filter((s) => !s.startsWith("200")).join(", "));
} catch (error) {
    check(false, "the browser test ran to its end", String((error && error.stack) || error));
} finally {
    await browser.close();
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
