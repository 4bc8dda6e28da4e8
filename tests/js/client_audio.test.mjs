// The page's Web Audio chain, the sampler facade and the sampler host the backend drives.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { FakeAudioContext } from './support/fake_audio.mjs';
import { PENDING, flush, withPage } from './support/page.mjs';

const targets = (param) => param.log.filter((e) => e[0] === 'target');
const lastTarget = (param) => targets(param).at(-1);
const wiredTo = (node) => node.outputs.map((o) => o.node);

describe('audio.pageChain', () => {
  const chainOf = (page) => {
    const ctx = new FakeAudioContext();
    const chain = page.korv.audio.pageChain(ctx);
    const [input, balanceIn] = ctx.of('gain');
    const [splitter] = ctx.of('splitter');
    const [merger] = ctx.of('merger');
    const [, , left, right, output] = ctx.of('gain');
    return { ctx, chain, input, balanceIn, splitter, merger, left, right, output };
  };

  it('starts as input -> balance -> split left/right -> merge -> output, with no call', async () => {
    await withPage({}, async (page) => {
      const before = page.calls.length;
      const { chain, input, balanceIn, splitter, merger, left, right, output } = chainOf(page);
      assert.equal(chain.input, input);
      assert.equal(chain.output, output);
      assert.deepEqual(wiredTo(input), [balanceIn]);
      assert.equal(balanceIn.channelCount, 2);
      assert.equal(balanceIn.channelCountMode, 'explicit');
      assert.equal(splitter.channels, 2);
      assert.deepEqual(wiredTo(balanceIn), [splitter]);
      assert.deepEqual(splitter.outputs.map((o) => [o.node, o.output]), [[left, 0], [right, 1]]);
      assert.deepEqual(left.outputs.map((o) => [o.node, o.output, o.input]), [[merger, 0, 0]]);
      assert.deepEqual(right.outputs.map((o) => [o.node, o.output, o.input]), [[merger, 0, 1]]);
      assert.deepEqual(wiredTo(merger), [output]);
      assert.equal(page.calls.length, before);
    });
  });

  it('filters builds one node per spec with its values set at once, between input and balance', async () => {
    await withPage({}, async (page) => {
      const { ctx, chain, input, balanceIn } = chainOf(page);
      const list = [{ type: 'gain', gain: 2 }, { type: 'lowshelf', freq: 120, q: 0.7, gain: -3 }, {}];
      assert.equal(chain.filters(list), true);
      const gain = ctx.of('gain')[5];
      const [shelf, peak] = ctx.of('biquad');
      assert.deepEqual(wiredTo(input), [gain]);
      assert.deepEqual(wiredTo(gain), [shelf]);
      assert.deepEqual(wiredTo(shelf), [peak]);
      assert.deepEqual(wiredTo(peak), [balanceIn]);
      assert.deepEqual(gain.gain.log, [['set', 2]]);
      assert.deepEqual([shelf.type, shelf.frequency.value, shelf.Q.value, shelf.gain.value], ['lowshelf', 120, 0.7, -3]);
      assert.deepEqual([peak.type, peak.frequency.value, peak.Q.value, peak.gain.value], ['peaking', 1000, 1, 0]);
      assert.equal(targets(shelf.frequency).length, 0, 'new nodes are not ramped');

      list[1].freq = 5000;                        // the chain keeps its own copies
      chain.filters([{ type: 'highpass', freq: '80' }]);
      assert.ok([gain, shelf, peak].every((n) => n.disconnects > 0), 'old nodes are disconnected');
      const [hp] = ctx.of('biquad').slice(2);
      assert.deepEqual(wiredTo(input), [hp]);
      assert.equal(hp.frequency.value, 80);
      chain.filters(null);
      assert.deepEqual(wiredTo(input), [balanceIn]);
    });
  });

  it('filter retunes in place with a ramp, or rebuilds when the type changes', async () => {
    await withPage({}, async (page) => {
      const { ctx, chain, input } = chainOf(page);
      chain.filters([{ type: 'gain', gain: 1 }, { type: 'lowshelf', freq: 120, q: 0.7, gain: -3 }]);
      const shelf = ctx.of('biquad')[0];
      const count = ctx.nodes.length;
      assert.equal(chain.filter(1, { gain: 6 }), true);
      assert.deepEqual(lastTarget(shelf.gain), ['target', 6, 1.5, 0.015]);
      assert.deepEqual(lastTarget(shelf.frequency), ['target', 120, 1.5, 0.015]);
      assert.equal(chain.filter(1, { type: 'lowshelf', q: 2 }), true, 'the same type only retunes');
      assert.deepEqual(lastTarget(shelf.Q), ['target', 2, 1.5, 0.015]);
      assert.equal(ctx.nodes.length, count);

      assert.equal(chain.filter(1, { type: 'highshelf' }), true);
      assert.equal(ctx.nodes.length, count + 2, 'both nodes rebuilt');
      const rebuilt = ctx.of('biquad')[1];
      assert.deepEqual([rebuilt.type, rebuilt.frequency.value, rebuilt.Q.value, rebuilt.gain.value], ['highshelf', 120, 2, 6]);
      assert.deepEqual(wiredTo(wiredTo(input)[0]), [rebuilt]);

      assert.equal(chain.filter(7, { gain: 1 }), true, 'no node there');
      assert.equal(ctx.nodes.length, count + 2);
    });
  });

  it('balance ramps the far side down, clamped to -1..1; clear resets everything', async () => {
    await withPage({}, async (page) => {
      const { chain, left, right, input, balanceIn } = chainOf(page);
      const CASES = [[0.25, 0.75, 1], [-0.5, 1, 0.5], [3, 0, 1], [-7, 1, 0], ['x', 1, 1], ['0.5', 0.5, 1]];
      for (const [v, l, r] of CASES) {
        assert.equal(chain.balance(v), true);
        assert.deepEqual([lastTarget(left.gain)[1], lastTarget(right.gain)[1]], [l, r], `balance(${v})`);
      }
      assert.equal(lastTarget(left.gain)[3], 0.015);
      chain.filters([{ type: 'gain' }]);
      assert.equal(chain.clear(), true);
      assert.deepEqual(wiredTo(input), [balanceIn]);
      assert.deepEqual([lastTarget(left.gain)[1], lastTarget(right.gain)[1]], [1, 1]);
    });
  });
});

