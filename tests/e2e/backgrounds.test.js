'use strict';
// A course setter opens a scanned map image as the background: placed from its world file when one
// is chosen with it, else from the scale and resolution asked in a dialog. The image is drawn where
// it belongs and the printed page holds it to scale.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { PNG } = require('pngjs');
const { editorSession, savedProject, menu } = require('../support/editor.js');
const { openPageServer } = require('../support/browser.js');
const { openEditor, openThroughHost, watchStatus } = require('./files-host.js');
const { makePdf, filledRect } = require('../support/pdf-fixture.js');

let session;
let srv;
test.before(async () => {
  session = await editorSession();
  srv = await openPageServer();
});
test.after(async () => {
  await session.close();
  await srv?.close();
});

const RED = [255, 0, 0];
const BLUE = [0, 0, 255];

// A 200 × 100 pixel image: its left half red, its right half blue.
function twoHalves() {
  const png = new PNG({ width: 200, height: 100 });
  for (let y = 0; y < 100; y++) {
    for (let x = 0; x < 200; x++) {
      const i = (y * 200 + x) * 4;
      const c = x < 100 ? RED : BLUE;
      png.data[i] = c[0];
      png.data[i + 1] = c[1];
      png.data[i + 2] = c[2];
      png.data[i + 3] = 255;
    }
  }
  return PNG.sync.write(png);
}

const file = (name, buffer) => ({ name, mimeType: 'application/octet-stream', buffer: Buffer.from(buffer) });

async function pickMapFiles(page, files) {
  await page.evaluate(() => {
    const box = document.getElementById('status');
    const seen = (window.__statusSeen = []);
    new MutationObserver(() => seen.push(box.textContent)).observe(box, {
      childList: true,
      characterData: true,
      subtree: true,
    });
  });
  const chooser = page.waitForEvent('filechooser');
  await menu(page, 'Taustakartta', 'Avaa OCAD-kartta…');
  await (await chooser).setFiles(files);
}

const opened = (page, text) =>
  page.waitForFunction((text) => window.__statusSeen.includes(text), text, { timeout: 10000 });

// The map canvas's colour at a map point (map units), once it is near the wanted one.
async function colourAt(page, x, y, want) {
  const read = ([x, y]) => {
    const [sx, sy] = window.__nevo.toScreen(x, y);
    const c = document.getElementById('mapCanvas');
    const k = c.width / c.getBoundingClientRect().width;
    const px = c.getContext('2d').getImageData(Math.round(sx * k), Math.round(sy * k), 1, 1).data;
    return Array.from(px.slice(0, 3));
  };
  const near = (got) => got.every((v, i) => Math.abs(v - want[i]) < 30);
  let got = [];
  for (let i = 0; i < 100; i++) {
    got = await page.evaluate(read, [x, y]);
    if (near(got)) break;
    await page.waitForTimeout(100);
  }
  return got;
}

// The image of the exported page: its corners in page millimetres, where the map group puts the
// map origin, and the start of its address.
async function printedImage(page) {
  await page.keyboard.press('Control+P');
  await page.locator('#printDialog').waitFor({ state: 'visible' });
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#printSvg')]);
  const text = fs.readFileSync(await download.path(), 'utf8');
  await page.keyboard.press('Escape');
  return page.evaluate((text) => {
    const doc = new DOMParser().parseFromString(text, 'image/svg+xml');
    const host = document.body.appendChild(document.createElement('div'));
    const svg = host.appendChild(document.importNode(doc.documentElement, true));
    const images = [...svg.querySelectorAll('image')];
    const img = images[0];
    // In the page's own millimetres: the svg element's scaling to screen pixels taken off.
    const toMm = svg.getScreenCTM().inverse();
    const m = toMm.multiply(img.getScreenCTM());
    const at = (u, v) => [m.a * u + m.c * v + m.e, m.b * u + m.d * v + m.f];
    const w = Number(img.getAttribute('width'));
    const h = Number(img.getAttribute('height'));
    const g = toMm.multiply(img.parentElement.getScreenCTM());
    const result = {
      count: images.length,
      topLeft: at(0, 0),
      bottomRight: at(w, h),
      origin: [g.e, g.f],
      href: img.getAttribute('href').slice(0, 22),
    };
    host.remove();
    return result;
  }, text);
}

