// The map painter's tiles in Chromium: whatever the painter puts together from
// its tiles must be the picture drawn in one go for the same view – no seam
// where tiles meet, no tile left out, and nothing of an older scene – whether
// the tiles come from the helper thread (a map read by the painter's loader)
// or are drawn on the page's thread (a scene made otherwise).
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { openPageServer } = require('../support/browser.js');
const { smallMap } = require('../support/editor.js');

let server;
let page;

// Puts the test's measures into a page.
function pageHelpers() {
  // The painter's promise, or false when the picture is not complete in 20 s.
  window.drawn = (mv) => Promise.race([mv.whenDrawn(), new Promise((r) => setTimeout(() => r(false), 20000))]);
  // Reads the file with the painter's loader and draws the view (without
  // one: the whole map on 600 x 400) on a fresh painter; `before` is the
  // number of the scene's layers as the loader gave it.
  window.openAndDraw = async (bytes, view) => {
    const { map, scene } = await window.NMapView.load(new Uint8Array(bytes), { onProgress: () => {} });
    const before = scene.length;
    const [x0, y0, x1, y1] = map.bounds;
    const v = view || {
      cx: (x0 + x1) / 2,
      cy: (y0 + y1) / 2,
      z: Math.min(600 / (x1 - x0), 400 / (y1 - y0)),
      w: 600,
      h: 400,
      dpr: 1,
    };
    const canvas = document.createElement('canvas');
    canvas.width = v.w;
    canvas.height = v.h;
    const mv = window.NMapView.create(canvas);
    mv.setScene(scene);
    mv.draw(v);
    const complete = await window.drawn(mv);
    return { map, scene, view: v, canvas, before, complete };
  };
  // The painter's canvas against one drawn in a single call: the number of
  // differing pixels (any channel off by more than 24) in the worst row and
  // in the worst column, and in all. `offscreen`: drawn on an OffscreenCanvas,
  // as the helper draws (its edges of clipped patterns are smoothed a little
  // differently from a page canvas's).
  window.differences = (canvas, scene, view, offscreen = false) => {
    const ref = offscreen ? new OffscreenCanvas(1, 1) : document.createElement('canvas');
    ref.width = canvas.width;
    ref.height = canvas.height;
    window.NRender.renderScene(ref.getContext('2d'), scene, view);
    const a = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const b = ref.getContext('2d').getImageData(0, 0, ref.width, ref.height).data;
    const rows = new Array(canvas.height).fill(0);
    const cols = new Array(canvas.width).fill(0);
    let all = 0;
    for (let i = 0; i < a.length; i += 4) {
      const off = Math.max(Math.abs(a[i] - b[i]), Math.abs(a[i + 1] - b[i + 1]), Math.abs(a[i + 2] - b[i + 2]));
      if (off <= 24) continue;
      const p = i / 4;
      rows[Math.floor(p / canvas.width)]++;
      cols[p % canvas.width]++;
      all++;
    }
    return { row: Math.max(...rows), col: Math.max(...cols), all };
  };
}

// A page of the server's origin with the map modules and the measures;
// `init` runs before any of its scripts.
async function mapPage(init = null, names = ['ocd.js', 'render.js', 'map-view.js']) {
  const p = await server.browser.newPage();
  if (init) await p.addInitScript(init);
  await p.goto(server.base + 'ocd.js');
  await p.setContent('<!doctype html><meta charset="utf-8"><body></body>');
  for (const name of names) await p.addScriptTag({ url: server.base + name });
  await p.evaluate(pageHelpers);
  return p;
}

before(async () => {
  server = await openPageServer();
  page = await mapPage();
  await page.evaluate(
    async (bytes) => {
      const { map, scene } = await window.NMapView.load(new Uint8Array(bytes), { onProgress: () => {} });
      window.map = map;
      window.scene = scene;
    },
    [...smallMap()]
  );
});

after(async () => {
  if (server) await server.close();
});

// Views one after another on one painter: a first view with a centre between
// pixels, pans by whole and by fractional pixels, a zoom and the return to a
// zoom drawn before (its tiles reused), at pixel ratios 1 and 2.
const VIEWS = [
  { cx: 10000.37, cy: 7500.81, z: 0.0421, w: 700, h: 450, dpr: 1 },
  { cx: 10000.37 + 313 / 0.0421, cy: 7500.81 - 171 / 0.0421, z: 0.0421, w: 700, h: 450, dpr: 1 },
  { cx: 8000, cy: 6000, z: 0.09, w: 700, h: 450, dpr: 1 },
  { cx: 10000.37 - 97 / 0.0421, cy: 7500.81 + 55 / 0.0421, z: 0.0421, w: 700, h: 450, dpr: 1 },
  { cx: 9000.5, cy: 7000.25, z: 0.05, w: 350, h: 225, dpr: 2 },
  { cx: 9000.5 + 211 / 0.05, cy: 7000.25 - 77 / 0.05, z: 0.05, w: 350, h: 225, dpr: 2 },
];

