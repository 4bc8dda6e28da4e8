// host.mjs: a page host for the stand-in WebView2 runtime that renders real pages. It speaks the
// stand-in's line protocol (tests/support/standin_page_host.h) and plays every webview of every
// connected process as one page of a single headless Chromium; each process gets a browser
// context of its own.
//
// The mapping: document-start scripts are new-document scripts; ExecuteScript is an evaluation
// whose value comes back as JSON text (null for undefined or a throw); the page's
// window.chrome.webview comes from a first new-document script whose postMessage is bound back
// (a web message with the page's address as its source); a navigation is made in the browser only
// once the stand-in's NavigationStarting handlers let it go (one the page makes itself has its
// document request held until then), and its commit and load are
// reported as content loading and completion; bounds set the page's size; PrintToPdf prints the
// page into the file and answers with a "pdf-result". postMessageWithAdditionalObjects hands its
// File objects over as their Windows paths; a test can drop files on a page (PageHost.command).
// A download the browser begins becomes a "download" in the prefix's Downloads folder; the file
// goes where the launcher placed it once the browser has it, and a download the launcher
// cancels is cancelled in the browser.
// A page's new window (window.open, a link with a target) is held at its start and asked about
// with a "new-window", and becomes the page of the webview that the stand-in's
// NewWindowRequested settles with; title changes go as "title".
import { createServer } from 'node:net';
import { appendFileSync, copyFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir, userInfo } from 'node:os';
import { dirname, join } from 'node:path';
import { Browser } from '../js/support/chromium.mjs';
import { UrlMap } from './wine_paths.mjs';
import { TAKE, dropFiles, postedObjects } from './drops.mjs';

const require = createRequire(new URL('../js/package.json', import.meta.url));
const CDP = require('chrome-remote-interface');

const BINDING = '__webview2StandinPost';
const DELIVER = '__webview2StandinDeliver';

// window.chrome.webview of the top-level document: postMessage goes through the binding with the
// document's address; postMessageWithAdditionalObjects holds its objects until the host takes
// them; messages from the host arrive as "message" events.
const PRELUDE = `(() => {
  if (window !== window.top) return;
  const events = new EventTarget();
  const held = new Map();
  let lastHeld = 0;
  const post = (message, extra) => {
    const body = typeof message === 'string' ? { text: message } : { json: JSON.stringify(message === undefined ? null : message) };
    body.source = document.URL;
    window.${BINDING}(JSON.stringify(Object.assign(body, extra)));
  };
  const webview = {
    postMessage(message) { post(message, {}); },
    postMessageWithAdditionalObjects(message, additionalObjects) {
      const objects = Array.from(additionalObjects ?? [], (o) => o ?? null);
      held.set(++lastHeld, objects);
      post(message, { objects: lastHeld });
    },
    addEventListener: (type, fn, options) => events.addEventListener(type, fn, options),
    removeEventListener: (type, fn, options) => events.removeEventListener(type, fn, options),
  };
  Object.defineProperty(window, '${DELIVER}', {
    value: (data) => { events.dispatchEvent(new MessageEvent('message', { data, source: null })); },
  });
  Object.defineProperty(window, '${TAKE}', {
    value: (id) => { const objects = held.get(id); held.delete(id); return objects; },
  });
  window.chrome = window.chrome || {};
  window.chrome.webview = webview;
  // Title changes after the load (which reports the first title itself).
  let title = null;
  const watch = () => {
    title = document.title;
    new MutationObserver(() => {
      if (document.title === title) return;
      title = document.title;
      window.${BINDING}(JSON.stringify({ title }));
    }).observe(document, { subtree: true, childList: true, characterData: true });
  };
  if (document.readyState === 'complete') watch(); else window.addEventListener('load', watch);
})();`;

// Chromium's net error texts -> COREWEBVIEW2_WEB_ERROR_STATUS.
const WEB_ERRORS = {
  'net::ERR_CERT_COMMON_NAME_INVALID': 1, 'net::ERR_CERT_DATE_INVALID': 2, 'net::ERR_CERT_REVOKED': 4,
  'net::ERR_CERT_AUTHORITY_INVALID': 5, 'net::ERR_CERT_INVALID': 5, 'net::ERR_ADDRESS_UNREACHABLE': 6,
  'net::ERR_TIMED_OUT': 7, 'net::ERR_CONNECTION_TIMED_OUT': 7, 'net::ERR_INVALID_RESPONSE': 8,
  'net::ERR_EMPTY_RESPONSE': 8, 'net::ERR_CONNECTION_ABORTED': 9, 'net::ERR_CONNECTION_RESET': 10,
  'net::ERR_INTERNET_DISCONNECTED': 11, 'net::ERR_CONNECTION_REFUSED': 12, 'net::ERR_NAME_NOT_RESOLVED': 13,
  'net::ERR_ABORTED': 14, 'net::ERR_TOO_MANY_REDIRECTS': 15,
};
export const webErrorStatus = (text) => WEB_ERRORS[text] ?? 16;   // unexpected error

