'use strict';
// What the real window leaves for other users of the machine: its data folder
// and files are its user's alone whatever the umask, the page token is written
// nowhere on disk, and the view shows nothing but its own page server's pages.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { skipReason, startDisplay, openWindow, waitFor, sleep, closeWindow } = require('./driver.js');

const SKIP = skipReason();
let display;
let umask;
test.before(async () => {
  // The usual umask, under which new files are readable by everyone.
  umask = process.umask(0o022);
  if (!SKIP) display = await startDisplay();
});
test.after(async () => {
  process.umask(umask);
  if (display) await display.stop();
});

const tmpHome = () => fs.mkdtempSync(path.join(os.tmpdir(), 'nevo-koti-'));

// Every entry under dir: { file, stat } with lstat's view, links not followed.
function walk(dir, out = []) {
  for (const name of fs.readdirSync(dir)) {
    const file = path.join(dir, name);
    const stat = fs.lstatSync(file);
    out.push({ file, stat });
    if (stat.isDirectory()) walk(file, out);
  }
  return out;
}

const filesHolding = (dir, text) =>
  walk(dir)
    .filter(({ file, stat }) => stat.isFile() && fs.readFileSync(file).includes(text))
    .map(({ file }) => path.relative(dir, file));

const modeText = (mode) => '0' + (mode & 0o777).toString(8);

test(
  'under umask 022 the data folder and everything in it are private, and no file holds the page token',
  { skip: SKIP },
  async () => {
    const home = tmpHome();
    const dataDir = path.join(home, '.local', 'share', 'Nevo');
    // What an earlier version left: an open data folder and the web view's
    // disk cache in it, with a page address and its token.
    fs.mkdirSync(path.join(dataDir, 'WebView', 'cache'), { recursive: true });
    fs.writeFileSync(path.join(dataDir, 'WebView', 'cache', 'Record'), 'http://127.0.0.1:40000/?t=' + 'a'.repeat(48));
    for (const dir of [dataDir, path.join(dataDir, 'WebView'), path.join(dataDir, 'WebView', 'cache')])
      fs.chmodSync(dir, 0o755);
    // A project named on the command line: the page reads it through the file
    // endpoint, with the token in the address.
    const project = path.join(home, 'kisa.nevo');
    fs.writeFileSync(
      project,
      JSON.stringify({
        format: 1,
        event: { name: 'Kevätrastit', date: '', organizer: '' },
        map: { path: '', name: '', scale: 10000 },
        controls: [],
        courses: [],
        nextId: 1,
      })
    );

    const w = await openWindow({ display: display.display, home, args: [project] });
    try {
      const token = await w.run("return new URL(location.href).searchParams.get('t')");
      assert.match(token, /^[0-9a-f]{48}$/);
      await waitFor(() => w.run('return document.title === "kisa.nevo – Nevo"'), { what: 'the project in the page' });
      // Unsaved work makes the autosave: a new course from the side panel.
      await w.run("document.getElementById('btnAddCourse2').click(); return null;");
      const autosave = path.join(dataDir, 'autosave.nevo');
      await waitFor(() => fs.existsSync(autosave), { what: 'the autosave', timeoutMs: 15000 });

      // WebKit's disk cache wrote its records several seconds after the page
      // loaded; watch for that long and a little more.
      const until = Date.now() + 12000;
      while (Date.now() < until) {
        assert.deepEqual(filesHolding(home, token), [], 'files under the home folder holding the token');
        await sleep(500);
      }
      assert.equal(await w.run('return typeof nevoQuit'), 'function', 'the page is still up');

      const open = walk(dataDir)
        .concat([{ file: dataDir, stat: fs.lstatSync(dataDir) }])
        .filter(({ stat }) => (stat.mode & 0o077) !== 0)
        .map(({ file, stat }) => `${path.relative(home, file)} ${modeText(stat.mode)}`);
      assert.deepEqual(open, [], 'entries of the data folder open to others');
      assert.equal(modeText(fs.statSync(dataDir).mode), '0700');
      assert.equal(modeText(fs.statSync(autosave).mode), '0600');
      assert.ok(fs.existsSync(path.join(dataDir, 'nevo.log')), 'the log is there');
      assert.deepEqual(filesHolding(home, 'a'.repeat(48)), [], 'the old cache with its token is gone');
    } finally {
      await closeWindow(w);
    }
  }
);

