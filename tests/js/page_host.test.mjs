// The real-page host (tests/pagehost) driven as the stand-in runtime drives it: this suite plays
// the stand-in's side of the line protocol and checks what the page in Chromium does.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { connect, createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, it } from 'node:test';
import { PageHost, scriptResultText } from '../pagehost/host.mjs';
import { UrlMap } from '../pagehost/wine_paths.mjs';
import { repoRoot } from './support/launcher_texts.mjs';

// A loopback port that nothing listens on any more.
const closedPort = () => new Promise((resolve) => {
  const server = createServer().listen(0, '127.0.0.1', () => {
    const { port } = server.address();
    server.close(() => resolve(port));
  });
});

// The stand-in's end of one connection.
class Standin {
  static open(address) {
    const [hostname, port] = address.split(':');
    return new Promise((resolve, reject) => {
      const s = connect({ host: hostname, port: Number(port) }, () => resolve(new Standin(s)));
      s.once('error', reject);
    });
  }

  constructor(socket) {
    this.socket = socket;
    this.lines = [];
    this.cursor = 0;
    this.waiters = [];
    this.nextScript = 1;
    let pending = '';
    socket.setEncoding('utf8');
    socket.on('data', (chunk) => {
      pending += chunk;
      let nl;
      while ((nl = pending.indexOf('\n')) >= 0) {
        this.lines.push(JSON.parse(pending.slice(0, nl)));
        pending = pending.slice(nl + 1);
      }
      for (const w of this.waiters.splice(0)) w();
    });
  }

  send(object) { this.socket.write(JSON.stringify(object) + '\n'); }

  // The next line after the last one taken that matches; skipped lines stay readable by later
  // waits for other kinds of line.
  async next(match, timeout = 10000) {
    const end = Date.now() + timeout;
    for (;;) {
      const i = this.lines.findIndex((l, k) => k >= 0 && !l.taken && match(l));
      if (i >= 0) {
        this.lines[i].taken = true;
        return this.lines[i];
      }
      const left = end - Date.now();
      if (left <= 0) throw new Error('no such line; got ' + JSON.stringify(this.lines.filter((l) => !l.taken)));
      await new Promise((r) => {
        const t = setTimeout(r, left);
        this.waiters.push(() => { clearTimeout(t); r(); });
      });
    }
  }

  action(name, view = 1, timeout) { return this.next((l) => l.do === name && (l.view === undefined || l.view === view), timeout); }

  async none(name, ms = 300) {
    await new Promise((r) => setTimeout(r, ms));
    assert.equal(this.lines.filter((l) => l.do === name && !l.taken).length, 0, `unexpected ${name}`);
  }

  async run(script, view = 1) {
    const id = this.nextScript++ + 1000 * view;
    this.send({ call: 'ExecuteScript', view, id, script });
    const r = await this.next((l) => l.do === 'script-result' && l.id === id);
    return r.result;
  }

  // Navigate as the launcher does; the stand-in's handlers let it go (or cancel it).
  async navigate(uri, { view = 1, navigation, cancel = false } = {}) {
    this.send({ call: 'Navigate', view, uri });
    this.send({ event: 'NavigationStarting', view, navigation, uri, user: false, kind: 2, cancel });
  }

  close() { this.socket.destroy(); }
}

