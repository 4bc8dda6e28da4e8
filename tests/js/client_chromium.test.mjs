// Smoke suite in a real engine: headless chromium with the launcher's document-start texts.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { Browser } from './support/chromium.mjs';

const b64 = (text) => Buffer.from(text).toString('base64');

const waitFor = async (page, expression, timeout = 5000) => {
  const end = Date.now() + timeout;
  while (Date.now() < end) {
    if (await page.evaluate(expression)) return;
    await new Promise((r) => setTimeout(r, 25));
  }
  throw new Error('timed out waiting for ' + expression);
};

describe('client script in chromium', { timeout: 120000 }, () => {
  let browser;
  before(async () => { browser = await Browser.launch(); });
  after(async () => { if (browser) await browser.close(); });

  const withPage = async (options, fn) => {
    const page = await browser.open(options);
    try {
      return await fn(page);
    } finally {
      await page.close();
    }
  };

  const FIRST_SCRIPT = `<!doctype html><html><head><script>
    window.__seen = [typeof window.korv, typeof (window.korv && window.korv.api.call),
      typeof window.__emit, typeof window.__korvSampler, window.korv && window.korv.win.id].join(',');
  </script></head><body></body></html>`;

  for (const [transport, id] of [['main', 'main'], ['secondary', 'tools']]) {
    it(`${transport}: window.korv exists for the first inline script`, async () => {
      await withPage({ transport, winId: id, html: FIRST_SCRIPT, path: `/first-${transport}.html` }, async (page) => {
        assert.equal(await page.evaluate('window.__seen'), `object,function,function,object,${id}`);
        assert.deepEqual(page.calls.slice(0, 2).map((c) => c.method), ['client.capabilities', 'client.hello']);
      });
    });
  }

  it('one streamed fetch round trip', async () => {
    const chunks = [{ bodyB64: b64('hello ') }, { bodyB64: b64('w\u00f6rld'), done: true }];
    const answers = {
      fetch: { status: 200, statusText: 'OK', headers: { 'content-type': 'text/plain' }, url: 'https://x.test/data' },
      'fetch.pull': () => chunks.shift(),
    };
    await withPage({ answers, html: '<!doctype html><body></body>', path: '/fetch.html' }, async (page) => {
      const got = await page.evaluate(`korv.fetch('https://x.test/data', { stream: true })
        .then(async (r) => [r.status, r.headers.get('content-type'), r.url, await r.text()])`);
      assert.deepEqual(got, [200, 'text/plain', 'https://x.test/data', 'hello w\u00f6rld']);
      assert.deepEqual(page.callsOf('fetch')[0].params, { url: 'https://x.test/data', id: 'f1', stream: true });
      assert.equal(page.callsOf('fetch.pull').length, 2);
    });
  });

  it('the page audio chain renders in an OfflineAudioContext', async () => {
    await withPage({ html: '<!doctype html><body></body>', path: '/audio.html' }, async (page) => {
      const levels = await page.evaluate(`(async () => {
        const render = async (setup) => {
          const ctx = new OfflineAudioContext(2, 9600, 48000);
          const source = new ConstantSourceNode(ctx, { offset: 1 });   // mono
          const chain = korv.audio.pageChain(ctx);
          source.connect(chain.input);
          chain.output.connect(ctx.destination);
          setup(chain);
          source.start();
          const out = await ctx.startRendering();
          return [0, 1].map((ch) => Math.round(out.getChannelData(ch)[out.length - 1] * 1000) / 1000);
        };
        return {
          plain: await render(() => {}),
          right: await render((c) => c.balance(0.5)),
          left: await render((c) => { c.filters([{ type: 'gain', gain: 0.5 }]); c.balance(-0.5); }),
          shelf: await render((c) => c.filters([{ type: 'lowshelf', freq: 1000, gain: -6 }])),
          retuned: await render((c) => { c.filters([{ type: 'gain', gain: 0.5 }]); c.filter(0, { gain: 2 }); }),
          cleared: await render((c) => { c.filters([{ type: 'gain', gain: 0 }]); c.balance(1); c.clear(); }),
        };
      })()`);
      assert.deepEqual(levels, {
        plain: [1, 1],          // the mono source reaches both sides
        right: [0.5, 1],
        left: [0.5, 0.25],
        shelf: [0.501, 0.501],  // -6 dB below the shelf
        retuned: [2, 2],
        cleared: [1, 1],
      });
    });
  });

  it('grips of a frameless window win the hit test and start a resize, not a drag', async () => {
    const html = `<!doctype html><html><body data-korv-drag style="margin:0">
      <div id="content" style="position:fixed;inset:0">content</div></body></html>`;
    const answers = { 'win.getState': { chrome: { frame: false }, resizable: true } };
    await withPage({ transport: 'secondary', frameless: true, html, answers, path: '/grips.html' }, async (page) => {
      await waitFor(page, "!!document.getElementById('__korvGrips')");
      const hits = await page.evaluate(`[[2, 2], [innerWidth - 2, innerHeight / 2], [innerWidth / 2, innerHeight - 2],
        [innerWidth - 2, innerHeight - 2], [innerWidth / 2, innerHeight / 2]]
        .map(([x, y]) => { const e = document.elementFromPoint(x, y); return e.style.cursor || e.id; })`);
      assert.deepEqual(hits, ['nwse-resize', 'ew-resize', 'ns-resize', 'nwse-resize', 'content']);

      await page.click(2, 2);
      assert.deepEqual((await page.next('win.startResize')).params, { edge: 'nw' });
      const [w, h] = await page.evaluate('[innerWidth, innerHeight]');
      await page.click(w / 2, h / 2);
      await page.next('win.startDrag');
      assert.equal(page.callsOf('win.startDrag').length, 1, 'the grip press started no drag');
    });
  });

  it('a double click on a drag region drags, then zooms', async () => {
    const html = `<!doctype html><html><body style="margin:0">
      <header data-korv-drag style="height:40px">title <button style="width:30px;height:30px">x</button></header>
      <main style="height:200px">page</main></body></html>`;
    await withPage({ html, path: '/drag.html' }, async (page) => {
      const centre = (selector) => page.evaluate(`(() => { const r = document.querySelector('${selector}')
        .getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()`);
      const [hx] = await centre('header');
      await page.click(hx + 100, 20, 1);
      await page.click(hx + 100, 20, 2);
      await page.next('win.zoom');
      const [mx, my] = await centre('main');
      await page.click(mx, my, 1);          // outside the region
      const [bx, by] = await centre('button');
      await page.click(bx, by, 1);          // on a button inside it
      await new Promise((r) => setTimeout(r, 100));
      const methods = page.calls.map((c) => c.method).filter((m) => m.startsWith('win.'));
      assert.deepEqual(methods, ['win.startDrag', 'win.zoom']);
    });
  });
});