const DIALOG_KINDS = { alert: 0, confirm: 1, prompt: 2, beforeunload: 3 };
const CANCELED = 14;

// The JSON text that ExecuteScript gives for an evaluation's outcome.
export const scriptResultText = (r) => {
  if (!r || r.exceptionDetails || !r.result || r.result.type === 'undefined') return 'null';
  const text = JSON.stringify(r.result.value);
  return text === undefined ? 'null' : text;
};

// Page.windowOpen's "width=300" words -> the stand-in's window features (only those given).
export const windowFeatures = (words = []) => {
  const features = {};
  for (const word of words) {
    const m = /^(left|top|width|height)=(-?\d+)$/.exec(word);
    if (m) features[m[1]] = Number(m[2]);
  }
  return features;
};

export class PageHost {
  // options: { port, log (file), screenshot (file: the first page that loads, once), drives }
  static async start(options = {}) {
    // A page opens windows as the runtime's pages may: without the browser's popup blocking.
    const browser = await Browser.launch({ args: ['--disable-popup-blocking'] });
    const version = await CDP.Version({ port: browser.port });
    const root = await CDP({ port: browser.port, target: version.webSocketDebuggerUrl });
    const host = new PageHost(browser, root, options);
    await host.holdNewPages();
    await host.listen(options.port || 0);
    return host;
  }

  constructor(browser, root, options) {
    this.browser = browser;
    this.root = root;            // the browser's own DevTools session
    this.options = options;
    this.urls = new UrlMap(options.drives);
    this.sessions = new Set();
    this.connections = 0;
    this.screenshotTaken = !options.screenshot;
    this.downloadDir = mkdtempSync(join(tmpdir(), 'pagehost-downloads-'));
    root.Browser.downloadWillBegin((p) => this.onDownloadBegins(p));
    root.Browser.downloadProgress((p) => this.onDownloadProgress(p));
  }

  // The session and webview of a download the browser begins: the page whose frame began it.
  onDownloadBegins(p) {
    for (const session of this.sessions) {
      for (const view of session.views.values()) {
        if (view.mainFrame === p.frameId || view.targetId === p.frameId) return session.beginDownload(view, p);
      }
    }
    this.log(0, '#', `download ${p.guid} of no known page`);
  }

  onDownloadProgress(p) {
    for (const session of this.sessions) if (session.downloads.has(p.guid)) return session.downloadProgress(p);
  }

  get address() { return `127.0.0.1:${this.server.address().port}`; }

  listen(port) {
    this.server = createServer((socket) => {
      const session = new Session(this, socket, ++this.connections);
      this.sessions.add(session);
      socket.on('close', () => { this.sessions.delete(session); session.dispose(); });
    });
    return new Promise((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(port, '127.0.0.1', resolve);
    });
  }

  log(connection, direction, line) {
    if (this.options.log) appendFileSync(this.options.log, `${connection} ${direction} ${line}\n`);
  }

  // The first page that completes a navigation to a real document is saved once; a webview
  // that closes meanwhile stays until the picture is taken (see View.close).
  maybeScreenshot(view) {
    if (this.screenshotTaken) return;
    this.screenshotTaken = true;
    this.screenshotDone = this.takeScreenshot(view);
  }

  async takeScreenshot(view) {
    await new Promise((r) => setTimeout(r, this.options.screenshotDelay ?? 500));
    try {
      const { data } = await view.cdp.Page.captureScreenshot({ format: 'png' });
      writeFileSync(this.options.screenshot, Buffer.from(data, 'base64'));
      this.log(view.session.id, '#', `screenshot of view ${view.id} in ${this.options.screenshot}`);
    } catch (e) {
      this.log(view.session.id, '#', `screenshot failed: ${e.message}`);
    }
  }

