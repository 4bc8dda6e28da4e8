// window.korv: the page side of the korvel API.
//
// Added unchanged at document start to every page of every window. Before it runs, the window
// already has its transport: window.__invoke(payload) -> promise (the engine binding in the main
// window, the secondary shim elsewhere), window.__KORV_WIN (the window id) and, in secondary and
// popup windows, window.__KORV_FRAMELESS.
//
// Every call is one JSON text {method, params} handed to window.__invoke; the launcher carries it
// to the backend, which alone knows the methods. The backend pushes events with
// window.__emit({event, data}).
//
// Keep this file plain ASCII: the build refuses anything else (write \u escapes).
(() => {
  'use strict';

  // ---- private state of this document ----
  const handlers = Object.create(null);   // event name -> functions in registration order
  let clipWatching = false;
  let fetchCounter = 0;                    // 32-bit unsigned; ids are f1, f2, ...

  // ---- calling convention ----

  // Never throws: a missing transport or params that JSON cannot carry give a rejected promise,
  // so a caller's .catch sees every failure and the start sequence below cannot abort.
  const call = (method, params) => {
    try {
      return Promise.resolve(window.__invoke(JSON.stringify({ method, params })));
    } catch (e) {
      return Promise.reject(e);
    }
  };

  // Runs fn and turns a synchronous throw into a rejection.
  const attempt = (fn) => {
    try {
      return Promise.resolve(fn());
    } catch (e) {
      return Promise.reject(e);
    }
  };

  const on = (event, fn) => {
    (handlers[event] || (handlers[event] = [])).push(fn);
    return () => off(event, fn);
  };

  const off = (event, fn) => {
    const list = handlers[event];
    if (!list) return;
    const i = list.indexOf(fn);
    if (i >= 0) list.splice(i, 1);
  };

  const reportLater = (e) => {
    if (typeof window.reportError === 'function') {
      window.reportError(e);
    } else {
      setTimeout(() => { throw e; }, 0);
    }
  };

  const emit = (message) => {
    if (!message) return;
    const list = handlers[message.event];
    if (!list) return;
    // A copy: handlers that (un)subscribe during the dispatch change the list, not this round.
    for (const fn of list.slice()) {
      try {
        fn(message.data);
      } catch (e) {
        reportLater(e);
      }
    }
  };

  // Explicit null options count as absent.
  const optsOf = (opts) => (opts === null || opts === undefined ? {} : opts);

  // A screen given as an object travels as its id.
  const screenId = (s) => (s && typeof s === 'object' ? s.id : s);

  // ---- bytes and base64 ----

  const isArrayBuffer = (v) => Object.prototype.toString.call(v) === '[object ArrayBuffer]';

  const viewBytes = (v) => new Uint8Array(v.buffer, v.byteOffset, v.byteLength);

  // btoa takes a string of byte characters; build it in slices so that large bodies do not
  // exceed the argument limit of String.fromCharCode.
  const bytesToB64 = (bytes) => {
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(s);
  };

  const b64ToBytes = (b64) => {
    const s = atob(b64);
    const out = new Uint8Array(s.length);
    for (let i = 0; i < s.length; i++) out[i] = s.charCodeAt(i);
    return out;
  };

  const blobBytes = (blob) => {
    if (typeof blob.arrayBuffer === 'function') {
      return blob.arrayBuffer().then((ab) => new Uint8Array(ab));
    }
    return new Promise((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(new Uint8Array(reader.result));
      reader.onerror = () => reject(reader.error);
      reader.readAsArrayBuffer(blob);
    });
  };

  const isBlob = (v) => typeof Blob === 'function' && v instanceof Blob;

  // The bytes of an ArrayBuffer, a view (only the bytes it views) or a Blob; null for anything else.
  const binaryBytes = (v) => {
    if (isArrayBuffer(v)) return Promise.resolve(new Uint8Array(v));
    if (ArrayBuffer.isView(v)) return Promise.resolve(viewBytes(v));
    if (isBlob(v)) return blobBytes(v);
    return null;
  };

  // ---- fetch through the backend ----

  // Statuses whose responses never have a body.
  const nullBodyStatus = (status) =>
    status === 101 || status === 103 || status === 204 || status === 205 || status === 304;

  const plainHeaders = (h) => {
    if (!h) return undefined;
    if (typeof Headers === 'function' && h instanceof Headers) {
      const out = {};
      h.forEach((value, name) => { out[name] = value; });
      return out;
    }
    if (Array.isArray(h)) {
      const out = {};
      for (const pair of h) out[pair[0]] = pair[1];
      return out;
    }
    return h;
  };

  const requestBody = async (body) => {
    if (body === null || body === undefined) return {};
    if (typeof body === 'string') return { bodyText: body };
    if (typeof URLSearchParams === 'function' && body instanceof URLSearchParams) {
      return { bodyText: body.toString() };
    }
    const bytes = binaryBytes(body);
    if (bytes) return { bodyB64: bytesToB64(await bytes) };
    // These would otherwise travel as "[object FormData]": refuse them instead of sending garbage.
    if ((typeof FormData === 'function' && body instanceof FormData) ||
        (typeof ReadableStream === 'function' && body instanceof ReadableStream)) {
      throw new TypeError('korv.fetch: FormData and stream bodies are not supported; ' +
        'pass a string, URLSearchParams, ArrayBuffer, typed array, DataView or Blob');
    }
    return { bodyText: String(body) };
  };

  const korvFetch = async (url, init) => {
    init = optsOf(init);
    fetchCounter = (fetchCounter + 1) >>> 0;
    const id = 'f' + fetchCounter;
    const streaming = !!init.stream;
    const body = await requestBody(init.body);
    const head = await call('fetch', {
      url: String(url),
      id,
      stream: streaming,
      method: init.method,
      headers: plainHeaders(init.headers),
      redirect: init.redirect,
      bodyText: body.bodyText,
      bodyB64: body.bodyB64,
    });
    const responseInit = { status: head.status, statusText: head.statusText, headers: head.headers };
    let responseBody = null;
    if (nullBodyStatus(head.status)) {
      responseBody = null;
    } else if (streaming) {
      responseBody = new ReadableStream({
        pull: (controller) => call('fetch.pull', { id }).then((r) => {
          if (!r || typeof r !== 'object') throw new TypeError('korv.fetch: bad stream answer');
          // The last chunk may come together with done.
          if (!r.done || r.bodyB64) controller.enqueue(b64ToBytes(r.bodyB64 || ''));
          if (r.done) controller.close();
        }),
        cancel: () => call('fetch.cancel', { id }),
      });
    } else if (head.bodyB64) {
      responseBody = b64ToBytes(head.bodyB64);
    }
    const response = new Response(responseBody, responseInit);
    try {
      Object.defineProperty(response, 'url', { value: head.url, configurable: true });
      Object.defineProperty(response, 'redirected', { value: head.redirected, configurable: true });
    } catch (e) {
      // Some engines refuse; the response is still usable.
    }
    return response;
  };

  // ---- file and proxy URLs ----

  const encodeSegments = (p) => p.split('/').map(encodeURIComponent).join('/');

  const macVolume = (p) => {
    const m = /^\/(?:Volumes|Network|net)\/[^/]+/.exec(p);
    return m ? m[0] : '/';
  };

  const pageVolume = () => {
    try {
      if (location.protocol !== 'file:') return null;
      return macVolume(decodeURIComponent(location.pathname));
    } catch (e) {
      return null;
    }
  };

  const fileURL = (path) => {
    let p = String(path);
    // A page on one macOS volume cannot load file URLs of another; the backend serves those.
    if (p.startsWith('/') && !p.startsWith('//') && /Macintosh/.test(navigator.userAgent)) {
      if (pageVolume() !== macVolume(p)) return 'korv-media://file' + encodeSegments(p);
    }
    if (/^[A-Za-z]:[\/\\]/.test(p) || p.startsWith('\\\\')) p = p.replace(/\\/g, '/');
    const unc = p.startsWith('//');
    if (!unc && !p.startsWith('/')) p = '/' + p;
    const encoded = encodeSegments(p).replace(/%3A/gi, ':');
    return unc ? 'file:' + encoded : 'file://' + encoded;
  };

  const proxyURL = (url) => 'korv-media://proxy/?u=' + encodeURIComponent(String(url));

  // ---- system ----

  // What the user agent names: the system, or null when it names none.
  const osOfUA = (ua) => {
    if (/windows/i.test(ua)) return 'windows';
    if (/linux|x11/i.test(ua)) return 'linux';
    if (/mac/i.test(ua)) return 'macos';
    return null;
  };

  const osOfPlatform = (platform) => {
    if (/^win|windows/i.test(platform)) return 'windows';
    if (/linux|x11/i.test(platform)) return 'linux';
    if (/mac/i.test(platform)) return 'macos';
    return null;
  };

  // A custom user agent may name no system at all; the platform still knows it.
  const os = () => {
    const fromUA = osOfUA(String(navigator.userAgent || ''));
    if (fromUA) return fromUA;
    const data = navigator.userAgentData;
    return osOfPlatform(String((data && data.platform) || '')) ||
      osOfPlatform(String(navigator.platform || '')) || 'macos';
  };

  // ---- dialogs ----

  const dialogOptions = (member, field, opts) => {
    if (opts === null || opts === undefined) return {};
    if (field && typeof opts === 'string') return { [field]: opts };
    if (typeof opts === 'object' && !Array.isArray(opts)) return opts;
    throw new TypeError('korv.dialog.' + member + '(message, opts): opts must be an object' +
      (field ? ' or a ' + field + ' string' : '') +
      ', got ' + (Array.isArray(opts) ? 'an array' : typeof opts));
  };

  // ---- missing system packages ----

  // Position of word in text where it stands as a whole blank-separated word, or -1.
  const wordAt = (text, word) => {
    if (!word) return -1;
    for (let i = text.indexOf(word); i >= 0; i = text.indexOf(word, i + 1)) {
      const before = i === 0 || /\s/.test(text[i - 1]);
      const end = i + word.length;
      const after = end === text.length || /\s/.test(text[end]);
      if (before && after) return i;
    }
    return -1;
  };

  const installCommand = (missing) => {
    const withInstall = missing.find((e) => e && e.install);
    const mgr = withInstall ? withInstall.install : null;
    const packages = [];
    for (const e of missing) {
      const list = e && e.install && e.install.packages;
      if (!Array.isArray(list)) continue;
      for (const p of list) if (!packages.includes(p)) packages.push(p);
    }
    if (!mgr || packages.length === 0 || typeof mgr.command !== 'string') return null;
    const first = Array.isArray(mgr.packages) ? mgr.packages[0] : undefined;
    const at = wordAt(mgr.command, typeof first === 'string' ? first : '');
    if (at < 0) return mgr.command;
    return mgr.command.slice(0, at) + packages.join(' ');
  };

  // ---- start calls that answer error objects ----

  const startResult = (r, prefix) => {
    if (!r || !r.ok) {
      const code = (r && r.code) || 'failed';
      const err = new Error((r && r.message) || prefix + code);
      err.code = code;
      throw err;
    }
  };

  // ---- the page's own Web Audio chain ----

  // Web Audio refuses a parameter value that is not a finite number (a TypeError); such a
  // value is left out instead, so a bad setting never breaks a chain or a voice. Null when
  // the value is absent or not a finite number.
  const finiteOrNull = (v) => {
    if (v === null || v === undefined) return null;
    const n = Number(v);
    return Number.isFinite(n) ? n : null;
  };

  const pageChain = (ctx) => {
    const input = ctx.createGain();
    const balanceIn = ctx.createGain();
    balanceIn.channelCount = 2;
    balanceIn.channelCountMode = 'explicit';   // a mono source becomes stereo here
    const splitter = ctx.createChannelSplitter(2);
    const left = ctx.createGain();
    const right = ctx.createGain();
    const merger = ctx.createChannelMerger(2);
    const output = ctx.createGain();
    balanceIn.connect(splitter);
    splitter.connect(left, 0);
    splitter.connect(right, 1);
    left.connect(merger, 0, 0);
    right.connect(merger, 0, 1);
    merger.connect(output);

    let defs = [];
    let nodes = [];

    const setParam = (param, value, ramp) => {
      if (ramp) param.setTargetAtTime(value, ctx.currentTime, 0.015);
      else param.value = value;
    };

    // A bad value gives a new node the default and leaves a retuned one as it was.
    const tuneParam = (param, value, fallback, ramp) => {
      const v = finiteOrNull(value ?? fallback);
      if (v !== null) setParam(param, v, ramp);
      else if (!ramp) setParam(param, fallback, false);
    };

    const tune = (node, def, ramp) => {
      if (def.type === 'gain') {
        tuneParam(node.gain, def.gain, 1, ramp);
        return;
      }
      tuneParam(node.frequency, def.freq, 1000, ramp);
      tuneParam(node.Q, def.q, 1, ramp);
      tuneParam(node.gain, def.gain, 0, ramp);
    };

    const make = (def) => {
      let node;
      if (def.type === 'gain') {
        node = ctx.createGain();
      } else {
        node = ctx.createBiquadFilter();
        node.type = def.type ?? 'peaking';
      }
      tune(node, def, false);
      return node;
    };

    const chain = {
      input,
      output,
      filters: (list) => {
        // The new nodes are made before the old chain is taken apart: a failure keeps it wired.
        const nextDefs = (list ?? []).map((s) => Object.assign({}, s));
        const nextNodes = nextDefs.map(make);
        input.disconnect();
        for (const n of nodes) n.disconnect();
        defs = nextDefs;
        nodes = nextNodes;
        let last = input;
        for (const n of nodes) { last.connect(n); last = n; }
        last.connect(balanceIn);
        return true;
      },
      filter: (i, patch) => {
        if (!nodes[i]) return true;
        const old = defs[i];
        const merged = Object.assign({}, old, patch);
        defs[i] = merged;
        if (patch && patch.type !== null && patch.type !== undefined && patch.type !== old.type) {
          chain.filters(defs);
        } else {
          tune(nodes[i], merged, true);
        }
        return true;
      },
      balance: (v) => {
        let b = Number(v);
        if (Number.isNaN(b)) b = 0;
        b = Math.max(-1, Math.min(1, b));
        setParam(left.gain, b > 0 ? 1 - b : 1, true);
        setParam(right.gain, b < 0 ? 1 + b : 1, true);
        return true;
      },
      clear: () => {
        chain.filters([]);
        chain.balance(0);
        return true;
      },
    };
    chain.filters([]);
    return chain;
  };

  // ---- the sampler host: the backend mixes sounds through this page's Web Audio ----

  const samplerHost = (() => {
    let ctx = null;
    let masterGain = null;
    let masterValue = 1;
    let sequence = 1;
    const buffers = new Map();
    const voices = new Map();
    const MAX_VOICES = 32;

    const glide = (param, value) => param.setTargetAtTime(value, ctx.currentTime, 0.005);

    const context = () => {
      if (!ctx) {
        const AC = window.AudioContext || window.webkitAudioContext;
        ctx = new AC();
        masterGain = ctx.createGain();
        masterGain.gain.value = masterValue;
        masterGain.connect(ctx.destination);
      }
      if (ctx.state === 'suspended') {
        try {
          Promise.resolve(ctx.resume()).catch(() => {});
        } catch (e) {
          // Resuming needs a user gesture in some engines; the next call tries again.
        }
      }
      return ctx;
    };

    // The voice is forgotten before it is stopped, so its end handler finds nothing to remove.
    const stopVoice = (voice, fade) => {
      try {
        if (fade) {
          glide(voice.gain.gain, 0);
          voice.source.stop(ctx.currentTime + 0.05);
        } else {
          voice.source.stop();
        }
      } catch (e) {
        // Already stopped.
      }
    };

    const forget = (id, fade) => {
      const voice = voices.get(id);
      if (!voice) return;
      voices.delete(id);
      stopVoice(voice, fade);
    };

    const report = (params) => { call('sampler.hostResult', params).catch(() => {}); };

    const fileBytes = async (path) => {
      const r = await fetch(fileURL(path));
      if (!r.ok) throw new Error('http ' + r.status);
      return r.arrayBuffer();
    };

    const backendBytes = async (name) => {
      const r = await call('sampler.bytes', { name });
      return b64ToBytes((r && r.b64) || '').buffer;
    };

    return {
      load: async (name, path) => {
        try {
          const c = context();
          let bytes;
          try {
            bytes = await fileBytes(path);
          } catch (e) {
            bytes = await backendBytes(name);
          }
          buffers.set(name, await c.decodeAudioData(bytes));
          report({ name, ok: true });
        } catch (e) {
          report({ name, ok: false, error: (e && e.message) || String(e) });
        }
      },
      play: (id, name, vol, pan, rate, loop) => {
        const c = context();
        const buffer = buffers.get(name);
        if (!buffer) return;
        // A new voice under a sounding id replaces it.
        forget(id, true);
        if (voices.size >= MAX_VOICES) {
          let oldestId = null;
          let oldest = null;
          for (const [vid, v] of voices) {
            if (!oldest || v.t < oldest.t) { oldest = v; oldestId = vid; }
          }
          forget(oldestId, true);
        }
        const source = c.createBufferSource();
        source.buffer = buffer;
        rate = finiteOrNull(rate);
        if (rate !== null) source.playbackRate.value = rate;
        source.loop = !!loop;
        const gain = c.createGain();
        vol = finiteOrNull(vol);
        if (vol !== null) gain.gain.value = vol;
        const panner = c.createStereoPanner();
        pan = finiteOrNull(pan);
        if (pan !== null) panner.pan.value = pan;
        source.connect(gain);
        gain.connect(panner);
        panner.connect(masterGain);
        const voice = { source, gain, panner, name, t: sequence++ };
        source.onended = () => {
          // Only this voice: the id may already belong to a newer one.
          if (voices.get(id) === voice) voices.delete(id);
          for (const n of [source, gain, panner]) {
            try { n.disconnect(); } catch (e) { /* already disconnected */ }
          }
        };
        voices.set(id, voice);
        source.start();
      },
      set: (id, vol, pan, rate) => {
        const voice = voices.get(id);
        if (!voice) return;
        [vol, pan, rate] = [vol, pan, rate].map(finiteOrNull);
        if (vol !== null) glide(voice.gain.gain, vol);
        if (pan !== null) glide(voice.panner.pan, pan);
        if (rate !== null) voice.source.playbackRate.value = rate;
      },
      stop: (id) => forget(id, true),
      stopAll: () => {
        for (const id of Array.from(voices.keys())) forget(id, true);
      },
      master: (v) => {
        v = finiteOrNull(v);
        if (v === null) return;
        masterValue = v;
        if (masterGain) glide(masterGain.gain, v);
      },
      unload: (name) => {
        buffers.delete(name);
        for (const [id, v] of Array.from(voices)) {
          if (v.name === name) forget(id, false);
        }
      },
    };
  })();

  // ---- the API object ----

  const korv = {
    api: {
      call: (method, params) => call(method, params),
      on: (event, fn) => on(event, fn),
      off: (event, fn) => off(event, fn),
    },

    fetch: (url, init) => korvFetch(url, init),
    proxyURL: (url) => proxyURL(url),
    fileURL: (path) => fileURL(path),
    log: (msg) => call('log', { msg }),
    quit: () => call('quit'),
    notify: (title, body, opts) => call('notify', Object.assign({ title, body }, optsOf(opts))),

    system: {
      os: () => os(),
      isMacOS: () => os() === 'macos',
      isWindows: () => os() === 'windows',
      isLinux: () => os() === 'linux',
      info: () => call('system.info'),
      architecture: () => call('system.info').then((r) => (r ? r.arch : undefined)),
      capabilities: () => call('system.capabilities'),
      locale: () => call('system.locale'),
      battery: () => call('system.battery'),
      wifi: () => call('system.wifi'),
      idleTime: () => call('system.idleTime'),
      requirements: (ids, opts) =>
        attempt(() => call('system.requirements', { ids: ids ?? null, refresh: !!optsOf(opts).refresh })),
      missing: (ids) => call('system.requirements', { ids: ids ?? null })
        .then((list) => (Array.isArray(list) ? list : []).filter((e) => !(e && e.ok))),
      promptMissing: (ids, opts) => attempt(async () => {
        opts = optsOf(opts);
        const answer = await call('system.requirements', { ids: ids ?? null });
        const missing = (Array.isArray(answer) ? answer : []).filter((e) => !(e && e.ok));
        if (missing.length === 0) return { missing: [], copied: false };
        const command = installCommand(missing);
        let detail = missing.map((e) => '\u2022 ' + e.feature + ' \u2014 ' + e.detail).join('\n\n');
        if (command) detail += '\n\n' + command;
        const title = opts.title ?? (missing.length === 1
          ? missing[0].feature + ' needs a system package'
          : 'Some features need system packages');
        if (!command) {
          await call('dialog.alert', { message: title, detail });
          return { missing, copied: false };
        }
        const yes = await call('dialog.confirm', {
          message: title,
          detail,
          ok: opts.ok ?? 'Copy install command',
          cancel: opts.cancel ?? 'Not now',
        });
        if (!yes) return { missing, copied: false };
        try {
          await call('clip.write', { text: command });
          return { missing, copied: true };
        } catch (e) {
          return { missing, copied: false };
        }
      }),
    },

    win: {
      get id() { return window.__KORV_WIN || 'main'; },
      open: (id, opts) => call('win.open', Object.assign({ id }, optsOf(opts))),
      close: (id) => call('win.close', id ? { id } : {}),
      windows: () => call('win.windows'),
      setTitle: (title) => call('win.setTitle', { title }),
      setSize: (width, height, opts) =>
        call('win.setSize', { width, height, units: opts == null ? undefined : opts.units }),
      hide: (opts) => call('win.hide', opts ?? {}),
      show: (opts) => call('win.show', opts ?? {}),
      center: () => call('win.center'),
      minimize: () => call('win.minimize'),
      fullscreen: () => call('win.fullscreen'),
      setAlwaysOnTop: (enabled) => call('win.setAlwaysOnTop', { enabled }),
      setResizable: (enabled) => call('win.setResizable', { enabled }),
      setMinSize: (width, height) => call('win.setMinSize', { width, height }),
      setZoom: (factor) => call('win.setZoom', { factor }),
      setClickThrough: (enabled) => call('win.setClickThrough', { enabled }),
      setLevel: (level) => call('win.setLevel', { level }),
      setAllSpaces: (enabled) => call('win.setAllSpaces', { enabled }),
      setPosition: (x, y, opts) => call('win.setPosition', {
        x,
        y,
        screen: opts == null ? undefined : screenId(opts.screen),
        units: opts == null ? undefined : opts.units,
      }),
      ensureOnScreen: () => call('win.ensureOnScreen'),
      restore: () => call('win.restore'),
      setFullscreen: (enabled, opts) =>
        call('win.setFullscreen', { enabled, screen: opts == null ? undefined : screenId(opts.screen) }),
      getState: () => call('win.getState'),
      onState: (fn) => on('window-state', (data) => fn(data)),
      setHideOnClose: (enabled) => call('win.setHideOnClose', { enabled }),
      setChrome: (opts) => call('win.setChrome', opts),
      startDrag: (opts) => (opts && opts.files ? call('win.dragOut', opts) : call('win.startDrag')),
      startResize: (edge) => call('win.startResize', { edge }),
      dragOut: (opts) => call('win.dragOut', opts),
      zoom: () => call('win.zoom'),
      print: () => call('win.print'),
      printToPDF: (path) => call('win.printToPDF', { path }),
      find: (term, opts) => attempt(() => {
        opts = optsOf(opts);
        return call('win.find', { term, forward: opts.forward !== false, matchCase: !!opts.matchCase });
      }),
      stopFind: () => call('win.stopFind'),
      onDrop: (fn) => on('drop', (data) => fn(data == null ? undefined : data.paths)),
      share: (opts) => call('win.share', opts ?? {}),
      menu: {
        set: (menus) => call('win.menu.set', { menus }),
        reset: () => call('win.menu.reset'),
        update: (id, patch) => call('win.menu.update', Object.assign({ id }, optsOf(patch))),
        get: (id) => call('win.menu.get', { id }),
      },
    },

    menu: {
      set: (menus) => call('menu.set', { menus }),
      on: (fn) => on('menu', (data) => fn(data == null ? undefined : data.id)),
      update: (id, patch) => call('menu.update', Object.assign({ id }, optsOf(patch))),
      get: (id) => call('menu.get', { id }),
      setContext: (items) => call('menu.setContext', { items }),
      onContext: (fn) => on('contextmenu', (data) => fn(data == null ? undefined : data.id)),
    },

    store: {
      get: (key) => call('store.get', { key }),
      set: (key, value) => call('store.set', { key, value }),
      delete: (key) => call('store.delete', { key }),
      all: () => call('store.all'),
    },

    hotkey: {
      register: (id, combo) => call('hotkey.register', { id, combo }),
      unregister: (id) => call('hotkey.unregister', { id }),
      on: (fn) => on('hotkey', (data) => fn(data == null ? undefined : data.id)),
    },

    audio: {
      filters: (list) => call('audio.filters', { filters: list ?? [] }),
      filter: (index, patch) => call('audio.filterSet', { index, filter: patch ?? {} }),
      balance: (v) => call('audio.balance', { value: v }),
      clear: () => call('audio.balance', { value: 0 }).then(() => call('audio.filters', { filters: [] })),
      pageChain: (ctx) => pageChain(ctx),
      sampler: {
        load: (name, source) => attempt(() => {
          const params = { name: String(name) };
          if (typeof source === 'string') {
            params.path = source;
            return call('sampler.load', params);
          }
          const bytes = binaryBytes(source);
          if (!bytes) throw new Error('sampler.load: pass a path or an ArrayBuffer');
          return bytes.then((b) => {
            params.bytesB64 = bytesToB64(b);
            return call('sampler.load', params);
          });
        }),
        play: (name, opts) => call('sampler.play', Object.assign({ name: String(name) }, optsOf(opts)))
          .then((r) => {
            const id = r == null ? undefined : r.id;
            return {
              id,
              set: (patch) => call('sampler.set', Object.assign({ id }, patch ?? {})),
              stop: () => call('sampler.stop', { id }),
            };
          }),
        stopAll: () => call('sampler.stopAll'),
        master: (v) => call('sampler.master', { value: v }),
        unload: (name) => call('sampler.unload', { name: String(name) }),
      },
    },

    audioTap: {
      start: (opts) => call('audioTap.start', optsOf(opts)).then((r) => {
        startResult(r, 'audioTap: ');
        return true;
      }),
      stop: () => call('audioTap.stop'),
      on: (fn) => on('audio-tap', (data) => fn(data)),
    },

    clipboard: {
      read: () => call('clip.read'),
      write: (data) => call('clip.write', data),
      changeCount: () => call('clip.changeCount'),
      watch: (intervalMs) => {
        clipWatching = true;
        return call('clip.watch', { intervalMs });
      },
      unwatch: () => {
        clipWatching = false;
        return call('clip.unwatch');
      },
      onChange: (fn) => {
        if (!clipWatching) {
          clipWatching = true;
          call('clip.watch', { intervalMs: undefined }).catch(() => {});
        }
        return on('clipboard-change', (data) => fn(data));
      },
    },

    // The same calls exist everywhere; the backend decides whether they work.
    macos: {
      applescript: (source) => call('macos.applescript', { source }),
      quickLook: (paths) => call('macos.quickLook', { paths }),
      ocr: (path) => call('macos.ocr', { path }),
      recorder: {
        start: (opts) => call('macos.recorder.start', opts ?? {}),
        stop: () => call('macos.recorder.stop'),
      },
      ai: {
        availability: () => call('macos.ai.availability'),
        generate: (prompt, opts) => {
          if (opts && opts.tools) {
            console.warn('korv.macos.ai.generate: `tools` only works from the backend ' +
              '(app.macos.ai.generate) \u2014 ignored here');
          }
          return call('macos.ai.generate', { prompt, instructions: opts == null ? undefined : opts.instructions });
        },
      },
      selectedText: () => call('macos.selectedText'),
      otherWindows: () => call('macos.otherWindows'),
      moveWindow: (pid, rect) => call('macos.moveWindow', Object.assign({ pid }, rect ?? {})),
    },

    dialog: {
      openFile: (opts) => attempt(() => call('dialog.openFile', { types: optsOf(opts).types })),
      openFiles: (opts) => attempt(() => call('dialog.openFiles', { types: optsOf(opts).types })),
      pickFolder: () => call('dialog.pickFolder'),
      saveFile: (opts) => attempt(() => {
        opts = optsOf(opts);
        return call('dialog.saveFile', { types: opts.types, name: opts.name });
      }),
      alert: (message, opts) =>
        attempt(() => call('dialog.alert', Object.assign({ message }, dialogOptions('alert', 'detail', opts)))),
      confirm: (message, opts) =>
        attempt(() => call('dialog.confirm', Object.assign({ message }, dialogOptions('confirm', 'detail', opts)))),
      prompt: (message, opts) =>
        attempt(() => call('dialog.prompt', Object.assign({ message }, dialogOptions('prompt', null, opts)))),
    },

    theme: {
      get: () => call('theme.get'),
      on: (fn) => on('theme', (data) => fn(data == null ? undefined : data.dark)),
    },

    app: {
      info: () => call('app.info'),
      onOpenUrl: (fn) => on('open-url', (data) => fn(data == null ? undefined : data.url)),
      onOpenFiles: (fn) => on('open-files', (data) => fn(data == null ? undefined : data.paths)),
      onNotificationClick: (fn) => on('notification-click', (data) => fn(data == null ? undefined : data.id)),
      onNotificationAction: (fn) => on('notification-action', (data) => fn(data)),
      update: {
        check: () => call('update.check'),
        install: () => call('update.install'),
      },
      keystroke: (combo) => call('app.keystroke', { combo }),
      paste: () => call('app.paste'),
      permissions: {
        check: (name) => call('perm.check', { name }),
        request: (name) => call('perm.request', { name }),
      },
      mousePosition: () => call('app.mouse'),
      mouseTracking: {
        start: () => call('app.mouseTracking.start').then((r) => {
          startResult(r, 'mouseTracking: ');
          return { ok: true };
        }),
        stop: () => call('app.mouseTracking.stop'),
      },
      screens: () => call('app.screens'),
      screenAt: (x, y) => call('app.screenAt', { x, y }),
      screenFor: (rect) => call('app.screenFor', { rect }),
      foregroundScreen: () => call('app.foregroundScreen'),
      matchScreen: (saved) => call('app.matchScreen', { saved }),
      onScreensChanged: (fn) => on('screens-changed', (data) => fn(data)),
      paths: () => call('app.paths'),
      setAsDefaultHandler: (ext) => call('app.setAsDefaultHandler', { ext }),
      shell: {
        open: (target) => call('shell.open', { target }),
        reveal: (path) => call('shell.reveal', { path }),
        trash: (path) => call('shell.trash', { path }),
      },
      launchAtLogin: {
        get: () => call('login.get'),
        set: (enabled) => call('login.set', { enabled }),
      },
      badge: (text) => call('app.badge', { text }),
      attention: (opts) => call('app.attention', opts ?? {}),
      icon: (path) => call('app.icon', { path }),
      progress: (value) => call('app.progress', { value }),
      presence: (mode) => call('app.presence', { mode }),
      power: {
        preventSleep: (reason, opts) => call('power.prevent', Object.assign({ reason }, optsOf(opts))),
        allowSleep: () => call('power.allow'),
      },
      frontmostApp: () => call('app.frontmost'),
      spotlight: (query) => call('app.spotlight', { query }),
      beep: () => call('sound.play', {}),
      playSound: (target) => call('sound.play', { target }),
      captureScreen: (screenId) => call('app.captureScreen', { screenId }),
      pickColor: () => call('app.pickColor'),
      thumbnail: (path, size) => call('app.thumbnail', { path, size }),
      secrets: {
        get: (key) => call('secrets.get', { key }),
        set: (key, value) => call('secrets.set', { key, value }),
        delete: (key) => call('secrets.delete', { key }),
      },
      authenticate: (reason) => call('app.authenticate', { reason }),
      nowPlaying: {
        set: (info) => call('nowplaying.set', info ?? {}),
        clear: () => call('nowplaying.clear'),
      },
      onMediaKey: (fn) => on('media-key', (data) => fn(data)),
      say: (text, opts) => call('app.say', Object.assign({ text }, opts ?? {})),
      stopSpeaking: () => call('app.stopSpeaking'),
      voices: () => call('app.voices'),
    },

    tray: {
      set: (spec) => call('tray.set', spec),
      remove: () => call('tray.remove'),
      position: () => call('tray.position'),
      on: (fn) => on('tray', (data) => fn(data == null ? undefined : data.id)),
      onClick: (fn) => on('trayclick', () => fn()),
    },
  };

  // ---- capabilities ----

  // Each member's calls and events, read from its own source text: every call('method', ...) and
  // on('event', ...) it holds, including those of the functions it builds and returns.
  const CALL_RE = /\bcall\(\s*'([^']+)'/g;
  const EVENT_RE = /\bon\(\s*'([^']+)'/g;
  const FIXED = {
    fetch: { calls: ['fetch'], events: [] },
    proxyURL: { calls: ['media.proxy'], events: [] },
  };

  const matches = (re, text) => {
    const out = [];
    for (const m of text.matchAll(re)) if (!out.includes(m[1])) out.push(m[1]);
    return out;
  };

  const buildTable = () => {
    const table = new Map();
    const visit = (obj, prefix) => {
      for (const key of Object.keys(obj)) {
        if (!prefix && key === 'capabilities') continue;
        const desc = Object.getOwnPropertyDescriptor(obj, key);
        if (!desc || !('value' in desc)) continue;   // getters such as win.id
        const path = prefix + key;
        const v = desc.value;
        if (typeof v === 'function') {
          const text = Function.prototype.toString.call(v);
          table.set(path, FIXED[path] || { calls: matches(CALL_RE, text), events: matches(EVENT_RE, text) });
        } else if (v && typeof v === 'object') {
          visit(v, path + '.');
        }
      }
    };
    visit(korv, '');
    return table;
  };

  let verdicts = null;
  let table = new Map();

  const verdictsOf = (row) => [
    ...row.calls.map((m) => (verdicts.calls || {})[m]),
    ...row.events.map((e) => (verdicts.events || {})[e]),
  ];

  const works = (path) => {
    const row = table.get(path);
    if (!row || !verdicts) return false;
    return verdictsOf(row).every((v) => v === true);
  };

  const bare = (path) => {
    const p = String(path);
    return p.startsWith('korv.') ? p.slice(5) : p;
  };

  const under = (prefix) => Array.from(table.keys()).filter((p) => p.startsWith(prefix));

  const list = () => Array.from(table.keys()).filter(works).sort();

  const can = (path) => {
    const p = bare(path);
    if (p.endsWith('.*')) return under(p.slice(0, -1)).some(works);
    return works(p);
  };

  const get = (path) => {
    const p = bare(path);
    if (p.endsWith('.*')) {
      const paths = under(p.slice(0, -1));
      const pick = paths.find(works) || paths[0];
      return get(pick || p.slice(0, -2));
    }
    const row = table.get(p);
    if (!row) return { ok: false, why: 'unknown' };
    if (!verdicts) return { ok: false, why: 'pending' };
    const failed = verdictsOf(row).filter((v) => v !== true);
    if (failed.length === 0) return { ok: true };
    const gated = failed.filter((v) => !v || typeof v !== 'object' || v.why === 'gate');
    if (gated.length > 0) {
      const needs = [];
      for (const v of gated) {
        const n = v && typeof v === 'object' ? v.needs : undefined;
        for (const x of Array.isArray(n) ? n : [n]) {
          if (x !== undefined && x !== null && x !== '' && !needs.includes(x)) needs.push(x);
        }
      }
      return { ok: false, why: 'gate', needs };
    }
    return { ok: false, why: failed[0].why, feature: failed[0].feature };
  };

  const allNames = (key) => {
    const out = [];
    for (const row of table.values()) for (const n of row[key]) if (!out.includes(n)) out.push(n);
    return out;
  };

  const probe = () => {
    const before = list();
    return call('client.capabilities', { calls: allNames('calls'), events: allNames('events') })
      .then((answer) => {
        // Anything but an object is no answer: keep what we had.
        if (!answer || typeof answer !== 'object' || Array.isArray(answer)) return;
        verdicts = answer;
        const after = list();
        const added = after.filter((p) => !before.includes(p));
        const removed = before.filter((p) => !after.includes(p));
        // Through window.__emit, so a page that wraps it sees this event like the backend's.
        if (added.length || removed.length) {
          window.__emit({ event: 'capabilities-change', data: { added, removed } });
        }
      }, () => {});
  };

  let ready = null;

  korv.capabilities = {
    get ready() { return ready; },
    can: (path) => can(path),
    get: (path) => get(path),
    list: () => list(),
    onChange: (fn) => on('capabilities-change', (data) => fn(data)),
    refresh: () => probe(),
  };

  // ---- start ----

  window.korv = korv;
  window.__emit = emit;
  window.__korvSampler = samplerHost;

  table = buildTable();

  const firstProbe = probe();
  ready = new Promise((resolve) => {
    firstProbe.then(() => resolve(), () => resolve());
    setTimeout(resolve, 3000);
  });

  call('client.hello').catch(() => {});

  // Drag regions: bubble phase, so a resize grip that stops the event never also starts a drag.
  const NO_DRAG = 'button, a, input, textarea, select, [contenteditable], [data-korv-nodrag]';
  window.addEventListener('mousedown', (e) => {
    if (e.button !== 0) return;
    let el = e.target;
    if (el && el.nodeType !== 1) el = el.parentElement;
    if (!el || typeof el.closest !== 'function') return;
    if (!el.closest('[data-korv-drag]') || el.closest(NO_DRAG)) return;
    call(e.detail === 2 ? 'win.zoom' : 'win.startDrag').catch(() => {});
  });

  // Resize grips for frameless windows, which have no border of their own to grab.
  const GRIPS = [
    ['nw', 'nwse-resize', [['left', 0], ['top', 0], ['width', 5], ['height', 5]]],
    ['ne', 'nesw-resize', [['right', 0], ['top', 0], ['width', 5], ['height', 5]]],
    ['sw', 'nesw-resize', [['left', 0], ['bottom', 0], ['width', 5], ['height', 5]]],
    ['se', 'nwse-resize', [['right', 0], ['bottom', 0], ['width', 5], ['height', 5]]],
    ['n', 'ns-resize', [['left', 5], ['right', 5], ['top', 0], ['height', 5]]],
    ['s', 'ns-resize', [['left', 5], ['right', 5], ['bottom', 0], ['height', 5]]],
    ['w', 'ew-resize', [['top', 5], ['bottom', 5], ['left', 0], ['width', 5]]],
    ['e', 'ew-resize', [['top', 5], ['bottom', 5], ['right', 0], ['width', 5]]],
  ];

  const mountGrips = () => {
    const html = document.documentElement;
    const body = document.body;
    if (!body) return;
    if ((html && html.hasAttribute('data-korv-noresize')) || body.hasAttribute('data-korv-noresize')) return;
    if (document.getElementById('__korvGrips')) return;
    const host = document.createElement('div');
    host.id = '__korvGrips';
    host.setAttribute('style', 'position:fixed;inset:0;z-index:2147483647;pointer-events:none');
    for (const [edge, cursor, box] of GRIPS) {
      const strip = document.createElement('div');
      let style = 'position:absolute;pointer-events:auto;cursor:' + cursor + ';';
      for (const [name, value] of box) style += name + ':' + value + 'px;';
      strip.setAttribute('style', style);
      strip.addEventListener('mousedown', (e) => {
        if (e.button !== 0) return;
        e.preventDefault();
        e.stopPropagation();
        call('win.startResize', { edge }).catch(() => {});
      });
      host.appendChild(strip);
    }
    body.appendChild(host);
  };

  if (typeof window.__KORV_FRAMELESS === 'boolean') {
    call('win.getState').then((state) => {
      if (!state || !state.chrome || state.chrome.frame !== false) return;
      if (state.resizable === false) return;
      if (document.body) mountGrips();
      else document.addEventListener('DOMContentLoaded', mountGrips, { once: true });
    }).catch(() => {});
  }
})();
