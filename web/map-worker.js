// The map painter's helper thread: reads a map file (OCAD or Mapper) into its
// own scene and draws blocks of tiles on an OffscreenCanvas, handing each tile
// back as an ImageBitmap, so that the page's thread only puts finished tiles
// together.
//
// Messages in:  {kind: 'open', id, bytes}    read the file as scene `id`
//               {kind: 'drop', id}           forget scene `id`
//               {kind: 'draw', id, pass, painter, view, W, H, tile}
//                  draw the view of scene `id` on a W x H block and cut it
//                  into tiles of `tile` device pixels, row by row
// Messages out: {kind: 'ready', ok}          whether this thread can draw at all
//               {kind: 'progress', id, done} share of the reading done, 0 to 1
//               {kind: 'opened', id, ok, ms} ms: reading and scene time here
//               {kind: 'drawn', pass, tiles} tiles: ImageBitmaps row by row, or
//                  null when the scene is unknown or a newer pass of the same
//                  painter came first
(function (root) {
  'use strict';
  /** The worker's global scope, typed loosely: the page's types know no workers. @type {any} */
  const scope = root;

  // Longest piece of drawing before newer requests are looked at.
  const SLICE_MS = 40;

  let drawable = false;
  try {
    scope.importScripts('ocd.js', 'omap.js', 'render.js');
    const probe = new OffscreenCanvas(1, 1);
    drawable = !!probe.getContext('2d') && typeof probe.transferToImageBitmap === 'function';
  } catch {
    drawable = false;
  }
  scope.postMessage({ kind: 'ready', ok: drawable });
  if (!drawable) return;

  const now = () => performance.now();
  /** Scenes by id. @type {Map<number, any>} */
  const scenes = new Map();
  /** The newest pass asked for by each painter. @type {Map<number, number>} */
  const newest = new Map();
  /** Draw requests not yet started, oldest first. @type {any[]} */
  const queue = [];
  let busy = false;
  let block = null;
  let tileCanvas = null;

  // Goes on after pending messages have been handled (a timer would wait 4 ms when nested).
  const channel = new MessageChannel();
  let wake = null;
  channel.port1.onmessage = () => {
    const w = wake;
    wake = null;
    if (w) w();
  };
  const pause = () =>
    new Promise((resolve) => {
      wake = resolve;
      channel.port2.postMessage(0);
    });

  scope.onmessage = (event) => {
    const m = event.data;
    if (m.kind === 'open') {
      const t0 = now();
      let ok = true;
      try {
        scenes.set(m.id, read(m.id, new Uint8Array(m.bytes)));
      } catch {
        ok = false;
      }
      scope.postMessage({ kind: 'opened', id: m.id, ok, ms: now() - t0 });
    } else if (m.kind === 'drop') {
      scenes.delete(m.id);
    } else if (m.kind === 'draw') {
      newest.set(m.painter, m.pass);
      queue.push(m);
      if (!busy) run();
    }
  };

  // Reads the file and builds its scene, telling the page how far it is now
  // and then: a fifth for the reading, the rest for the scene (as the page's
  // own reading counts it).
  const PROGRESS_MS = 100;
  function read(id, bytes) {
    const omap = scope.NOmap;
    const steps = omap.isOmap(bytes) ? omap.parseSteps(bytes) : scope.OCD.parseSteps(bytes);
    let told = now();
    const tell = (done) => {
      if (now() - told < PROGRESS_MS) return;
      told = now();
      scope.postMessage({ kind: 'progress', id, done });
    };
    let map = null;
    let blocks = 0;
    for (;;) {
      const r = steps.next();
      if (r.done) {
        map = r.value;
        break;
      }
      blocks++;
      tell(Math.min(0.2, (0.2 * blocks * 256 * 200) / (bytes.length || 1)));
    }
    const builder = scope.NRender.sceneBuilder(map);
    while (!builder.step(() => now() - told >= PROGRESS_MS)) tell(0.2 + 0.8 * builder.done);
    return builder.scene();
  }

  const superseded = (m) => newest.get(m.painter) !== m.pass;

  async function run() {
    busy = true;
    while (queue.length) {
      const m = queue.shift();
      const scene = scenes.get(m.id);
      if (!scene || superseded(m)) {
        scope.postMessage({ kind: 'drawn', pass: m.pass, tiles: null });
        continue;
      }
      const tiles = await drawBlock(m, scene);
      if (!tiles) {
        scope.postMessage({ kind: 'drawn', pass: m.pass, tiles: null });
        continue;
      }
      scope.postMessage({ kind: 'drawn', pass: m.pass, tiles }, tiles);
    }
    busy = false;
  }

  // Draws one block in slices; null when a newer pass of its painter arrives meanwhile.
  async function drawBlock(m, scene) {
    const { W, H, tile } = m;
    // One block canvas for every pass: a new large canvas is slow to set up.
    if (!block || block.width < W || block.height < H) {
      block = new OffscreenCanvas(Math.max(W, block ? block.width : 0), Math.max(H, block ? block.height : 0));
    }
    const ctx = block.getContext('2d');
    let end = now() + SLICE_MS;
    let resume = scope.NRender.renderScene(ctx, scene, m.view, () => now() > end);
    while (resume) {
      await pause();
      if (superseded(m)) return null;
      end = now() + SLICE_MS;
      resume = resume(() => now() > end) ? null : resume;
    }
    if (!tileCanvas || tileCanvas.width !== tile) tileCanvas = new OffscreenCanvas(tile, tile);
    const tctx = tileCanvas.getContext('2d');
    const out = [];
    for (let y = 0; y < H; y += tile) {
      for (let x = 0; x < W; x += tile) {
        tctx.clearRect(0, 0, tile, tile);
        tctx.drawImage(block, -x, -y);
        out.push(tileCanvas.transferToImageBitmap());
      }
    }
    return out;
  }
})(globalThis);
