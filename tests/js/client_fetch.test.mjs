// korv.fetch: the request the backend gets, buffered and streamed answers, and base64 slices.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { PENDING, TRANSPORTS, withPage } from './support/page.mjs';

const b64 = (text) => Buffer.from(text, 'latin1').toString('base64');
const head = (extra = {}) => ({ status: 200, statusText: 'OK', headers: { 'content-type': 'text/plain' }, ...extra });

describe('fetch request', () => {
  // [what, page expression of the init, expected members of the params]
  const BODIES = [
    ['no body', '({})', {}],
    ['a string', "({ body: 'a=1' })", { bodyText: 'a=1' }],
    ['URLSearchParams', "({ body: new URLSearchParams([['q', 'x y'], ['n', '1']]) })", { bodyText: 'q=x+y&n=1' }],
    ['an ArrayBuffer', '({ body: new Uint8Array([0, 255, 10]).buffer })', { bodyB64: 'AP8K' }],
    ['a view of part of a buffer', '({ body: new Uint8Array(new Uint8Array([1, 2, 3, 4, 5]).buffer, 1, 3) })', { bodyB64: 'AgME' }],
    ['a DataView', '({ body: new DataView(new Uint8Array([9, 8, 7, 6]).buffer, 2) })', { bodyB64: 'BwY=' }],
    ['a Blob', "({ body: new Blob(['hi', new Uint8Array([0])]) })", { bodyB64: 'aGkA' }],
    ['anything else as text', '({ body: 42 })', { bodyText: '42' }],
  ];
  for (const [what, init, expected] of BODIES) {
    it(`sends ${what}`, async () => {
      await withPage({ answers: { fetch: head() } }, async (page) => {
        await page.korv.fetch('https://x.test/a', page.eval(init));
        const c = page.callsOf('fetch')[0];
        assert.deepEqual(c.params, { url: 'https://x.test/a', id: 'f1', stream: false, ...expected });
      });
    });
  }

  it('refuses FormData and stream bodies instead of sending "[object FormData]"', async () => {
    await withPage({ answers: { fetch: head() } }, async (page) => {
      const fd = page.eval("const f = new FormData(); f.append('a', '1'); f");
      await assert.rejects(page.korv.fetch('https://x.test/', { body: fd }), page.window.TypeError);
      const stream = new page.window.ReadableStream({ start: (c) => c.close() });
      await assert.rejects(page.korv.fetch('https://x.test/', { body: stream }), page.window.TypeError);
      assert.equal(page.callsOf('fetch').length, 0);
    });
  });

  it('sends method, redirect and the headers as a plain object; ids count up per page', async () => {
    await withPage({ answers: { fetch: head() } }, async (page) => {
      const { korv } = page;
      await korv.fetch(new page.window.URL('https://x.test/u'), {
        method: 'POST', redirect: 'manual', headers: new page.window.Headers({ 'X-A': '1', Accept: 'a/b' }),
      });
      await korv.fetch('https://x.test/v', { headers: [['x-k', '1'], ['y', '2'], ['x-k', '3']] });
      await korv.fetch('https://x.test/w', { headers: { Raw: 'v' } });
      await korv.fetch('https://x.test/z', { headers: '' });
      await korv.fetch('https://x.test/n', null);
      const sent = page.callsOf('fetch').map((c) => c.params);
      assert.deepEqual(sent[0], {
        url: 'https://x.test/u', id: 'f1', stream: false, method: 'POST', headers: { accept: 'a/b', 'x-a': '1' }, redirect: 'manual',
      });
      assert.deepEqual(sent[1].headers, { 'x-k': '3', y: '2' });
      assert.deepEqual(sent[2].headers, { Raw: 'v' });
      assert.equal('headers' in sent[3], false);
      assert.deepEqual(sent.map((p) => p.id), ['f1', 'f2', 'f3', 'f4', 'f5']);
      assert.equal(page.callsOf('fetch')[1].payload,
        '{"method":"fetch","params":{"url":"https://x.test/v","id":"f2","stream":false,"headers":{"x-k":"3","y":"2"}}}');
    });
  });

  it('encodes a body larger than one 32 KiB slice whole', async () => {
    await withPage({ answers: { fetch: head() } }, async (page) => {
      const bytes = page.eval('const b = new Uint8Array(100000); for (let i = 0; i < b.length; i++) b[i] = (i * 7) & 255; b');
      await page.korv.fetch('https://x.test/big', { method: 'PUT', body: bytes });
      const sent = Buffer.from(page.callsOf('fetch')[0].params.bodyB64, 'base64');
      assert.equal(sent.length, 100000);
      assert.ok(sent.every((v, i) => v === ((i * 7) & 255)));
    });
  });
});