describe('audio.sampler facade', () => {
  it('load sends a path, or the base64 of exactly the given bytes', async () => {
    await withPage({ answers: { 'sampler.load': true } }, async (page) => {
      const { sampler } = page.korv.audio;
      await sampler.load('a', page.eval('new Uint8Array([1, 2, 3]).buffer'));
      await sampler.load('b', page.eval('new Uint8Array(new Uint8Array([9, 1, 2, 9]).buffer, 1, 2)'));
      await sampler.load('c', page.eval("new Blob([new Uint8Array([255, 0])])"));
      await sampler.load(4, 'C:\\s\\x.wav');
      assert.deepEqual(page.callsOf('sampler.load').map((c) => c.params), [
        { name: 'a', bytesB64: 'AQID' },
        { name: 'b', bytesB64: 'AQI=' },
        { name: 'c', bytesB64: '/wA=' },
        { name: '4', path: 'C:\\s\\x.wav' },
      ]);
    });
  });

  it('load of anything else rejects without a call', async () => {
    await withPage({}, async (page) => {
      for (const source of [5, null, {}, undefined]) {
        await assert.rejects(page.korv.audio.sampler.load('x', source),
          (e) => e.message === 'sampler.load: pass a path or an ArrayBuffer');
      }
      assert.equal(page.callsOf('sampler.load').length, 0);
    });
  });

  it('play resolves with a voice handle that sets and stops that voice', async () => {
    await withPage({ answers: { 'sampler.play': { id: 'v7' }, 'sampler.set': true, 'sampler.stop': true } }, async (page) => {
      const voice = await page.korv.audio.sampler.play('kick', { vol: 0.5 });
      assert.equal(voice.id, 'v7');
      await voice.set({ vol: 0.2, pan: -1 });
      await voice.set();
      await voice.stop();
      assert.deepEqual(page.calls.slice(-3).map((c) => c.payload), [
        '{"method":"sampler.set","params":{"id":"v7","vol":0.2,"pan":-1}}',
        '{"method":"sampler.set","params":{"id":"v7"}}',
        '{"method":"sampler.stop","params":{"id":"v7"}}',
      ]);
    });
  });
});

