// File and proxy URLs, the option checks of the dialogs, and the missing-package prompt.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { PENDING, withPage } from './support/page.mjs';

const MAC_UA = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15';

describe('fileURL', () => {
  // [path, expected]
  const CASES = [
    ['C:\\a b\\c.mp3', 'file:///C:/a%20b/c.mp3'],
    ['c:/Music/x:y.mp3', 'file:///c:/Music/x:y.mp3'],
    ['D:\\100%\\#1?.wav', 'file:///D:/100%25/%231%3F.wav'],
    ['\\\\server\\share\\x', 'file://server/share/x'],
    ['//server/share/a b', 'file://server/share/a%20b'],
    ['/home/u/a b.ogg', 'file:///home/u/a%20b.ogg'],
    ['rel/x y.txt', 'file:///rel/x%20y.txt'],
    ['dir\\file.txt', 'file:///dir%5Cfile.txt'],
    [42, 'file:///42'],
  ];
  it('turns Windows, UNC, POSIX and relative paths into file URLs', async () => {
    await withPage({}, async (page) => {
      for (const [path, expected] of CASES) assert.equal(page.korv.fileURL(path), expected, String(path));
    });
  });

  // [page URL, path, expected]: on macOS a page may only load files of its own volume.
  const MAC = [
    ['https://app.test/', '/Users/a/x.mp3', 'korv-media://file/Users/a/x.mp3'],
    ['file:///Users/a/app/index.html', '/Users/b/x y.mp3', 'file:///Users/b/x%20y.mp3'],
    ['file:///Volumes/Disk/app/index.html', '/Users/b/x.mp3', 'korv-media://file/Users/b/x.mp3'],
    ['file:///Volumes/My%20Disk/app/index.html', '/Volumes/My Disk/a.mp3', 'file:///Volumes/My%20Disk/a.mp3'],
    ['file:///Users/a/index.html', '/Network/Srv/a b.mp3', 'korv-media://file/Network/Srv/a%20b.mp3'],
    ['https://app.test/', '//server/share/x', 'file://server/share/x'],
  ];
  for (const [url, path, expected] of MAC) {
    it(`on macOS, ${path} from ${url}`, async () => {
      await withPage({ url, userAgent: MAC_UA }, async (page) => {
        assert.equal(page.korv.fileURL(path), expected);
      });
    });
  }

  it('never takes the macOS road on other systems', async () => {
    await withPage({ userAgent: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)' }, async (page) => {
      assert.equal(page.korv.fileURL('/Users/a/x.mp3'), 'file:///Users/a/x.mp3');
    });
  });
});

describe('proxyURL', () => {
  it('wraps the encoded URL and makes no call', async () => {
    await withPage({}, async (page) => {
      const before = page.calls.length;
      assert.equal(page.korv.proxyURL('https://x.test/a b?c=1&d=/'),
        'korv-media://proxy/?u=https%3A%2F%2Fx.test%2Fa%20b%3Fc%3D1%26d%3D%2F');
      assert.equal(page.korv.proxyURL(7), 'korv-media://proxy/?u=7');
      assert.equal(page.calls.length, before);
    });
  });
});

describe('dialog options', () => {
  // [member, opts, expected params after message, or the TypeError's message]
  const CASES = [
    ['alert', undefined, {}],
    ['alert', null, {}],
    ['alert', 'more', { detail: 'more' }],
    ['alert', { detail: 'd', kind: 'warning' }, { detail: 'd', kind: 'warning' }],
    ['confirm', 'really', { detail: 'really' }],
    ['confirm', { message: 'replaced', ok: 'Yes' }, { message: 'replaced', ok: 'Yes' }],
    ['prompt', { value: 'x' }, { value: 'x' }],
    ['prompt', null, {}],
    ['alert', ['a'], 'korv.dialog.alert(message, opts): opts must be an object or a detail string, got an array'],
    ['confirm', 5, 'korv.dialog.confirm(message, opts): opts must be an object or a detail string, got number'],
    ['prompt', 'x', 'korv.dialog.prompt(message, opts): opts must be an object, got string'],
    ['prompt', true, 'korv.dialog.prompt(message, opts): opts must be an object, got boolean'],
    ['prompt', [], 'korv.dialog.prompt(message, opts): opts must be an object, got an array'],
  ];
  it('objects pass, strings are the detail where allowed, anything else rejects with a TypeError', async () => {
    await withPage({}, async (page) => {
      for (const [name, opts, expected] of CASES) {
        const before = page.calls.length;
        let p;
        assert.doesNotThrow(() => { p = page.korv.dialog[name]('M', opts); });
        if (typeof expected === 'string') {
          await assert.rejects(p, (e) => e instanceof page.window.TypeError && e.message === expected, expected);
          assert.equal(page.calls.length, before, `${name}: nothing sent`);
        } else {
          const c = page.calls.at(-1);
          assert.equal(c.method, 'dialog.' + name);
          assert.equal(JSON.stringify(c.params), JSON.stringify(Object.assign({ message: 'M' }, expected)));
        }
      }
    });
  });
});

