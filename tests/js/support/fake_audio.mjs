// fake_audio.mjs: a small recording stand-in for Web Audio, which jsdom lacks. Nodes remember
// their connections; parameters remember direct assignments and every scheduled ramp.

// A browser converts a parameter value to a number and refuses one that is not finite.
const finiteValue = (v) => {
  const n = Number(v);
  if (!Number.isFinite(n)) throw new TypeError('The provided float value is non-finite.');
  return n;
};

class FakeParam {
  constructor(value) {
    this._value = value;
    this.log = [];          // ['set', v] | ['target', v, time, constant]
  }
  get value() { return this._value; }
  set value(v) {
    v = finiteValue(v);
    this._value = v;
    this.log.push(['set', v]);
  }
  setTargetAtTime(v, time, constant) {
    v = finiteValue(v);
    this._value = v;
    this.log.push(['target', v, time, constant]);
    return this;
  }
}

class FakeNode {
  constructor(ctx, kind) {
    this.context = ctx;
    this.kind = kind;
    this.outputs = [];      // {node, output, input}
    this.disconnects = 0;
    ctx.nodes.push(this);
  }
  connect(node, output = 0, input = 0) {
    this.outputs.push({ node, output, input });
    return node;
  }
  disconnect() {
    this.outputs = [];
    this.disconnects++;
  }
}

class FakeGain extends FakeNode {
  constructor(ctx) {
    super(ctx, 'gain');
    this.gain = new FakeParam(1);
    this.channelCount = 2;
    this.channelCountMode = 'max';
  }
}

class FakeBiquad extends FakeNode {
  constructor(ctx) {
    super(ctx, 'biquad');
    this.type = 'lowpass';
    this.frequency = new FakeParam(350);
    this.Q = new FakeParam(1);
    this.gain = new FakeParam(0);
  }
}

class FakePanner extends FakeNode {
  constructor(ctx) {
    super(ctx, 'panner');
    this.pan = new FakeParam(0);
  }
}

class FakeSource extends FakeNode {
  constructor(ctx) {
    super(ctx, 'source');
    this.buffer = null;
    this.loop = false;
    this.playbackRate = new FakeParam(1);
    this.started = false;
    this.stoppedAt = null;  // the argument of stop(), or 'now'
    this.onended = null;
  }
  start() { this.started = true; }
  stop(when) { this.stoppedAt = when === undefined ? 'now' : when; }
  // What the engine does when the sound has played out.
  end() { if (this.onended) this.onended(); }
}

export class FakeAudioContext {
  constructor() {
    this.nodes = [];
    this.currentTime = 1.5;
    this.state = 'suspended';
    this.resumes = 0;
    this.decoded = [];
    this.destination = new FakeNode(this, 'destination');
    FakeAudioContext.instances.push(this);
  }
  createGain() { return new FakeGain(this); }
  createBiquadFilter() { return new FakeBiquad(this); }
  createChannelSplitter(n) { const s = new FakeNode(this, 'splitter'); s.channels = n; return s; }
  createChannelMerger(n) { const m = new FakeNode(this, 'merger'); m.channels = n; return m; }
  createStereoPanner() { return new FakePanner(this); }
  createBufferSource() { return new FakeSource(this); }
  resume() {
    this.resumes++;
    this.state = 'running';
    return Promise.resolve();
  }
  decodeAudioData(bytes) {
    const copy = new Uint8Array(bytes.slice(0));
    this.decoded.push(copy);
    if (copy.length === 0) return Promise.reject(new Error('cannot decode'));
    return Promise.resolve({ bytes: copy, duration: 1 });
  }
  of(kind) { return this.nodes.filter((n) => n.kind === kind); }
}
FakeAudioContext.instances = [];

export const installFakeAudio = (window) => {
  FakeAudioContext.instances = [];
  window.AudioContext = FakeAudioContext;
};