const close = (got, want, what) =>
  assert.ok(
    got.every((v, i) => Math.abs(v - want[i]) < 0.01),
    `${what}: ${got} ≠ ${want}`
  );

test('an image with its world file is placed from it, drawn and printed to scale', async () => {
  const page = await session.open();
  // 1.5 m pixels, grid north up; at the project's 1:15000 a metre is 100000/15000 map units, so
  // the 300 m × 150 m image is 2000 × 1000 map units (20 mm × 10 mm on paper), centred on the
  // map origin.
  const world = ['1.5', '0', '0', '-1.5', '385000.75', '6672000.25', ''].join('\n');
  await pickMapFiles(page, [file('ilmakuva.pgw', world), file('ilmakuva.png', twoHalves())]);
  await opened(page, 'Kartta avattu: ilmakuva.png, 1:15000');

  assert.deepEqual(await colourAt(page, -500, 0, RED), RED);
  assert.deepEqual(await colourAt(page, 500, 0, BLUE), BLUE);
  // Outside the image the map is white.
  assert.deepEqual(await colourAt(page, 0, 700, [255, 255, 255]), [255, 255, 255]);

  const img = await printedImage(page);
  assert.equal(img.count, 1);
  assert.equal(img.href, 'data:image/png;base64,');
  close([img.bottomRight[0] - img.topLeft[0], img.bottomRight[1] - img.topLeft[1]], [20, 10], 'size in mm');
  close([(img.topLeft[0] + img.bottomRight[0]) / 2, (img.topLeft[1] + img.bottomRight[1]) / 2], img.origin, 'centre');

  const map = (await savedProject(page)).map;
  assert.equal(map.name, 'ilmakuva.png');
  assert.equal(map.scale, 15000);
  assert.equal(map.dpi, undefined);
  assert.deepEqual(page.errors, []);
});

test('an image without a world file asks its scale and resolution; bad input and cancel change nothing', async () => {
  const page = await session.open();
  const png = twoHalves();

  // Not an image after all: a Finnish message, no map.
  await pickMapFiles(page, [file('rikki.png', 'ei kuva')]);
  const message = 'Kuvaa rikki.png ei voitu lukea.';
  for (let i = 0; i < 50 && !page.alerts().some((t) => t.includes(message)); i++) await page.waitForTimeout(100);
  assert.ok(
    page.alerts().some((t) => t.includes(message)),
    page.alerts().join('\n')
  );
  assert.equal((await savedProject(page)).map.name, '');

  // Cancelled: no map.
  await pickMapFiles(page, [file('skannaus.png', png)]);
  await page.locator('#imageDialog').waitFor({ state: 'visible' });
  await page.click('#imageDialog button[value="cancel"]');
  await page.locator('#imageDialog').waitFor({ state: 'hidden' });
  assert.equal((await savedProject(page)).map.name, '');

  await pickMapFiles(page, [file('skannaus.png', png)]);
  await page.locator('#imageDialog').waitFor({ state: 'visible' });
  for (const [scale, dpi, message] of [
    ['abc', '254', 'Mittakaavan pitää olla kokonaisluku väliltä 500–1000000.'],
    ['10000', '0', 'Tarkkuuden pitää olla luku väliltä 10–5000 dpi.'],
    ['', '254', 'Mittakaavan pitää olla kokonaisluku väliltä 500–1000000.'],
  ]) {
    await page.fill('#imageScale', scale);
    await page.fill('#imageDpi', dpi);
    await page.click('#imageDialog button[value="ok"]');
    assert.equal(await page.textContent('#imageError'), message);
    assert.ok(await page.locator('#imageDialog').isVisible());
    assert.equal((await savedProject(page)).map.name, '');
  }
  // At 254 dpi a pixel is 0.1 mm of paper: 10 map units, the image 2000 × 1000 map units.
  await page.fill('#imageScale', '10000');
  await page.fill('#imageDpi', '254');
  await page.click('#imageDialog button[value="ok"]');
  await opened(page, 'Kartta avattu: skannaus.png, 1:10000');

  assert.deepEqual(await colourAt(page, -500, 300, RED), RED);
  assert.deepEqual(await colourAt(page, 500, -300, BLUE), BLUE);
  assert.deepEqual(await colourAt(page, 0, 800, [255, 255, 255]), [255, 255, 255]);

  const img = await printedImage(page);
  close([img.bottomRight[0] - img.topLeft[0], img.bottomRight[1] - img.topLeft[1]], [20, 10], 'size in mm');
  close([(img.topLeft[0] + img.bottomRight[0]) / 2, (img.topLeft[1] + img.bottomRight[1]) / 2], img.origin, 'centre');

  const map = (await savedProject(page)).map;
  assert.deepEqual([map.name, map.scale, map.dpi], ['skannaus.png', 10000, 254]);
  assert.deepEqual(page.errors, []);
});