describe('system.promptMissing', () => {
  const pulse = {
    id: 'tap', ok: false, feature: 'System audio', detail: 'needs the PulseAudio tools',
    install: { manager: 'apt', command: 'sudo apt install pulseaudio-utils', packages: ['pulseaudio-utils'] },
  };
  const ffmpeg = {
    id: 'rec', ok: false, feature: 'Recording', detail: 'needs ffmpeg',
    install: { manager: 'apt', command: 'sudo apt install ffmpeg pulseaudio-utils', packages: ['ffmpeg', 'pulseaudio-utils'] },
  };
  const fine = { id: 'ok', ok: true, feature: 'Fine', detail: 'present' };

  const run = (requirements, answers, ...args) => withPage({
    answers: { 'system.requirements': requirements, ...answers },
  }, async (page) => {
    const result = await page.korv.system.promptMissing(...args);
    return { result: JSON.parse(JSON.stringify(result)), page };
  });

  it('does nothing when nothing is missing', async () => {
    const { result, page } = await run([fine], {}, ['ok']);
    assert.deepEqual(result, { missing: [], copied: false });
    assert.deepEqual(page.callsOf('system.requirements')[0].params, { ids: ['ok'] });
    assert.equal(page.callsOf('dialog.alert').length + page.callsOf('dialog.confirm').length, 0);
  });

  it('one missing feature without an install command gets an alert', async () => {
    const bare = { id: 'x', ok: false, feature: 'Speech', detail: 'no voices installed' };
    const { result, page } = await run([fine, bare], { 'dialog.alert': null });
    assert.deepEqual(result, { missing: [bare], copied: false });
    assert.deepEqual(page.callsOf('system.requirements')[0].params, { ids: null });
    assert.deepEqual(page.callsOf('dialog.alert')[0].params, {
      message: 'Speech needs a system package',
      detail: '\u2022 Speech \u2014 no voices installed',
    });
  });

  it('features sharing a manager get one command with every package once, copied on consent', async () => {
    const command = 'sudo apt install pulseaudio-utils ffmpeg';
    const { result, page } = await run([pulse, fine, ffmpeg], { 'dialog.confirm': true, 'clip.write': null });
    assert.deepEqual(result, { missing: [pulse, ffmpeg], copied: true });
    assert.deepEqual(page.callsOf('dialog.confirm')[0].params, {
      message: 'Some features need system packages',
      detail: '\u2022 System audio \u2014 needs the PulseAudio tools\n\n\u2022 Recording \u2014 needs ffmpeg\n\n' + command,
      ok: 'Copy install command',
      cancel: 'Not now',
    });
    assert.deepEqual(page.callsOf('clip.write')[0].params, { text: command });
  });

  it('cuts the command at the package as a whole word', async () => {
    const su = { id: 's', ok: false, feature: 'Root', detail: 'needs su', install: { command: 'sudo apt-get install su', packages: ['su'] } };
    const { page } = await run([su], { 'dialog.confirm': false });
    assert.ok(page.callsOf('dialog.confirm')[0].params.detail.endsWith('\n\nsudo apt-get install su'));
  });

  it("keeps a command that does not name its first package whole", async () => {
    const odd = { id: 'o', ok: false, feature: 'Odd', detail: 'd', install: { command: 'run-installer --all', packages: ['libodd'] } };
    const { page } = await run([odd], { 'dialog.confirm': false });
    assert.ok(page.callsOf('dialog.confirm')[0].params.detail.endsWith('\n\nrun-installer --all'));
  });

  it('declining or a failed copy reports copied false; options replace title and buttons', async () => {
    const declined = await run([pulse], { 'dialog.confirm': 0 }, null, { title: 'Heads up', ok: 'Copy', cancel: 'Later' });
    assert.deepEqual(declined.result, { missing: [pulse], copied: false });
    const asked = declined.page.callsOf('dialog.confirm')[0].params;
    assert.deepEqual([asked.message, asked.ok, asked.cancel], ['Heads up', 'Copy', 'Later']);
    assert.equal(declined.page.callsOf('clip.write').length, 0);

    const failing = (p, c) => { c.answer(1, '{"error":"busy"}'); return PENDING; };
    const failed = await run([pulse], { 'dialog.confirm': true, 'clip.write': failing }, null, null);
    assert.deepEqual(failed.result, { missing: [pulse], copied: false });
  });
});
