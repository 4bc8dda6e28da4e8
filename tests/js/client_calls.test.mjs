// The calling convention: how answers settle on each transport, calls that cannot be made,
// event delivery, the window id and the system name.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { clientScript } from './support/launcher_texts.mjs';
import { PENDING, TRANSPORTS, flush, withPage } from './support/page.mjs';

const json = (v) => JSON.stringify(v);

// The text each transport's launcher side sends back, and how the page's promise settles.
const SETTLE = {
  main: [
    ['status 0 with a value', 0, '{"a":[1,2]}', { resolves: { a: [1, 2] } }],
    ['status 0 with null', 0, 'null', { resolves: null }],
    ['status 0 with an empty value', 0, '', { resolves: undefined }],
    ['status 0 with text that is not JSON', 0, '{oops', { rejectsWith: 'Failed to parse binding result as JSON' }],
    ['a non-zero status', 1, '{"error":"denied"}', { rejects: { error: 'denied' } }],
    ['a negative status', -1, '"gone"', { rejects: 'gone' }],
    ['a non-zero status with text that is not JSON', 2, 'nope', { rejectsWith: 'Failed to parse binding result as JSON' }],
  ],
  secondary: [
    ['status 0 with a value', 0, '{"a":[1,2]}', { resolves: { a: [1, 2] } }],
    ['status 0 with an empty value', 0, '', { resolves: null }],
    ['status 0 with text that is not JSON', 0, '{oops', { resolves: null }],
    ['a non-zero status', 1, '{"error":"denied"}', { rejects: { error: 'denied' } }],
    ['a non-zero status with text that is not JSON', 3, 'nope', { rejects: null }],
  ],
};

for (const transport of TRANSPORTS) {
  describe(`answers over the ${transport} transport`, () => {
    for (const [name, status, text, expect] of SETTLE[transport]) {
      it(name, async () => {
        await withPage({ transport }, async (page) => {
          const p = page.korv.api.call('x.y', { n: 1 });
          page.calls.at(-1).answer(status, text);
          if ('resolves' in expect) {
            assert.equal(json(await p), json(expect.resolves));
            assert.equal(await p, expect.resolves === undefined ? undefined : await p);
          } else if ('rejects' in expect) {
            await assert.rejects(p, (e) => json(e) === json(expect.rejects));
          } else {
            await assert.rejects(p, (e) => e instanceof page.window.Error && e.message === expect.rejectsWith);
          }
        });
      });
    }

    it('answers that arrive out of order settle their own calls', async () => {
      await withPage({ transport }, async (page) => {
        const a = page.korv.store.get('a');
        const ca = page.calls.at(-1);
        const b = page.korv.store.get('b');
        const cb = page.calls.at(-1);
        cb.answer(0, '"B"');
        ca.answer(0, '"A"');
        assert.deepEqual([await a, await b], ['A', 'B']);
      });
    });
  });
}

describe('api.call', () => {
  it('sends the method first, then the params, dropping undefined members and functions', async () => {
    await withPage({}, async (page) => {
      page.korv.api.call('m', { a: undefined, f() {}, n: null, list: [1, 'x', true], o: { z: 1 } });
      assert.equal(page.calls.at(-1).payload, '{"method":"m","params":{"n":null,"list":[1,"x",true],"o":{"z":1}}}');
      page.korv.api.call('bare');
      assert.equal(page.calls.at(-1).payload, '{"method":"bare"}');
    });
  });

  it('params that JSON cannot carry give a rejected promise, not an exception', async () => {
    await withPage({}, async (page) => {
      const cyclic = page.eval('const o = {}; o.self = o; o');
      let p;
      assert.doesNotThrow(() => { p = page.korv.api.call('m', cyclic); });
      await assert.rejects(p, page.window.TypeError);
      assert.doesNotThrow(() => { p = page.korv.api.call('m', { n: page.eval('10n') }); });
      await assert.rejects(p, page.window.TypeError);
    });
  });

  it('without a transport every call rejects and the page still gets its whole API', async () => {
    await withPage({ scripts: [clientScript()] }, async (page) => {
      const { korv } = page;
      assert.equal(typeof korv, 'object');
      assert.equal(typeof page.window.__emit, 'function');
      assert.equal(typeof page.window.__korvSampler, 'object');
      let p;
      assert.doesNotThrow(() => { p = korv.quit(); });
      await assert.rejects(p, page.window.TypeError);
      assert.equal(await korv.capabilities.ready, undefined);
      assert.deepEqual([...korv.capabilities.list()], []);
    });
  });
});

