// Drag regions (data-korv-drag) and the resize grips of frameless windows.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { PENDING, TRANSPORTS, flush, withPage } from './support/page.mjs';

const press = (page, target, init = {}) => {
  const e = new page.window.MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0, detail: 1, ...init });
  target.dispatchEvent(e);
  return e;
};

const DRAG_HTML = `<!doctype html><html><body>
<header data-korv-drag id="bar"><span id="title">Title</span>
  <button id="btn"><i id="icon">x</i></button><a id="link" href="#">l</a><input id="inp"><textarea id="ta"></textarea>
  <select id="sel"></select><div contenteditable id="ed">e</div><div data-korv-nodrag id="nd"><span id="ndc">n</span></div>
</header>
<main id="content">c</main>
</body></html>`;

// [target, event init, the call it sends or null]
const DRAG_CASES = [
  ['title', {}, 'win.startDrag'],
  ['bar', { detail: 2 }, 'win.zoom'],
  ['title', { detail: 3 }, 'win.startDrag'],
  ['title', { button: 2 }, null],
  ['title', { button: 1, detail: 2 }, null],
  ['btn', {}, null],
  ['icon', {}, null],
  ['link', {}, null],
  ['inp', {}, null],
  ['ta', {}, null],
  ['sel', {}, null],
  ['ed', {}, null],
  ['ndc', {}, null],
  ['content', {}, null],
];

for (const transport of TRANSPORTS) {
  describe(`drag regions over the ${transport} transport`, () => {
    it('a primary press in a drag region starts a drag, the second press of a double click zooms', async () => {
      await withPage({ transport, html: DRAG_HTML }, async (page) => {
        await flush();
        const doc = page.window.document;
        for (const [id, init, expected] of DRAG_CASES) {
          const before = page.calls.length;
          const e = press(page, doc.getElementById(id), init);
          const sent = page.calls.slice(before).map((c) => c.payload);
          assert.deepEqual(sent, expected ? [`{"method":"${expected}"}`] : [], `${id} ${JSON.stringify(init)}`);
          assert.equal(e.defaultPrevented, false, 'the page still gets the press');
        }
        const before = page.calls.length;
        press(page, doc.getElementById('title').firstChild);
        assert.equal(page.calls[before].method, 'win.startDrag', 'a press on text inside the region');
      });
    });
  });
}

const GRIP_STYLES = [
  'position:absolute;pointer-events:auto;cursor:nwse-resize;left:0px;top:0px;width:5px;height:5px;',
  'position:absolute;pointer-events:auto;cursor:nesw-resize;right:0px;top:0px;width:5px;height:5px;',
  'position:absolute;pointer-events:auto;cursor:nesw-resize;left:0px;bottom:0px;width:5px;height:5px;',
  'position:absolute;pointer-events:auto;cursor:nwse-resize;right:0px;bottom:0px;width:5px;height:5px;',
  'position:absolute;pointer-events:auto;cursor:ns-resize;left:5px;right:5px;top:0px;height:5px;',
  'position:absolute;pointer-events:auto;cursor:ns-resize;left:5px;right:5px;bottom:0px;height:5px;',
  'position:absolute;pointer-events:auto;cursor:ew-resize;top:5px;bottom:5px;left:0px;width:5px;',
  'position:absolute;pointer-events:auto;cursor:ew-resize;top:5px;bottom:5px;right:0px;width:5px;',
];
const EDGES = ['nw', 'ne', 'sw', 'se', 'n', 's', 'w', 'e'];
const FRAMELESS = { chrome: { frame: false }, resizable: true };

const gripsOf = (page) => page.window.document.getElementById('__korvGrips');