describe('real-page host', { timeout: 90000 }, () => {
  let host;
  let dir;
  const page = (name, html) => {
    const file = join(dir, name);
    writeFileSync(file, html);
    return pathToFileURL(file).href;
  };

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'korvel-pagehost-'));
    host = await PageHost.start({ drives: new Map() });
  });
  after(async () => {
    if (host) await host.close();
    rmSync(dir, { recursive: true, force: true });
  });

  const withView = async (fn) => {
    const s = await Standin.open(host.address);
    try {
      assert.deepEqual((await s.next(() => true)).do, 'real-pages');
      s.send({ call: 'CreateCoreWebView2Controller', env: 1, view: 1, parent: '0x1' });
      await fn(s);
    } finally {
      s.close();
    }
  };

  // A request of a test to the host, on a connection of its own.
  const ask = async (request) => {
    const c = await Standin.open(host.address);
    try {
      c.send(request);
      return await c.next((l) => l.host !== undefined);
    } finally {
      c.close();
    }
  };

  it('hands posted File objects over as paths, and drops files on a page as a user does', async () => {
    const dropScript = readFileSync(join(repoRoot, 'native/launcher/services/data/drop_script.js'), 'utf8');
    const url = page('drop.html', '<!doctype html><title>Drop</title><p>drop here');
    const files = [page('a.txt', 'a'), page('b c%.txt', 'b')].map((u) => new URL(u).pathname).map(decodeURIComponent);
    const userData = `C:\\data-${process.pid}`;
    await withView(async (s) => {
      s.send({ call: 'CreateCoreWebView2EnvironmentWithOptions', user_data: userData });
      s.send({ call: 'AddScriptToExecuteOnDocumentCreated', view: 1, id: 's1', script: dropScript });
      await s.navigate(url, { navigation: 1 });
      assert.equal((await s.action('navigation-completed')).navigation, 1);

      const drop = { host: 'drop', user_data: userData.toLowerCase(), view: 1, x: 50, y: 40, files };
      assert.deepEqual(await ask(drop), { host: 'drop', ok: true, taken: true });
      const dropped = await s.action('message');
      assert.deepEqual([dropped.text, dropped.source, dropped.objects], ['korvel-drop', url, files.map((file) => ({ file }))]);

      // Entries that are no files, in order; a message posted right after comes after it.
      await s.run(`chrome.webview.postMessageWithAdditionalObjects({ n: 1 }, [null, undefined, {}, new Blob(['x']), 7]);
        chrome.webview.postMessage('after')`);
      const mixed = await s.action('message');
      assert.deepEqual([mixed.json, mixed.objects], [{ n: 1 }, [null, null, { kind: 'Object' }, { kind: 'Blob' }, { kind: 'number' }]]);
      assert.equal((await s.action('message')).text, 'after');

      const refusals = [
        [{ ...drop, view: 2 }, /no view 2/],
        [{ ...drop, user_data: 'C:\\elsewhere' }, /no view 1/],
        [{ ...drop, files: [files[0], join(dir, 'missing.txt')] }, /no such file: .*missing\.txt/],
        [{ ...drop, x: undefined }, /wants x, y/],
        [{ host: 'lift' }, /unknown request/],
      ];
      for (const [request, error] of refusals) {
        const answer = await ask(request);
        assert.equal(answer.ok, false, JSON.stringify(request));
        assert.match(answer.error, error);
      }
      await s.none('message', 300);
    });
  });

  it('runs document-start scripts, bridges messages both ways and reports the navigation', async () => {
    const url = page('bridge.html', `<!doctype html><title>Bridge</title><script>
      window.__order.push('inline');
      chrome.webview.addEventListener('message', (e) => chrome.webview.postMessage('got:' + JSON.stringify(e.data)));
      chrome.webview.postMessage('hi');
      chrome.webview.postMessage({ a: [1, 'x'] });
    </script>`);
    await withView(async (s) => {
      s.send({ call: 'AddScriptToExecuteOnDocumentCreated', view: 1, id: 's1', script: "window.__order = ['s1', typeof chrome.webview.postMessage];" });
      s.send({ call: 'AddScriptToExecuteOnDocumentCreated', view: 1, id: 's2', script: "window.__order.push('s2');" });
      s.send({ call: 'Navigate', view: 1, uri: url });
      await s.none('content-loading', 500);   // not before the starting handlers have let it go
      s.send({ event: 'NavigationStarting', view: 1, navigation: 1, uri: url, user: false, kind: 2, cancel: false });

      assert.deepEqual(await s.action('content-loading'), { do: 'content-loading', view: 1, navigation: 1, uri: url, taken: true });
      assert.equal((await s.action('message')).text, 'hi');
      const json = await s.action('message');
      assert.deepEqual([json.json, json.text, json.source], [{ a: [1, 'x'] }, undefined, url]);
      assert.equal((await s.action('title')).title, 'Bridge');
      const done = await s.action('navigation-completed');
      assert.deepEqual([done.navigation, done.success, done.status], [1, true, 0]);

      assert.deepEqual(await s.run('window.__order'), ['s1', 'function', 's2', 'inline']);
      s.send({ call: 'PostWebMessageAsJson', view: 1, json: '{"x":2}' });
      assert.equal((await s.action('message')).text, 'got:{"x":2}');
      s.send({ call: 'PostWebMessageAsString', view: 1, text: 'hey' });
      assert.equal((await s.action('message')).text, 'got:"hey"');

      // A removed script is gone from the next document; a reload is a navigation too.
      s.send({ call: 'RemoveScriptToExecuteOnDocumentCreated', view: 1, id: 's2' });
      s.send({ call: 'Reload', view: 1 });
      s.send({ event: 'NavigationStarting', view: 1, navigation: 2, uri: url, user: false, kind: 0, cancel: false });
      assert.equal((await s.action('navigation-completed')).navigation, 2);
      assert.deepEqual(await s.run('window.__order'), ['s1', 'function', 'inline']);
    });
  });

  it('gives script results as ExecuteScript does', async () => {
    await withView(async (s) => {
      const table = [
        ['1 + 1', 2], ['undefined', null], ['null', null], ["'a' + 'b'", 'ab'], ['({ k: [true] })', { k: [true] }],
        ['throw new Error("x")', null], ['Promise.resolve(3)', {}], ['let q = 4; q', 4],
      ];
      for (const [script, want] of table) assert.deepEqual(await s.run(script), want, script);
      assert.equal(scriptResultText({ result: { type: 'number', value: 1 }, exceptionDetails: {} }), 'null');
    });
  });

  it('leaves a cancelled navigation unmade, and sizes the page by its bounds', async () => {
    const url = page('never.html', '<!doctype html><p>never');
    await withView(async (s) => {
      s.send({ call: 'put_Bounds', view: 1, left: 0, top: 0, right: 640, bottom: 480 });
      await s.navigate(url, { navigation: 1, cancel: true });
      await s.none('content-loading', 500);
      assert.equal(await s.run('location.href'), 'about:blank');
      assert.deepEqual(await s.run('[innerWidth, innerHeight]'), [640, 480]);
    });
  });

  it('tells the stand-in of navigations the page makes itself, and of failed ones', async () => {
    const second = page('second.html', '<!doctype html><title>Second</title>');
    const first = page('first.html', `<!doctype html><script>addEventListener('load', () => { location.href = ${JSON.stringify(second)}; });</script>`);
    await withView(async (s) => {
      await s.navigate(first, { navigation: 1 });
      assert.equal((await s.action('navigation-completed')).navigation, 1);
      const asked = await s.action('navigate');
      assert.deepEqual([asked.uri, asked.user, asked.kind], [second, true, 2]);
      s.send({ event: 'NavigationStarting', view: 1, navigation: 2, uri: second, user: true, kind: 2, cancel: false });
      assert.deepEqual((await s.action('content-loading')).navigation, 1);
      assert.deepEqual((await s.action('content-loading')).navigation, 2);
      const done = await s.action('navigation-completed');
      assert.deepEqual([done.navigation, done.success], [2, true]);

      const missing = `http://127.0.0.1:${await closedPort()}/nothing-listens`;
      await s.navigate(missing, { navigation: 3 });
      const failed = await s.action('navigation-completed');
      assert.deepEqual([failed.navigation, failed.success, failed.status], [3, false, 12]);
    });
  });

  it('holds a document request the page makes itself until NavigationStarting lets it go', async () => {
    const target = page('target.html', '<!doctype html><title>Target</title>');
    const start = page('start.html', `<!doctype html><title>Start</title>
      <form id="f" method="post" action=${JSON.stringify(target)}><input name="a" value="1"></form>`);
    await withView(async (s) => {
      await s.navigate(start, { navigation: 1 });
      assert.equal((await s.action('content-loading')).navigation, 1);
      assert.equal((await s.action('navigation-completed')).navigation, 1);
      // A link the stand-in cancels: the document stays and nothing loads.
      s.send({ call: 'ExecuteScript', view: 1, id: 1, script: `location.href = ${JSON.stringify(target)}` });
      const link = await s.action('navigate');
      assert.deepEqual([link.uri, link.user, link.kind, link.redirected], [target, true, 2, false]);
      assert.equal(typeof link.headers, 'object');
      s.send({ event: 'NavigationStarting', view: 1, navigation: 2, uri: target, user: true, kind: 2, cancel: true });
      await s.none('content-loading', 800);
      assert.equal(await s.run('document.title'), 'Start');
      // A form post carries its Content-Type; let go, it loads.
      s.send({ call: 'ExecuteScript', view: 1, id: 2, script: "document.getElementById('f').submit()" });
      const post = await s.action('navigate');
      const type = Object.entries(post.headers).find(([name]) => name.toLowerCase() === 'content-type');
      assert.deepEqual(type && type[1], 'application/x-www-form-urlencoded');
      s.send({ event: 'NavigationStarting', view: 1, navigation: 3, uri: target, user: true, kind: 2, cancel: false });
      assert.equal((await s.action('content-loading')).navigation, 3);
      const done = await s.action('navigation-completed');
      assert.deepEqual([done.navigation, done.success], [3, true]);
    });
  });

  it('lets the launcher answer script dialogs, and shows strings as documents', async () => {
    await withView(async (s) => {
      s.send({ call: 'AddScriptToExecuteOnDocumentCreated', view: 1, id: 's1', script: 'window.__early = 1;' });
      s.send({ call: 'NavigateToString', view: 1, html: '<title>Inline</title><script>window.__saw = window.__early;</script>' });
      s.send({ event: 'NavigationStarting', view: 1, navigation: 1, uri: 'about:blank', user: false, kind: 2, cancel: false });
      assert.equal((await s.action('navigation-completed')).navigation, 1);
      assert.equal(await s.run('window.__saw'), 1);

      s.send({ call: 'ExecuteScript', view: 1, id: 77, script: "setTimeout(() => { window.__answer = prompt('Name?', 'anon'); }, 0)" });
      const dialog = await s.action('dialog');
      assert.deepEqual([dialog.kind, dialog.message, dialog.default], [2, 'Name?', 'anon']);
      s.send({ event: 'ScriptDialogOpening', view: 1, kind: 2, handled: true, accepted: true, result: 'Ada' });
      const end = Date.now() + 5000;
      while ((await s.run('window.__answer ?? null')) !== 'Ada' && Date.now() < end) await new Promise((r) => setTimeout(r, 50));
      assert.equal(await s.run('window.__answer'), 'Ada');
    });
  });

  it('asks about new windows: a new webview takes the page over, a refused one closes', async () => {
    const popup2 = page('linked.html', '<!doctype html><title>Linked</title>');
    const opener = page('opener.html', `<!doctype html><title>Opener</title><a id="l" target="other" href="linked.html">l</a>`);
    const popup = page('popup.html', '<!doctype html><title>Popup</title><script>window.__saw = typeof window.korvEarly;</script>');
    await withView(async (s) => {
      await s.navigate(opener, { navigation: 1 });
      assert.equal((await s.action('navigation-completed')).navigation, 1);
      // window.open returns once the new page goes on: the script's result comes after the answer.
      const open = (id, script) => s.send({ call: 'ExecuteScript', view: 1, id, script });
      const opened = (id) => s.next((l) => l.do === 'script-result' && l.id === id);
      open(501, `window.__w = window.open(${JSON.stringify(popup)}, 'named', 'width=300,height=200,left=5,top=6'); 1`);
      const asked = await s.action('new-window');
      assert.deepEqual([asked.uri, asked.user, asked.features], [popup, false, { left: 5, top: 6, width: 300, height: 200 }]);
      s.send({ call: 'CreateCoreWebView2Controller', env: 1, view: 2, parent: '0x2' });
      s.send({ call: 'AddScriptToExecuteOnDocumentCreated', view: 2, id: 'p1', script: "window.korvEarly = 'early';" });
      s.send({ event: 'NewWindowRequested', view: 1, uri: popup, handled: true, new_window: 2 });
      assert.equal((await opened(501)).result, 1);
      const held = await s.action('navigate', 2);
      assert.equal(held.uri, popup);
      s.send({ event: 'NavigationStarting', view: 2, navigation: 1, uri: popup, user: true, kind: 2, cancel: false });
      assert.equal((await s.action('navigation-completed', 2)).navigation, 1);
      assert.deepEqual(await s.run('[window.__saw, window.name, window.opener !== null, document.title]', 2),
        ['string', 'named', true, 'Popup']);
      // A later title change is a title action.
      await s.run("document.title = 'Renamed'", 2);
      assert.equal((await s.next((l) => l.do === 'title' && l.view === 2 && l.title === 'Renamed')).title, 'Renamed');

      // A targeted link asks too. Handled without a window: the page goes. Not handled: it
      // stays, the runtime's own.
      open(502, "document.getElementById('l').click(); window.__refused = window.open('', 'other'); 1");
      const linked = await s.action('new-window');
      assert.deepEqual([linked.uri, linked.features], [popup2, {}]);
      s.send({ event: 'NewWindowRequested', view: 1, uri: popup, handled: true, new_window: 0 });
      await opened(502);
      open(503, `window.__kept = window.open(${JSON.stringify(popup)}); 1`);
      assert.equal((await s.action('new-window')).uri, popup);
      s.send({ event: 'NewWindowRequested', view: 1, uri: popup, handled: false, new_window: 0 });
      await opened(503);
      const end = Date.now() + 5000;
      while (!(await s.run('window.__refused.closed')) && Date.now() < end) await new Promise((r) => setTimeout(r, 50));
      assert.deepEqual(await s.run('[window.__refused.closed, window.__kept.closed, window.__w.closed]'), [true, false, false]);
    });
  });
});

