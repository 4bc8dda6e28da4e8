// Audio values that are not finite numbers: Web Audio refuses them, so the page chain and the
// sampler host must leave them out rather than break the chain or lose the voice.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { FakeAudioContext } from './support/fake_audio.mjs';
import { withPage } from './support/page.mjs';

const wiredTo = (node) => node.outputs.map((o) => o.node);
const BAD = ['loud', NaN, Infinity, -Infinity, {}, [1, 2]];

describe('a bad audio value', () => {
  it('the fake refuses it like a browser, and takes a numeric text', () => {
    const param = new FakeAudioContext().createGain().gain;
    for (const v of BAD) {
      assert.throws(() => { param.value = v; }, TypeError, String(v));
      assert.throws(() => param.setTargetAtTime(v, 0, 0.1), TypeError, String(v));
    }
    param.value = '0.5';
    assert.equal(param.value, 0.5);
  });

  it('filters gives the default and keeps the chain wired from input to balance', async () => {
    await withPage({}, async (page) => {
      for (const v of BAD) {
        const ctx = new FakeAudioContext();
        const chain = page.korv.audio.pageChain(ctx);
        const [input, balanceIn] = ctx.of('gain');
        assert.equal(chain.filters([{ type: 'gain', gain: v }, { type: 'lowshelf', freq: v, q: v, gain: v },
          { type: 'peaking', freq: 200, q: v, gain: 4 }]), true, String(v));
        const gain = ctx.of('gain')[5];
        const [shelf, peak] = ctx.of('biquad');
        assert.deepEqual([wiredTo(input), wiredTo(gain), wiredTo(shelf), wiredTo(peak)],
          [[gain], [shelf], [peak], [balanceIn]], String(v));
        assert.equal(gain.gain.value, 1);
        assert.deepEqual([shelf.frequency.value, shelf.Q.value, shelf.gain.value], [1000, 1, 0]);
        assert.deepEqual([peak.frequency.value, peak.Q.value, peak.gain.value], [200, 1, 4], 'good members apply');
      }
    });
  });

  it('filter leaves the value it cannot take as it was and retunes the rest', async () => {
    await withPage({}, async (page) => {
      const ctx = new FakeAudioContext();
      const chain = page.korv.audio.pageChain(ctx);
      const [input] = ctx.of('gain');
      chain.filters([{ type: 'gain', gain: 2 }, { type: 'peaking', freq: 300, q: 2, gain: 6 }]);
      const gain = ctx.of('gain')[5];
      const [peak] = ctx.of('biquad');
      assert.equal(chain.filter(0, { gain: 'loud' }), true);
      assert.equal(chain.filter(1, { freq: NaN, gain: -3 }), true);
      assert.deepEqual([gain.gain.value, peak.frequency.value, peak.Q.value, peak.gain.value], [2, 300, 2, -3]);
      assert.deepEqual(wiredTo(input), [gain]);
      assert.deepEqual(wiredTo(gain), [peak]);
    });
  });

  it('the sampler plays with the defaults, and set and master keep what they had', async () => {
    await withPage({}, async (page) => {
      const host = page.window.__korvSampler;
      page.window.fetch = async () => ({ ok: true, status: 200, arrayBuffer: async () => new Uint8Array([1]).buffer });
      host.master('loud');   // before the context exists
      await host.load('kick', '/kick.wav');
      assert.deepEqual(page.callsOf('sampler.hostResult')[0].params, { name: 'kick', ok: true });
      const ctx = FakeAudioContext.instances[0];
      const master = ctx.of('gain')[0];
      assert.equal(master.gain.value, 1);
      // As the backend sends it: script run in the page.
      page.eval('window.__korvSampler.play("v1", "kick", "loud", "left", "fast", false)');
      const [source] = ctx.of('source');
      const gain = ctx.of('gain')[1];
      const [panner] = ctx.of('panner');
      assert.equal(source.started, true);
      assert.deepEqual([source.playbackRate.value, gain.gain.value, panner.pan.value], [1, 1, 0]);
      assert.deepEqual([wiredTo(source), wiredTo(gain), wiredTo(panner)], [[gain], [panner], [master]]);

      host.set('v1', 0.25, -0.5, 2);
      host.set('v1', 'loud', NaN, Infinity);
      assert.deepEqual([source.playbackRate.value, gain.gain.value, panner.pan.value], [2, 0.25, -0.5]);
      host.master(0.5);
      host.master('loud');
      assert.equal(master.gain.value, 0.5);
      host.stop('v1');
      assert.equal(source.stoppedAt, 1.55, 'the voice was recorded and still answers to its id');
    });
  });
});