  // A test's request on a connection of its own, answered there with {"host":<name>,"ok":..}
  // and an "error" text when it failed:
  //   {"host":"drop","user_data":F,"view":N,"x":X,"y":Y,"files":[Windows paths]} drops the files
  //   at (X, Y) of view N of the process whose environment has the user data folder F.
  async command(from, m) {
    const answer = (error) => from.send(error ? { host: m.host, ok: false, error } : { host: m.host, ok: true });
    if (m.host !== 'drop') return answer('unknown request');
    const folder = String(m.user_data || '').toLowerCase();
    const session = [...this.sessions].find((s) => s.userData !== undefined && s.userData.toLowerCase() === folder);
    const view = session && session.views.get(m.view);
    if (!view) return answer(`no view ${m.view} with the user data folder ${m.user_data}`);
    let error = 'the view closed';
    await view.enqueue(async () => { error = await dropFiles(view.cdp, this.urls, m); });
    return answer(error);
  }

  // ---- new windows ----

  // Every new page starts paused: a page's new window waits for its webview's scripts; any other
  // goes on at once.
  async holdNewPages() {
    this.root.on('Target.attachedToTarget', ({ sessionId, targetInfo }) => {
      const opener = targetInfo.openerId && this.viewOfTarget(targetInfo.openerId);
      if (opener) opener.onNewWindowTarget({ sessionId, targetId: targetInfo.targetId });
      else this.resume(sessionId);
    });
    await this.root.Target.setAutoAttach({ autoAttach: true, waitForDebuggerOnStart: true, flatten: true,
      filter: [{ type: 'page' }] });
  }

  resume(sessionId) {
    return this.root.send('Runtime.runIfWaitingForDebugger', {}, sessionId).catch(() => {})
      .then(() => this.root.send('Target.detachFromTarget', { sessionId })).catch(() => {});
  }

  viewOfTarget(targetId) {
    for (const session of this.sessions) {
      for (const view of session.views.values()) if (view.targetId === targetId && !view.closed) return view;
    }
    return null;
  }

  async close() {
    for (const s of this.sessions) s.socket.destroy();
    await new Promise((r) => this.server.close(r));
    for (const s of [...this.sessions]) await s.dispose();
    try { await this.root.close(); } catch (e) { /* browser already gone */ }
    await this.browser.close();
    rmSync(this.downloadDir, { recursive: true, force: true });
  }
}

// One connected process: its browser context and its webviews.
class Session {
  constructor(host, socket, id) {
    this.host = host;
    this.socket = socket;
    this.id = id;
    this.views = new Map();
    this.pending = '';
    this.context = host.root.Target.createBrowserContext({ disposeOnDetach: false }).then((r) => r.browserContextId);
    this.context.catch(() => {});
    // The browser keeps each download under its guid until it is complete.
    this.downloadsSet = this.context.then((browserContextId) => host.root.Browser.setDownloadBehavior({
      behavior: 'allowAndName', browserContextId, downloadPath: host.downloadDir, eventsEnabled: true }));
    this.downloadsSet.catch((e) => host.log(id, '#', `downloads: ${e.message}`));
    this.downloads = new Map();   // guid -> {number, view, settled, path, cancelled, progress, ended}
    this.downloadCount = 0;       // the stand-in numbers downloads in the order they are begun
    socket.setNoDelay(true);
    socket.setEncoding('utf8');
    socket.on('data', (chunk) => this.receive(chunk));
    socket.on('error', () => {});
    this.sendLine('{"do":"real-pages"}');
  }

  sendLine(line) {
    if (this.socket.destroyed) return;
    this.host.log(this.id, '<', line);
    this.socket.write(line + '\n');
  }

  send(object) { this.sendLine(JSON.stringify(object)); }

  receive(chunk) {
    this.pending += chunk;
    let nl;
    while ((nl = this.pending.indexOf('\n')) >= 0) {
      const line = this.pending.slice(0, nl).replace(/\r$/, '');
      this.pending = this.pending.slice(nl + 1);
      if (!line) continue;
      this.host.log(this.id, '>', line);
      let m;
      try { m = JSON.parse(line); } catch (e) { continue; }
      try {
        this.handle(m);
      } catch (e) {
        this.host.log(this.id, '#', `failed on ${line}: ${e.stack}`);
      }
    }
  }

