import puppeteer from "puppeteer-core";
import http from "node:http"; import fs from "node:fs"; import path from "node:path";
const site = process.argv[2];
const server = http.createServer((q, r) => { const f = path.join(site, q.url === "/" ? "index.html" : q.url);
  fs.readFile(f, (e, b) => { if (e) { r.writeHead(404); r.end(); return; }
  r.writeHead(200, {"Content-Type": f.endsWith(".wasm") ? "application/wasm" : f.endsWith(".html") ? "text/html" : "text/javascript"}); r.end(b); }); });
await new Promise(r => server.listen(0, "127.0.0.1", r));
const browser = await puppeteer.launch({ executablePath: "/usr/bin/chromium", headless: true,
  args: ["--headless", "--disable-gpu", "--no-sandbox", "--autoplay-policy=user-gesture-required"], ignoreDefaultArgs: ["--mute-audio"] });
const page = await browser.newPage();
await page.evaluateOnNewDocument(fs.readFileSync("/tmp/i10-instr.js", "utf8"));
await page.goto(`http://127.0.0.1:${server.address().port}/`);
await new Promise(r => setTimeout(r, 1000));
console.log("state", await page.evaluate(() => [typeof window.__context, window.__context && window.__context.state, navigator.userActivation && navigator.userActivation.hasBeenActive]));
await page.keyboard.press("Space");
await new Promise(r => setTimeout(r, 8000));
console.log(JSON.stringify(await page.evaluate(() => { const t0 = window.__keys[0].t; const w = {}; for (const s of window.__audio) { const k = Math.floor((s.t - t0) / 250); if (k >= 0) w[k] = Math.max(w[k] || 0, s.peak.toFixed(2)); } return w; })));
const res = await page.evaluate(() => {
  const f = window.__frames; const d = []; for (let i = 2; i < f.length; i++) d.push(f[i] - f[i-1]);
  const h = {}; for (const x of d) { const k = Math.round(x); h[k] = (h[k] || 0) + 1; }
  const a = window.__audio; const c = a.filter(s => s.clipped).map(s => [Math.round(s.t), s.clipped]);
  const peaks = a.map(s => s.peak).sort((x, y) => x - y);
  return { h, n: f.length, fps: (f.length - 2) / ((f[f.length-1] - f[1]) / 1000), clipped: c, p50: peaks[peaks.length >> 1], p95: peaks[Math.floor(peaks.length * .95)], sr: window.__context.sampleRate, buf: a.length };
});
console.log(JSON.stringify(res));
await browser.close(); server.close();
