// chromium.mjs: Debian's chromium, headless, driven over its DevTools protocol. Each page gets
// the launcher's document-start texts as new-document scripts, in order, after a prelude that
// binds window.chrome.webview.postMessage back to the test's backend.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import CDP from 'chrome-remote-interface';
import { Backend, documentStartScripts } from './backend.mjs';

const BINDING = '__korvTestPost';
const PRELUDE = `window.chrome = window.chrome || {};
window.chrome.webview = { postMessage: (m) => window.${BINDING}(typeof m === 'string' ? m : JSON.stringify(m)) };`;

export const chromiumPath = () => {
  try {
    return execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim() || null;
  } catch (e) {
    return null;
  }
};

export class Browser {
  // options.args: more switches for the browser.
  static async launch(options = {}) {
    const exe = chromiumPath();
    if (!exe) throw new Error('chromium is not installed (the test tools install it)');
    const profile = mkdtempSync(join(tmpdir(), 'korvel-chromium-'));
    const args = [
      '--headless', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run', '--no-default-browser-check', `--user-data-dir=${profile}`,
      '--remote-debugging-port=0', ...(options.args || []), 'about:blank',
    ];
    if (process.getuid && process.getuid() === 0) args.unshift('--no-sandbox');
    // A process group of its own, so that closing ends its helper processes too.
    const child = spawn(exe, args, { stdio: ['ignore', 'ignore', 'pipe'], detached: true });
    const port = await new Promise((resolve, reject) => {
      let err = '';
      const timer = setTimeout(() => reject(new Error('chromium did not start:\n' + err)), 60000);
      child.stderr.on('data', (d) => {
        err += d;
        const m = /DevTools listening on ws:\/\/[^:]+:(\d+)\//.exec(err);
        if (m) { clearTimeout(timer); resolve(Number(m[1])); }
      });
      child.on('exit', (code) => { clearTimeout(timer); reject(new Error(`chromium exited (${code}):\n${err}`)); });
    });
    child.stderr.resume();
    const pages = new Map();
    const server = await startServer(pages);
    return new Browser(child, port, profile, server, pages);
  }

  constructor(child, port, profile, server, pages) {
    this.child = child;
    this.port = port;
    this.profile = profile;
    this.server = server;
    this.pages = pages;     // path -> HTML served to this browser
  }

  get origin() { return `http://127.0.0.1:${this.server.address().port}`; }

  async open({ transport = 'main', html, path = '/index.html', winId = 'w1', frameless = false, answers = {} } = {}) {
    this.pages.set(path, html);
    const target = await CDP.New({ port: this.port, url: 'about:blank' });
    const client = await CDP({ port: this.port, target });
    const page = new ChromiumPage(client, target, this.port, transport, answers);
    await page.prepare(documentStartScripts(transport, { winId, frameless }));
    await page.goto(this.origin + path);
    return page;
  }

  async close() {
    this.server.close();
    const exited = new Promise((r) => (this.child.exitCode !== null ? r() : this.child.once('exit', r)));
    const signal = (name) => { try { process.kill(-this.child.pid, name); } catch (e) { /* gone */ } };
    signal('SIGTERM');
    const timer = setTimeout(() => signal('SIGKILL'), 3000);
    await exited;
    clearTimeout(timer);
    signal('SIGKILL');
    rmSync(this.profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
}

const startServer = (pages) => new Promise((resolve) => {
  const server = createServer((req, res) => {
    const html = pages.get(new URL(req.url, 'http://x').pathname);
    res.writeHead(html ? 200 : 404, { 'content-type': 'text/html; charset=utf-8' });
    res.end(html || 'not found');
  });
  server.listen(0, '127.0.0.1', () => resolve(server));
});

export class ChromiumPage {
  constructor(client, target, port, transport, answers) {
    this.client = client;
    this.target = target;
    this.port = port;
    this.backend = new Backend(transport, answers, (text) => this.evaluate(text));
  }

  async prepare(texts) {
    const { Page, Runtime } = this.client;
    await Page.enable();
    await Runtime.enable();
    await Runtime.addBinding({ name: BINDING });
    Runtime.bindingCalled(({ name, payload }) => {
      if (name === BINDING) this.backend.receive(payload);
    });
    for (const source of [PRELUDE, ...texts]) await Page.addScriptToEvaluateOnNewDocument({ source });
  }

  async goto(url) {
    const loaded = this.client.Page.loadEventFired();
    await this.client.Page.navigate({ url });
    await loaded;
  }

  // Evaluates an expression in the page and gives its value (awaiting a promise).
  async evaluate(expression) {
    const r = await this.client.Runtime.evaluate({ expression, awaitPromise: true, returnByValue: true });
    if (r.exceptionDetails) {
      const d = r.exceptionDetails;
      throw new Error((d.exception && d.exception.description) || d.text);
    }
    return r.result.value;
  }

  get calls() { return this.backend.calls; }
  next(method, options) { return this.backend.next(method, options); }
  callsOf(method) { return this.backend.callsOf(method); }

  async mouse(type, x, y, clickCount = 1) {
    await this.client.Input.dispatchMouseEvent({ type, x, y, button: 'left', buttons: type === 'mousePressed' ? 1 : 0, clickCount });
  }

  async click(x, y, clickCount = 1) {
    await this.mouse('mousePressed', x, y, clickCount);
    await this.mouse('mouseReleased', x, y, clickCount);
  }

  async close() {
    this.backend.closed = true;
    await this.client.close();
    await CDP.Close({ port: this.port, id: this.target.id });
  }
}
