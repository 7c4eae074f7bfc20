'use strict';
// A course setter opens an OpenOrienteering Mapper map from the map menu, sees it drawn and its
// grid in the map dialog, exports a page as SVG to scale and the course with world positions; the
// program's own example map is drawn much as that program drew it.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { DOMParser } = require('@xmldom/xmldom');
const { editorSession, openMap, mapInfo, clickMap, savedProject, menu } = require('../support/editor.js');
const { SKIP_REASON, refPath } = require('../support/refdata.js');
const { parseOmap } = require('../../web/omap.js');
const { buildScene, sceneToSvg } = require('../../web/render.js');
const G = require('../../web/geo.js');

const FIXTURE = path.join(__dirname, '..', 'fixtures', 'omap', 'kinds.omap');

let session;
test.before(async () => {
  session = await editorSession();
});
test.after(() => session.close());

// The colour of the map canvas at a map point, once the map has filled in there.
async function colourAt(page, x, y, want) {
  const read = ([x, y]) => {
    const [sx, sy] = window.__nevo.toScreen(x, y);
    const c = document.getElementById('mapCanvas');
    const k = c.width / c.getBoundingClientRect().width;
    return Array.from(
      c
        .getContext('2d')
        .getImageData(Math.round(sx * k), Math.round(sy * k), 1, 1)
        .data.slice(0, 3)
    );
  };
  const near = (got) => got.every((v, i) => Math.abs(v - want[i]) < 20);
  for (let i = 0; i < 100; i++) {
    const got = await page.evaluate(read, [x, y]);
    if (near(got)) return got;
    await page.waitForTimeout(100);
  }
  return page.evaluate(read, [x, y]);
}

async function download(page, click) {
  const [file] = await Promise.all([page.waitForEvent('download'), click()]);
  return { name: file.suggestedFilename(), text: fs.readFileSync(await file.path(), 'utf8') };
}

test('a Mapper map opens from the menu, is drawn, prints to scale and gives world positions', async () => {
  const page = await session.open();
  const bytes = fs.readFileSync(FIXTURE);
  await openMap(page, bytes, 'metsä.omap');
  assert.equal(await page.textContent('#status'), 'Kartta avattu: metsä.omap, 1:10000');
  const { info, scale } = await mapInfo(page);
  assert.match(info, /^metsä\.omap, OpenOrienteering Mapper\. 10 objektia, /);
  assert.match(info, /Koordinaatisto: ETRS-TM35FIN \(EPSG:3067\)/);
  assert.equal(scale, '10000');

  // Inside the brown field, and on the black dot of the point symbol (map units, y up).
  assert.deepEqual(await colourAt(page, -2000, -4000, [209, 92, 0]), [209, 92, 0]);
  const dot = await colourAt(page, 1000, 2000, [0, 0, 0]);
  assert.ok(
    dot.every((v) => v < 40),
    `point symbol's dot: ${dot}`
  );

  // A course of three controls.
  await page.click('#btnAddCourse2');
  await clickMap(page, -2000, -1000);
  await clickMap(page, 3000, 1000);
  await page.keyboard.press('m');
  await clickMap(page, 6000, 3000);

  // The printed page as SVG: 10000 map units are 100 mm on the 1:10000 sheet.
  await page.keyboard.press('Control+P');
  await page.locator('#printDialog').waitFor({ state: 'visible' });
  const svg = await download(page, () => page.click('#printSvg'));
  const mm = await page.evaluate((text) => {
    const doc = new DOMParser().parseFromString(text, 'image/svg+xml');
    const host = document.body.appendChild(document.createElement('div'));
    host.appendChild(document.importNode(doc.documentElement, true));
    const g = [...host.querySelectorAll('svg > g[transform]')].find((e) => /^matrix/.test(e.getAttribute('transform')));
    const m = g.transform.baseVal.consolidate().matrix;
    const fills = [...g.querySelectorAll('[fill]')].map((e) => e.getAttribute('fill'));
    host.remove();
    return { scale: Math.hypot(m.a, m.b) * 10000, fills };
  }, svg.text);
  assert.ok(Math.abs(mm.scale - 100) < 1e-4, `${mm.scale} mm`);
  assert.ok(mm.fills.includes('rgb(209,92,0)'), 'the brown field is on the page');
  await page.keyboard.press('Escape');

  // Controls leave in GPX and IOF XML at the positions the map's grid gives.
  const saved = await savedProject(page);
  const georef = G.fromMap(parseOmap(bytes));
  const want = new Map(saved.controls.map((c) => [c.code, G.toLatLng(georef, c.x, c.y)]));
  const close = (lat, lng, code) => {
    const w = want.get(code);
    assert.ok(Math.abs(lat - w.lat) < 1e-6 && Math.abs(lng - w.lng) < 1e-6, `${code}: ${lat}, ${lng}`);
    // The grid's reference point lies in Espoo, near 60.2° N, 24.9° E.
    assert.ok(lat > 60 && lat < 60.5 && lng > 24.5 && lng < 25.5, `${code}: ${lat}, ${lng}`);
  };
  const gpx = await download(page, () => menu(page, 'Tiedosto', 'Vie radat (GPX)…'));
  const wpts = Array.from(new DOMParser().parseFromString(gpx.text, 'application/xml').getElementsByTagName('wpt'));
  assert.equal(wpts.length, 3);
  for (const w of wpts) {
    const name = w.getElementsByTagName('name')[0].textContent;
    close(Number(w.getAttribute('lat')), Number(w.getAttribute('lon')), name);
  }
  const iof = await download(page, () => menu(page, 'Tiedosto', 'Vie radat (IOF XML)…'));
  const positions = Array.from(
    new DOMParser().parseFromString(iof.text, 'application/xml').getElementsByTagName('Control')
  ).filter((c) => c.getAttribute('type'));
  assert.equal(positions.length, 3);
  for (const c of positions) {
    const pos = c.getElementsByTagName('Position')[0];
    close(
      Number(pos.getAttribute('lat')),
      Number(pos.getAttribute('lng')),
      c.getElementsByTagName('Id')[0].textContent
    );
  }
  assert.deepEqual(page.errors, []);
});

