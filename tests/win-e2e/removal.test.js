// "Nevo.exe poista" under Wine removes exactly what the installation made,
// also when the user's folder name holds characters that the command
// processor would otherwise read as commands, quoting or variables.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { exe, skipReason, waitFor, WinePlace } = require('./wine');

const skip = skipReason() || false;
/** @type {WinePlace} */
let place;

// A user whose name holds characters that would change the removal's
// command if a folder reached a command processor as command text: the space
// and "&" split it, "%PATH%" and "!PATH!" expand, "^" escapes, the quote ends
// a quoted name early. Wine names the user's folders after $USER.
const userName = "O'Brien & Co 100%PATH% ^x !PATH!";
const profile = `C:\\users\\${userName}`;
const local = `${profile}\\AppData\\Local`;
const installDir = `${local}\\Programs\\Nevo`;
const installed = `${installDir}\\Nevo.exe`;
const uninstallKey = 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Nevo';
const keys = [
  uninstallKey,
  'HKCU\\Software\\Classes\\.nevo',
  'HKCU\\Software\\Classes\\Nevo.Project\\shell\\open\\command',
  'HKCU\\Software\\Classes\\Nevo.Project\\shell\\open',
  'HKCU\\Software\\Classes\\Nevo.Project\\shell',
  'HKCU\\Software\\Classes\\Nevo.Project',
];
// What is not the installation's and must stay.
const others = () => [
  place.unix("C:\\users\\O'Brien"),
  place.unix('C:\\koe\\projekti.nevo'),
  place.unix(`${local}\\Programs\\Muu\\muu.exe`),
  place.unix(`${profile}\\Desktop\\oma.txt`),
];
const links = () => [
  `${profile}\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Nevo.lnk`,
  `${profile}\\Desktop\\Nevo.lnk`,
];

function startNevo(program, command) {
  return place.start(program, command ? [command] : [], { env: { USER: userName, LOGNAME: userName } });
}

const within = (promise, ms) => Promise.race([promise, new Promise((r) => setTimeout(() => r('aika'), ms))]);

before(async () => {
  if (skip) return;
  place = new WinePlace('poisto');
  await place.startDisplay();
  fs.mkdirSync(place.unix('C:\\koe\\Lataukset'), { recursive: true });
  fs.mkdirSync(place.unix(`${profile}\\Desktop`), { recursive: true });
  fs.copyFileSync(exe, place.unix('C:\\koe\\Lataukset\\Nevo.exe'));
  for (const file of others()) {
    fs.mkdirSync(require('node:path').dirname(file), { recursive: true });
    if (file.endsWith("O'Brien")) fs.mkdirSync(file, { recursive: true });
    else fs.writeFileSync(file, 'oma');
  }
  // Installed, and the installed copy (showing the missing-WebView2 message)
  // ended again, as a user would have closed it.
  const first = startNevo('C:\\koe\\Lataukset\\Nevo.exe');
  await within(first.exited, 240000);
  await place.answerBox();
  await waitFor(() => place.browserOpened().length > 0, { timeout: 60000 });
  place.stopAll();
});
after(async () => {
  if (place) await place.close();
});

function installation() {
  return {
    program: fs.existsSync(place.unix(installed)),
    data: fs.existsSync(place.unix(`${local}\\Nevo\\nevo.log`)),
    links: links().map((l) => fs.existsSync(place.unix(l))),
    keys: keys.map((k) => place.reg(k) !== null),
  };
}

test('the installation is in place under the odd folder name', { skip }, () => {
  assert.deepEqual(installation(), { program: true, data: true, links: [true, true], keys: keys.map(() => true) });
  assert.equal(place.reg(uninstallKey, 'InstallLocation'), installDir);
});

test('answering No to the removal question changes nothing', { skip }, async () => {
  const run = startNevo(installed, 'poista');
  await place.answerBox(['Tab', 'Return']);
  assert.equal(await within(run.exited, 120000), 0);
  assert.deepEqual(WinePlace.boxTexts(run), ['Poistetaanko Nevo? Tallennetut projektit ja kartat säilyvät.']);
  await new Promise((r) => setTimeout(r, 4000));
  assert.deepEqual(installation(), { program: true, data: true, links: [true, true], keys: keys.map(() => true) });
});

test(
  'answering Yes removes the program, its data, shortcuts and registry entries, and nothing else',
  { skip },
  async () => {
    const run = startNevo(installed, '/POISTA');
    await place.answerBox();
    assert.equal(await within(run.exited, 120000), 0);
    const gone = await waitFor(
      () => !fs.existsSync(place.unix(installDir)) && !fs.existsSync(place.unix(`${local}\\Nevo`)),
      { timeout: 60000 }
    );
    assert.ok(gone, 'install and data folders are removed a moment after the program ended');
    assert.deepEqual(installation(), {
      program: false,
      data: false,
      links: [false, false],
      keys: keys.map(() => false),
    });
    for (const file of others()) assert.ok(fs.existsSync(file), `${file} stays`);
    assert.ok(fs.existsSync(place.unix(`${local}\\Programs`)), 'the Programs folder of other programs stays');
  }
);