  handle(m) {
    if (m.host) {
      this.host.command(this, m);
      return;
    }
    if (m.user_data !== undefined) this.userData = m.user_data;   // the environment's creation
    if (m.call === 'CreateCoreWebView2Controller') {
      const view = new View(this, m.view);
      this.views.set(m.view, view);
      view.enqueue(() => view.open());
      return;
    }
    if (typeof m.call === 'string' && m.call.startsWith('CookieManager.')) {
      this.onCookieCall(m);
      return;
    }
    if (m.event === 'DownloadStarting') return this.downloadSettled(m);
    const view = this.views.get(m.view);
    if (!view) return;
    if (m.call) view.onCall(m);
    else if (m.event) view.onEvent(m);
  }

  // The process's one cookie store is its browser context's, reached through its first page in
  // the order of the calls; GetCookies is answered with the cookies as Chromium lists them.
  onCookieCall(m) {
    const view = this.views.values().next().value;
    const answer = (cookies) => this.send({ do: 'cookies', id: m.id, cookies });
    if (!view) {
      if (m.call === 'CookieManager.HostGetCookies') answer([]);
      return;
    }
    view.enqueue(async () => {
      const { Network } = view.cdp;
      if (m.call === 'CookieManager.HostGetCookies') {
        let cookies = [];
        try {
          if (m.uri) cookies = (await Network.getCookies({ urls: [m.uri] })).cookies;
          else cookies = (await this.host.root.Storage.getCookies({ browserContextId: await this.context })).cookies;
        } catch (e) { /* answered empty */ }
        answer(cookies);
      } else if (m.call === 'CookieManager.AddOrUpdateCookie') {
        const cookie = { name: m.name, value: m.value, path: m.path || '/', secure: m.secure, httpOnly: m.httpOnly, sameSite: m.sameSite };
        // A domain without a leading dot is a host-only cookie: Chromium takes it from a URL.
        if (m.domain.startsWith('.')) cookie.domain = m.domain;
        else cookie.url = `${m.secure ? 'https' : 'http'}://${m.domain}${cookie.path}`;
        if (!m.session) cookie.expires = m.expires;
        await Network.setCookie(cookie);
      } else if (m.call === 'CookieManager.DeleteCookie') {
        await Network.deleteCookies({ name: m.name, domain: m.domain, path: m.path });
      }
    });
  }

  // ---- downloads ----

  beginDownload(view, p) {
    const d = { guid: p.guid, number: ++this.downloadCount, settled: false, path: null, cancelled: false, progress: null, ended: null };
    this.downloads.set(p.guid, d);
    const path = `C:\\users\\${userInfo().username}\\Downloads\\${p.suggestedFilename || 'download'}`;
    this.send({ do: 'download', view: view.id, uri: p.url, path, operation: true });
  }

  // The launcher's choice: a path to take the file, or the runtime's cancel.
  async downloadSettled(m) {
    const d = [...this.downloads.values()].find((x) => x.number === m.download);
    if (!d) return;
    d.settled = true;
    if (m.cancel) {
      d.cancelled = true;
      this.downloads.delete(d.guid);
      try {
        await this.host.root.Browser.cancelDownload({ guid: d.guid, browserContextId: await this.context });
      } catch (e) { /* already complete */ }
      rmSync(join(this.host.downloadDir, d.guid), { force: true });
      return;
    }
    d.path = m.path;
    if (d.progress) this.send(d.progress);
    if (d.ended) this.downloadProgress(d.ended);
  }

  downloadProgress(p) {
    const d = this.downloads.get(p.guid);
    if (!d || d.cancelled) return;
    const progress = { do: 'download-progress', download: d.number, bytes: p.receivedBytes, total: p.totalBytes };
    if (p.state === 'inProgress') {
      if (d.settled) this.send(progress);
      else d.progress = progress;
      return;
    }
    if (!d.settled) {
      d.progress = progress;
      d.ended = p;
      return;
    }
    this.downloads.delete(p.guid);
    const file = join(this.host.downloadDir, p.guid);
    let state = { do: 'download-state', download: d.number, state: 1, reason: 26 };   // cancelled in the browser
    if (p.state === 'completed') {
      try {
        const target = this.host.urls.toLinuxPath(d.path);
        mkdirSync(dirname(target), { recursive: true });
        copyFileSync(file, target);
        this.send(progress);
        state = { do: 'download-state', download: d.number, state: 2, reason: 0 };
      } catch (e) {
        this.host.log(this.id, '#', `download to ${d.path} failed: ${e.message}`);
        state.reason = 1;   // file failed
      }
    }
    rmSync(file, { force: true });
    this.send(state);
  }

