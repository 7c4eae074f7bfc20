// Nevo.exe under Wine, started as a user starts a download: it installs
// itself for the user, starts the installed copy, which without WebView2
// says so in Finnish and serves the page to the browser; a second start hands
// over to the first; the page server keeps its Host rule.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const { exe, skipReason, waitFor, WinePlace } = require('./wine');

const skip = skipReason() || false;
/** @type {WinePlace} */
let place;
let first; // the installed copy the first start started
let pageUrl = '';

before(async () => {
  if (skip) return;
  place = new WinePlace('asennus');
  await place.startDisplay();
});
after(async () => {
  if (place) await place.close();
});

const local = () => `${place.userFolder}\\AppData\\Local`;
const installed = () => `${local()}\\Programs\\Nevo\\Nevo.exe`;

// Target, working folder and description of a shell link, read from the
// file as the shell wrote it (UTF-16 strings, or the target as ANSI).
function linkHolds(file, text) {
  const bytes = fs.readFileSync(file);
  return bytes.includes(Buffer.from(text, 'utf16le')) || bytes.includes(Buffer.from(text, 'latin1'));
}

function get(url, host) {
  return new Promise((resolve, reject) => {
    const u = new URL(url);
    const req = http.get(
      { host: u.hostname, port: u.port, path: u.pathname + u.search, headers: { Host: host } },
      (res) => {
        let body = '';
        res.setEncoding('utf8');
        res.on('data', (d) => (body += d));
        res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body }));
      }
    );
    req.on('error', reject);
  });
}

test('a start from the Lataukset folder installs for the user and starts the installed copy', { skip }, async () => {
  const downloads = place.unix(`${place.userFolder}\\Lataukset`);
  fs.mkdirSync(downloads, { recursive: true });
  fs.copyFileSync(exe, `${downloads}/Nevo.exe`);
  const run = place.start(`${place.userFolder}\\Lataukset\\Nevo.exe`, [], { cwd: downloads });
  first = run;
  assert.equal(await Promise.race([run.exited, new Promise((r) => setTimeout(() => r('aika'), 240000))]), 0);

  assert.deepEqual(fs.readFileSync(place.unix(installed())), fs.readFileSync(exe), 'the installed copy is the program');
  const log = fs.readFileSync(place.unix(`${local()}\\Nevo\\nevo.log`), 'utf8');
  assert.match(
    log,
    new RegExp(`^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d asennettu ${installed().replace(/\\/g, '\\\\')}$`, 'm')
  );

  const key = 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Nevo';
  const version = place.reg(key, 'DisplayVersion');
  assert.match(version, /^\d+\.\d+\.\d+$/);
  const expected = {
    DisplayName: 'Nevo',
    Publisher: 'Teskola',
    DisplayIcon: installed(),
    InstallLocation: `${local()}\\Programs\\Nevo`,
    UninstallString: `"${installed()}" /poista`,
    NoModify: 1,
    NoRepair: 1,
  };
  for (const [name, data] of Object.entries(expected)) assert.equal(place.reg(key, name), data, name);
  assert.equal(place.reg('HKCU\\Software\\Classes\\.nevo', null), 'Nevo.Project');
  assert.equal(place.reg('HKCU\\Software\\Classes\\Nevo.Project\\shell\\open\\command', null), `"${installed()}" "%1"`);

  const links = [
    `${place.userFolder}\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Nevo.lnk`,
    `${place.userFolder}\\Desktop\\Nevo.lnk`,
  ];
  for (const link of links) {
    const file = place.unix(link);
    assert.ok(fs.existsSync(file), `${link} exists`);
    assert.equal(fs.readFileSync(file).readUInt32LE(0), 0x4c, `${link} is a shell link`);
    assert.ok(linkHolds(file, 'Nevo.exe'), `${link} names the installed program`);
    assert.ok(linkHolds(file, 'Nevo-ratasuunnittelu'), `${link} carries the description`);
    assert.ok(linkHolds(file, `${local()}\\Programs\\Nevo`), `${link} works in the install folder`);
  }
});

test('without WebView2 the installed copy says so in Finnish and hands the page to the browser', { skip }, async () => {
  await place.answerBox();
  const texts = WinePlace.boxTexts(first);
  assert.ok(
    texts.some((t) =>
      t.startsWith('Nevo tarvitsee Microsoft Edge WebView2 -komponentin. Lataa se osoitteesta https://')
    ),
    `message box texts: ${JSON.stringify(texts)}`
  );
  const opened = await waitFor(() => place.browserOpened()[0], { timeout: 60000 });
  assert.match(opened, /^http:\/\/127\.0\.0\.1:\d+\/$/);
  pageUrl = opened;
  const data = place.unix(`${local()}\\Nevo`);
  assert.ok(fs.existsSync(`${data}/nevo.log`));
  assert.ok(!fs.existsSync(`${data}/WebView`), 'no web view data without a web view');
});

test('the page server answers on loopback only to its own address', { skip }, async () => {
  assert.ok(pageUrl, 'the page was handed to the browser');
  const host = new URL(pageUrl).host;
  const page = await get(pageUrl, host);
  assert.equal(page.status, 200);
  assert.match(page.headers['content-type'], /^text\/html/);
  assert.match(page.headers['content-security-policy'], /default-src 'self'/);
  assert.equal(page.headers['x-content-type-options'], 'nosniff');
  assert.match(page.body, /<html/i);
  const cases = [
    { what: 'another name for the same port', path: '/', host: host.replace('127.0.0.1', 'localhost') },
    { what: 'a file without the token', path: '/fs?p=C%3A%5Ckisa.nevo', host },
    { what: 'a file with a guessed token', path: `/fs?t=${'0'.repeat(48)}&p=C%3A%5Ckisa.nevo`, host },
  ];
  for (const c of cases) {
    const reply = await get(new URL(c.path, pageUrl).href, c.host);
    assert.equal(reply.status, 403, c.what);
    assert.equal(reply.body, 'kielletty\n', c.what);
  }
});

test('a second start hands over to the running one and ends', { skip }, async () => {
  const second = place.start(installed());
  assert.equal(await Promise.race([second.exited, new Promise((r) => setTimeout(() => r('aika'), 120000))]), 0);
  assert.deepEqual(WinePlace.boxTexts(second), [], 'the second start asks nothing');
  // The running one shows its page again; no second server was started.
  const opened = await waitFor(() => (place.browserOpened().length >= 2 ? place.browserOpened() : null), {
    timeout: 30000,
  });
  assert.deepEqual(opened, [pageUrl, pageUrl]);
  assert.equal((await get(pageUrl, new URL(pageUrl).host)).status, 200, 'the first one still serves');
});
