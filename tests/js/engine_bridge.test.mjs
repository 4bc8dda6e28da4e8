// The page bridge window.__webview__ and the engine's bind and reply scripts, run in a small
// fake window. The texts come from engine_scripts.exe, so these are the scripts the engine
// really adds and evaluates.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import vm from 'node:vm';

const buildDir = process.env.KORVEL_BUILD_DIR;

// Asks the helper once for every text the tests need; answers come back in request order.
function engineTexts(requests) {
  assert.ok(buildDir, 'KORVEL_BUILD_DIR must name the build folder');
  const exe = path.join(buildDir, 'tests', 'helpers', 'engine_scripts.exe');
  const run = spawnSync('wine', [exe], {
    input: requests.map((r) => r.join('\t')).join('\n') + '\n',
    encoding: 'utf8',
    timeout: 120000,
  });
  assert.equal(run.status, 0, `engine_scripts.exe failed: ${run.error || run.stderr}`);
  const answers = JSON.parse(run.stdout);
  assert.equal(answers.length, requests.length);
  return answers;
}

// The fake crypto fills call n's bytes with n, so call n's id is that byte 16 times.
const idOf = (n) => n.toString(16).padStart(2, '0').repeat(16);
const id1 = idOf(1);

const replyCases = {
  ok: ['reply', id1, '0', '{"sum":3,"s":"a\\n\\"b"}'],
  rejected: ['reply', id1, '1', '{"e":"bad"}'],
  negative: ['reply', id1, '-1', '"neg"'],
  badJsonOk: ['reply', id1, '0', '{oops'],
  badJsonRejected: ['reply', id1, '1', '{oops'],
  undef: ['reply', id1, '0', ''],
  nul: ['reply', id1, '0', 'null'],
};
const requests = [
  ['bridge'],
  ['post_capture'],
  ['bind', 'sum'],
  ['bind', 'sum'],
  ['bind', 'zeta'],
  ['bind', 'alpha'],
  ...Object.values(replyCases),
];
const answers = engineTexts(requests);
const [bridge, postCapture, bindSum, bindSumAgain, bindZeta, bindAlpha] = answers;
const reply = Object.fromEntries(Object.keys(replyCases).map((k, i) => [k, answers[6 + i]]));

// A window with WebView2's chrome.webview and a predictable crypto; `posted` collects messages.
function page({ crypto = 'crypto', bind = bindSum.script } = {}) {
  const posted = [];
  let calls = 0;
  const fakeCrypto = {
    getRandomValues(bytes) {
      calls += 1;
      bytes.fill(calls);
      return bytes;
    },
  };
  const context = vm.createContext({});
  const window = vm.runInContext('globalThis.window = globalThis', context);
  window.chrome = { webview: { postMessage: (m) => posted.push(m) } };
  if (crypto) window[crypto] = fakeCrypto;
  const run = (script) => vm.runInContext(script, context);
  run(postCapture);
  run(bridge);
  if (bind) run(bind);
  return { window, posted, run };
}

const settle = (promise) =>
  promise.then(
    (value) => ({ state: 'resolved', value }),
    (reason) => ({ state: 'rejected', reason }),
  );

test('a bound name posts id, method and params in that order', () => {
  const { window, posted } = page();
  assert.equal(typeof window.sum, 'function');
  window.sum(1, 'two', { three: 3 });
  window.sum();
  assert.equal(posted[0], `{"id":"${id1}","method":"sum","params":[1,"two",{"three":3}]}`);
  assert.equal(posted[1], `{"id":"${idOf(2)}","method":"sum","params":[]}`);
  assert.match(JSON.parse(posted[0]).id, /^[0-9a-f]{32}$/);
});

test('status 0 resolves with the parsed result, any other status rejects with it', async (t) => {
  const cases = [
    ['ok', 'resolved', { sum: 3, s: 'a\n"b' }],
    ['rejected', 'rejected', { e: 'bad' }],
    ['negative', 'rejected', 'neg'],
    ['nul', 'resolved', null],
    ['undef', 'resolved', undefined],
  ];
  for (const [name, state, value] of cases) {
    await t.test(name, async () => {
      const { window, run } = page();
      const outcome = settle(window.sum(1, 2));
      run(reply[name]);
      const got = await outcome;
      assert.equal(got.state, state);
      // Values come from the page's realm: compare their JSON.
      assert.equal(JSON.stringify(state === 'resolved' ? got.value : got.reason), JSON.stringify(value));
    });
  }
});

