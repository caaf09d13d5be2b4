// The page around the game: checks for WebGL 2 and the WebAssembly features
// the game is built with, downloads the game and its
// data with a progress bar (naming any file that fails, with a button to try
// again), shows "Tap to start" and builds the scene while it waits, then on the
// tap starts the game's frames, its sound with them. Every file is asked for
// at once, and the game's code is compiled while it and the data arrive. Once
// the game is ready the build is kept (sw.js) so the next visit needs no network;
// a game that stops by itself (its screenshots taken) says so on the page. Arguments for the game come from the
// address: ?map=bazaar&touchui gives "-map bazaar -touchui".
'use strict';
(function () {
  var cover = document.getElementById('cover');
  var fill = document.getElementById('fill');
  var status = document.getElementById('status');
  var startButton = document.getElementById('start');
  var canvas = document.getElementById('canvas');
  // For scripted runs (and the curious): the page's state and its timings, ms.
  var page = window.tavroPage = { state: 'loading', times: { navigation: 0 }, log: [], error: '',
                                  frames: { count: 0, totalMs: 0 } };

  function setStatus(text) { status.textContent = text; }
  var retryButton = document.getElementById('retry');
  // `retry`: the failure was a download, which a second try may get.
  function fail(text, retry) {
    page.state = 'failed';
    page.error = text;
    cover.className = retry ? 'failed retry' : 'failed';
    setStatus(text);
    console.error('[Page] ' + text);
  }

  // ---- the pixel ratio ------------------------------------------------------------
  // The game draws the canvas at the device's pixel ratio up to the cap of its
  // quality tier (it sets the cap, Module.setPixelRatioCap): the ratio the
  // game reads is the capped one. A change of the real ratio without a change
  // of size (a zoom, a move to another screen) or of the cap refits the canvas.
  var pixelRatioCap = Infinity;
  var realRatio = (function () {
    for (var o = window; o; o = Object.getPrototypeOf(o)) {
      var d = Object.getOwnPropertyDescriptor(o, 'devicePixelRatio');
      if (d && d.get) return function () { return d.get.call(window) || 1; };
    }
    return function () { return 1; };
  })();
  try {
    Object.defineProperty(window, 'devicePixelRatio', {
      configurable: true, get: function () { return Math.min(realRatio(), pixelRatioCap); } });
  } catch (e) { /* the game then draws at the device's full ratio */ }
  function refit() { window.dispatchEvent(new Event('resize')); }
  // Looked at every frame: browsers do not always tell a change of the ratio
  // alone (Chromium's device emulation fires no media query change for it).
  var lastRatio = realRatio();
  (function watchRatio() {
    var ratio = realRatio();
    if (ratio !== lastRatio) { lastRatio = ratio; refit(); }
    requestAnimationFrame(watchRatio);
  })();

  // ---- WebGL 2 -----------------------------------------------------------------
  // The renderer behind WebGL 2: '' when there is none, else its name where
  // the browser tells it (a software one is named SwiftShader or llvmpipe).
  function webGL2Renderer() {
    try {
      var gl = window.WebGL2RenderingContext && document.createElement('canvas').getContext('webgl2');
      if (!gl) return '';
      var info = gl.getExtension('WEBGL_debug_renderer_info');
      var name = (info && gl.getParameter(info.UNMASKED_RENDERER_WEBGL)) || gl.getParameter(gl.RENDERER) || 'WebGL 2';
      var lose = gl.getExtension('WEBGL_lose_context');
      if (lose) lose.loseContext();
      return String(name);
    } catch (e) {
      return '';
    }
  }

  // ---- WebAssembly ---------------------------------------------------------------
  // The game is built with WebAssembly's SIMD and exception handling; a
  // browser without them cannot compile it. Each check is the smallest module
  // that uses the feature (a v128 result; a try with a catch-all).
  function webAssemblyLacks() {
    var checks = {
      'SIMD': [0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0, 65, 0, 253, 15, 253, 98, 11],
      'exception handling': [0, 97, 115, 109, 1, 0, 0, 0, 1, 4, 1, 96, 0, 0, 3, 2, 1, 0, 10, 8, 1, 6, 0, 6, 64, 25, 11, 11],
    };
    var missing = [];
    for (var name in checks) {
      var ok = false;
      try { ok = typeof WebAssembly === 'object' && WebAssembly.validate(new Uint8Array(checks[name])); } catch (e) { ok = false; }
      if (!ok) missing.push(name);
    }
    return typeof WebAssembly === 'object' ? missing : ['WebAssembly'];
  }

  // ---- the game's arguments ----------------------------------------------------------
  function gameArguments() {
    var args = [];
    new URLSearchParams(location.search).forEach(function (value, key) {
      args.push(key.charAt(0) === '-' ? key : '-' + key);
      if (value !== '') args.push(value);
    });
    return args;
  }

  // ---- downloads -----------------------------------------------------------------
  // Sizes before compression, written by the build: the bar counts bytes as
  // they arrive unpacked, whatever encoding the server chose.
  var sizes = {};
  var received = {};
  function showProgress() {
    // After a failure the other downloads go on and the message stays; once
    // the game is up the later files come without a word.
    if (page.state !== 'loading') return;
    var total = 0, got = 0;
    for (var name in sizes) { total += sizes[name]; got += Math.min(received[name] || 0, sizes[name]); }
    if (total > 0) fill.style.width = (100 * got / total).toFixed(1) + '%';
    setStatus('Loading… ' + (got / 1048576).toFixed(1) + ' of ' + (total / 1048576).toFixed(1) + ' MB');
  }

  function DownloadError(message) { this.message = message; }
  // The page's own early request for the file (index.html), once; else a new one.
  function earlyRequest(name) {
    var early = window.tavroEarly, answer = early && early[name];
    if (!answer) return null;
    early[name] = null;
    return answer;
  }
  function stopEarlyRequests() {
    if (window.tavroEarly && window.tavroEarly.stop) window.tavroEarly.stop.abort();
  }
  function request(name) {
    return (earlyRequest(name) || fetch(name, { cache: 'no-cache' })).catch(function () {
      throw new DownloadError('Could not download ' + name + ' (the network failed or the server stopped).');
    }).then(function (response) {
      if (!response.ok) throw new DownloadError('Could not download ' + name + ' (' + response.status + ' ' + response.statusText + ').');
      return response;
    });
  }
  // The whole body, counted on the bar as it arrives.
  function download(name) {
    return request(name).then(function (response) { return readCounted(name, response); });
  }
  function readCounted(name, response) {
    if (!response.body || !response.body.getReader) return response.arrayBuffer();
    var reader = response.body.getReader();
    var parts = [], length = 0;
    function pump() {
      return reader.read().then(function (step) {
        if (step.done) return;
        parts.push(step.value);
        length += step.value.length;
        received[name] = length;
        showProgress();
        return pump();
      });
    }
    return pump().catch(function () {
      throw new DownloadError('Could not download ' + name + ' (the transfer broke off).');
    }).then(function () {
      var all = new Uint8Array(length), at = 0;
      parts.forEach(function (p) { all.set(p, at); at += p.length; });
      return all.buffer;
    });
  }

  // A file the game can start without: on a failure it is asked for again
  // every few seconds (the game waits for it only to load another place).
  function downloadLater(name) {
    return download(name).catch(function (e) {
      console.log('[Page] ' + (e.message || e) + ' Trying again in 5 s.');
      return new Promise(function (r) { setTimeout(r, 5000); }).then(function () { return downloadLater(name); });
    });
  }

  // The game's code, compiled as it arrives (the browser may keep the compiled
  // code with the file for the next visit). A copy of the stream counts the bytes.
  function compileGame() {
    return request('tavro.wasm').then(function (response) {
      var streaming = WebAssembly.compileStreaming &&
                      /^application\/wasm/.test(response.headers.get('Content-Type') || '');
      if (!streaming) return readCounted('tavro.wasm', response).then(function (b) { return WebAssembly.compile(b); });
      readCounted('tavro.wasm', response.clone()).catch(function () {});
      return WebAssembly.compileStreaming(response).catch(function (e) {
        if (e instanceof WebAssembly.CompileError) throw e;
        throw new DownloadError('Could not download tavro.wasm (the transfer broke off).');
      });
    });
  }

  // A script fetched with the rest, run when its turn comes (no second request).
  function fetchScript(name) {
    return request(name).then(function (response) {
      return response.text().catch(function () {
        throw new DownloadError('Could not download ' + name + ' (the transfer broke off).');
      });
    });
  }
  function runScript(name, text) {
    var s = document.createElement('script');
    s.textContent = text + '\n//# sourceURL=' + name;
    document.body.appendChild(s);  // runs now
  }

  // ---- sound ---------------------------------------------------------------------
  // Browsers keep sound off until the page is touched: the game starts from the
  // tap, and every audio context made is kept here so a hidden page can be muted.
  var audioContexts = [];
  ['AudioContext', 'webkitAudioContext'].forEach(function (name) {
    var Real = window[name];
    if (!Real) return;
    var Tracked = function (options) {
      var ctx = new Real(options);
      audioContexts.push(ctx);
      return ctx;
    };
    Tracked.prototype = Real.prototype;
    window[name] = Tracked;
  });
  function resumeAudio() { audioContexts.forEach(function (c) { if (c.state !== 'running') c.resume(); }); }
  document.addEventListener('visibilitychange', function () {
    audioContexts.forEach(function (c) { if (document.hidden) c.suspend(); else c.resume(); });
  });

  // ---- the game ------------------------------------------------------------------
  // The game's main runs as soon as its runtime is up, while the page shows
  // "Tap to start": it builds the scene, draws its first frame behind the
  // cover and then holds (Module.holdFirstFrame) until the tap, which shows
  // that frame and goes on with the next, the sound with them. A tap that
  // comes while the scene is being built is answered when the build is done.
  var built = false;
  function build() {
    if (built || page.state === 'failed') return;
    built = true;
    page.times.buildStart = performance.now();
    var status;
    try {
      status = Module.callMain(gameArguments());
    } catch (e) {
      // The frame loop takes over by unwinding main; anything else is a failure.
      if (e !== 'unwind' && !(e && e.name === 'ExitStatus')) { fail('The game stopped: ' + e); return; }
    }
    page.times.built = performance.now();
    if (typeof status === 'number' && status !== 0 && page.state !== 'failed')
      fail('The game could not start (exit status ' + status + '); its log says why.');
  }
  function start(e) {
    if (page.state !== 'ready') return;
    page.state = 'starting';
    // When the finger lifted, even if the page was busy building then.
    page.times.tap = e && e.timeStamp > 0 ? e.timeStamp : performance.now();
    canvas.focus();
    build();
    if (page.state === 'failed') return;
    // The first frame is behind the cover when the game holds for the tap;
    // a tap that came sooner keeps the cover up ("Starting…") until it is drawn.
    var drawn = !!Module.heldForTap;
    Module.started = true;
    if (drawn) {
      Module.heldForTap = false;
      Module.resumeMainLoop();
      uncover();
    } else {
      cover.className = 'starting';
      setStatus('Starting…');
      uncoverAfterFrame = true;
    }
    resumeAudio();
    page.state = 'running';
  }
  // The cover is gone on the next refresh, showing the frame drawn behind it
  // (times.shown); the frame after that is drawn by the one after (times.firstFrame).
  var uncoverAfterFrame = false;
  function uncover() {
    cover.className = 'hidden';
    requestAnimationFrame(function () {
      page.times.shown = performance.now();
      requestAnimationFrame(function () { page.times.firstFrame = performance.now(); });
    });
  }
  startButton.addEventListener('click', start);
  // Some phones report the new size only after the turn has settled: ask again then.
  window.addEventListener('orientationchange', function () {
    setTimeout(function () { window.dispatchEvent(new Event('resize')); }, 300);
  });
  cover.addEventListener('touchend', function (e) { if (page.state === 'ready') { e.preventDefault(); start(e); } });

  var frameStart = 0;
  var shotsWritten = 0;
  function keepLog(text) {
    page.log.push(text);
    if (page.log.length > 400) page.log.shift();
    if (/^\[AutoCapture\] .*shot\d+\.png/.test(text)) ++shotsWritten;
    // The game ends its loop by itself only when asked to (its screenshots
    // taken, its time up): say so rather than leave a black page.
    if (/^\[App\] stopped/.test(text)) {
      page.state = 'stopped';
      cover.className = 'stopped';
      var shots = shotsWritten > 1 ? 'its ' + shotsWritten + ' screenshots are taken' : 'its screenshot is taken';
      setStatus(shotsWritten > 0 ? 'The game has stopped: ' + shots + '. Reload the page to play.'
                                 : 'The game has stopped. Reload the page to play.');
    }
  }

  // ---- kept for the next visit ------------------------------------------------------
  // The service worker keeps this build whole for visits with no network
  // (and takes over a newer build only on the visit after it was fetched whole).
  function keepForNextVisit() {
    page.kept = 'no';
    if (!('serviceWorker' in navigator) || !window.isSecureContext) return;
    page.kept = 'keeping';
    navigator.serviceWorker.register('sw.js').then(function () { return navigator.serviceWorker.ready; })
      .then(function () { page.kept = 'kept'; })
      .catch(function (e) { page.kept = 'failed: ' + e; console.log('[Page] not kept for offline play: ' + e); });
  }

  function boot() {
    page.state = 'loading';
    cover.className = '';
    received = {};
    setStatus('Loading…');
    var renderer = webGL2Renderer();
    if (!renderer) {
      fail('This game draws with WebGL 2, which this browser does not offer or has switched off. ' +
           'Try a current browser, or turn on hardware acceleration in its settings.');
      stopEarlyRequests();
      return;
    }
    var lacks = webAssemblyLacks();
    if (lacks.length) {
      fail('This game needs WebAssembly with ' + lacks.join(' and ') + ', which this browser does not offer. ' +
           'Try a current browser.');
      stopEarlyRequests();
      return;
    }
    // The first place's files are asked for at once: the list of files (sizes
    // for the bar, where the later pictures lie), the game's code (compiled as
    // it comes), the data and the two scripts. The pictures only other places
    // use follow once the data is in, and the game starts without them (its
    // scene loads wait for them) unless the address names a place or a seed:
    // then everything comes before "Tap to start".
    var params = new URLSearchParams(location.search);
    var everythingFirst = ['map', '-map', 'seed', '-seed'].some(function (k) { return params.has(k); });
    sizes = {};
    var list = request('files.json').then(function (r) {
      return r.json().catch(function () { throw new DownloadError('Could not read files.json (it is not a file list).'); });
    }).then(function (s) {
      sizes = { 'tavro.wasm': s['tavro.wasm'] || 0, 'tavro.data': s['tavro.data'] || 0 };
      if (everythingFirst && s.more) sizes['tavro.more.data'] = s['tavro.more.data'] || 0;
      showProgress();
      return s;
    });
    var data = download('tavro.data');
    var more = Promise.all([list, data]).then(function (got) {
      var index = got[0].more;
      if (!index || !index.length) return null;
      return (everythingFirst ? download : downloadLater)('tavro.more.data').then(function (bytes) { return { index: index, bytes: bytes }; });
    });
    var wanted = [compileGame(), data, fetchScript('tavro.data.js'), fetchScript('tavro.js'), list];
    if (everythingFirst) wanted.push(more);
    Promise.all(wanted)
      .then(function (files) {
        page.times.downloaded = performance.now();
        setStatus('Starting…');
        var game = files[0];
        // Put into the game's files as they come; until then its scene loads wait.
        function unpackMore(m) {
          if (!m) return;
          m.index.forEach(function (f) { Module.FS.writeFile(f[0], new Uint8Array(m.bytes, f[1], f[2] - f[1])); });
          Module.allFilesIn = true;
          page.times.allFilesIn = performance.now();
        }
        window.Module = {
          canvas: canvas,
          noInitialRun: true,
          instantiateWasm: function (imports, receive) {
            WebAssembly.instantiate(game, imports).then(function (instance) { receive(instance, game); },
              function (e) { fail('The game could not start: ' + e); });
            return {};
          },
          // The data package reads its bytes from here instead of downloading again.
          getPreloadedPackage: function (name) { return name.indexOf('tavro.data') >= 0 ? files[1] : null; },
          preRun: [function () {
            ENV.TAVRO_ASSETS = '/assets';
            // A software rasteriser shades every sample on the CPU: draw
            // without multisampling there, as the native game does.
            // (The game's quality tiers count it as a weak device.)
            if (/swiftshader|llvmpipe|softpipe/i.test(renderer)) { ENV.TAVRO_MSAA = '0'; ENV.TAVRO_SOFTWARE_GL = '1'; }
          }],
          holdFirstFrame: true,
          onHeld: function () { if (!page.times.held) page.times.held = performance.now(); },
          allFilesIn: !(files[4].more && files[4].more.length),
          setPixelRatioCap: function (cap) { pixelRatioCap = page.pixelRatioCap = cap; refit(); },
          print: function (t) { keepLog(t); console.log(t); },
          printErr: function (t) { keepLog(t); console.log(t); },
          onRuntimeInitialized: function () {
            if (files[5] !== undefined) unpackMore(files[5]);
            else more.then(unpackMore);
            page.times.ready = performance.now();
            page.state = 'ready';
            cover.className = 'ready';
            setStatus('');
            keepForNextVisit();
            // The button is drawn first; then the scene is built behind it.
            requestAnimationFrame(function () { setTimeout(build, 0); });
          },
          onAbort: function (what) { fail('The game stopped: ' + what); },
          setStatus: function () {},
          // The game's own time per frame (its step and GL calls, not the drawing behind them).
          preMainLoop: function () { frameStart = performance.now(); },
          postMainLoop: function () {
            if (page.state !== 'running') return;  // the frame held until the tap
            if (uncoverAfterFrame) { uncoverAfterFrame = false; uncover(); }
            page.frames.count++;
            page.frames.totalMs += performance.now() - frameStart;
          },
        };
        runScript('tavro.data.js', files[2]);
        runScript('tavro.js', files[3]);
      })
      .catch(function (e) { fail(e.message || String(e), e instanceof DownloadError); });
  }
  retryButton.addEventListener('click', function () { if (page.state === 'failed') boot(); });
  retryButton.addEventListener('touchend', function (e) { if (page.state === 'failed') { e.preventDefault(); boot(); } });

  window.addEventListener('error', function (e) {
    if (page.state === 'loading' || page.state === 'ready' || page.state === 'starting')
      fail('The game could not start: ' + (e.message || 'a script failed'));
  });
  boot();
})();