describe('window.__korvSampler', () => {
  const okFetch = (bytes, seen = []) => async (url) => {
    seen.push(url);
    return { ok: true, status: 200, arrayBuffer: async () => new Uint8Array(bytes).buffer };
  };

  // A page whose host holds one decoded sample "kick".
  const withKick = (fn) => withPage({}, async (page) => {
    page.window.fetch = okFetch([1, 2, 3]);
    await page.window.__korvSampler.load('kick', 'C:\\kick.wav');
    return fn(page, page.window.__korvSampler, FakeAudioContext.instances[0]);
  });

  it('load reads the file URL of the path, decodes it and reports success without waiting', async () => {
    await withPage({}, async (page) => {
      const seen = [];
      page.window.fetch = okFetch([1, 2, 3], seen);
      page.window.__korvSampler.master(0.5);
      await page.window.__korvSampler.load('kick', 'C:\\s\\k k.wav');
      const [ctx] = FakeAudioContext.instances;
      assert.deepEqual(seen, ['file:///C:/s/k%20k.wav']);
      assert.deepEqual([...ctx.decoded[0]], [1, 2, 3]);
      assert.equal(ctx.resumes, 1, 'a suspended context is resumed');
      const master = ctx.of('gain')[0];
      assert.equal(master.gain.value, 0.5);
      assert.deepEqual(wiredTo(master), [ctx.destination]);
      assert.deepEqual(page.callsOf('sampler.hostResult')[0].params, { name: 'kick', ok: true });
      page.window.__korvSampler.master(0.8);
      assert.deepEqual(lastTarget(master.gain), ['target', 0.8, 1.5, 0.005]);
    });
  });

  it('load falls back to the bytes the backend holds when the file cannot be read', async () => {
    for (const failing of [async () => ({ ok: false, status: 404 }), async () => { throw new TypeError('blocked'); }]) {
      await withPage({ answers: { 'sampler.bytes': { b64: 'BQYH' } } }, async (page) => {
        page.window.fetch = failing;
        await page.window.__korvSampler.load('snare', '/x.wav');
        assert.deepEqual(page.callsOf('sampler.bytes')[0].params, { name: 'snare' });
        assert.deepEqual([...FakeAudioContext.instances[0].decoded[0]], [5, 6, 7]);
        assert.deepEqual(page.callsOf('sampler.hostResult')[0].params, { name: 'snare', ok: true });
      });
    }
  });

  it('a load that cannot get or decode the bytes reports the error', async () => {
    const refuse = (p, c) => { c.answer(1, '"no bytes"'); return PENDING; };
    await withPage({ answers: { 'sampler.bytes': refuse } }, async (page) => {
      page.window.fetch = async () => ({ ok: false, status: 500 });
      await page.window.__korvSampler.load('a', '/a.wav');
      assert.deepEqual(page.callsOf('sampler.hostResult')[0].params, { name: 'a', ok: false, error: 'no bytes' });
    });
    await withPage({}, async (page) => {
      page.window.fetch = okFetch([]);
      await page.window.__korvSampler.load('b', '/b.wav');
      assert.deepEqual(page.callsOf('sampler.hostResult')[0].params, { name: 'b', ok: false, error: 'cannot decode' });
    });
  });

  it('play wires source -> gain -> panner -> master; an unknown sample plays nothing', async () => {
    await withKick((page, host, ctx) => {
      host.play('v1', 'nothing', 1, 0, 1, false);
      assert.equal(ctx.of('source').length, 0);
      host.play('v1', 'kick', 0.4, -0.5, 1.25, 'yes');
      const [source] = ctx.of('source');
      const [master, gain] = ctx.of('gain');
      const [panner] = ctx.of('panner');
      assert.equal(source.buffer.bytes.length, 3);
      assert.deepEqual([source.playbackRate.value, source.loop, gain.gain.value, panner.pan.value], [1.25, true, 0.4, -0.5]);
      assert.deepEqual([wiredTo(source), wiredTo(gain), wiredTo(panner)], [[gain], [panner], [master]]);
      assert.equal(source.started, true);
    });
  });

  it('set glides volume and pan and sets the rate at once; stop fades out', async () => {
    await withKick((page, host, ctx) => {
      host.play('v1', 'kick', 1, 0, 1, false);
      const [source] = ctx.of('source');
      const gain = ctx.of('gain')[1];
      const [panner] = ctx.of('panner');
      host.set('v1', 0.3, null, 2);
      host.set('v1', undefined, 0.7);
      host.set('nobody', 0, 0, 0);
      assert.deepEqual(lastTarget(gain.gain), ['target', 0.3, 1.5, 0.005]);
      assert.deepEqual(lastTarget(panner.pan), ['target', 0.7, 1.5, 0.005]);
      assert.equal(targets(gain.gain).length, 1);
      assert.equal(source.playbackRate.value, 2);
      host.stop('v1');
      assert.deepEqual(lastTarget(gain.gain), ['target', 0, 1.5, 0.005]);
      assert.equal(source.stoppedAt, 1.55);
      host.set('v1', 0.9);
      assert.equal(targets(gain.gain).length, 2, 'a stopped voice is forgotten');
    });
  });

  it('the 33rd voice stops the oldest with a fade', async () => {
    await withKick((page, host, ctx) => {
      for (let i = 1; i <= 33; i++) host.play('v' + i, 'kick', 1, 0, 1, false);
      const sources = ctx.of('source');
      assert.equal(sources[0].stoppedAt, 1.55);
      assert.ok(sources.slice(1).every((s) => s.stoppedAt === null));
      host.play('v34', 'kick', 1, 0, 1, false);
      assert.equal(sources[1].stoppedAt, 1.55, 'then the next oldest');
    });
  });

  it('a new voice under a sounding id replaces it, and the old voice ending leaves the new one alone', async () => {
    await withKick((page, host, ctx) => {
      host.play('v1', 'kick', 1, 0, 1, false);
      host.play('v1', 'kick', 1, 0, 1, false);
      const [oldSource, newSource] = ctx.of('source');
      assert.equal(oldSource.stoppedAt, 1.55);
      assert.equal(newSource.stoppedAt, null);
      oldSource.end();
      host.stop('v1');
      assert.equal(newSource.stoppedAt, 1.55, 'v1 still names the new voice');
    });
  });

  it('a voice that ends is forgotten and disconnected', async () => {
    await withKick((page, host, ctx) => {
      host.play('v1', 'kick', 1, 0, 1, false);
      const [source] = ctx.of('source');
      const gain = ctx.of('gain')[1];
      const [panner] = ctx.of('panner');
      source.end();
      assert.ok([source, gain, panner].every((n) => n.disconnects === 1));
      host.stop('v1');
      assert.equal(source.stoppedAt, null);
    });
  });

  it('stopAll fades every voice; unload stops the voices of its sample at once and forgets it', async () => {
    await withPage({}, async (page) => {
      const host = page.window.__korvSampler;
      page.window.fetch = okFetch([1]);
      await host.load('kick', '/k.wav');
      await host.load('hat', '/h.wav');
      const ctx = FakeAudioContext.instances[0];
      host.play('a', 'kick', 1, 0, 1, true);
      host.play('b', 'hat', 1, 0, 1, true);
      host.play('c', 'kick', 1, 0, 1, true);
      host.unload('kick');
      const [a, b, c] = ctx.of('source');
      assert.deepEqual([a.stoppedAt, b.stoppedAt, c.stoppedAt], ['now', null, 'now']);
      host.play('d', 'kick', 1, 0, 1, false);
      assert.equal(ctx.of('source').length, 3, 'the sample is gone');
      host.play('e', 'hat', 1, 0, 1, false);
      host.stopAll();
      const e = ctx.of('source')[3];
      assert.deepEqual([b.stoppedAt, e.stoppedAt], [1.55, 1.55]);
    });
  });
});