describe('wine file URLs', () => {
  const urls = new UrlMap(new Map([['C', 'file:///home/u/.wine/drive_c'], ['Z', 'file://']]));
  const table = [
    ['file:///C:/users/u/Temp/a%20b.html', 'file:///home/u/.wine/drive_c/users/u/Temp/a%20b.html'],
    ['file:///c:/x.html', 'file:///home/u/.wine/drive_c/x.html'],
    ['file:///Z:/tmp/p.html', 'file:///tmp/p.html'],
  ];
  it('go to the browser and back through the drive with the longest root', () => {
    for (const [windows, linux] of table) {
      assert.equal(urls.toBrowser(windows), linux);
      assert.equal(urls.toWindows(linux), windows.replace('file:///c:', 'file:///C:'));
    }
  });
  it('leave other addresses alone', () => {
    for (const u of ['https://a.example/x', 'about:blank', 'file:///Q:/no-such-drive']) {
      assert.equal(urls.toBrowser(u), u);
      assert.equal(urls.toWindows(u), u);
    }
  });
  it('name a Linux file by its Windows path', () => {
    const paths = [
      ['/home/u/.wine/drive_c/users/u/Temp/a b%.txt', 'C:\\users\\u\\Temp\\a b%.txt'],
      ['/tmp/x/y.txt', 'Z:\\tmp\\x\\y.txt'],
    ];
    for (const [linux, windows] of paths) assert.equal(urls.toWindowsPath(linux), windows);
    assert.equal(new UrlMap(new Map()).toWindowsPath('/tmp/y.txt'), '/tmp/y.txt');
  });
  it('name the Linux file behind a Windows path', () => {
    const paths = [
      ['C:\\users\\u\\Temp\\a b%.pdf', '/home/u/.wine/drive_c/users/u/Temp/a b%.pdf'],
      ['z:/tmp/out.pdf', '/tmp/out.pdf'],
      ['Q:\\no-such-drive.pdf', 'Q:\\no-such-drive.pdf'],
      ['relative.pdf', 'relative.pdf'],
    ];
    for (const [windows, linux] of paths) assert.equal(urls.toLinuxPath(windows), linux);
  });
});
