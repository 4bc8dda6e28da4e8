// backend.mjs: the launcher and backend as a page sees them. It unpacks what the page posts on
// its transport, records each call, answers it as a test says, and settles the page's promise
// with the very script the launcher evaluates for that transport.
//
// transport 'main': the engine's bridge and bind script, then window.__KORV_WIN, then the client
// script; replies come back as the engine sends them (window.__webview__.onReply).
// transport 'secondary': the secondary shim, then the client script; replies come back through
// window.__korvResolve, as the launcher answers a secondary window's CALL.
import {
  clientScript, engineReply, mainEngineScripts, mainWindowIdScript, secondaryShim,
} from './launcher_texts.mjs';

export const TRANSPORTS = ['main', 'secondary'];

// Answers. A handler returns one of these, a plain value (answered with status 0), or PENDING to
// leave the call unanswered (a handler may also answer itself through call.answer).
export const PENDING = Symbol('pending');
const RAW = Symbol('raw');
export const raw = (status, text) => ({ [RAW]: true, status, text });

export const tick = () => new Promise((r) => setImmediate(r));
export const flush = async (n = 10) => { for (let i = 0; i < n; i++) await tick(); };

const replyScript = {
  main: engineReply,
  secondary: (id, status, text) =>
    `window.__korvResolve(${id},${status === 0 ? 'true' : 'false'},${JSON.stringify(text)})`,
};

// The call id and the payload text handed to window.__invoke.
const unpack = {
  main: (message) => {
    const m = JSON.parse(message);
    if (m.method !== '__invoke') throw new Error('unbound method ' + m.method);
    return { id: m.id, payload: m.params[0] };
  },
  secondary: (message) => {
    const colon = message.indexOf(':');
    return { id: message.slice(0, colon), payload: message.slice(colon + 1) };
  },
};

export const documentStartScripts = (transport, { winId = 'w1', frameless = false } = {}) => {
  if (transport === 'main') return [...mainEngineScripts(), mainWindowIdScript, clientScript()];
  if (transport === 'secondary') return [secondaryShim(winId, frameless), clientScript()];
  throw new Error('unknown transport ' + transport);
};

export class Backend {
  // evaluate(script text): runs the text in the page.
  constructor(transport, answers, evaluate) {
    this.transport = transport;
    this.answers = { ...answers };
    this.evaluate = evaluate;
    this.calls = [];
    this.waiters = [];
    this.closed = false;
  }

  // A message the page posted to the native side.
  receive(message) {
    const { id, payload } = unpack[this.transport](String(message));
    let parsed;
    try { parsed = JSON.parse(payload); } catch (e) { parsed = {}; }
    const c = { id, payload, method: parsed.method, params: parsed.params, answered: false };
    c.answer = (status, text) => this.settle(c, status, text);
    this.calls.push(c);
    for (const w of this.waiters.slice()) {
      if (w.match(c)) {
        this.waiters.splice(this.waiters.indexOf(w), 1);
        w.resolve(c);
      }
    }
    const handler = this.answers[c.method];
    if (handler === undefined) return;
    setImmediate(() => {
      if (c.answered) return;
      const out = typeof handler === 'function' ? handler(c.params, c) : handler;
      Promise.resolve(out).then((v) => {
        if (v === PENDING || c.answered) return;
        if (v && v[RAW]) this.settle(c, v.status, v.text);
        else this.settle(c, 0, v === undefined ? '' : JSON.stringify(v));
      });
    });
  }

  settle(c, status, text) {
    if (this.closed) return undefined;
    c.answered = true;
    return this.evaluate(replyScript[this.transport](c.id, status, text));
  }

  // The next call of a method (one already made and not yet taken counts).
  next(method, { timeout = 2000 } = {}) {
    const match = (c) => c.method === method && !c.taken;
    const found = this.calls.find(match);
    if (found) { found.taken = true; return Promise.resolve(found); }
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no call of ${method}`)), timeout);
      this.waiters.push({
        match,
        resolve: (c) => { clearTimeout(timer); c.taken = true; resolve(c); },
      });
    });
  }

  callsOf(method) { return this.calls.filter((c) => c.method === method); }
}