describe('start calls that answer error objects', () => {
  // [member, answer, resolves, or the Error's message and code]
  const CASES = [
    ['audioTap', { ok: true, rate: 48000 }, true],
    ['audioTap', { ok: false, code: 'denied', message: 'Permission denied' }, ['Permission denied', 'denied']],
    ['audioTap', { ok: false, code: 'nodevice' }, ['audioTap: nodevice', 'nodevice']],
    ['audioTap', null, ['audioTap: failed', 'failed']],
    ['mouseTracking', { ok: 1, extra: 'x' }, { ok: true }],
    ['mouseTracking', { ok: false }, ['mouseTracking: failed', 'failed']],
    ['mouseTracking', { ok: false, message: 'no hook', code: 'E1' }, ['no hook', 'E1']],
  ];
  const start = (korv, which) => (which === 'audioTap' ? korv.audioTap.start() : korv.app.mouseTracking.start());

  for (const [which, answer, expected] of CASES) {
    it(`${which} answered ${JSON.stringify(answer)}`, async () => {
      await withPage({ answers: { 'audioTap.start': answer, 'app.mouseTracking.start': answer } }, async (page) => {
        const p = start(page.korv, which);
        if (Array.isArray(expected)) {
          await assert.rejects(p, (e) => e instanceof page.window.Error && e.message === expected[0] && e.code === expected[1]);
        } else {
          assert.deepEqual(JSON.parse(JSON.stringify(await p)), expected);
        }
      });
    });
  }

  it('a rejected start call rejects unchanged', async () => {
    const refuse = (p, c) => { c.answer(1, '{"why":"x"}'); return PENDING; };
    await withPage({ answers: { 'audioTap.start': refuse } }, async (page) => {
      await assert.rejects(page.korv.audioTap.start({ rate: 1 }), (e) => e.why === 'x');
      await flush();
    });
  });
});