// A stand-in for the user's browser: the desktop's default handler of web
// addresses, which writes each address it is given to a file.
function fakeBrowser(home) {
  const opened = path.join(home, 'selain-avasi.txt');
  const script = path.join(home, 'selain.sh');
  fs.writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, { mode: 0o755 });
  const apps = path.join(home, '.local', 'share', 'applications');
  fs.mkdirSync(apps, { recursive: true });
  fs.writeFileSync(
    path.join(apps, 'nevo-testiselain.desktop'),
    `[Desktop Entry]\nType=Application\nName=Testiselain\nExec=${script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`
  );
  fs.mkdirSync(path.join(home, '.config'), { recursive: true });
  fs.writeFileSync(
    path.join(home, '.config', 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=nevo-testiselain.desktop\nx-scheme-handler/https=nevo-testiselain.desktop\n'
  );
  return () => (fs.existsSync(opened) ? fs.readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []);
}

test(
  "the window stays on its own page: other web addresses open in the user's browser, other kinds nowhere",
  { skip: SKIP },
  async () => {
    const home = tmpHome();
    const browserGot = fakeBrowser(home);
    // Another origin on the same machine; the view must never reach it.
    const visits = [];
    const other = http.createServer((req, res) => {
      visits.push(req.url);
      res.end('<script>nevoQuit && nevoQuit()</script>');
    });
    await new Promise((r) => other.listen(0, '127.0.0.1', r));
    const elsewhere = `http://127.0.0.1:${other.address().port}`;

    const w = await openWindow({ display: display.display, home });
    try {
      const own = await w.run('return location.href');
      const ways = [
        { how: 'a script assigns the address', url: 'file:///etc/hostname', js: 'location.href = arguments[0]' },
        { how: 'a script assigns the address', url: `${elsewhere}/sijainti`, js: 'location.href = arguments[0]' },
        {
          how: 'a link is clicked',
          url: `${elsewhere}/linkki`,
          js: "const a = document.createElement('a'); a.href = arguments[0]; document.body.append(a); a.click(); a.remove()",
        },
        {
          how: 'a link to a new window is clicked by the user',
          url: 'https://example.invalid/ohje',
          js:
            "const a = document.createElement('a'); a.id = 'muualle'; a.target = '_blank'; a.href = arguments[0]; a.textContent = 'ohje';" +
            " a.style.cssText = 'position:fixed;left:0;top:0;z-index:99999;background:#fff'; document.body.append(a)",
          click: '#muualle',
        },
      ];
      const expected = [];
      for (const { how, url, js, click } of ways) {
        await w.run(`${js}; return null;`, url);
        if (click) await w.click(click);
        if (url.startsWith('http')) {
          expected.push(url);
          await waitFor(() => browserGot().length === expected.length, {
            what: `the browser given ${url} (${how})`,
            timeoutMs: 15000,
          });
        } else {
          await sleep(1500);
        }
        assert.deepEqual(browserGot(), expected, how);
        assert.equal(await w.run('return location.href'), own, `${how}: ${url}`);
      }
      assert.deepEqual(visits, [], 'requests the other server got');
      // The page still answers and still reaches the host.
      assert.deepEqual(
        await w.runAsync('nevoUpdateStatus().then((s) => arguments[arguments.length - 1](typeof s.current))'),
        'string'
      );
    } finally {
      await closeWindow(w);
      other.close();
    }
  }
);
