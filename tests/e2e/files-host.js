// Test support for the editor page: a small map of our own, and a stand-in
// host (the eight bindings on window and the token-guarded file endpoint
// /fs, served from an in-memory file table) for the host half of the page.
'use strict';
const { ocdFile, plainLineSymbol } = require('../support/ocdfile.js');

const TOKEN = 'tok3n';
const REFUSED = 'Tähän tiedostoon ei voi tallentaa. Valitse Tallenna nimellä.\n';

// A 1:10000 map with two black lines: (0,0)–(10000,0), 100 mm on the map
// sheet, and (0,-5000)–(0,5000). Line width 0.3 mm.
function tinyMap({ scale = 10000, version = 12 } = {}) {
  const line = plainLineSymbol({ number: 101000, width: 30 });
  return ocdFile({
    version,
    scale,
    colors: [{ num: 1, name: 'Musta', k: 100 }],
    symbols: [line],
    objects: [
      {
        symbol: 101000,
        type: 2,
        items: [
          [0, 0],
          [10000, 0],
        ],
      },
      {
        symbol: 101000,
        type: 2,
        items: [
          [0, -5000],
          [0, 5000],
        ],
      },
    ],
  });
}

// The bindings as functions returning promises, like the host's. Their calls
// are recorded in window.__host.calls; dialogs answer from __host.dialogs.
function installBindings(cfg) {
  const h = (window.__host = {
    calls: [],
    dialogs: [],
    autosave: cfg.autosave || '',
    startup: cfg.startup || null,
    update: cfg.update || { current: '1.3.0', ready: '' },
    failAutosave: false,
    failUpdate: false,
  });
  const rec = (name, ...args) => h.calls.push([name, ...args]);
  window.nevoDialog = async (id, kind, suggested, dir, save) => {
    rec('nevoDialog', kind, suggested, dir, save);
    const answer = h.dialogs.length ? h.dialogs.shift() : {};
    setTimeout(() => {
      // What the user does on the page while the dialog is open.
      if (h.onDialog) h.onDialog();
      window.nevoDialogDone(id, answer);
    }, 0);
    return null;
  };
  window.nevoAutosave = async (text) => {
    rec('nevoAutosave', text);
    if (h.failAutosave) throw 'Automaattinen tallennus epäonnistui.';
    h.autosave = text;
    return null;
  };
  window.nevoLoadAutosave = async () => {
    rec('nevoLoadAutosave');
    return h.autosave;
  };
  window.nevoStartupFile = async () => {
    rec('nevoStartupFile');
    const s = h.startup;
    h.startup = null;
    return s;
  };
  window.nevoQuit = async () => rec('nevoQuit');
  window.nevoUpdateStatus = async () => {
    rec('nevoUpdateStatus');
    if (h.failUpdate) throw 'ei yhteyttä';
    return h.update;
  };
  window.nevoReady = async () => rec('nevoReady');
  window.nevoRestart = async () => rec('nevoRestart');
}

// Opens the editor page. With native, the stand-in host is installed and
// files live in `files` (path → Buffer or text); POSTs to a path in
// `refused` get the host's refusal. Returns { page, files, errors, posts }.
async function openEditor(browser, base, opts = {}) {
  const { native = false, files = new Map(), refused = new Set(), viewport, clock, ...cfg } = opts;
  const page = await browser.newPage({ viewport: viewport || { width: 1280, height: 800 }, acceptDownloads: true });
  const errors = [];
  const posts = [];
  page.on('pageerror', (e) => errors.push(e.message));
  // A fake clock that moves only when the test says so.
  if (clock) {
    await page.clock.install({ time: 0 });
    await page.clock.pauseAt(1000);
  }
  if (native) {
    await page.addInitScript(installBindings, cfg);
    await page.route(
      (url) => url.pathname === '/fs',
      async (route) => {
        const req = route.request();
        const q = new URL(req.url()).searchParams;
        if (q.get('t') !== TOKEN) return route.fulfill({ status: 403, body: 'väärä tunniste' });
        const p = q.get('p');
        if (req.method() === 'POST') {
          if (refused.has(p)) return route.fulfill({ status: 403, body: REFUSED });
          files.set(p, req.postDataBuffer() || Buffer.alloc(0));
          posts.push(p);
          return route.fulfill({ status: 200, body: '' });
        }
        if (!files.has(p)) return route.fulfill({ status: 404, body: 'ei löydy' });
        const body = files.get(p);
        return route.fulfill({ status: 200, body: Buffer.isBuffer(body) ? body : Buffer.from(body) });
      }
    );
  }
  await page.goto(base + '?t=' + TOKEN);
  await page.waitForFunction(() => typeof window.__nevo === 'object');
  return { page, files, errors, posts };
}

// Calls of the stand-in bindings so far.
const hostCalls = (page) => page.evaluate(() => window.__host.calls);

// Runs an editor operation by name, as the menus do.
const run = (page, name, ...args) => page.evaluate(([n, a]) => window.NEditor[n](...a), [name, args]);

// Records every text the status box shows, so a message that is replaced
// quickly can still be checked.
const watchStatus = (page) =>
  page.evaluate(() => {
    window.__statusSeen = [];
    const box = document.getElementById('status');
    new MutationObserver(() => window.__statusSeen.push(box.textContent)).observe(box, {
      childList: true,
      characterData: true,
      subtree: true,
    });
  });
const statusSeen = (page) => page.evaluate(() => window.__statusSeen.filter(Boolean));

// Answers the page's questions and messages and records their texts.
const { answerDialogs } = require('../support/dialogs.js');
const { menu } = require('../support/editor.js');

// Opens a file from a menu entry as the user picks it in the host's dialog:
// the file is put in the file table at `path` and the dialog answers with it.
// Under a fake clock the caller lets the dialog's answer through.
async function openThroughHost({ page, files }, top, entry, path, body) {
  files.set(path, body);
  const name = path.split(/[\\/]/).pop();
  await page.evaluate(([name, path]) => window.__host.dialogs.push({ name, path }), [name, path]);
  await menu(page, top, entry);
}

module.exports = {
  TOKEN,
  REFUSED,
  tinyMap,
  openEditor,
  openThroughHost,
  hostCalls,
  run,
  watchStatus,
  statusSeen,
  answerDialogs,
};