describe('window.__emit', () => {
  it('calls the handlers of the event in order with the data; a function registered twice runs twice', async () => {
    await withPage({}, async (page) => {
      const seen = [];
      const f = (d) => seen.push(['f', d.dark]);
      page.korv.api.on('theme', f);
      page.korv.api.on('theme', (d) => seen.push(['g', d.dark]));
      page.korv.api.on('theme', f);
      page.korv.api.on('other', () => seen.push(['other']));
      page.window.__emit({ event: 'theme', data: { dark: true } });
      assert.deepEqual(seen, [['f', true], ['g', true], ['f', true]]);
      page.korv.api.off('theme', f);
      seen.length = 0;
      page.window.__emit({ event: 'theme', data: { dark: false } });
      assert.deepEqual(seen, [['g', false], ['f', false]], 'off removes the first registration only');
      page.window.__emit({ event: 'nobody', data: 1 });
      page.korv.api.off('nobody', f);
    });
  });

  it('a dispatch runs on a copy: unsubscribing skips nobody, subscribing waits for the next event', async () => {
    await withPage({}, async (page) => {
      const seen = [];
      const { api } = page.korv;
      const b = () => seen.push('b');
      const late = () => seen.push('late');
      const a = () => {
        seen.push('a');
        api.off('e', a);
        api.off('e', b);
        api.on('e', late);
      };
      api.on('e', a);
      api.on('e', b);
      page.window.__emit({ event: 'e' });
      assert.deepEqual(seen, ['a', 'b']);
      page.window.__emit({ event: 'e' });
      assert.deepEqual(seen, ['a', 'b', 'late']);
    });
  });

  it('a throwing handler is reported with reportError and the later handlers still run', async () => {
    await withPage({}, async (page) => {
      const reported = [];
      page.window.reportError = (e) => reported.push(e.message);
      const seen = [];
      page.korv.api.on('e', () => { throw new Error('boom'); });
      page.korv.api.on('e', () => seen.push('after'));
      page.window.__emit({ event: 'e', data: 1 });
      assert.deepEqual(reported, ['boom']);
      assert.deepEqual(seen, ['after']);
    });
  });

  it('without reportError the exception surfaces from a timer as an uncaught error', async () => {
    await withPage({}, async (page) => {
      const seen = [];
      page.korv.api.on('e', () => { throw new Error('late boom'); });
      page.korv.api.on('e', () => seen.push('after'));
      page.window.__emit({ event: 'e', data: 1 });
      assert.deepEqual(seen, ['after']);
      assert.equal(page.errors.length, 0, 'not thrown inside the dispatch');
      await new Promise((r) => setTimeout(r, 20));
      assert.ok(page.errors.some((e) => String(e.detail && e.detail.message).includes('late boom')), 'reported later');
    });
  });
});

describe('korv.win.id', () => {
  it("is the shim's window id in a secondary window and is read at every access", async () => {
    await withPage({ transport: 'secondary', winId: 'settings-2' }, async (page) => {
      assert.equal(page.korv.win.id, 'settings-2');
      page.window.__KORV_WIN = 'renamed';
      assert.equal(page.korv.win.id, 'renamed');
      page.window.__KORV_WIN = '';
      assert.equal(page.korv.win.id, 'main');
      delete page.window.__KORV_WIN;
      assert.equal(page.korv.win.id, 'main');
    });
  });
});

