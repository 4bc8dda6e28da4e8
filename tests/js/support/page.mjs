// page.mjs: one page in jsdom with the launcher's document-start texts and a scripted backend.
// jsdom lacks fetch, Response, ReadableStream and Web Audio: Node gives the first three, Web
// Audio is a recording fake.
import { JSDOM, VirtualConsole } from 'jsdom';
import { Backend, documentStartScripts } from './backend.mjs';
import { installFakeAudio } from './fake_audio.mjs';

export { PENDING, TRANSPORTS, flush, raw, tick } from './backend.mjs';

export class Page {
  constructor(options = {}) {
    const {
      transport = 'main',
      html = '<!doctype html><html><head></head><body></body></html>',
      url = 'https://app.test/index.html',
      userAgent,
      winId = 'w1',
      frameless = false,
      answers = {},
      before,            // (window) => void, runs before the document-start texts
      scripts,           // replaces the document-start texts
    } = options;
    this.transport = transport;
    this.backend = new Backend(transport, answers, (text) => this.window.eval(text));
    this.errors = [];

    const virtualConsole = new VirtualConsole();
    virtualConsole.on('jsdomError', (e) => this.errors.push(e));
    virtualConsole.on('warn', (...a) => this.errors.push({ warn: a.join(' ') }));
    const texts = scripts || documentStartScripts(transport, { winId, frameless });

    this.dom = new JSDOM(html, {
      url,
      runScripts: 'dangerously',
      pretendToBeVisual: true,
      virtualConsole,
      beforeParse: (window) => {
        this.window = window;
        window.fetch = (...a) => fetch(...a);
        window.Response = Response;
        window.Headers = Headers;
        window.ReadableStream = ReadableStream;
        installFakeAudio(window);
        if (userAgent !== undefined) {
          Object.defineProperty(window.navigator, 'userAgent', { get: () => userAgent });
        }
        window.chrome = { webview: { postMessage: (message) => this.backend.receive(message) } };
        if (before) before(window);
        for (const text of texts) window.eval(text);
      },
    });
    this.window = this.dom.window;
  }

  get korv() { return this.window.korv; }
  get calls() { return this.backend.calls; }
  get answers() { return this.backend.answers; }
  next(method, options) { return this.backend.next(method, options); }
  callsOf(method) { return this.backend.callsOf(method); }

  // Runs page script text (so values are made in the page's own realm).
  eval(text) { return this.window.eval(text); }

  close() {
    this.backend.closed = true;
    this.window.close();
  }
}

// Opens a page, runs fn with it, and closes it whatever happens.
export const withPage = async (options, fn) => {
  const page = new Page(options);
  try {
    return await fn(page);
  } finally {
    page.close();
  }
};