test('the old binary Mapper format is refused with a Finnish message', async () => {
  const page = await session.open();
  const legacy = Buffer.concat([Buffer.from('OMAP'), Buffer.alloc(200, 7)]);
  const chooser = page.waitForEvent('filechooser');
  await menu(page, 'Taustakartta', 'Avaa OCAD-kartta…');
  await (await chooser).setFiles({ name: 'vanha.omap', mimeType: 'application/octet-stream', buffer: legacy });
  const message = /Kartta on OpenOrienteering Mapperin vanhassa binäärimuodossa/;
  for (let i = 0; i < 50 && !page.alerts().some((t) => message.test(t)); i++) await page.waitForTimeout(100);
  assert.ok(
    page.alerts().some((t) => message.test(t)),
    page.alerts().join('\n')
  );
  assert.deepEqual(JSON.parse(await page.evaluate(() => window.__nevo.saved())).map.name, '');
});

// The program's own picture of its example map against ours: the ink of both, and where both
// have ink, whether it is the same colour. Our scene is drawn over the object extent placed where
// that picture's ink lies (it shows the map at 0.1 px per map unit with a margin).
test('the example forest map is drawn much as its own program drew it', { skip: SKIP_REASON }, async () => {
  const map = parseOmap(fs.readFileSync(refPath('omap', 'forest_sample.omap')));
  const b = [Infinity, Infinity, -Infinity, -Infinity];
  // Texts are left out of the extent: the example's title lies outside that picture.
  for (const o of map.objects.filter((o) => o.type !== 4 && o.type !== 5)) {
    b[0] = Math.min(b[0], o.bbox[0]);
    b[1] = Math.min(b[1], o.bbox[1]);
    b[2] = Math.max(b[2], o.bbox[2]);
    b[3] = Math.max(b[3], o.bbox[3]);
  }
  const body = sceneToSvg(buildScene(map), [-1e9, -1e9, 1e9, 1e9], (font, t) => t.length * 60);
  const png = 'data:image/png;base64,' + fs.readFileSync(refPath('omap', 'forest_sample.png')).toString('base64');
  const page = await session.open();
  const r = await page.evaluate(
    async ({ png, body, b }) => {
      const load = async (src) => {
        const im = new Image();
        im.src = src;
        await im.decode();
        return im;
      };
      const pixels = (im, w, h) => {
        const c = document.createElement('canvas');
        c.width = w;
        c.height = h;
        const g = c.getContext('2d');
        g.fillStyle = '#fff';
        g.fillRect(0, 0, w, h);
        g.drawImage(im, 0, 0, w, h);
        return g.getImageData(0, 0, w, h).data;
      };
      const oracle = await load(png);
      const W = oracle.width;
      const H = oracle.height;
      const od = pixels(oracle, W, H);
      const ink = (d, i) => d[i] < 235 || d[i + 1] < 235 || d[i + 2] < 235;
      let x0 = W,
        y0 = H,
        x1 = 0,
        y1 = 0;
      for (let y = 0; y < H; y++)
        for (let x = 0; x < W; x++)
          if (ink(od, (y * W + x) * 4)) {
            x0 = Math.min(x0, x);
            x1 = Math.max(x1, x);
            y0 = Math.min(y0, y);
            y1 = Math.max(y1, y);
          }
      const sx = (x1 + 1 - x0) / (b[2] - b[0]);
      const sy = (y1 + 1 - y0) / (b[3] - b[1]);
      const left = b[0] - x0 / sx;
      const top = b[3] + y0 / sy;
      const svg =
        `<svg xmlns="http://www.w3.org/2000/svg" width="${W}" height="${H}" preserveAspectRatio="none"` +
        ` viewBox="${left} ${-top} ${W / sx} ${H / sy}"><g transform="scale(1 -1)">${body}</g></svg>`;
      const md = pixels(await load('data:image/svg+xml;charset=utf-8,' + encodeURIComponent(svg)), W, H);
      let both = 0,
        either = 0,
        same = 0;
      for (let i = 0; i < W * H * 4; i += 4) {
        const a = ink(od, i);
        const m = ink(md, i);
        if (a || m) either++;
        if (!(a && m)) continue;
        both++;
        if (Math.abs(od[i] - md[i]) + Math.abs(od[i + 1] - md[i + 1]) + Math.abs(od[i + 2] - md[i + 2]) < 90) same++;
      }
      return { sx, sy, overlap: both / either, sameColour: same / both };
    },
    { png, body, b }
  );
  // Both ways the picture must come out at the same scale: a check that the extent is the same map's.
  assert.ok(Math.abs(r.sx / r.sy - 1) < 0.01, `${r.sx} ${r.sy}`);
  // Measured 0.85 and 0.78; a picture upside down, or in other colours, falls far below.
  assert.ok(r.overlap > 0.75, `ink overlap ${r.overlap}`);
  assert.ok(r.sameColour > 0.65, `same colour ${r.sameColour}`);
});
