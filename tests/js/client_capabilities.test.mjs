// korv.capabilities: the probe, ready, can/get/list and the change event.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { PENDING, flush, withPage } from './support/page.mjs';

const plain = (v) => JSON.parse(JSON.stringify(v));

// Every method and event the page asks about works, except the given ones.
const verdictsFor = (probe, calls = {}, events = {}) => ({
  calls: Object.fromEntries(probe.params.calls.map((m) => [m, true]).filter(([m]) => !(m in calls)).concat(Object.entries(calls))),
  events: Object.fromEntries(probe.params.events.map((e) => [e, true]).filter(([e]) => !(e in events)).concat(Object.entries(events))),
});

const MISSING = undefined;

describe('capabilities before and after the first answer', () => {
  it('known paths are pending and unknown ones unknown until the backend answers', async () => {
    await withPage({}, async (page) => {
      const caps = page.korv.capabilities;
      assert.deepEqual(plain(caps.get('win.setTitle')), { ok: false, why: 'pending' });
      assert.deepEqual(plain(caps.get('korv.fileURL')), { ok: false, why: 'pending' });
      assert.deepEqual(plain(caps.get('win.fly')), { ok: false, why: 'unknown' });
      assert.deepEqual(plain(caps.get('capabilities.can')), { ok: false, why: 'unknown' }, 'not part of the table');
      assert.equal(caps.can('win.setTitle'), false);
      assert.equal(caps.can('fileURL'), false);
      assert.deepEqual([...caps.list()], []);
    });
  });

  it('verdicts decide can, get and list', async () => {
    await withPage({}, async (page) => {
      const probe = await page.next('client.capabilities');
      assert.equal(probe.method, 'client.capabilities');
      const verdicts = verdictsFor(probe, {
        'tray.set': { why: 'gate', needs: 'tray-permission' },
        'tray.remove': { why: 'unsupported', feature: 'tray' },
        'tray.position': MISSING,
        'win.dragOut': { why: 'gate', needs: 'drag' },
        'win.startDrag': { why: 'unsupported', feature: 'drag' },
        'clip.watch': { why: 'denied', feature: 'clipboard', needs: 'x' },
      }, { 'clipboard-change': { why: 'other', feature: 'events' } });
      for (const k of Object.keys(verdicts.calls)) if (verdicts.calls[k] === MISSING) delete verdicts.calls[k];
      probe.answer(0, JSON.stringify(verdicts));
      const caps = page.korv.capabilities;
      await caps.ready;

      const GET = [
        ['tray.on', { ok: true }],
        ['korv.tray.onClick', { ok: true }],
        ['fileURL', { ok: true }],
        ['tray.set', { ok: false, why: 'gate', needs: ['tray-permission'] }],
        ['tray.remove', { ok: false, why: 'unsupported', feature: 'tray' }],
        ['tray.position', { ok: false, why: 'gate', needs: [] }],
        ['win.startDrag', { ok: false, why: 'gate', needs: ['drag'] }],
        ['clipboard.onChange', { ok: false, why: 'denied', feature: 'clipboard' }],
        ['tray.*', { ok: true }],
        ['win.menu.*', { ok: true }],
        ['fetch.*', { ok: true }],
        ['nothing.*', { ok: false, why: 'unknown' }],
      ];
      for (const [path, expected] of GET) assert.deepEqual(plain(caps.get(path)), expected, path);

      const CAN = [
        ['tray.on', true], ['tray.set', false], ['tray.*', true], ['korv.tray.*', true],
        ['win.startDrag', false], ['win.dragOut', false], ['system.os', true], ['nothing', false], ['nothing.*', false],
      ];
      for (const [path, expected] of CAN) assert.equal(caps.can(path), expected, path);

      const list = [...caps.list()];
      assert.deepEqual(list, [...list].sort());
      assert.ok(list.includes('tray.on') && list.includes('api.call') && list.includes('fetch'));
      assert.ok(!list.includes('tray.set') && !list.includes('win.startDrag'));
    });
  });

  it('a wildcard with nothing working under it reports its first path', async () => {
    await withPage({}, async (page) => {
      const probe = await page.next('client.capabilities');
      probe.answer(0, JSON.stringify(verdictsFor(probe, {
        'store.get': { why: 'off', feature: 'store' }, 'store.set': false, 'store.delete': false, 'store.all': false,
      })));
      await page.korv.capabilities.ready;
      assert.equal(page.korv.capabilities.can('store.*'), false);
      assert.deepEqual(plain(page.korv.capabilities.get('store.*')), { ok: false, why: 'off', feature: 'store' });
    });
  });
});