  async dispose() {
    if (this.disposed) return;
    this.disposed = true;
    for (const view of this.views.values()) await view.enqueue(() => view.close());
    try {
      await this.host.root.Target.disposeBrowserContext({ browserContextId: await this.context });
    } catch (e) { /* the browser went first */ }
  }
}

// One webview: a page target, its DevTools session and the navigation the stand-in let go.
class View {
  constructor(session, id) {
    this.session = session;
    this.host = session.host;
    this.id = id;
    this.chain = Promise.resolve();
    this.scripts = new Map();     // stand-in script id -> new-document script identifier
    this.sources = new Map();     // stand-in script id -> its text, for a page adopted later
    this.opening = [];            // Page.windowOpen of this page, waiting for their target
    this.openedTargets = [];      // this page's new windows, paused, waiting for their windowOpen
    this.newWindows = [];         // new windows asked about, waiting for NewWindowRequested
    this.expected = [];           // navigations asked for, waiting for their NavigationStarting
    this.current = null;          // the navigation in progress: {navigation, uri, committed, done, html}
    this.dialogs = [];            // dialogs waiting for the launcher's answer
    this.devtools = 0;            // OpenDevToolsWindow calls (recorded only)
    this.posting = Promise.resolve();   // messages behind one that waits for its objects
    this.postsWaiting = 0;
    this.closed = false;
  }

  // Calls run in the order the stand-in reported them.
  enqueue(fn) {
    this.chain = this.chain.then(() => (this.closed ? undefined : fn())).catch((e) => {
      this.host.log(this.session.id, '#', `view ${this.id}: ${e.stack || e.message}`);
    });
    return this.chain;
  }

  async open() {
    const browserContextId = await this.session.context;
    await this.session.downloadsSet.catch(() => {});
    const { targetId } = await this.host.root.Target.createTarget({ url: 'about:blank', browserContextId });
    await this.attach(targetId);
  }

  // The DevTools session of this webview's page, with its listeners and the prelude.
  async attach(targetId) {
    this.targetId = targetId;
    this.cdp = await CDP({ port: this.host.browser.port, target: `ws://127.0.0.1:${this.host.browser.port}/devtools/page/${targetId}` });
    const { Page, Runtime } = this.cdp;
    Page.windowOpen((p) => this.onWindowOpen(p));
    Runtime.bindingCalled((p) => this.onBinding(p));
    Page.frameNavigated((p) => this.onFrameNavigated(p.frame));
    Page.loadEventFired(() => this.onLoad());
    Page.javascriptDialogOpening((p) => this.onDialog(p));
    this.cdp.Fetch.requestPaused((p) => this.onRequestPaused(p));
    await this.cdp.Fetch.enable({ patterns: [{ urlPattern: '*', resourceType: 'Document', requestStage: 'Request' }] });
    await Page.enable();
    await Runtime.enable();
    await Runtime.addBinding({ name: BINDING });
    await Page.addScriptToEvaluateOnNewDocument({ source: PRELUDE });
    const { frameTree } = await Page.getFrameTree();
    this.mainFrame = frameTree.frame.id;
  }

  onCall(m) {
    switch (m.call) {
      case 'AddScriptToExecuteOnDocumentCreated':
        if (m.failed) return;
        this.sources.set(m.id, m.script);
        this.enqueue(async () => {
          const { identifier } = await this.cdp.Page.addScriptToEvaluateOnNewDocument({ source: m.script });
          this.scripts.set(m.id, identifier);
        });
        return;
      case 'RemoveScriptToExecuteOnDocumentCreated':
        this.sources.delete(m.id);
        this.enqueue(async () => {
          const identifier = this.scripts.get(m.id);
          if (identifier === undefined) return;
          this.scripts.delete(m.id);
          await this.cdp.Page.removeScriptToEvaluateOnNewDocument({ identifier });
        });
        return;
      case 'ExecuteScript':
        this.enqueue(async () => {
          let text = 'null';
          try {
            text = scriptResultText(await this.cdp.Runtime.evaluate({ expression: m.script, returnByValue: true }));
          } catch (e) { /* a value that cannot travel, or a document that went away */ }
          this.session.sendLine(`{"do":"script-result","id":${Number(m.id)},"result":${text}}`);
        });
        return;
      case 'Navigate':
        this.expected.push({ uri: m.uri, how: 'navigate' });
        return;
      case 'NavigateToString':
        this.expected.push({ uri: 'about:blank', how: 'html', html: m.html });
        return;
      case 'Reload':
        this.expected.push({ how: 'reload' });
        return;
      case 'Stop':
        this.enqueue(() => this.cdp.Page.stopLoading());
        return;
      case 'PostWebMessageAsJson':
        this.enqueue(() => this.deliver(m.json));
        return;
      case 'PostWebMessageAsString':
        this.enqueue(() => this.deliver(JSON.stringify(m.text)));
        return;
      case 'put_Bounds': {
        const width = m.right - m.left, height = m.bottom - m.top;
        if (width <= 0 || height <= 0) return;   // hidden or minimised: the page keeps its size
        this.metrics = { width, height, deviceScaleFactor: 1, mobile: false };
        this.enqueue(() => this.cdp.Emulation.setDeviceMetricsOverride(this.metrics));
        return;
      }
      case 'PrintToPdf':
        this.enqueue(() => this.printToPdf(m));
        return;
      case 'OpenDevToolsWindow':
        this.devtools += 1;
        return;
      case 'Close':
        this.enqueue(() => this.close());
        return;
      default:
    }
  }

