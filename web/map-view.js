// The background map on its own canvas. The editor hands it a scene and the
// current view; how the picture is made stays here, so the editor never
// reaches into the drawing.
//
// The map is drawn into square tiles of TILE device pixels per zoom, kept as
// canvases: a pan draws only the tiles coming into view, and a return to a
// zoom already drawn is a copy of its tiles. Missing tiles are drawn in one
// pass over the smallest block of tiles that holds them, a slice at a time
// between which the page answers input; until the pass ends the tiles already
// at hand and the last picture, moved and scaled, stand in.
//
// Where the page can start a worker that draws on an OffscreenCanvas, a map
// read by `load` is read a second time there and its passes are drawn there
// (map-worker.js, from this script's own folder): the page's thread then only
// reads the file's records, copies finished tiles, and makes its own commands
// (for printing) after the first picture, a slice at a time. A scene made some
// other way, or a page without such workers, is drawn here a slice at a time.
(function (root) {
  'use strict';

  // How long a pan or zoom shows the moved old picture before drawing exactly.
  const EXACT_REDRAW_MS = 120;
  // Tile side in device pixels.
  const TILE = 128;
  // Tiles kept over all zooms (64 kB each); the least recently shown go first.
  const MAX_TILES = 1280;
  // Longest piece of work between two chances for the page to answer input.
  const SLICE_MS = 25;

  const RenderLib = () => root.NRender || (typeof require === 'function' ? require('./render.js') : null);
  const OcdLib = () => root.OCD || (typeof require === 'function' ? require('./ocd.js') : null);

  /**
   * A view of the map: centre in map units, zoom in CSS pixels per map unit,
   * stage size in CSS pixels and the device pixel ratio.
   * @typedef {{cx: number, cy: number, z: number, w: number, h: number, dpr: number}} MapViewport
   */

  const now = () => (typeof performance === 'object' ? performance.now() : Date.now());

  // The helper thread's address, next to this script.
  const WORKER_URL = (() => {
    const script = root.document && root.document.currentScript;
    const src = script && /** @type {HTMLScriptElement} */ (script).src;
    return src ? new URL('map-worker.js', src).href : '';
  })();

  // Helper threads: two where the machine has cores to spare, to share the
  // drawing. On two cores a second one only slows the first: each reads the
  // whole map, beside the page's own reading (measured: a 42 MB map's first
  // picture 3.3 s with one, 4.1 s with two).
  const HELPER_COUNT = ((typeof navigator === 'object' && navigator.hardwareConcurrency) || 2) > 2 ? 2 : 1;

  /**
   * The helper threads, started on the first map read; `failed` once one
   * cannot be started or says it cannot draw, after which everything is
   * drawn on the page's thread. Each reads every map and draws its share of
   * every pass.
   * @type {{workers: Worker[], failed: boolean, passes: Map<number, (tiles: ImageBitmap[]|null) => void>,
   *   scenes: Map<number, boolean|null>, opens: Map<number, {progress: (done: number) => void,
   *   opened: (ok: boolean, ms: number) => void}>}|null}
   */
  let helper = null;
  let helperIds = 0;
  let helperPasses = 0;
  let painters = 0;
  /** The helper's id of each scene that `load` made. @type {WeakMap<object, number>} */
  const sceneIds = new WeakMap();

  function helperThread() {
    if (helper) return helper.failed ? null : helper;
    helper = { workers: [], failed: true, passes: new Map(), scenes: new Map(), opens: new Map() };
    if (!WORKER_URL || typeof Worker !== 'function' || typeof OffscreenCanvas !== 'function') return null;
    try {
      for (let k = 0; k < HELPER_COUNT; k++) helper.workers.push(new Worker(WORKER_URL));
    } catch {
      for (const w of helper.workers) w.terminate();
      return null;
    }
    helper.failed = false;
    const h = helper;
    // Passes under way there come back empty and are drawn here instead.
    const fail = () => {
      if (h.failed) return;
      h.failed = true;
      for (const w of h.workers) w.terminate();
      const waiting = [...h.passes.values()];
      h.passes.clear();
      for (const done of waiting) done(null);
      const opening = [...h.opens.values()];
      h.opens.clear();
      for (const o of opening) o.opened(false, 0);
    };
    for (const worker of h.workers) {
      worker.onerror = fail;
      worker.onmessage = (event) => {
        const m = event.data;
        if (m.kind === 'ready') {
          if (!m.ok) fail();
        } else if (m.kind === 'progress') {
          const o = h.opens.get(m.id);
          if (o) o.progress(m.done);
        } else if (m.kind === 'opened') {
          const o = h.opens.get(m.id);
          if (o) o.opened(m.ok, m.ms);
        } else if (m.kind === 'drawn') {
          const done = h.passes.get(m.pass);
          h.passes.delete(m.pass);
          if (done) done(m.tiles);
          else if (m.tiles) for (const t of m.tiles) t.close();
        }
      };
    }
    return h;
  }

  // Whether the helper draws this scene: it read the same file and did not fail.
  function helperDraws(scene) {
    const id = scene ? sceneIds.get(scene) : undefined;
    return id !== undefined && helperHas(id);
  }

  function helperHas(id) {
    return !!helper && !helper.failed && helper.scenes.has(id) && helper.scenes.get(id) !== false;
  }

  // Bytes copied for the helper per slice: one copy of a large map at once
  // holds the page for a tenth of a second or more.
  const COPY_SLICE = 1 << 20;

  // Hands each helper a copy of the file to read while this thread reads its
  // own; resolves the helpers' scene id (0 without helpers) and a promise of
  // whether all of them read the file (with the longest time), which tells
  // `progress` their share.
  async function helperOpen(bytes, progress) {
    const none = { id: 0, opened: Promise.resolve({ ok: false, ms: 0 }) };
    const h = helperThread();
    if (!h) return none;
    const view = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
    const copies = h.workers.map(() => new Uint8Array(view.length));
    // A pause after each slice, the last too: the reading that follows must
    // not run on in the same task.
    for (let at = 0; at < view.length; at += COPY_SLICE) {
      for (const copy of copies) copy.set(view.subarray(at, at + COPY_SLICE), at);
      await pause();
    }
    if (h.failed) return none;
    const id = ++helperIds;
    // Only the newest map is kept there: an editor shows one map.
    for (const old of h.scenes.keys()) {
      for (const w of h.workers) w.postMessage({ kind: 'drop', id: old });
      h.scenes.delete(old);
    }
    h.scenes.set(id, null);
    let left = h.workers.length;
    let allOk = true;
    let longest = 0;
    const opened = new Promise((resolve) => {
      h.opens.set(id, {
        progress,
        opened: (ok, ms) => {
          allOk = allOk && ok;
          longest = Math.max(longest, ms);
          if (--left > 0 && ok) return;
          h.opens.delete(id);
          if (h.scenes.has(id)) h.scenes.set(id, allOk);
          resolve({ ok: allOk, ms: longest });
        },
      });
    });
    h.workers.forEach((w, k) => w.postMessage({ kind: 'open', id, bytes: copies[k].buffer }, [copies[k].buffer]));
    return { id, opened };
  }

  // Lets the page handle what waits (input, painting) and goes on at once after.
  // A message comes back sooner than a timer, which nested timers hold 4 ms.
  /** @type {((value?: any) => void)[]} */
  const waiting = [];
  let channel = null;
  function pause() {
    return new Promise((resolve) => {
      if (typeof MessageChannel !== 'function') {
        setTimeout(resolve, 0);
        return;
      }
      if (!channel) {
        channel = new MessageChannel();
        channel.port1.onmessage = () => {
          const next = waiting.shift();
          if (next) next();
        };
      }
      waiting.push(resolve);
      channel.port2.postMessage(0);
    });
  }

  /**
   * Reads a map file and makes its scene. Where the helper thread reads it
   * too and draws it, the scene given is pending (see NRender.pendingScene):
   * its commands are made here only after the first picture or when a
   * drawing or an SVG page needs them. Otherwise it is built a slice at a time.
   * @param {ArrayBuffer|Uint8Array} bytes
   * @param {{onProgress?: (done: number) => void}} [options] told the share done, 0 to 1,
   *   between slices; the caller shows it as it likes
   * @returns {Promise<{map: any, scene: any, helperMs: number}>} helperMs: the
   *   helper's reading and scene time, 0 when it did not read the map
   */
  async function load(bytes, options = {}) {
    const onProgress = options.onProgress || (() => {});
    // The share shown never falls, whichever thread is further.
    let shown = 0;
    const progress = (done) => {
      if (done <= shown) return;
      shown = done;
      onProgress(done);
    };
    const helperRead = await helperOpen(bytes, progress);
    const size = bytes.byteLength || 1;
    // Reading the file is about a fifth of the opening; its share is guessed
    // from the index blocks read (one per 256 objects of some 200 bytes).
    const omap = root.NOmap || (typeof require === 'function' ? require('./omap.js') : null);
    const steps = omap && omap.isOmap(bytes) ? omap.parseSteps(bytes) : OcdLib().parseSteps(bytes);
    let map = null;
    let blocks = 0;
    for (;;) {
      const end = now() + SLICE_MS;
      let r;
      do {
        r = steps.next();
        blocks++;
      } while (!r.done && now() < end);
      if (r.done) {
        map = r.value;
        break;
      }
      progress(Math.min(0.2, (0.2 * blocks * 256 * 200) / size));
      await pause();
    }
    progress(0.2);
    const R = RenderLib();
    if (helperRead.id) {
      const { ok, ms } = await helperRead.opened;
      if (ok && helperHas(helperRead.id)) {
        const scene = R.pendingScene(map);
        sceneIds.set(scene, helperRead.id);
        progress(1);
        return { map, scene, helperMs: ms };
      }
    }
    const builder = R.sceneBuilder(map);
    for (;;) {
      const end = now() + SLICE_MS;
      if (builder.step(() => now() > end)) break;
      progress(0.2 + 0.8 * builder.done);
      await pause();
    }
    const scene = builder.scene();
    progress(1);
    return { map, scene, helperMs: 0 };
  }

  // How long the making of a pending scene's commands waits while the
  // painter is busy: it would take a core from the helpers.
  const BUSY_WAIT_MS = 200;

  // Makes the commands of a pending scene a slice at a time, while `wanted()`
  // says the scene is still in use and whenever `idle()` says the painter has
  // nothing under way.
  const completing = new WeakSet();
  async function completeLater(scene, wanted, idle) {
    if (completing.has(scene)) return;
    completing.add(scene);
    const R = RenderLib();
    for (;;) {
      await pause();
      const builder = R.pendingBuilder(scene);
      if (!builder || !wanted()) {
        completing.delete(scene);
        return;
      }
      if (!idle()) {
        await new Promise((resolve) => setTimeout(resolve, BUSY_WAIT_MS));
        continue;
      }
      const end = now() + SLICE_MS;
      if (builder.step(() => now() > end)) {
        R.completeScene(scene);
        return;
      }
    }
  }

  /**
   * The map painter of one canvas.
   * @param {HTMLCanvasElement} canvas
   */
  function create(canvas) {
    const doc = canvas.ownerDocument;
    const painter = ++painters;
    let scene = null;
    // Grows whenever the kept pictures stop being the scene's: a pass of an
    // older generation is dropped.
    let generation = 0;
    /** Tile sets per zoom and pixel ratio. @type {Map<string, any>} */
    let levels = new Map();
    // The picture on screen and its view, moved and scaled while exact tiles are missing.
    /** @type {HTMLCanvasElement|null} */
    let shown = null;
    /** @type {MapViewport|null} */
    let shownView = null;
    let shownComplete = false;
    let timer = null;
    /** @type {MapViewport|null} */
    let lastView = null;
    /** The pass under way: its level, tile block and resume function. */
    let pass = null;
    let clock = 0;
    /** @type {HTMLCanvasElement|null} */
    let blockCanvas = null;
    /** @type {((complete: boolean) => void)[]} */
    let drawnWaiters = [];

    const newCanvas = (w, h) => {
      const c = doc.createElement('canvas');
      c.width = w;
      c.height = h;
      return c;
    };

    // Tiles of one zoom lie on a grid whose phase (fraction of a device pixel)
    // comes from the first view at that zoom, so that its tiles meet the
    // screen's pixels exactly; other views at that zoom land within half a pixel.
    function levelOf(view, make) {
      const dpr = view.dpr || 1;
      const key = view.z + '@' + dpr;
      let level = levels.get(key);
      if (!level && make) {
        const left = (view.cx * view.z - view.w / 2) * dpr;
        const top = (-view.cy * view.z - view.h / 2) * dpr;
        level = { key, z: view.z, dpr, px: left - Math.floor(left), py: top - Math.floor(top), tiles: new Map() };
        levels.set(key, level);
      }
      return level || null;
    }

    // The view's top left corner in the level's pixels, rounded, and the range of tiles it shows.
    function placeOf(level, view) {
      const left = Math.round((view.cx * view.z - view.w / 2) * level.dpr - level.px);
      const top = Math.round((-view.cy * view.z - view.h / 2) * level.dpr - level.py);
      return {
        left,
        top,
        i0: Math.floor(left / TILE),
        j0: Math.floor(top / TILE),
        i1: Math.floor((left + canvas.width - 1) / TILE),
        j1: Math.floor((top + canvas.height - 1) / TILE),
      };
    }

    function blank(ctx) {
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.fillStyle = '#fff';
      ctx.fillRect(0, 0, canvas.width, canvas.height);
    }

    // Puts the picture for the view on the canvas from what is at hand;
    // returns the missing tiles as [i, j] pairs.
    function compose(view) {
      const ctx = canvas.getContext('2d');
      blank(ctx);
      if (!scene) return [];
      const level = levelOf(view, true);
      const at = placeOf(level, view);
      const missing = [];
      for (let j = at.j0; j <= at.j1; j++) {
        for (let i = at.i0; i <= at.i1; i++) if (!level.tiles.has(i + ',' + j)) missing.push([i, j]);
      }
      if (missing.length && shown && shownView) {
        const c = shownView;
        const { w, h, dpr } = view;
        const k = view.z / c.z;
        const dx = (c.cx - view.cx) * view.z;
        const dy = (view.cy - c.cy) * view.z;
        ctx.setTransform(k * dpr, 0, 0, k * dpr, ((w / 2) * (1 - k) + dx) * dpr, ((h / 2) * (1 - k) + dy) * dpr);
        ctx.drawImage(shown, 0, 0, w, h);
        ctx.setTransform(1, 0, 0, 1, 0, 0);
      }
      clock++;
      for (let j = at.j0; j <= at.j1; j++) {
        for (let i = at.i0; i <= at.i1; i++) {
          const tile = level.tiles.get(i + ',' + j);
          if (!tile) continue;
          tile.used = clock;
          ctx.drawImage(tile.canvas, i * TILE - at.left, j * TILE - at.top);
        }
      }
      keepShown(view, missing.length === 0);
      return missing;
    }

    // The first drawing on a new canvas waits while its pixels are set up
    // (a tenth of a second or more on a busy machine): the canvas that keeps
    // the last picture is made and touched in a task of its own, ahead of need.
    function shownCanvas() {
      if (!shown || shown.width !== canvas.width || shown.height !== canvas.height) {
        shown = newCanvas(canvas.width, canvas.height);
        shown.getContext('2d').fillRect(0, 0, 1, 1);
      }
      return shown;
    }
    const prepare = () => setTimeout(shownCanvas, 0);
    prepare();

    function keepShown(view, complete) {
      const g = shownCanvas().getContext('2d');
      g.setTransform(1, 0, 0, 1, 0, 0);
      g.drawImage(canvas, 0, 0);
      shownView = view;
      shownComplete = complete;
      if (complete) {
        settle(true);
        // With the first picture up, the page makes its own commands of a
        // scene the helper draws.
        const mine = scene;
        if (mine && RenderLib().pendingBuilder(mine)) {
          completeLater(
            mine,
            () => scene === mine,
            () => pass === null && timer === null
          );
        }
      }
    }

    function settle(complete) {
      const list = drawnWaiters;
      drawnWaiters = [];
      for (const resolve of list) resolve(complete);
    }

    // The block of tiles i0..i1 x j0..j1 of a level: its size in device
    // pixels and the view that draws it.
    function blockOf(level, i0, j0, i1, j1) {
      const W = (i1 - i0 + 1) * TILE;
      const H = (j1 - j0 + 1) * TILE;
      const dpr = level.dpr;
      const view = {
        cx: (W / 2 + level.px + i0 * TILE) / (level.z * dpr),
        cy: -(H / 2 + level.py + j0 * TILE) / (level.z * dpr),
        z: level.z,
        w: W / dpr,
        h: H / dpr,
        dpr,
      };
      return { W, H, view };
    }

    // Starts (or keeps) the pass that draws the missing tiles of the view.
    function exact(view, missing) {
      if (!missing.length) {
        pass = null;
        return;
      }
      const level = levelOf(view, true);
      let i0 = Infinity,
        j0 = Infinity,
        i1 = -Infinity,
        j1 = -Infinity;
      for (const [i, j] of missing) {
        i0 = Math.min(i0, i);
        j0 = Math.min(j0, j);
        i1 = Math.max(i1, i);
        j1 = Math.max(j1, j);
      }
      if (
        pass &&
        pass.generation === generation &&
        pass.level === level &&
        pass.i0 <= i0 &&
        pass.j0 <= j0 &&
        pass.i1 >= i1 &&
        pass.j1 >= j1
      ) {
        return;
      }
      const { W, H, view: passView } = blockOf(level, i0, j0, i1, j1);
      if (helperDraws(scene)) {
        const mine = { generation, level, i0, j0, i1, j1, block: null, resume: null, parts: 0 };
        pass = mine;
        const sceneId = sceneIds.get(scene);
        // Each helper draws a band of the block's rows (or columns, for a
        // single row), so that they share the drawing.
        const rows = j1 - j0 + 1 >= helper.workers.length;
        const count = Math.min(helper.workers.length, rows ? j1 - j0 + 1 : i1 - i0 + 1);
        for (let k = 0; k < count; k++) {
          const part = rows
            ? {
                i0,
                i1,
                j0: j0 + Math.floor(((j1 - j0 + 1) * k) / count),
                j1: j0 + Math.floor(((j1 - j0 + 1) * (k + 1)) / count) - 1,
              }
            : {
                j0,
                j1,
                i0: i0 + Math.floor(((i1 - i0 + 1) * k) / count),
                i1: i0 + Math.floor(((i1 - i0 + 1) * (k + 1)) / count) - 1,
              };
          const b = blockOf(level, part.i0, part.j0, part.i1, part.j1);
          const id = ++helperPasses;
          mine.parts++;
          helper.passes.set(id, (tiles) => arrived(mine, part, tiles));
          helper.workers[k].postMessage({
            kind: 'draw',
            id: sceneId,
            pass: id,
            painter,
            view: b.view,
            W: b.W,
            H: b.H,
            tile: TILE,
          });
        }
        return;
      }
      // One block canvas serves every pass: the first drawing on a new large
      // canvas costs a long wait while its pixels are set up.
      if (!blockCanvas || blockCanvas.width < W || blockCanvas.height < H) {
        blockCanvas = newCanvas(
          Math.max(W, blockCanvas ? blockCanvas.width : 0),
          Math.max(H, blockCanvas ? blockCanvas.height : 0)
        );
      }
      const block = blockCanvas;
      const mine = { generation, level, i0, j0, i1, j1, block, resume: null };
      pass = mine;
      const end = now() + SLICE_MS;
      mine.resume = RenderLib().renderScene(block.getContext('2d'), scene, passView, () => now() > end);
      // An image map is one picture over the white the scene drawing leaves.
      if (scene.raster && !mine.resume) {
        const r = scene.raster;
        root.NRaster.draw(block.getContext('2d'), r.image, r.m, passView);
      }
      if (mine.resume) continueLater(mine);
      else finish(mine);
    }

    async function continueLater(mine) {
      for (;;) {
        await pause();
        if (pass !== mine || mine.generation !== generation) return;
        const end = now() + SLICE_MS;
        if (mine.resume(() => now() > end)) break;
      }
      finish(mine);
    }

    // Cuts the finished block into tiles and shows them.
    function finish(mine) {
      if (pass === mine) pass = null;
      if (mine.generation !== generation) return;
      const { level, block } = mine;
      for (let j = mine.j0; j <= mine.j1; j++) {
        for (let i = mine.i0; i <= mine.i1; i++) {
          const key = i + ',' + j;
          if (level.tiles.has(key)) continue;
          const tile = newCanvas(TILE, TILE);
          tile.getContext('2d').drawImage(block, (mine.i0 - i) * TILE, (mine.j0 - j) * TILE);
          level.tiles.set(key, { canvas: tile, used: clock });
        }
      }
      shownTiles(level);
    }

    // Tiles from a helper, row by row over its part of the pass's block; none
    // when it dropped the pass for a newer one, or cannot draw the scene after
    // all, in which case what is missing is drawn here. The pass ends with its
    // last part.
    function arrived(mine, part, tiles) {
      const current = pass === mine;
      mine.parts--;
      if (current && (mine.parts === 0 || !tiles)) pass = null;
      const level = mine.level;
      if (!tiles || mine.generation !== generation || levels.get(level.key) !== level) {
        if (tiles) for (const t of tiles) t.close();
        else if (current && mine.generation === generation && lastView && timer === null) draw(lastView);
        return;
      }
      const cols = part.i1 - part.i0 + 1;
      tiles.forEach((bitmap, k) => {
        const key = part.i0 + (k % cols) + ',' + (part.j0 + Math.floor(k / cols));
        if (level.tiles.has(key)) bitmap.close();
        else level.tiles.set(key, { canvas: bitmap, used: clock });
      });
      shownTiles(level);
    }

    // After new tiles of a level: the oldest beyond the limit go, and the view
    // shows them when it is at that level and not moving.
    function shownTiles(level) {
      trim();
      if (lastView && levelOf(lastView, false) === level && timer === null) {
        const missing = compose(lastView);
        exact(lastView, missing);
      }
    }

    // A tile's pixels are let go at once rather than when collected.
    function release(tile) {
      if (typeof tile.canvas.close === 'function') tile.canvas.close();
    }

    // Drops the least recently shown tiles beyond the limit.
    function trim() {
      const all = [];
      for (const level of levels.values()) {
        for (const [key, tile] of level.tiles) all.push({ level, key, used: tile.used });
      }
      if (all.length <= MAX_TILES) return;
      all.sort((a, b) => a.used - b.used);
      for (let k = 0; k < all.length - MAX_TILES; k++) {
        release(all[k].level.tiles.get(all[k].key));
        all[k].level.tiles.delete(all[k].key);
        if (!all[k].level.tiles.size) levels.delete(all[k].level.key);
      }
    }

    /** Draws the map for the view: at once from kept tiles, the rest in slices. @param {MapViewport} view */
    function draw(view) {
      clearTimeout(timer);
      timer = null;
      lastView = view;
      exact(view, compose(view));
    }

    /**
     * Pan or zoom: the kept tiles and the old picture show at once, the exact
     * picture follows after a quiet time.
     * @param {MapViewport} view
     */
    function moved(view) {
      lastView = view;
      if (!scene) return;
      compose(view);
      clearTimeout(timer);
      timer = setTimeout(() => draw(lastView), EXACT_REDRAW_MS);
    }

    /** A new scene, or null for no map. The next draw shows it. */
    function setScene(next) {
      scene = next || null;
      forget();
      prepare();
    }

    /** Drops every kept picture, so that nothing stale is shown or moved around. */
    function forget() {
      generation++;
      for (const level of levels.values()) for (const tile of level.tiles.values()) release(tile);
      levels = new Map();
      // The last picture's canvas stays for reuse; without its view it is never shown.
      shownView = null;
      shownComplete = false;
      pass = null;
      settle(false);
    }

    /**
     * Resolves once the picture on screen is the exact one for the last view
     * (true), or when the kept pictures are dropped first (false).
     * @returns {Promise<boolean>}
     */
    function whenDrawn() {
      if (!scene || (shownComplete && shownView === lastView && !pass && timer === null)) {
        return Promise.resolve(true);
      }
      return new Promise((resolve) => drawnWaiters.push(resolve));
    }

    return { draw, moved, setScene, forget, hasScene: () => !!scene, whenDrawn };
  }

  /** Whether the scene's tiles are drawn by the helper thread (else on the page's). */
  const offThread = (scene) => helperDraws(scene);

  const NMapView = { load, create, offThread, EXACT_REDRAW_MS, TILE };
  if (typeof module === 'object' && module.exports) module.exports = NMapView;
  else root.NMapView = NMapView;
})(globalThis);