describe('the probe', () => {
  it('the first answer announces every working path as added; refresh announces the difference', async () => {
    await withPage({}, async (page) => {
      const changes = [];
      page.korv.capabilities.onChange((d) => changes.push(plain(d)));
      const probe = await page.next('client.capabilities');
      probe.answer(0, JSON.stringify(verdictsFor(probe)));
      await page.korv.capabilities.ready;
      assert.equal(changes.length, 1);
      assert.deepEqual(changes[0].added, [...page.korv.capabilities.list()]);
      assert.deepEqual(changes[0].removed, []);

      const refresh = page.korv.capabilities.refresh();
      const second = await page.next('client.capabilities');
      assert.deepEqual(second.params, probe.params);
      second.answer(0, JSON.stringify(verdictsFor(probe, { 'tray.set': false })));
      await refresh;
      assert.deepEqual(changes[1], { added: [], removed: ['tray.set'] });

      const again = page.korv.capabilities.refresh();
      (await page.next('client.capabilities')).answer(0, JSON.stringify(verdictsFor(probe, { 'tray.set': false })));
      await again;
      assert.equal(changes.length, 2, 'nothing changed, nothing announced');
    });
  });

  it('the change event goes out through window.__emit, so a page that wraps it sees it', async () => {
    await withPage({}, async (page) => {
      const changes = [];
      page.korv.capabilities.onChange((d) => changes.push(d));
      const seen = [];
      const original = page.window.__emit;
      page.window.__emit = (message) => { seen.push(message.event); return original(message); };
      const probe = await page.next('client.capabilities');
      probe.answer(0, JSON.stringify(verdictsFor(probe)));
      await page.korv.capabilities.ready;
      assert.deepEqual(seen, ['capabilities-change']);
      assert.equal(changes.length, 1, 'handlers still run through the original');
    });
  });

  it('a rejected or malformed answer keeps the verdicts as they were', async () => {
    await withPage({}, async (page) => {
      const changes = [];
      page.korv.capabilities.onChange((d) => changes.push(d));
      const probe = await page.next('client.capabilities');
      probe.answer(0, JSON.stringify(verdictsFor(probe)));
      await page.korv.capabilities.ready;
      const before = [...page.korv.capabilities.list()];
      for (const [status, text] of [[1, '{"error":"x"}'], [0, 'null'], [0, '"all"'], [0, '7'], [0, ''], [0, '[1]']]) {
        const p = page.korv.capabilities.refresh();
        (await page.next('client.capabilities')).answer(status, text);
        await p;
        assert.deepEqual([...page.korv.capabilities.list()], before, `answer ${status} ${text}`);
      }
      assert.equal(changes.length, 1);
    });
  });

  it('a first answer that is not an object leaves every path pending', async () => {
    await withPage({}, async (page) => {
      page.calls[0].answer(0, 'true');
      await page.korv.capabilities.ready;
      assert.deepEqual(plain(page.korv.capabilities.get('tray.on')), { ok: false, why: 'pending' });
    });
  });

  it('ready resolves after 3 s without an answer, and a late answer still lands', async () => {
    await withPage({ answers: { 'client.capabilities': PENDING } }, async (page) => {
      const changes = [];
      page.korv.capabilities.onChange((d) => changes.push(d));
      const started = Date.now();
      const ready = page.korv.capabilities.ready;
      assert.equal(page.korv.capabilities.ready, ready, 'one promise');
      assert.equal(await ready, undefined);
      const waited = Date.now() - started;
      assert.ok(waited >= 2900 && waited < 4000, `waited ${waited} ms`);
      assert.deepEqual([...page.korv.capabilities.list()], []);
      const probe = await page.next('client.capabilities');
      probe.answer(0, JSON.stringify(verdictsFor(probe)));
      await flush();
      assert.equal(changes.length, 1);
      assert.ok(page.korv.capabilities.can('tray.on'));
    });
  });
});