  onEvent(m) {
    if (m.event === 'NavigationStarting') this.onStarting(m);
    else if (m.event === 'ScriptDialogOpening') this.onDialogAnswered(m);
    else if (m.event === 'NewWindowRequested') this.onNewWindowSettled(m);
  }

  async deliver(json) {
    try { JSON.parse(json); } catch (e) { return; }
    await this.cdp.Runtime.evaluate({ expression: `window.${DELIVER} && window.${DELIVER}(${json})` });
  }

  // ---- navigation ----

  takeExpected(m) {
    let i = m.kind === 0 ? this.expected.findIndex((e) => e.how === 'reload') : this.expected.findIndex((e) => e.uri === m.uri);
    if (i < 0) i = this.expected.findIndex((e) => e.how !== 'reload');
    // None asked for: the stand-in starts it itself (a new window's first address).
    return i < 0 ? { uri: m.uri, how: 'navigate' } : this.expected.splice(i, 1)[0];
  }

  onStarting(m) {
    const asked = this.takeExpected(m);
    if (asked.how === 'page') return this.onPageStarting(m, asked);
    if (asked.how === 'held') return this.onHeldStarting(m, asked);
    if (m.cancel) return;   // the stand-in completes a cancelled navigation itself
    this.supersede();
    const nav = { navigation: m.navigation, uri: m.uri, committed: false, done: false, html: asked.html };
    this.current = nav;
    this.enqueue(async () => {
      if (nav.done) return;
      let r;
      if (asked.how === 'reload') r = await this.cdp.Page.reload({});
      else r = await this.cdp.Page.navigate({ url: this.host.urls.toBrowser(nav.uri) });
      if (r && r.errorText) this.finish(nav, false, webErrorStatus(r.errorText));
    });
  }

  // A navigation that is overtaken by the next one never completes as a success.
  supersede() {
    const old = this.current;
    if (old && !old.done) this.finish(old, false, CANCELED);
  }

  onFrameNavigated(frame) {
    if (frame.parentId) return;
    const nav = this.current;
    if (nav && !nav.done && nav.committed && nav.loader !== frame.loaderId) {
      // A new document before this one was reported complete.
      if (nav.loaded) this.finish(nav, true, 0);
      else this.supersede();
    }
    if (nav && !nav.done) {
      if (nav.committed) return;
      nav.committed = true;
      nav.loader = frame.loaderId;
      this.session.send({ do: 'content-loading', view: this.id, navigation: nav.navigation, uri: this.windowsUrl(frame.url, nav) });
      return;
    }
    // The page went elsewhere by itself (a link, a script): the stand-in hears of it afterwards.
    const uri = this.windowsUrl(frame.url, null);
    this.expected.push({ uri, how: 'page', loaded: false });
    this.session.send({ do: 'navigate', view: this.id, uri, user: true, kind: 2 });
  }