test('a result that is not JSON rejects whatever the status', async () => {
  for (const name of ['badJsonOk', 'badJsonRejected']) {
    const { window, run } = page();
    const outcome = settle(window.sum());
    run(reply[name]);
    const got = await outcome;
    assert.equal(got.state, 'rejected', name);
    assert.equal(got.reason.message, 'Failed to parse binding result as JSON');
  }
});

test('a settled call is forgotten: a second reply to its id throws in the page', async () => {
  const { window, run } = page();
  const outcome = settle(window.sum());
  run(reply.ok);
  assert.equal((await outcome).state, 'resolved');
  assert.throws(() => run(reply.ok));
  // Also after a reply that failed to parse.
  const second = page();
  const failed = settle(second.window.sum());
  second.run(reply.badJsonOk);
  await failed;
  assert.throws(() => second.run(reply.ok));
});

test('a reply for an id that was never used throws in the page', () => {
  const { run } = page();
  assert.throws(() => run(reply.ok));
});

test('binding a name twice: the engine refuses, the page function stays one', () => {
  assert.equal(bindSum.code, 0);
  assert.equal(bindSumAgain.code, 1);
  assert.equal(bindSumAgain.eval, null, 'no second onBind');
  assert.equal(bindSumAgain.script, bindSum.script, 'bind script unchanged');

  const { window, run } = page();
  const before = window.sum;
  assert.throws(() => run(bindSum.eval), { message: 'Property "sum" already exists' });
  assert.equal(window.sum, before);
});

test('the bind script lists every name in name order and defines each', () => {
  assert.match(bindAlpha.script, /var methods = \["alpha","sum","zeta"\];/);
  const { window, posted } = page({ bind: bindAlpha.script });
  for (const name of ['alpha', 'sum', 'zeta']) assert.equal(typeof window[name], 'function', name);
  window.zeta('z');
  assert.equal(JSON.parse(posted[0]).method, 'zeta');
});

test('a name bound after load reaches the current document, and only through the bridge', () => {
  const { window, run } = page();
  run(bindZeta.eval);
  assert.equal(typeof window.zeta, 'function');

  // A document without the bridge ignores the onBind call.
  const bare = vm.createContext({});
  vm.runInContext('globalThis.window = globalThis', bare);
  assert.doesNotThrow(() => vm.runInContext(bindZeta.eval, bare));
  assert.equal(vm.runInContext('typeof window.zeta', bare), 'undefined');
});

test('the bind script refuses a name the page already owns', () => {
  assert.throws(() => {
    const context = vm.createContext({});
    const window = vm.runInContext('globalThis.window = globalThis', context);
    window.chrome = { webview: { postMessage() {} } };
    window.sum = 'mine';
    vm.runInContext(postCapture, context);
    vm.runInContext(bridge, context);
    vm.runInContext(bindSum.script, context);
  }, { message: 'Property "sum" already exists' });
});

test('onUnbind deletes a page function and refuses a missing one', () => {
  const { window } = page();
  window.__webview__.onUnbind('sum');
  assert.equal(Object.prototype.hasOwnProperty.call(window, 'sum'), false);
  assert.throws(() => window.__webview__.onUnbind('sum'), { message: 'Property "sum" does not exist' });
});

test('calls still post after the page replaces chrome.webview.postMessage', () => {
  const { window, posted } = page();
  window.chrome.webview.postMessage = () => {
    throw new Error('replaced by the page');
  };
  window.sum(5);
  assert.equal(posted.length, 1);
});

test('ids come from msCrypto when crypto is absent', () => {
  const { window, posted } = page({ crypto: 'msCrypto' });
  window.sum();
  assert.equal(JSON.parse(posted[0]).id, id1);
});
