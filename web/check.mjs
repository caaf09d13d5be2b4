// Plays the built page in headless Chromium the way a phone would: a landscape
// phone screen with touch, "Tap to start", a walk with the touch stick, a tap
// on Use, a turn to upright, the page hidden and shown again, screenshots
// along the way, and a check that the walk's picture is not blank. Chromium is driven over its DevTools pipe, so nothing beyond Node and
// Chromium is needed.
//
//   node web/check.mjs PAGE_DIR OUT_DIR [--desktop] [--dpr N] [--query 'spawn=x,z,yaw'] [--walk DX,DY]
//                      [--walk-frames N] [--walk-seconds S] [--timeout SECONDS] [--offline] [--throttle]
//                      [--late-file NAME:SECONDS]
//
// --offline: the page is opened twice, the second time with its server
// stopped, and must start and draw from what it kept. --throttle: a phone's
// network and CPU, and the second visit too; the times go to times.json.
//
// Writes OUT_DIR/{ready,walked,used,upright}.png, OUT_DIR/console.log and
// OUT_DIR/times.json; exits 0 when every step worked and the picture shows a
// scene, 1 otherwise (with one line saying why). Every wait is bounded.
import { spawn, fork } from 'node:child_process';
import { appendFileSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { inflateSync } from 'node:zlib';

const here = dirname(fileURLToPath(import.meta.url));
const argv = process.argv.slice(2);
const option = (name, fallback) => {
  const i = argv.indexOf(name);
  if (i < 0) return fallback;
  const v = argv[i + 1];
  argv.splice(i, 2);
  return v;
};
const query = option('--query', '');
const walk = option('--walk', '0,-60').split(',').map(Number);
const walkFrames = Number(option('--walk-frames', '30'));
const walkSeconds = Number(option('--walk-seconds', '0'));
// Failure checks: the page must stop with a message matching --expect-error,
// with WebGL switched off (--no-webgl) or one file missing (--without FILE).
const expectError = option('--expect-error', '');
const noWebGL = argv.includes('--no-webgl') ? (argv.splice(argv.indexOf('--no-webgl'), 1), true) : false;
// An older browser's WebAssembly (--old-wasm): it validates no module that uses
// SIMD or exception handling.
const oldWasm = argv.includes('--old-wasm') ? (argv.splice(argv.indexOf('--old-wasm'), 1), true) : false;
const without = option('--without', '');
// A desktop browser instead of a phone: a 1280 x 720 window, mouse and
// keyboard, no touch; the walk is the W key held, then a zoom out (the pixel
// ratio alone changes) must refit the canvas.
const desktop = argv.includes('--desktop') ? (argv.splice(argv.indexOf('--desktop'), 1), true) : false;
const timeoutS = Number(option('--timeout', '300'));
// The second visit: once the page has kept the build, the server stops and
// the page is opened again; it must start and play with no network at all.
const offline = argv.includes('--offline') ? (argv.splice(argv.indexOf('--offline'), 1), true) : false;
// A phone's connection and CPU: about 9 Mbit/s down, 150 ms round trip and a
// 4 x slower CPU (DevTools' emulation); the times go to times.json.
const throttle = argv.includes('--throttle') ? (argv.splice(argv.indexOf('--throttle'), 1), true) : false;
// A new build on the server: one file short, the kept build goes on and the
// broken set is dropped; whole, it is fetched during that visit and plays
// only from the next, after which the old build's files are gone.
const update = argv.includes('--update') ? (argv.splice(argv.indexOf('--update'), 1), true) : false;
// A file the server is slow to send: --late-file NAME:SECONDS holds its
// answer back that long (the game must not need it before it is in).
const [lateFile, lateSeconds] = option('--late-file', ':0').split(':');
const chromiumPath = option('--chromium', process.env.CHROMIUM || '/usr/bin/chromium');
const [pageDir, outDir] = argv;
if (!pageDir || !outDir) {
  console.error('usage: node web/check.mjs PAGE_DIR OUT_DIR [--query Q] [--timeout S] [--chromium PATH]');
  process.exit(2);
}
if (!existsSync(join(pageDir, 'tavro.wasm'))) {
  console.log(`web-check: no page built in ${pageDir} (scripts/web.sh makes it): skipped`);
  process.exit(77);
}
if (!existsSync(chromiumPath)) {
  console.log(`web-check: no ${chromiumPath} (apt-get install chromium): skipped`);
  process.exit(77);
}
mkdirSync(outDir, { recursive: true });
const consoleLog = join(outDir, 'console.log');
writeFileSync(consoleLog, '');

// A landscape phone: 844 x 390 CSS pixels, at twice the density unless --dpr
// says otherwise (the software rasteriser pays for every pixel).
const phone = desktop ? { width: 1280, height: 720, deviceScaleFactor: 1 }
                      : { width: 844, height: 390, deviceScaleFactor: Number(option('--dpr', '2')) };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const say = (text) => console.log(`web-check: ${text}`);

let server, browser, profile, pageCopy;
function cleanUp() {
  try { browser?.kill('SIGKILL'); } catch {}
  try { server?.kill('SIGKILL'); } catch {}
  for (const dir of [profile, pageCopy, ...nextBuilds]) try { if (dir) rmSync(dir, { recursive: true, force: true }); } catch {}
}
function fail(why) {
  console.error(`web-check: FAILED: ${why}`);
  cleanUp();
  process.exit(1);
}
const overall = setTimeout(() => fail(`the whole check took longer than ${timeoutS} s`), timeoutS * 1000);

// ---- the page's server, on a free port -------------------------------------------
function serve(dir, port) {
  return new Promise((resolveAddress, reject) => {
    server = fork(join(here, 'serve.mjs'), [dir, String(port)], { stdio: ['ignore', 'ignore', 'inherit', 'ipc'] });
    server.once('message', (m) => resolveAddress(m.address));
    server.once('exit', (code) => reject(new Error(`the page's server stopped (exit ${code})`)));
  });
}
async function stopServer() {
  const stopped = new Promise((r) => server.once('exit', r));
  server.kill('SIGTERM');
  await stopped;
}
// The next build: the page with a marker in index.html and a worker of another
// build; `short` leaves tavro.data out.
const nextBuilds = [];
function nextBuild(short) {
  const dir = mkdtempSync(join(tmpdir(), 'tavro-next-'));
  nextBuilds.push(dir);
  for (const f of readdirSync(pageDir)) {
    if ((short && /^tavro\.data(\.gz)?$/.test(f)) || f === 'index.html.gz' || f === 'sw.js.gz') continue;
    const from = join(pageDir, f), to = join(dir, f);
    if (f === 'index.html')
      writeFileSync(to, readFileSync(from, 'utf8').replace('<head>', '<head>\n<meta name="tavro-build" content="next">'));
    else if (f === 'sw.js') writeFileSync(to, readFileSync(from, 'utf8').replace("const BUILD = '", "const BUILD = 'next-"));
    else copyFileSync(from, to);
  }
  return dir;
}

function startServer() {
  let dir = resolve(pageDir);
  if (without) {  // the same page with one file (and its compressed copy) left out
    // Copies: the server sends no file that a link takes out of its folder.
    const copy = (pageCopy = mkdtempSync(join(tmpdir(), 'tavro-page-')));
    for (const f of readdirSync(dir))
      if (f !== without && f !== `${without}.gz`) copyFileSync(join(dir, f), join(copy, f));
    dir = copy;
  }
  return serve(dir, 0);
}

// ---- DevTools over a pipe: fd 3 to Chromium, fd 4 from it, NUL-separated JSON -------
class DevTools {
  constructor(child) {
    this.next = 1;
    this.waiting = new Map();
    this.listeners = [];
    this.out = child.stdio[3];
    let buffer = '';
    child.stdio[4].on('data', (chunk) => {
      buffer += chunk.toString('utf8');
      let end;
      while ((end = buffer.indexOf('\0')) >= 0) {
        const message = JSON.parse(buffer.slice(0, end));
        buffer = buffer.slice(end + 1);
        if (message.id && this.waiting.has(message.id)) {
          const { ok, no } = this.waiting.get(message.id);
          this.waiting.delete(message.id);
          if (message.error) no(new Error(`${message.error.message}`));
          else ok(message.result);
        } else if (message.method) {
          for (const l of this.listeners) l(message);
        }
      }
    });
  }
  send(method, params = {}, sessionId = undefined) {
    const id = this.next++;
    this.out.write(JSON.stringify({ id, method, params, sessionId }) + '\0');
    return new Promise((ok, no) => {
      this.waiting.set(id, { ok, no });
      setTimeout(() => {
        if (this.waiting.delete(id)) no(new Error(`${method} had no answer in 120 s`));
      }, 120000);
    });
  }
}

// ---- PNG: enough of it to read Chromium's screenshots (8-bit RGB/RGBA) --------------
function decodePng(buf) {
  let at = 8, width = 0, height = 0, type = 0;
  const idat = [];
  while (at < buf.length) {
    const len = buf.readUInt32BE(at), kind = buf.toString('ascii', at + 4, at + 8);
    const data = buf.subarray(at + 8, at + 8 + len);
    if (kind === 'IHDR') {
      width = data.readUInt32BE(0); height = data.readUInt32BE(4); type = data[9];
      if (data[8] !== 8 || (type !== 2 && type !== 6) || data[12] !== 0) throw new Error('unexpected PNG format');
    } else if (kind === 'IDAT') idat.push(data);
    at += 12 + len;
  }
  const bpp = type === 6 ? 4 : 3, stride = width * bpp, raw = inflateSync(Buffer.concat(idat));
  const px = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const f = raw[y * (stride + 1)], src = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const row = px.subarray(y * stride, (y + 1) * stride), up = y > 0 ? px.subarray((y - 1) * stride, y * stride) : null;
    for (let i = 0; i < stride; ++i) {
      const a = i >= bpp ? row[i - bpp] : 0, b = up ? up[i] : 0, c = up && i >= bpp ? up[i - bpp] : 0;
      let v = src[i];
      if (f === 1) v += a;
      else if (f === 2) v += b;
      else if (f === 3) v += (a + b) >> 1;
      else if (f === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      row[i] = v & 255;
    }
  }
  return { width, height, bpp, px };
}

// How much a picture varies: the spread of its brightness and how many of 512
// coarse colours it uses. A blank or single-colour frame scores near zero.
function pictureStats(png) {
  const { width, height, bpp, px } = decodePng(png);
  const seen = new Set();
  let n = 0, sum = 0, sq = 0;
  for (let y = 0; y < height; y += 2) {
    for (let x = 0; x < width; x += 2) {
      const i = (y * width + x) * bpp, r = px[i], g = px[i + 1], b = px[i + 2];
      const l = 0.299 * r + 0.587 * g + 0.114 * b;
      sum += l; sq += l * l; ++n;
      seen.add(((r >> 5) << 6) | ((g >> 5) << 3) | (b >> 5));
    }
  }
  const mean = sum / n;
  return { width, height, lumaSpread: Math.sqrt(Math.max(0, sq / n - mean * mean)), colours: seen.size };
}

// ---- the run -----------------------------------------------------------------------
async function main() {
  const address = await startServer();
  profile = mkdtempSync(join(tmpdir(), 'tavro-chromium-'));
  const flags = [
    '--headless=new', '--remote-debugging-pipe', `--user-data-dir=${profile}`,
    '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist',
    '--no-first-run', '--no-default-browser-check', '--mute-audio', '--autoplay-policy=no-user-gesture-required',
    '--disable-background-timer-throttling', '--disable-renderer-backgrounding', '--disable-backgrounding-occluded-windows',
    `--window-size=${phone.width},${phone.height}`,
  ];
  // Chromium's sandbox refuses to run as root; anyone else keeps it.
  if (process.getuid && process.getuid() === 0) flags.push('--no-sandbox');
  if (noWebGL) flags.push('--disable-3d-apis');
  browser = spawn(chromiumPath, [...flags, 'about:blank'], { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
  browser.on('error', (e) => fail(`cannot start ${chromiumPath}: ${e.message}`));
  browser.stderr.on('data', (d) => appendFileSync(join(outDir, 'chromium.log'), d));
  const cdp = new DevTools(browser);

  const { targetId } = await cdp.send('Target.createTarget', { url: 'about:blank' });
  const { sessionId } = await cdp.send('Target.attachToTarget', { targetId, flatten: true });
  const page = (method, params) => cdp.send(method, params, sessionId);
  cdp.listeners.push((m) => {
    if (m.sessionId !== sessionId) return;
    if (m.method === 'Runtime.consoleAPICalled')
      appendFileSync(consoleLog, m.params.args.map((a) => a.value ?? a.description ?? '').join(' ') + '\n');
    else if (m.method === 'Runtime.exceptionThrown')
      appendFileSync(consoleLog, `[exception] ${m.params.exceptionDetails.exception?.description ?? m.params.exceptionDetails.text}\n`);
  });
  await page('Runtime.enable');
  await page('Page.enable');
  if (desktop) {
    await page('Emulation.setDeviceMetricsOverride', { ...phone, mobile: false });
  } else {
    await page('Emulation.setDeviceMetricsOverride', {
      ...phone, mobile: true, screenOrientation: { type: 'landscapePrimary', angle: 90 },
    });
    await page('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 5 });
  }

  const evaluate = async (expression) =>
    (await page('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true })).result.value;
  const waitFor = async (what, expression, seconds) => {
    const until = Date.now() + seconds * 1000;
    for (;;) {
      // A page being replaced by the next has no context to ask for a moment.
      const state = await evaluate('window.tavroPage ? tavroPage.state : "none"').catch(() => 'none');
      if (state === 'failed') throw new Error(`the page failed: ${await evaluate('tavroPage.error')}`);
      if (state !== 'none' && (await evaluate(expression).catch(() => false))) return;
      if (Date.now() > until) throw new Error(`${what} did not happen within ${seconds} s (page state ${state})`);
      await sleep(250);
    }
  };
  const shot = async (name) => {
    const { data } = await page('Page.captureScreenshot', { format: 'png' });
    const png = Buffer.from(data, 'base64');
    writeFileSync(join(outDir, name), png);
    return png;
  };
  // Touch in CSS pixels; the game sees them in drawing-buffer pixels.
  const touch = (type, points) => page('Input.dispatchTouchEvent', { type, touchPoints: points });
  const tap = async (x, y) => {
    await touch('touchStart', [{ x, y, id: 7 }]);
    await sleep(180);
    await touch('touchEnd', []);
  };
  if (oldWasm)
    await page('Page.addScriptToEvaluateOnNewDocument', {
      source: 'WebAssembly.validate = function () { return false; };',
    });
  // Frames the page has drawn since `since` (counted by the page itself).
  await page('Page.addScriptToEvaluateOnNewDocument', {
    source: 'window.tavroFrames = 0; (function count() { window.tavroFrames++; requestAnimationFrame(count); })();',
  });
  // The files the game started without have come and are in its file system.
  const allFilesIn = async () => {
    await waitFor('the later files', 'window.Module && Module.allFilesIn === true', 120);
    say(`the later files were in ${Math.round(await evaluate('tavroPage.times.allFilesIn'))} ms after the page opened`);
  };
  const framesAfter = async (frames, seconds) => {
    const start = await evaluate('tavroFrames');
    await waitFor(`${frames} frames`, `tavroFrames >= ${start + frames}`, seconds);
  };

  if (lateFile) {
    cdp.listeners.push((m) => {
      if (m.sessionId !== sessionId || m.method !== 'Fetch.requestPaused') return;
      setTimeout(() => page('Fetch.continueRequest', { requestId: m.params.requestId }).catch(() => {}),
                 Number(lateSeconds) * 1000);
    });
    await page('Fetch.enable', { patterns: [{ urlPattern: `*/${lateFile}` }] });
  }
  if (throttle) {
    await page('Network.enable');
    await page('Network.emulateNetworkConditions', {
      offline: false, latency: 150, downloadThroughput: (9e6 / 8), uploadThroughput: (2e6 / 8),
    });
    await page('Emulation.setCPUThrottlingRate', { rate: 4 });
  }
  const url = address + (query ? `?${query}` : '');
  say(`opening ${url} in a ${phone.width}x${phone.height} ${desktop ? "desktop window" : "phone screen"} (x${phone.deviceScaleFactor})`);
  await page('Page.navigate', { url });
  if (expectError) {
    await waitFor('the failure', 'tavroPage.state === "failed"', 120).catch((e) => {
      if (!/the page failed/.test(e.message)) throw e;
    });
    const error = await evaluate('tavroPage.error');
    await shot('failed.png');
    say(`the page says: ${error}`);
    if (!new RegExp(expectError).test(error)) throw new Error(`the page's message does not match /${expectError}/`);
    // A download that failed can be tried again (here with the file back in
    // place); a browser without WebGL 2 is offered no such button.
    const retry = await evaluate('getComputedStyle(document.getElementById("retry")).display !== "none"');
    if (retry !== !!without) throw new Error(`the page ${retry ? 'offers' : 'does not offer'} to try again`);
    if (without) {
      for (const f of [without, `${without}.gz`])
        if (existsSync(join(pageDir, f))) copyFileSync(join(pageDir, f), join(pageCopy, f));
      const r = await evaluate('(() => { const b = document.getElementById("retry").getBoundingClientRect(); return [b.x + b.width / 2, b.y + b.height / 2]; })()');
      await tap(r[0], r[1]);
      await waitFor('the second try', 'tavroPage.state === "ready"', 120);
      say('tried again with the file back: ready to start');
    }
    return;
  }
  await waitFor('loading', 'tavroPage.state === "ready"', 180);
  const firstVisit = await evaluate('tavroPage.times.ready');
  // When each file of the first visit was asked for and when it had arrived, ms.
  const firstFiles = await evaluate(`[performance.getEntriesByType('navigation')[0], ...performance.getEntriesByType('resource')]
    .map((e) => ({ name: e.name.replace(location.origin + '/', '') || '/', start: Math.round(e.startTime),
                   firstByte: Math.round(e.responseStart), end: Math.round(e.responseEnd), bytes: e.transferSize }))`);
  if (update) {
    await waitFor('the build kept for the next visit', 'tavroPage.kept === "kept" || /^failed|^no/.test(tavroPage.kept)', 180);
    // The worker's state once any install has ended, and the kept builds.
    const settled = () => evaluate(`(async () => {
      const r = await navigator.serviceWorker.getRegistration();
      await r.update().catch(() => {});
      for (let i = 0; i < 600 && r.installing; ++i) await new Promise((s) => setTimeout(s, 100));
      return { waiting: !!r.waiting, keys: (await caches.keys()).sort() };
    })()`);
    const fromNext = () => evaluate('!!document.querySelector("meta[name=tavro-build]")');
    const visit = async (what) => {
      await page('Page.navigate', { url });
      await waitFor(what, 'tavroPage.state === "ready"', 120);
    };
    const first = await settled();
    if (first.keys.length !== 1) throw new Error(`the first visit kept ${JSON.stringify(first.keys)}`);
    const port = new URL(address).port;

    await stopServer();
    await serve(nextBuild(true), port);
    await visit('the visit with a new build one file short');
    const half = await settled();
    if (half.waiting || JSON.stringify(half.keys) !== JSON.stringify(first.keys))
      throw new Error(`a new build one file short was kept: ${JSON.stringify(half)}`);
    if (await fromNext()) throw new Error('the page came from a build one file short');

    await stopServer();
    await serve(nextBuild(false), port);
    await visit('the visit with the whole new build');
    const whole = await settled();
    if (!whole.waiting || whole.keys.length !== 2) throw new Error(`the whole new build was not fetched: ${JSON.stringify(whole)}`);
    if (await fromNext()) throw new Error('the new build took over in the visit that fetched it');

    await page('Page.navigate', { url: 'about:blank' });
    await sleep(1000);
    await visit('the next visit');
    if (!(await fromNext())) throw new Error('the visit after the new build was fetched still has the old one');
    const after = await settled();
    if (after.keys.length !== 1 || after.keys[0] === first.keys[0])
      throw new Error(`the old build's files were not dropped: ${JSON.stringify(after.keys)}`);
    say(`kept ${first.keys[0]}; a build one file short left it alone; the whole one played from the next visit as ${after.keys[0]}`);
  }
  if (offline || throttle) {
    await waitFor('the build kept for the next visit', 'tavroPage.kept === "kept" || /^failed|^no/.test(tavroPage.kept)', 180);
    const kept = await evaluate('tavroPage.kept');
    if (kept !== 'kept') throw new Error(`the page was not kept for the next visit (${kept})`);
    if (offline) {
      // Installable: the browser finds nothing missing for "Add to Home Screen".
      const { installabilityErrors } = await page('Page.getInstallabilityErrors');
      if (installabilityErrors.length)
        throw new Error(`the page cannot be installed: ${installabilityErrors.map((e) => e.errorId).join(', ')}`);
      const { url: manifestUrl } = await page('Page.getAppManifest');
      say(`installable (manifest ${manifestUrl.replace(address, '')})`);
      const stopped = new Promise((r) => server.once('exit', r));
      server.kill('SIGTERM');
      await stopped;
      say('the server has stopped: the second visit has no network');
    }
    await page('Page.navigate', { url });
    await waitFor('the second visit', 'tavroPage.state === "ready"', 120);
    say(`first visit to "Tap to start" ${Math.round(firstVisit)} ms, second visit ${Math.round(await evaluate('tavroPage.times.ready'))} ms`);
  }
  const button = await evaluate('(() => { const r = document.getElementById("start").getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()');
  if (desktop) {
    for (const type of ['mouseMoved', 'mousePressed', 'mouseReleased'])
      await page('Input.dispatchMouseEvent', { type, x: button[0], y: button[1], button: 'left', clickCount: 1 });
  } else {
    await tap(button[0], button[1]);
  }
  await waitFor('the first frame', 'tavroPage.times.firstFrame > 0', 120);
  await framesAfter(8, 120);
  const ready = await shot('ready.png');
  if (offline || throttle || update) {
    const times = await evaluate('tavroPage.times');
    const stats = pictureStats(ready);
    writeFileSync(join(outDir, 'times.json'), JSON.stringify({ firstVisit, firstFiles, times, frames: await evaluate('tavroPage.frames') }, null, 2) + '\n');
    say(`tap to the first frame shown ${Math.round(times.shown - times.tap)} ms, to the first frame after it ${Math.round(times.firstFrame - times.tap)} ms; ready.png brightness spread ${stats.lumaSpread.toFixed(1)}, ${stats.colours} colours`);
    if (stats.lumaSpread < 8 || stats.colours < 24) throw new Error('the second visit\'s picture is blank or nearly one colour');
    return;
  }
  // The canvas fills the window, one pixel ratio both ways, at most the screen's
  // density (the quality tier may draw fewer pixels than the screen has).
  const canvasFits = async (when) => {
    const [cw, ch, w, h, dpr] = await evaluate(
      '(() => { const c = document.getElementById("canvas"); return [c.width, c.height, innerWidth, innerHeight, devicePixelRatio]; })()');
    const ratio = cw / w;
    if (ratio > dpr + 0.01 || ratio < 0.5 || Math.abs(ch - h * ratio) > 1.5)
      throw new Error(`${when}: the canvas draws ${cw}x${ch} in a ${w}x${h} window at x${dpr}`);
  };
  await canvasFits('at the start');

  if (desktop) {
    const log = readFileSync(consoleLog, 'utf8');
    if (!/keyboard and mouse device/.test(log)) throw new Error('the page did not report a keyboard and mouse device');
    const key = { key: 'w', code: 'KeyW', windowsVirtualKeyCode: 87, nativeVirtualKeyCode: 87 };
    await page('Input.dispatchKeyEvent', { type: 'keyDown', ...key, text: 'w' });
    await framesAfter(walkFrames, 180);
    await page('Input.dispatchKeyEvent', { type: 'keyUp', ...key });
    await framesAfter(4, 60);
    const stats = pictureStats(await shot('walked.png'));
    say(`walked.png ${stats.width}x${stats.height}: brightness spread ${stats.lumaSpread.toFixed(1)}, ${stats.colours} colours`);
    if (stats.lumaSpread < 8 || stats.colours < 24) throw new Error('the picture after the walk is blank or nearly one colour');
    // Zoomed out: the pixel ratio changes and the window's size does not; the
    // canvas follows the ratio (below every tier's cap).
    await page('Emulation.setDeviceMetricsOverride', { ...phone, deviceScaleFactor: 0.75, mobile: false });
    await framesAfter(4, 60);
    const across = await evaluate('document.getElementById("canvas").width');
    if (Math.abs(across - phone.width * 0.75) > 1.5)
      throw new Error(`after a change of the pixel ratio alone the canvas is ${across} pixels across, not ${phone.width * 0.75}`);
    await canvasFits('zoomed out');
    await allFilesIn();
    return;
  }

  // The stick: a finger down in the left part of the screen, pushed towards
  // `walk` (CSS pixels, y down) and held for `walkFrames` frames.
  const sx = phone.width * 0.2, sy = phone.height * 0.68;
  const t0 = Date.now(), f0 = await evaluate('tavroFrames');
  await touch('touchStart', [{ x: sx, y: sy, id: 1 }]);
  for (let i = 1; i <= 6; ++i) {
    await sleep(60);
    await touch('touchMove', [{ x: sx + (walk[0] * i) / 6, y: sy + (walk[1] * i) / 6, id: 1 }]);
  }
  // Held for the frames and, as a faster tier draws more of them a second, for
  // `walkSeconds` too: the walk must cover the same ground at any frame rate.
  await framesAfter(walkFrames, 180);
  const heldFor = (Date.now() - t0) / 1000;
  if (heldFor < walkSeconds) await sleep((walkSeconds - heldFor) * 1000);
  await touch('touchEnd', []);
  await framesAfter(4, 60);
  const fps = ((await evaluate('tavroFrames')) - f0) / ((Date.now() - t0) / 1000);
  const walked = await shot('walked.png');

  // Use: the round button at the bottom right (its centre 150 canvas units left
  // of the right edge and 330 up; the HUD canvas scales 1920 x 1080 units by the
  // geometric mean of the two screen ratios).
  const scale = Math.sqrt((phone.width / 1920) * (phone.height / 1080));
  await tap(phone.width - 150 * scale, phone.height - 330 * scale);
  await framesAfter(30, 240);
  await shot('used.png');
  const used = readFileSync(consoleLog, 'utf8').match(/^\[Interact\] .*$/m);
  if (!used) throw new Error('the Use button was tapped but no spot was used');
  say(`used: ${used[0]}`);

  // Turned upright, the canvas follows and the game draws the taller screen.
  await page('Emulation.setDeviceMetricsOverride', {
    width: phone.height, height: phone.width, deviceScaleFactor: phone.deviceScaleFactor, mobile: true,
    screenOrientation: { type: 'portraitPrimary', angle: 0 },
  });
  await framesAfter(4, 120);
  await canvasFits('after turning upright');
  await shot('upright.png');

  // Hidden, the page stops its frames; shown again, it goes on.
  const setHidden = (hidden) => evaluate(`Object.defineProperty(document, 'hidden', { configurable: true, get: () => ${hidden} });
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => '${hidden ? 'hidden' : 'visible'}' });
    document.dispatchEvent(new Event('visibilitychange')); true`);
  await setHidden(true);
  await sleep(500);
  const pausedAt = await evaluate('tavroPage.frames.count');
  await sleep(2500);
  if ((await evaluate('tavroPage.frames.count')) !== pausedAt) throw new Error('the game kept running while the page was hidden');
  await setHidden(false);
  await waitFor('frames after the page came back', `tavroPage.frames.count >= ${pausedAt + 2}`, 60);

  const times = await evaluate('tavroPage.times');
  const stats = pictureStats(walked);
  writeFileSync(join(outDir, 'times.json'), JSON.stringify({ times, fps, frames: await evaluate('tavroPage.frames'), walked: stats }, null, 2) + '\n');
  say(`download ${Math.round(times.downloaded - times.navigation)} ms, ready ${Math.round(times.ready)} ms, ` +
      `tap to the first frame shown ${Math.round(times.shown - times.tap)} ms, to the one after it ${Math.round(times.firstFrame - times.tap)} ms`);
  const cpu = await evaluate('tavroPage.frames');
  say(`${fps.toFixed(1)} frames per second while walking; the game's own work ${(cpu.totalMs / cpu.count).toFixed(1)} ms a frame (${cpu.count} frames)`);
  say(`walked.png ${stats.width}x${stats.height}: brightness spread ${stats.lumaSpread.toFixed(1)}, ${stats.colours} colours`);
  if (stats.lumaSpread < 8 || stats.colours < 24) throw new Error('the picture after the walk is blank or nearly one colour');
  await allFilesIn();
  await cdp.send('Browser.close').catch(() => {});
}

main().then(() => {
  // Every picture the game drew was in the files it had (the later file
  // unpacked before any place that needs it was built).
  const missing = readFileSync(consoleLog, 'utf8').match(/^(?:\w+: )?\[Render\] cannot (read|decode) image .*$/m);
  if (missing) fail(`the game lacked a picture: ${missing[0]}`);
  clearTimeout(overall);
  cleanUp();
  say('passed');
  process.exit(0);
}, (e) => fail(e.message));
