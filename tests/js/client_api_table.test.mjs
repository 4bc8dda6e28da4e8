// The whole API table of window.korv on both transports: what each member sends, what its
// subscriptions deliver, and the capability table derived from it.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { CALL_ROWS, EVENT_ROWS, TRANSFORMED, capabilityTable } from './support/api_table.mjs';
import { Page, TRANSPORTS, flush, withPage } from './support/page.mjs';

const member = (korv, path) => {
  const parts = path.split('.');
  const name = parts.pop();
  const owner = parts.reduce((o, k) => o[k], korv);
  return (...args) => owner[name](...args);
};

const json = (v) => JSON.stringify(v);

for (const transport of TRANSPORTS) {
  describe(`API table over the ${transport} transport`, () => {
    it('every member sends exactly its method and params, and resolves with the answer', async () => {
      await withPage({ transport }, async (page) => {
        for (const [i, [path, args, method, params]] of CALL_ROWS.entries()) {
          const before = page.calls.length;
          const result = member(page.korv, path)(...args);
          assert.equal(page.calls.length, before + 1, `${path}: one call`);
          const c = page.calls[before];
          assert.equal(c.payload, json({ method, params }), `${path}(${json(args)})`);
          const answer = { row: i, id: 'v' + i, ok: true };
          c.answer(0, json(answer));
          const value = await result;
          if (!TRANSFORMED.has(path)) assert.equal(json(value), json(answer), `${path} resolves unchanged`);
        }
      });
    });

    it('a rejected call rejects the member with the backend value unchanged', async () => {
      await withPage({ transport }, async (page) => {
        const p = page.korv.store.get('k');
        page.calls.at(-1).answer(1, json({ error: 'no store' }));
        await assert.rejects(p, (e) => json(e) === json({ error: 'no store' }));
      });
    });

    it('subscriptions deliver their part of the data and only their own unsubscribe removes them', async () => {
      await withPage({ transport }, async (page) => {
        const { korv, window } = page;
        for (const [path, event, data, expected] of EVENT_ROWS) {
          const got = [];
          const fn = (...a) => got.push(a);
          const unsubscribe = member(korv, path)(fn);
          assert.equal(typeof unsubscribe, 'function', path);
          window.__emit({ event, data });
          assert.equal(json(got), json([expected]), `${path} on "${event}"`);
          korv.api.off(event, fn);                 // the caller's own function is not registered
          window.__emit({ event, data });
          assert.equal(got.length, 2, `${path}: api.off of the caller's function removes nothing`);
          unsubscribe();
          window.__emit({ event, data });
          assert.equal(got.length, 2, `${path}: the returned function unsubscribes`);
        }
      });
    });
  });
}

describe('capability table', () => {
  const expected = capabilityTable();
  const names = (key) => [...new Set([...expected.values()].flatMap((r) => r[key]))].sort();

  it('the first probe asks about every method and event of the table once', async () => {
    await withPage({ transport: 'main' }, async (page) => {
      const probe = page.calls[0];
      assert.equal(probe.method, 'client.capabilities');
      const { calls, events } = probe.params;
      assert.equal(new Set(calls).size, calls.length, 'no method twice');
      assert.equal(new Set(events).size, events.length, 'no event twice');
      assert.deepEqual([...calls].sort(), names('calls'));
      assert.deepEqual([...events].sort(), names('events'));
    });
  });

  it('each path works exactly when all of its calls and events do', async () => {
    const page = new Page({ transport: 'main' });
    try {
      let verdicts = null;
      page.answers['client.capabilities'] = () => verdicts;
      const only = (calls, events) => ({
        calls: Object.fromEntries(calls.map((m) => [m, true])),
        events: Object.fromEntries(events.map((e) => [e, true])),
      });
      verdicts = only(names('calls'), names('events'));
      await page.korv.capabilities.refresh();
      assert.deepEqual([...page.korv.capabilities.list()], [...expected.keys()].sort(), 'the table has exactly these paths');

      for (const [path, { calls, events }] of expected) {
        verdicts = only(calls, events);
        await page.korv.capabilities.refresh();
        assert.equal(page.korv.capabilities.can(path), true, `${path} works with ${json({ calls, events })}`);
        for (const dropped of [...calls, ...events]) {
          verdicts = only(calls.filter((m) => m !== dropped), events.filter((e) => e !== dropped));
          await page.korv.capabilities.refresh();
          assert.equal(page.korv.capabilities.can(path), false, `${path} needs ${dropped}`);
        }
      }
    } finally {
      page.close();
    }
  });
});

describe('the start of every page', () => {
  for (const transport of TRANSPORTS) {
    it(`${transport}: probes capabilities, says hello, then asks frameless windows for their state`, async () => {
      await withPage({ transport, frameless: true }, async (page) => {
        await flush();
        const sent = page.calls.map((c) => c.payload);
        assert.equal(sent[0], json({ method: 'client.capabilities', params: page.calls[0].params }));
        assert.equal(sent[1], '{"method":"client.hello"}');
        if (transport === 'secondary') assert.equal(sent[2], '{"method":"win.getState"}');
        assert.equal(sent.length, transport === 'secondary' ? 3 : 2);
        assert.equal(page.korv.win.id, transport === 'main' ? 'main' : 'w1');
      });
    });
  }
});