// Draws VIEWS one after another on one painter in page p; each picture
// against one drawn in a single call.
async function viewsOnOnePainter(p) {
  const { offThread, found } = await p.evaluate(async (views) => {
    const canvas = document.createElement('canvas');
    const mv = window.NMapView.create(canvas);
    mv.setScene(window.scene);
    const out = [];
    for (const view of views) {
      canvas.width = Math.round(view.w * view.dpr);
      canvas.height = Math.round(view.h * view.dpr);
      mv.draw(view);
      const complete = await window.drawn(mv);
      out.push({ complete, ...window.differences(canvas, window.scene, view) });
    }
    return { offThread: window.NMapView.offThread(window.scene), found: out };
  }, VIEWS);
  assert.equal(offThread, true, 'Chromium draws the tiles on the helper thread');
  found.forEach((d, i) => {
    assert.equal(d.complete, true, `view ${i}: drawn`);
    // A seam or a missing tile is a whole line of wrong pixels; edges of
    // shapes may differ by a pixel here and there.
    assert.ok(d.row < 8 && d.col < 8, `view ${i}: ${JSON.stringify(d)}`);
  });
}

test('tiles put together draw the view as one drawing would, with no seam or gap', async () => {
  await viewsOnOnePainter(page);
});

test('two helper threads, each drawing a band of every pass, leave no seam or gap either', async () => {
  // Machines with more than two cores get a second helper.
  const other = await mapPage(() => {
    Object.defineProperty(navigator, 'hardwareConcurrency', { get: () => 4 });
    const Real = window.Worker;
    window.workersMade = 0;
    window.Worker = class extends Real {
      constructor(...args) {
        super(...args);
        window.workersMade++;
      }
    };
  });
  await other.evaluate(
    async (bytes) => {
      window.scene = (await window.NMapView.load(new Uint8Array(bytes), { onProgress: () => {} })).scene;
    },
    [...smallMap()]
  );
  await viewsOnOnePainter(other);
  assert.equal(await other.evaluate(() => window.workersMade), 2);
  await other.close();
});

test('a new scene replaces every kept tile, also those of other zooms', async () => {
  const d = await page.evaluate(
    async ([a, b]) => {
      const canvas = document.createElement('canvas');
      canvas.width = a.w;
      canvas.height = a.h;
      const mv = window.NMapView.create(canvas);
      mv.setScene(window.scene);
      for (const v of [b, a]) {
        mv.draw(v);
        await window.drawn(mv);
      }
      // The edit: the map without its area.
      const map = { ...window.map, objects: window.map.objects.filter((o) => o.type !== 3) };
      const edited = window.NRender.buildScene(map);
      if (window.NMapView.offThread(edited)) throw new Error('a scene made here is drawn here');
      mv.setScene(edited);
      const out = [];
      for (const v of [a, b]) {
        mv.draw(v);
        const complete = await window.drawn(mv);
        out.push({
          complete,
          fresh: window.differences(canvas, edited, v),
          old: window.differences(canvas, window.scene, v),
        });
      }
      return out;
    },
    [VIEWS[0], VIEWS[2]]
  );
  for (const [i, { complete, fresh, old }] of d.entries()) {
    assert.equal(complete, true, `view ${i}: drawn`);
    assert.ok(old.all > 1000, `view ${i}: the edit shows`);
    assert.ok(fresh.row < 8 && fresh.col < 8, `view ${i}: ${JSON.stringify(fresh)}`);
  }
});

test('a page without OffscreenCanvas draws a read map on its own thread, the same picture', async () => {
  const other = await mapPage(() => delete window.OffscreenCanvas);
  const d = await other.evaluate(
    async ([bytes, view]) => {
      const { scene, canvas, complete } = await window.openAndDraw(bytes, view);
      return { offThread: window.NMapView.offThread(scene), complete, ...window.differences(canvas, scene, view) };
    },
    [[...smallMap()], VIEWS[0]]
  );
  await other.close();
  assert.equal(d.offThread, false);
  assert.equal(d.complete, true);
  assert.ok(d.row < 8 && d.col < 8, JSON.stringify(d));
});

test('the page makes its own commands of a map the helpers draw only after the first picture', async () => {
  const d = await page.evaluate(
    async ([bytes, view]) => {
      const { scene, before, complete } = await window.openAndDraw(bytes, view);
      const until = performance.now() + 10000;
      while (window.NRender.pendingBuilder(scene) && performance.now() < until) {
        await new Promise((r) => setTimeout(r, 50));
      }
      const whole = window.NRender.buildScene(window.map);
      return {
        offThread: window.NMapView.offThread(scene),
        before,
        complete,
        pending: !!window.NRender.pendingBuilder(scene),
        same:
          JSON.stringify(scene.map((l) => [l.css, l.ops.length])) ===
          JSON.stringify(whole.map((l) => [l.css, l.ops.length])),
      };
    },
    [[...smallMap()], VIEWS[0]]
  );
  assert.deepEqual(d, { offThread: true, before: 0, complete: true, pending: false, same: true });
});

test('a Mapper map is read and drawn by the helper too, the same picture', async () => {
  const bytes = fs.readFileSync(path.join(__dirname, '..', 'fixtures', 'omap', 'kinds.omap'));
  const other = await mapPage(null, ['ocd.js', 'omap.js', 'render.js', 'map-view.js']);
  const d = await other.evaluate(
    async (bytes) => {
      const { scene, view, canvas, complete } = await window.openAndDraw(bytes, null);
      return {
        offThread: window.NMapView.offThread(scene),
        complete,
        ...window.differences(canvas, scene, view, true),
      };
    },
    [...bytes]
  );
  await other.close();
  assert.equal(d.offThread, true);
  assert.equal(d.complete, true);
  assert.ok(d.row < 8 && d.col < 8, JSON.stringify(d));
});
