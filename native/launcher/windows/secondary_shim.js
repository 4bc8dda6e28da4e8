(() => {if (window.__korvShim) return; window.__korvShim = true;window.__KORV_WIN = '
';window.__KORV_FRAMELESS = 
;const post = window.chrome.webview.postMessage.bind(window.chrome.webview);let seq = 0; const pending = {};window.__invoke = (payload) => new Promise((res, rej) => {  const s = ++seq; pending[s] = { res, rej };  post(String(s) + ':' + String(payload));});window.__korvResolve = (s, ok, jsonText) => {  const p = pending[s]; if (!p) return; delete pending[s];  let v = null; try { v = JSON.parse(jsonText); } catch (e) {}  ok ? p.res(v) : p.rej(v);};})();