  // The main frame's document requests. The one of a navigation the stand-in let go proceeds;
  // one the page makes itself (a link, a form, a location change, a redirect) is held and
  // reported with its headers, and goes on or fails as the stand-in's NavigationStarting says.
  onRequestPaused(p) {
    const go = () => this.cdp.Fetch.continueRequest({ requestId: p.requestId }).catch(() => {});
    if (p.frameId !== this.mainFrame) return go();
    const nav = this.current;
    if (!p.redirectedRequestId && nav && !nav.done && !nav.committed && !nav.fetched) {
      nav.fetched = true;
      return go();
    }
    const uri = this.windowsUrl(p.request.url + (p.request.urlFragment || ''), null);
    this.expected.push({ uri, how: 'held', requestId: p.requestId });
    this.session.send({ do: 'navigate', view: this.id, uri, user: true, kind: 2, headers: p.request.headers || {},
      redirected: Boolean(p.redirectedRequestId) });
  }

  onHeldStarting(m, asked) {
    const requestId = asked.requestId;
    if (m.cancel) {
      // The stand-in completes the cancelled navigation itself; the document stays.
      this.enqueue(() => this.cdp.Fetch.failRequest({ requestId, errorReason: 'Aborted' }).catch(() => {}));
      return;
    }
    this.supersede();
    this.current = { navigation: m.navigation, uri: m.uri, committed: false, done: false, fetched: true };
    this.enqueue(() => this.cdp.Fetch.continueRequest({ requestId }).catch(() => {}));
  }

  // A navigation the page made without a document request (history, about:, data:) has already
  // committed; handlers can no longer stop it.
  onPageStarting(m, asked) {
    if (m.cancel) this.host.log(this.session.id, '#', `view ${this.id}: too late to cancel ${m.uri}`);
    this.supersede();
    const nav = { navigation: m.navigation, uri: m.uri, committed: true, done: false };
    this.current = nav;
    this.session.send({ do: 'content-loading', view: this.id, navigation: nav.navigation, uri: nav.uri });
    if (asked.loaded) this.enqueue(() => this.completeLoad(nav));
  }

  onLoad() {
    const nav = this.current;
    if (nav && !nav.done && nav.committed) {
      nav.loaded = true;
      return this.enqueue(() => this.completeLoad(nav));
    }
    const page = this.expected.find((e) => e.how === 'page' && !e.loaded);
    if (page) page.loaded = true;
  }

  async completeLoad(nav) {
    if (nav.done) return;
    if (nav.html !== undefined) {
      const html = nav.html;
      nav.html = undefined;
      await this.cdp.Page.setDocumentContent({ frameId: this.mainFrame, html });
    }
    // An evaluation waits while the page's next document request is held: the target's title then.
    const evaluated = this.cdp.Runtime.evaluate({ expression: 'document.title', returnByValue: true })
      .then((r) => r.result.value || '', () => '');
    const held = new Promise((r) => setTimeout(() => r(null), 500));
    let title = await Promise.race([evaluated, held]);
    if (title === null) {
      try { title = (await this.host.root.Target.getTargetInfo({ targetId: this.targetId })).targetInfo.title || ''; } catch (e) { title = ''; }
    }
    if (nav.done) return;
    this.session.send({ do: 'title', view: this.id, title });
    this.finish(nav, true, 0);
    if (!nav.uri.startsWith('about:')) this.host.maybeScreenshot(this);
  }

  finish(nav, success, status) {
    if (nav.done) return;
    nav.done = true;
    this.session.send({ do: 'navigation-completed', view: this.id, navigation: nav.navigation, success, status, uri: nav.uri });
  }

  // The address as the launcher asked for it: the browser's own file URLs go back to drives.
  windowsUrl(url, nav) {
    if (nav && this.host.urls.toBrowser(nav.uri) === url) return nav.uri;
    return this.host.urls.toWindows(url);
  }

  // The page as the runtime prints it, into the Linux file behind the Windows path.
  async printToPdf(m) {
    let success = false;
    try {
      const { data } = await this.cdp.Page.printToPDF({});
      writeFileSync(this.host.urls.toLinuxPath(m.path), Buffer.from(data, 'base64'));
      success = true;
    } catch (e) {
      this.host.log(this.session.id, '#', `view ${this.id}: printing ${m.path} failed: ${e.message}`);
    }
    this.session.send({ do: 'pdf-result', view: this.id, id: m.id, success });
  }

  // ---- page to native ----