describe('korv.system.os', () => {
  // [user agent, navigator.platform, expected]
  const CASES = [
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/120 Edg/120', 'Win32', 'windows'],
    ['mozilla/5.0 (WINDOWS nt 10.0)', 'Win32', 'windows'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36', 'Linux x86_64', 'linux'],
    ['Mozilla/5.0 (X11; CrOS x86_64 14541.0.0)', 'Linux x86_64', 'linux'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15', 'MacIntel', 'macos'],
    // A custom user agent that names no system: the platform decides.
    ['MyApp/2.0', 'Win32', 'windows'],
    ['MyApp/2.0', 'Linux x86_64', 'linux'],
    ['MyApp/2.0', 'MacIntel', 'macos'],
  ];
  for (const [ua, platform, expected] of CASES) {
    it(`${ua} on ${platform} is ${expected}`, async () => {
      const before = (w) => Object.defineProperty(w.navigator, 'platform', { get: () => platform });
      await withPage({ userAgent: ua, before }, async (page) => {
        const { system } = page.korv;
        assert.equal(system.os(), expected);
        assert.deepEqual([system.isWindows(), system.isLinux(), system.isMacOS()],
          [expected === 'windows', expected === 'linux', expected === 'macos']);
      });
    });
  }
});

describe('clipboard watching', () => {
  it('onChange starts watching once, unless the page already watches', async () => {
    await withPage({ answers: { 'clip.watch': true, 'clip.unwatch': true } }, async (page) => {
      const { clipboard } = page.korv;
      const watches = () => page.callsOf('clip.watch').map((c) => c.payload);
      clipboard.onChange(() => {});
      clipboard.onChange(() => {});
      assert.deepEqual(watches(), ['{"method":"clip.watch","params":{}}']);
      await clipboard.unwatch();
      clipboard.onChange(() => {});
      assert.equal(watches().length, 2, 'unwatch clears the flag');
      await clipboard.unwatch();
      await clipboard.watch(500);
      clipboard.onChange(() => {});
      assert.deepEqual(watches().slice(2), ['{"method":"clip.watch","params":{"intervalMs":500}}'], 'watch sets it');
    });
  });

  it('a refused watch from onChange does not surface as an unhandled rejection', async () => {
    const refuse = (p, c) => { c.answer(1, '"no clipboard"'); return PENDING; };
    await withPage({ answers: { 'clip.watch': refuse } }, async (page) => {
      const unhandled = [];
      page.window.addEventListener('unhandledrejection', (e) => unhandled.push(e.reason));
      const onUnhandled = (r) => unhandled.push(r);
      process.on('unhandledRejection', onUnhandled);
      try {
        page.korv.clipboard.onChange(() => {});
        await flush();
      } finally {
        process.off('unhandledRejection', onUnhandled);
      }
      assert.deepEqual(unhandled, []);
    });
  });
});

describe('members that reshape or chain their calls', () => {
  // [member, run, answers, payloads sent in order, resolves with]
  const CASES = [
    ['system.architecture', (k) => k.system.architecture(), { 'system.info': { os: 'windows', arch: 'arm64' } },
      ['{"method":"system.info"}'], 'arm64'],
    ['system.missing', (k) => k.system.missing(['a', 'b', 'c', 'd']),
      { 'system.requirements': [{ id: 'a', ok: true }, { id: 'b', ok: false }, { id: 'c' }, { id: 'd', ok: 1 }] },
      ['{"method":"system.requirements","params":{"ids":["a","b","c","d"]}}'], [{ id: 'b', ok: false }, { id: 'c' }]],
    ['system.missing', (k) => k.system.missing(), { 'system.requirements': [] },
      ['{"method":"system.requirements","params":{"ids":null}}'], []],
    ['audio.clear', (k) => k.audio.clear(), { 'audio.balance': 'balanced', 'audio.filters': 'cleared' },
      ['{"method":"audio.balance","params":{"value":0}}', '{"method":"audio.filters","params":{"filters":[]}}'], 'cleared'],
  ];
  for (const [name, run, answers, payloads, expected] of CASES) {
    it(`${name} sends ${payloads.length} call(s) and resolves with ${json(expected)}`, async () => {
      await withPage({ answers }, async (page) => {
        const before = page.calls.length;
        const value = await run(page.korv);
        assert.deepEqual(page.calls.slice(before).map((c) => c.payload), payloads);
        assert.equal(json(value), json(expected));
      });
    });
  }

  it('audio.clear sends the filters only after the balance was answered', async () => {
    await withPage({ answers: { 'audio.filters': true } }, async (page) => {
      const p = page.korv.audio.clear();
      const balance = await page.next('audio.balance');
      await flush();
      assert.equal(page.callsOf('audio.filters').length, 0);
      balance.answer(0, 'true');
      assert.equal(await p, true);
      assert.equal(page.callsOf('audio.filters').length, 1);
    });
  });
});

describe('macos.ai.generate', () => {
  it('warns that tools only work from the backend and sends the prompt without them', async () => {
    await withPage({}, async (page) => {
      page.korv.macos.ai.generate('sum up', { tools: [{ name: 't' }], instructions: 'brief' });
      assert.deepEqual(page.errors.map((e) => e.warn), [
        'korv.macos.ai.generate: `tools` only works from the backend (app.macos.ai.generate) \u2014 ignored here',
      ]);
      assert.equal(page.calls.at(-1).payload, '{"method":"macos.ai.generate","params":{"prompt":"sum up","instructions":"brief"}}');
    });
  });
});
