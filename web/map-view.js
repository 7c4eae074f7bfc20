// The background map on its own canvas. The editor hands it a scene and the
// current view; how the picture is made (one cached image today) stays here,
// so the editor never reaches into the drawing.
(function (root) {
  'use strict';

  // How long a pan or zoom shows the moved old picture before drawing exactly.
  const EXACT_REDRAW_MS = 120;

  const RenderLib = () => root.NRender || (typeof require === 'function' ? require('./render.js') : null);
  const OcdLib = () => root.OCD || (typeof require === 'function' ? require('./ocd.js') : null);

  /**
   * A view of the map: centre in map units, zoom in CSS pixels per map unit,
   * stage size in CSS pixels and the device pixel ratio.
   * @typedef {{cx: number, cy: number, z: number, w: number, h: number, dpr: number}} MapViewport
   */

  /**
   * Reads a map file and makes its scene.
   * @param {ArrayBuffer|Uint8Array} bytes
   * @param {{onProgress?: (done: number) => void}} [options] done runs from 0 to 1
   * @returns {Promise<{map: any, scene: any}>}
   */
  async function load(bytes, options = {}) {
    const map = OcdLib().parseOcd(bytes);
    if (options.onProgress) options.onProgress(0.5);
    const scene = RenderLib().buildScene(map);
    if (options.onProgress) options.onProgress(1);
    return { map, scene };
  }

  /**
   * The map painter of one canvas.
   * @param {HTMLCanvasElement} canvas
   */
  function create(canvas) {
    let scene = null;
    /** @type {HTMLCanvasElement|null} */
    let cached = null;
    /** @type {MapViewport|null} */
    let cachedView = null;
    let timer = null;
    /** @type {MapViewport|null} */
    let lastView = null;

    function blank() {
      const ctx = canvas.getContext('2d');
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.fillStyle = '#fff';
      ctx.fillRect(0, 0, canvas.width, canvas.height);
    }

    /** Draws the map exactly for the view, now. @param {MapViewport} view */
    function draw(view) {
      clearTimeout(timer);
      timer = null;
      lastView = view;
      if (!scene) {
        blank();
        return;
      }
      if (!cached || cached.width !== canvas.width || cached.height !== canvas.height) {
        cached = canvas.ownerDocument.createElement('canvas');
        cached.width = canvas.width;
        cached.height = canvas.height;
      }
      RenderLib().renderScene(cached.getContext('2d'), scene, view);
      cachedView = view;
      const ctx = canvas.getContext('2d');
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.drawImage(cached, 0, 0);
    }

    /**
     * Pan or zoom: the old picture moves at once, the exact one follows.
     * @param {MapViewport} view
     */
    function moved(view) {
      lastView = view;
      if (!scene) return;
      if (cached && cachedView) {
        const c = cachedView;
        const { w, h, dpr } = view;
        const k = view.z / c.z;
        const dx = (c.cx - view.cx) * view.z;
        const dy = (view.cy - c.cy) * view.z;
        blank();
        const ctx = canvas.getContext('2d');
        ctx.setTransform(k * dpr, 0, 0, k * dpr, ((w / 2) * (1 - k) + dx) * dpr, ((h / 2) * (1 - k) + dy) * dpr);
        ctx.drawImage(cached, 0, 0, w, h);
        ctx.setTransform(1, 0, 0, 1, 0, 0);
      }
      clearTimeout(timer);
      timer = setTimeout(() => draw(lastView), EXACT_REDRAW_MS);
    }

    /** A new scene, or null for no map. The next draw shows it. */
    function setScene(next) {
      scene = next || null;
      forget();
    }

    /** Drops the kept picture, so that nothing stale is moved around. */
    function forget() {
      cached = null;
      cachedView = null;
    }

    return { draw, moved, setScene, forget, hasScene: () => !!scene };
  }

  const NMapView = { load, create, EXACT_REDRAW_MS };
  if (typeof module === 'object' && module.exports) module.exports = NMapView;
  else root.NMapView = NMapView;
})(globalThis);
