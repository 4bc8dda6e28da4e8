// wine_paths.mjs: file URLs between the Windows side (file:///C:/...) and the Linux browser
// (file:///home/...). A Wine drive letter is a symbolic link in the prefix's dosdevices folder.
import { readdirSync, realpathSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

// Drive letter -> the file URL of its root, without a trailing slash ("file://" for "/").
export const wineDrives = (prefix = process.env.WINEPREFIX) => {
  const drives = new Map();
  if (!prefix) return drives;
  let names = [];
  try { names = readdirSync(join(prefix, 'dosdevices')); } catch (e) { return drives; }
  for (const name of names) {
    if (!/^[a-z]:$/i.test(name)) continue;   // com1, lpt1 and the like are no drives
    try {
      const root = realpathSync(join(prefix, 'dosdevices', name));
      drives.set(name[0].toUpperCase(), pathToFileURL(root).href.replace(/\/$/, ''));
    } catch (e) { /* a dangling link: no such drive */ }
  }
  return drives;
};

export class UrlMap {
  constructor(drives = wineDrives()) {
    this.drives = drives;
  }

  // A Windows file URL as the browser can open it; any other URL unchanged.
  toBrowser(url) {
    const m = /^file:\/\/\/([A-Za-z]):(\/.*)?$/.exec(url);
    if (!m) return url;
    const root = this.drives.get(m[1].toUpperCase());
    return root === undefined ? url : root + (m[2] || '/');
  }

  // The Linux file behind a Windows path (C:\\dir\\file); a path of no known drive unchanged.
  toLinuxPath(path) {
    const m = /^([A-Za-z]):[\\/](.*)$/.exec(path);
    if (!m) return path;
    const url = this.toBrowser(`file:///${m[1]}:/` + m[2].replace(/\\/g, '/').split('/').map(encodeURIComponent).join('/'));
    return url.startsWith('file:///') && !/^file:\/\/\/[A-Za-z]:/.test(url) ? fileURLToPath(url) : path;
  }

  // The Windows path of a Linux file, through the drive toWindows picks; a file of no known
  // drive keeps its Linux path.
  toWindowsPath(path) {
    const m = /^file:\/\/\/([A-Z]):(\/.*)$/.exec(this.toWindows(pathToFileURL(path).href));
    return m ? m[1] + ':' + decodeURIComponent(m[2]).replace(/\//g, '\\') : path;
  }

  // The browser's file URL as the Windows side names it: through the drive with the longest
  // root that holds it (C: before Z:, which is the whole file system).
  toWindows(url) {
    if (!url.startsWith('file:///') || /^file:\/\/\/[A-Za-z]:/.test(url)) return url;
    let best = null;
    for (const [letter, root] of this.drives) {
      const inside = url === root || url.startsWith(root + '/');
      if (inside && (!best || root.length > best.root.length)) best = { letter, root };
    }
    if (!best) return url;
    return `file:///${best.letter}:` + (url.slice(best.root.length) || '/');
  }
}