for (const transport of TRANSPORTS) {
  describe(`fetch answers over the ${transport} transport`, () => {
    it('a buffered answer becomes a Response with status, headers, url and redirected', async () => {
      const answer = head({ status: 201, statusText: 'Created', bodyB64: b64('{"ok":1}'), url: 'https://x.test/final', redirected: true });
      await withPage({ transport, answers: { fetch: answer } }, async (page) => {
        const r = await page.korv.fetch('https://x.test/start');
        assert.equal(r.status, 201);
        assert.equal(r.statusText, 'Created');
        assert.equal(r.headers.get('content-type'), 'text/plain');
        assert.equal(r.url, 'https://x.test/final');
        assert.equal(r.redirected, true);
        assert.deepEqual(await r.json(), { ok: 1 });
      });
    });

    it('a buffered answer without bytes has a null body', async () => {
      for (const extra of [{}, { bodyB64: '' }]) {
        await withPage({ transport, answers: { fetch: head(extra) } }, async (page) => {
          const r = await page.korv.fetch('https://x.test/');
          assert.equal(r.body, null);
          assert.equal(await r.text(), '');
        });
      }
    });

    it('a streamed answer pulls chunk by chunk and keeps the chunk that comes with done', async () => {
      const chunks = [{ bodyB64: b64('one,') }, { bodyB64: '' }, { bodyB64: b64('two,') }, { bodyB64: b64('last'), done: true }];
      await withPage({ transport, answers: { fetch: head(), 'fetch.pull': () => chunks.shift() } }, async (page) => {
        const r = await page.korv.fetch('https://x.test/s', { stream: true });
        assert.equal(page.callsOf('fetch')[0].params.stream, true);
        assert.equal(await r.text(), 'one,two,last');
        const pulls = page.callsOf('fetch.pull');
        assert.equal(pulls.length, 4);
        assert.ok(pulls.every((c) => c.payload === '{"method":"fetch.pull","params":{"id":"f1"}}'));
        assert.equal(page.callsOf('fetch.cancel').length, 0);
      });
    });

    it('a streamed answer that ends without data closes the stream', async () => {
      await withPage({ transport, answers: { fetch: head(), 'fetch.pull': { done: true } } }, async (page) => {
        const r = await page.korv.fetch('https://x.test/s', { stream: true });
        assert.deepEqual([...new Uint8Array(await r.arrayBuffer())], []);
      });
    });

    it('cancelling the stream sends fetch.cancel with the id', async () => {
      await withPage({ transport, answers: { fetch: head(), 'fetch.pull': { bodyB64: b64('x') }, 'fetch.cancel': true } }, async (page) => {
        await page.korv.fetch('https://x.test/a');
        const r = await page.korv.fetch('https://x.test/s', { stream: true });
        const reader = r.body.getReader();
        assert.equal(new TextDecoder().decode((await reader.read()).value), 'x');
        await reader.cancel();
        assert.equal(page.callsOf('fetch.cancel')[0].payload, '{"method":"fetch.cancel","params":{"id":"f2"}}');
      });
    });

    it('a failed pull errors the stream', async () => {
      const pull = (params, c) => { c.answer(1, '{"error":"reset"}'); return PENDING; };
      await withPage({ transport, answers: { fetch: head(), 'fetch.pull': pull } }, async (page) => {
        const r = await page.korv.fetch('https://x.test/s', { stream: true });
        await assert.rejects(r.text());
      });
    });

    // Statuses whose responses never carry a body, in both modes.
    for (const status of [204, 205, 304]) {
      it(`status ${status} gives a null body in both modes`, async () => {
        const answer = head({ status, bodyB64: b64('ignored') });
        await withPage({ transport, answers: { fetch: answer, 'fetch.pull': { bodyB64: b64('x'), done: true } } }, async (page) => {
          for (const stream of [false, true]) {
            const r = await page.korv.fetch('https://x.test/', { stream });
            assert.equal(r.status, status);
            assert.equal(r.body, null, `stream ${stream}`);
          }
          assert.equal(page.callsOf('fetch.pull').length, 0);
        });
      });
    }

    it('a rejected fetch call rejects with the backend value', async () => {
      await withPage({ transport, answers: { fetch: (p, c) => { c.answer(1, '{"error":"dns"}'); return PENDING; } } }, async (page) => {
        await assert.rejects(page.korv.fetch('https://nowhere.test/'), (e) => e.error === 'dns');
      });
    });
  });
}