  // A message with additional objects waits for them (taken at once, before the page moves on),
  // and the messages posted after it wait behind it.
  onBinding({ name, payload, executionContextId }) {
    if (name !== BINDING) return;
    let body;
    try { body = JSON.parse(payload); } catch (e) { return; }
    if (typeof body.title === 'string') {
      this.session.send({ do: 'title', view: this.id, title: body.title });
      return;
    }
    const source = this.windowsUrl(String(body.source || ''), this.current);
    const objects = body.objects === undefined ? undefined
      : postedObjects(this.cdp, this.host.urls, executionContextId, body.objects).catch((e) => {
        this.host.log(this.session.id, '#', `view ${this.id}: posted objects lost: ${e.message}`);
        return [];
      });
    const content = typeof body.text === 'string' ? `"text":${JSON.stringify(body.text)}` : `"json":${body.json ?? 'null'}`;
    const send = (list) => {
      const extra = list === undefined ? '' : `,"objects":${JSON.stringify(list)}`;
      this.session.sendLine(`{"do":"message","view":${this.id},${content},"source":${JSON.stringify(source)}${extra}}`);
    };
    if (objects === undefined && this.postsWaiting === 0) return send(undefined);
    this.postsWaiting += 1;
    this.posting = this.posting.then(async () => {
      send(await objects);
      this.postsWaiting -= 1;
    });
  }

  onDialog(p) {
    this.dialogs.push(p);
    this.session.send({ do: 'dialog', view: this.id, kind: DIALOG_KINDS[p.type] ?? 0, message: p.message, default: p.defaultPrompt || '' });
  }

  // Nobody handling a dialog leaves it to the user, who closes an alert and declines the rest.
  onDialogAnswered(m) {
    const p = this.dialogs.shift();
    if (!p) return;
    const accept = m.handled ? !!m.accepted : m.kind === 0;
    const answer = { accept };
    if (m.kind === 2 && accept) answer.promptText = m.result ?? '';
    this.cdp.Page.handleJavaScriptDialog(answer).catch(() => {});
  }

  // ---- new windows ----

  // The page's window.open or targeted link, and the paused page it made, arrive apart and in
  // the same order: each pair is asked about.
  onWindowOpen(p) {
    this.opening.push(p);
    this.askNewWindows();
  }

  onNewWindowTarget(target) {
    this.openedTargets.push(target);
    this.askNewWindows();
  }

  askNewWindows() {
    while (this.opening.length && this.openedTargets.length) {
      const open = this.opening.shift();
      const target = this.openedTargets.shift();
      const uri = this.windowsUrl(open.url, null);
      this.newWindows.push({ ...target, uri });
      this.session.send({ do: 'new-window', view: this.id, uri, user: Boolean(open.userGesture),
        features: windowFeatures(open.windowFeatures) });
    }
  }

  // A new webview takes the page over; handled without one, the page goes; not handled, the
  // runtime would show it in a browser window of its own.
  onNewWindowSettled(m) {
    const page = this.newWindows.shift();
    if (!page) return;
    const view = m.new_window ? this.session.views.get(m.new_window) : null;
    if (view) {
      view.enqueue(() => view.adopt(page));
    } else if (m.handled) {
      // Closed while paused, it would keep the opener's window.open waiting.
      this.host.resume(page.sessionId).then(() => this.host.root.Target.closeTarget({ targetId: page.targetId })).catch(() => {});
    } else {
      this.host.log(this.session.id, '#', `view ${this.id}: the runtime would open its own window for ${page.uri}`);
      this.host.resume(page.sessionId);
    }
  }

  // This webview's blank page gives way to the opened one, which gets the prelude, every
  // document-start script and the size before it runs on; window.opener stays.
  async adopt(page) {
    const old = { cdp: this.cdp, targetId: this.targetId };
    this.cdp = null;
    try { await old.cdp.close(); } catch (e) { /* gone */ }
    this.host.root.Target.closeTarget({ targetId: old.targetId }).catch(() => {});
    await this.attach(page.targetId);
    for (const [id, source] of this.sources) {
      const { identifier } = await this.cdp.Page.addScriptToEvaluateOnNewDocument({ source });
      this.scripts.set(id, identifier);
    }
    if (this.metrics) await this.cdp.Emulation.setDeviceMetricsOverride(this.metrics);
    await this.host.resume(page.sessionId);
  }

  async close() {
    if (this.closed) return;
    await this.host.screenshotDone;   // a page being pictured stays until it is
    this.closed = true;
    const cdp = this.cdp;
    this.cdp = null;
    if (cdp) { try { await cdp.close(); } catch (e) { /* gone */ } }
    if (this.targetId) {
      try { await this.host.root.Target.closeTarget({ targetId: this.targetId }); } catch (e) { /* gone */ }
    }
  }
}
