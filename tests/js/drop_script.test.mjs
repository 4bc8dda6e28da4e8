// The drop script as the launcher embeds it, run against a fake window and webview bridge.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import vm from 'node:vm';
import { repoRoot } from './support/launcher_texts.mjs';

const dropScript = readFileSync(join(repoRoot, 'native/launcher/services/data/drop_script.js'), 'utf8');

// A window whose listeners can be fired, and a bridge that records what is posted.
function fakePage({ withObjects = true } = {}) {
  const listeners = {};
  const posted = [];
  const webview = { postMessage() {} };
  if (withObjects) {
    webview.postMessageWithAdditionalObjects = function (message, objects) {
      assert.equal(this, webview, 'called on the bridge');
      posted.push({ message, objects });
    };
  }
  const window = {
    chrome: { webview },
    addEventListener(type, fn, capture) {
      (listeners[type] ||= []).push({ fn, capture });
    },
  };
  window.window = window;
  vm.runInNewContext(dropScript, window);
  const fire = (type, dataTransfer) => {
    const event = { type, dataTransfer, prevented: 0, preventDefault() { this.prevented++; } };
    for (const l of listeners[type] || []) l.fn(event);
    return event;
  };
  return { listeners, posted, fire };
}

test('both listeners prevent the default, before the page sees the event', () => {
  const page = fakePage();
  for (const type of ['dragover', 'drop']) {
    assert.equal(page.listeners[type].length, 1, type);
    assert.equal(page.listeners[type][0].capture, true, type);
    assert.equal(page.fire(type, undefined).prevented, 1, type);
  }
});

test('a drop posts one message with the file list', () => {
  const page = fakePage();
  const files = Object.assign([{ name: 'x.txt' }, { name: 'y.txt' }], {});
  page.fire('drop', { files });
  assert.equal(page.posted.length, 1);
  assert.equal(page.posted[0].message, 'korvel-drop');
  assert.equal(page.posted[0].objects, files);
});

test('no message for an empty list, no data, or a bridge without additional objects', () => {
  const page = fakePage();
  page.fire('drop', { files: [] });
  page.fire('drop', {});
  page.fire('drop', undefined);
  assert.equal(page.posted.length, 0);

  const old = fakePage({ withObjects: false });
  assert.equal(old.fire('drop', { files: [{ name: 'x' }] }).prevented, 1);
  assert.equal(old.posted.length, 0);

  // No bridge at all (a page outside a webview): listeners still swallow the drop.
  const listeners = {};
  const bare = { addEventListener: (t, fn) => ((listeners[t] ||= []).push(fn)) };
  bare.window = bare;
  vm.runInNewContext(dropScript, bare);
  const event = { preventDefault() { this.done = true; }, dataTransfer: { files: [{}] } };
  listeners.drop[0](event);
  assert.equal(event.done, true);
});