test('in the window the world file beside the image places it, and a project reopens its scanned map unasked', async () => {
  const world = ['1.5', '0', '0', '-1.5', '385000.75', '6672000.25'].join('\r\n');
  const files = new Map([['C:\\kartat\\ilmakuva.jgw', world]]);
  const host = await openEditor(srv.browser, srv.base, { native: true, files });
  let page = host.page;
  await watchStatus(page);
  // A PNG under a JPEG's name: the bytes decide how it is read, the name which world file goes with it.
  await openThroughHost(host, 'Taustakartta', 'Avaa OCAD-kartta…', 'C:\\kartat\\ilmakuva.jpg', twoHalves());
  await opened(page, 'Kartta avattu: ilmakuva.jpg, 1:15000');
  assert.deepEqual(await colourAt(page, -500, 0, RED), RED);
  assert.deepEqual(await colourAt(page, 500, 0, BLUE), BLUE);
  assert.equal((await savedProject(page)).map.path, 'C:\\kartat\\ilmakuva.jpg');
  await page.close();

  // A scan placed by its resolution: the project keeps it and needs no answer when reopened.
  files.set('C:\\kartat\\skannaus.png', twoHalves());
  const again = await openEditor(srv.browser, srv.base, { native: true, files });
  page = again.page;
  await watchStatus(page);
  await openThroughHost(again, 'Taustakartta', 'Avaa OCAD-kartta…', 'C:\\kartat\\skannaus.png', twoHalves());
  await page.locator('#imageDialog').waitFor({ state: 'visible' });
  await page.fill('#imageScale', '10000');
  await page.fill('#imageDpi', '254');
  await page.click('#imageDialog button[value="ok"]');
  await opened(page, 'Kartta avattu: skannaus.png, 1:10000');
  const saved = await page.evaluate(() => window.__nevo.saved());
  await page.close();

  files.set('C:\\kisat\\kevät.nevo', saved);
  const third = await openEditor(srv.browser, srv.base, { native: true, files });
  page = third.page;
  await page.evaluate(() => window.__host.dialogs.push({ name: 'kevät.nevo', path: 'C:\\kisat\\kevät.nevo' }));
  await page.click('#welcomeOpen');
  await page.waitForFunction(() => document.getElementById('fileName').textContent === 'kevät.nevo');
  assert.deepEqual(await colourAt(page, -500, 300, RED), RED);
  assert.deepEqual(await colourAt(page, 500, -300, BLUE), BLUE);
  assert.ok(await page.locator('#imageDialog').isHidden());
  await page.close();
});

// A PDF map page of 100 × 50 mm: a red rectangle 10–40 mm from its left edge and 10–30 mm up from
// its bottom edge, a blue one at 70–90 mm and 35–45 mm.
const mapPage = (w = 100, h = 50) => ({
  w,
  h,
  content: [filledRect(10, 10, 30, 20, RED), filledRect(70, 35, 20, 10, BLUE)].join('\n'),
});

