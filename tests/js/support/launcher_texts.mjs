// launcher_texts.mjs: the document-start texts exactly as the launcher adds them, read from the
// launcher's own sources and programs so that these suites and the launcher cannot drift apart.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
export const buildDir = process.env.KORVEL_BUILD_DIR || join(repoRoot, 'build');

export const clientScriptPath = join(repoRoot, 'native/launcher/resources/client_script.js');
export const shimPath = join(repoRoot, 'native/launcher/windows/secondary_shim.js');

export const clientScript = () => readFileSync(clientScriptPath, 'utf8');

// The secondary shim is kept as three lines: the text before the window id, the text between
// the id and the frameless flag, and the text after the flag.
export const secondaryShim = (windowId, frameless) => {
  const pieces = readFileSync(shimPath, 'utf8').split('\n');
  if (pieces.length < 3) throw new Error(`${shimPath}: expected three lines`);
  return pieces[0] + windowId + pieces[1] + (frameless ? 'true' : 'false') + pieces[2];
};

// What start-up adds between the engine's scripts and the client script.
export const mainWindowIdScript = "window.__KORV_WIN = 'main';";

// The main window's engine texts, printed by the engine's helper program, which reads requests
// on stdin (one a line, fields split by tabs) and answers one JSON array.
const engineHelper = () => join(buildDir, 'tests/helpers/engine_scripts.exe');

export const engineTextsAvailable = () => existsSync(engineHelper());

const askEngine = (requests) => {
  const env = { ...process.env };
  env.WINEPREFIX ||= join(buildDir, 'wineprefix');
  env.WINEDEBUG ||= '-all';
  const out = execFileSync('wine', [engineHelper()], {
    input: requests.map((r) => r.join('\t')).join('\n') + '\n',
    encoding: 'utf8',
    env,
    maxBuffer: 16 * 1024 * 1024,
    stdio: ['pipe', 'pipe', 'ignore'],
  });
  return JSON.parse(out.slice(out.indexOf('[')));
};

// The reply the engine evaluates for a settled call, as the suites build it.
export const engineReply = (id, status, text) =>
  `window.__webview__.onReply(${JSON.stringify(id)}, ${status}, ${text === '' ? 'undefined' : JSON.stringify(text)})`;

// Replies whose text the engine itself must produce identically (no tabs: they split fields).
const REPLY_SAMPLES = [
  ['0f3a', '0', '{"a":1,"s":"q\\"b\\\\"}'],
  ['x', '1', '"line\\nfeed"'],
  ['y', '-1', ''],
  ['z', '0', 'not json'],
  ['w', '2147483647', '[null,true,"\u00e9\u2028"]'],
];

let engineTexts = null;

// The engine's document-start texts of the main window with "__invoke" bound, in order: the
// post capture, the bridge and the bind script. Also checks that the suites answer calls with
// exactly the reply script the engine evaluates.
export const mainEngineScripts = () => {
  if (engineTexts) return engineTexts;
  if (!engineTextsAvailable()) {
    throw new Error(`${engineHelper()} is missing: build the launcher's test helpers first`);
  }
  const answers = askEngine([['post_capture'], ['bridge'], ['bind', '__invoke'],
    ...REPLY_SAMPLES.map((r) => ['reply', ...r])]);
  const [postCapture, bridge, bind, ...replies] = answers;
  if (bind.code !== 0) throw new Error('binding __invoke failed with code ' + bind.code);
  REPLY_SAMPLES.forEach(([id, status, text], i) => {
    const ours = engineReply(id, Number(status), text);
    if (replies[i] !== ours) throw new Error(`reply script differs from the engine's:\n${ours}\n${replies[i]}`);
  });
  engineTexts = [postCapture, bridge, bind.script];
  return engineTexts;
};
