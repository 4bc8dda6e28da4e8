// drops.mjs: files dropped on a page as a user drops them from the desktop, and the objects a
// page posts with postMessageWithAdditionalObjects as the stand-in's "objects".
import { existsSync } from 'node:fs';

// The page's holder of posted objects until the host takes them (one take per message).
export const TAKE = '__webview2StandinTake';

const COPY = 1;   // the drag offers copying only, as Explorer does for files

// Drags the Linux files behind the Windows paths over (x, y) of the page and drops them there;
// resolves with null, or with what went wrong.
export async function dropFiles(cdp, urls, { x, y, files }) {
  if (!Array.isArray(files) || !Number.isFinite(x) || !Number.isFinite(y)) return 'wants x, y and a list of files';
  const paths = files.map((f) => urls.toLinuxPath(String(f)));
  const missing = paths.find((p) => !existsSync(p));
  if (missing !== undefined) return `no such file: ${missing}`;
  const data = { items: [], files: paths, dragOperationsMask: COPY };
  try {
    for (const type of ['dragEnter', 'dragOver', 'drop']) await cdp.Input.dispatchDragEvent({ type, x, y, data });
  } catch (e) {
    return e.message;
  }
  return null;
}

// One posted entry: a File as {"file": its Windows path}, null or undefined as null, anything
// else as an object of its kind.
async function postedObject(cdp, urls, value) {
  if (value.type === 'undefined' || value.subtype === 'null') return null;
  if (value.type !== 'object') return { kind: value.type };
  try {
    const { path } = await cdp.DOM.getFileInfo({ objectId: value.objectId });
    return { file: urls.toWindowsPath(path) };
  } catch (e) {
    return { kind: value.className || 'object' };   // not a File
  }
}

// The objects the page held under this number, taken in its own context (the binding's).
export async function postedObjects(cdp, urls, contextId, id) {
  const objectGroup = `posted-${id}`;
  try {
    const { result, exceptionDetails } = await cdp.Runtime.evaluate({
      expression: `window.${TAKE}(${Number(id)})`, contextId, objectGroup,
    });
    if (exceptionDetails || !result.objectId) return [];
    const { result: properties } = await cdp.Runtime.getProperties({ objectId: result.objectId, ownProperties: true });
    const entries = properties.filter((p) => /^\d+$/.test(p.name) && p.value).sort((a, b) => a.name - b.name);
    return await Promise.all(entries.map((p) => postedObject(cdp, urls, p.value)));
  } finally {
    cdp.Runtime.releaseObjectGroup({ objectGroup }).catch(() => {});
  }
}