test('a PDF map asks its scale, is drawn where its page puts it and printed to scale; a bad PDF changes nothing', async () => {
  const page = await session.open();
  await pickMapFiles(page, [file('rikki.pdf', '%PDF-1.4\nei oikeasti pdf')]);
  const message = 'PDF-tiedostoa rikki.pdf ei voitu lukea.';
  for (let i = 0; i < 100 && !page.alerts().some((t) => t.includes(message)); i++) await page.waitForTimeout(100);
  assert.ok(
    page.alerts().some((t) => t.includes(message)),
    page.alerts().join('\n')
  );
  assert.equal((await savedProject(page)).map.name, '');

  await pickMapFiles(page, [file('metsä.pdf', makePdf([mapPage()]))]);
  await page.locator('#imageDialog').waitFor({ state: 'visible' });
  // One page: no page to choose, and a PDF's resolution is not asked.
  assert.ok(await page.locator('#imagePage').isHidden());
  assert.ok(await page.locator('#imageDpi').isHidden());
  await page.fill('#imageScale', '10000');
  await page.click('#imageDialog button[value="ok"]');
  await opened(page, 'Kartta avattu: metsä.pdf, 1:10000');

  // The page is 10000 × 5000 map units (0.01 mm of paper) centred on the map origin: paper
  // millimetre (x, y) from its bottom-left corner is map point (100 x − 5000, 100 y − 2500).
  for (const [x, y, want] of [
    [-2500, -1000, RED],
    [-3900, -1400, RED],
    [-1100, 400, RED],
    [-4100, -1400, [255, 255, 255]],
    [-2500, 600, [255, 255, 255]],
    [3000, 1500, BLUE],
    [3000, -1500, [255, 255, 255]],
  ]) {
    assert.deepEqual(await colourAt(page, x, y, want), want, `at ${x}, ${y}`);
  }

  const img = await printedImage(page);
  assert.equal(img.count, 1);
  assert.equal(img.href, 'data:image/png;base64,');
  close([img.bottomRight[0] - img.topLeft[0], img.bottomRight[1] - img.topLeft[1]], [100, 50], 'size in mm');
  close([(img.topLeft[0] + img.bottomRight[0]) / 2, (img.topLeft[1] + img.bottomRight[1]) / 2], img.origin, 'centre');

  const map = (await savedProject(page)).map;
  assert.deepEqual([map.name, map.scale, map.dpi, map.page], ['metsä.pdf', 10000, 300, 1]);
  assert.deepEqual(page.errors, []);
});

test('in the window a PDF with several pages asks which, and a project reopens that page unasked', async () => {
  // Page 2 is twice the size of page 1, its rectangles at the same paper places.
  const pdf = makePdf([mapPage(), mapPage(200, 100)]);
  const files = new Map([['C:\\kartat\\sprintti.pdf', pdf]]);
  const host = await openEditor(srv.browser, srv.base, { native: true, files });
  let page = host.page;
  await watchStatus(page);
  await openThroughHost(host, 'Taustakartta', 'Avaa OCAD-kartta…', 'C:\\kartat\\sprintti.pdf', pdf);
  await page.locator('#imageDialog').waitFor({ state: 'visible' });
  assert.equal(await page.textContent('#imagePageRow label'), 'Sivu (1–2):');
  await page.fill('#imageScale', '4000');
  await page.fill('#imagePage', '3');
  await page.click('#imageDialog button[value="ok"]');
  assert.equal(await page.textContent('#imageError'), 'Sivun pitää olla kokonaisluku väliltä 1–2.');
  await page.fill('#imagePage', '2');
  await page.click('#imageDialog button[value="ok"]');
  await opened(page, 'Kartta avattu: sprintti.pdf, 1:4000');
  // Page 2 is 20000 × 10000 map units: paper mm (x, y) is map (100 x − 10000, 100 y − 5000).
  const checks = [
    [-7500, -3000, RED],
    [-9100, -3000, [255, 255, 255]],
    [-5900, -3000, [255, 255, 255]],
    [-2000, -1000, BLUE],
  ];
  for (const [x, y, want] of checks) assert.deepEqual(await colourAt(page, x, y, want), want, `at ${x}, ${y}`);
  const saved = await page.evaluate(() => window.__nevo.saved());
  assert.equal(JSON.parse(saved).map.page, 2);
  await page.close();

  files.set('C:\\kisat\\sprintti.nevo', saved);
  const again = await openEditor(srv.browser, srv.base, { native: true, files });
  page = again.page;
  await page.evaluate(() => window.__host.dialogs.push({ name: 'sprintti.nevo', path: 'C:\\kisat\\sprintti.nevo' }));
  await page.click('#welcomeOpen');
  await page.waitForFunction(() => document.getElementById('fileName').textContent === 'sprintti.nevo');
  for (const [x, y, want] of checks) assert.deepEqual(await colourAt(page, x, y, want), want, `again at ${x}, ${y}`);
  assert.ok(await page.locator('#imageDialog').isHidden());
  await page.close();
});