describe('resize grips', () => {
  it('a frameless, resizable window gets eight strips that start a resize and never a drag', async () => {
    const html = '<!doctype html><html><body data-korv-drag><p id="p">x</p></body></html>';
    await withPage({ transport: 'secondary', frameless: true, html, answers: { 'win.getState': FRAMELESS } }, async (page) => {
      await flush();
      const grips = gripsOf(page);
      assert.ok(grips, 'mounted');
      assert.equal(grips.parentNode, page.window.document.body);
      assert.equal(grips.getAttribute('style'), 'position:fixed;inset:0;z-index:2147483647;pointer-events:none');
      const strips = [...grips.children];
      assert.deepEqual(strips.map((s) => s.getAttribute('style')), GRIP_STYLES);
      for (const [i, strip] of strips.entries()) {
        const before = page.calls.length;
        const e = press(page, strip);
        assert.equal(e.defaultPrevented, true);
        assert.deepEqual(page.calls.slice(before).map((c) => c.payload),
          [`{"method":"win.startResize","params":{"edge":"${EDGES[i]}"}}`]);
      }
      const before = page.calls.length;
      press(page, strips[0], { button: 2 });
      press(page, page.window.document.getElementById('p'));
      assert.deepEqual(page.calls.slice(before).map((c) => c.method), ['win.startDrag'], 'only the page press drags');
    });
  });

  it('the frameless flag only needs to be a boolean', async () => {
    await withPage({ transport: 'secondary', frameless: false, answers: { 'win.getState': FRAMELESS } }, async (page) => {
      await flush();
      assert.ok(gripsOf(page));
    });
  });

  it('the main window never asks', async () => {
    await withPage({ transport: 'main', answers: { 'win.getState': FRAMELESS } }, async (page) => {
      await flush();
      assert.equal(page.callsOf('win.getState').length, 0);
      assert.equal(gripsOf(page), null);
    });
  });

  const refuse = (p, c) => { c.answer(1, '"gone"'); return PENDING; };
  // [case, win.getState answer, page]
  const NONE = [
    ['a missing state', null],
    ['no chrome member', { resizable: true }],
    ['a framed window', { chrome: { frame: true }, resizable: true }],
    ['a frame member that is not exactly false', { chrome: { frame: 0 } }],
    ['a window made non-resizable', { chrome: { frame: false }, resizable: false }],
    ['a refused state call', refuse],
    ['data-korv-noresize on html', FRAMELESS, '<!doctype html><html data-korv-noresize><body></body></html>'],
    ['data-korv-noresize on body', FRAMELESS, '<!doctype html><html><body data-korv-noresize></body></html>'],
  ];
  for (const [name, answer, html] of NONE) {
    it(`no grips for ${name}`, async () => {
      await withPage({ transport: 'secondary', frameless: true, html, answers: { 'win.getState': answer } }, async (page) => {
        await flush();
        assert.equal(page.callsOf('win.getState').length, 1);
        assert.equal(gripsOf(page), null);
        assert.equal(page.errors.length, 0);
      });
    });
  }

  it('an existing grip host is left alone', async () => {
    const html = '<!doctype html><html><body><div id="__korvGrips">mine</div></body></html>';
    await withPage({ transport: 'secondary', frameless: true, html, answers: { 'win.getState': FRAMELESS } }, async (page) => {
      await flush();
      assert.equal(page.window.document.querySelectorAll('#__korvGrips').length, 1);
      assert.equal(gripsOf(page).textContent, 'mine');
    });
  });

  it('an answer that comes before the body waits for DOMContentLoaded', async () => {
    await withPage({ transport: 'secondary', frameless: true }, async (page) => {
      const doc = page.window.document;
      doc.documentElement.removeChild(doc.body);
      (await page.next('win.getState')).answer(0, JSON.stringify(FRAMELESS));
      await flush();
      assert.equal(gripsOf(page), null);
      doc.documentElement.appendChild(doc.createElement('body'));
      doc.dispatchEvent(new page.window.Event('DOMContentLoaded'));
      assert.ok(gripsOf(page));
      assert.equal(gripsOf(page).children.length, 8);
    });
  });
});
