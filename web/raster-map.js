// Image backgrounds (a scanned or exported map as PNG or JPEG): where the image lies on the map,
// from a world file beside it or from the scale and resolution the course setter gives, and its
// drawing on a canvas view or as an SVG image for printing. An image's place is an affine matrix
// [a, b, c, d, e, f] from image pixels (x right, y down from the top-left corner) to map units
// (1/100 mm on paper, y up): map x = a·u + c·v + e, map y = b·u + d·v + f.
(function (root) {
  'use strict';

  const GeoLib = () => root.NGeo || (typeof require === 'function' ? require('./geo.js') : null);

  class RasterError extends Error {}

  const MSG = {
    badWorld: 'Maailmatiedosto on virheellinen: siinä pitää olla kuusi lukua, yksi kullakin rivillä.',
    flatWorld: 'Maailmatiedoston kuvapikseleillä ei ole pinta-alaa.',
    badScale: 'Anna kuvalle mittakaava ja tarkkuus (dpi), jotka ovat suurempia kuin nolla.',
  };

  // Map units per inch of paper.
  const UNITS_PER_INCH = 2540;

  /**
   * A world file (.pgw, .jgw, .wld): six numbers, one a line: the pixel's x and y steps along a
   * row (A, D), along a column (B, E), and the grid position of the top-left pixel's centre (C, F).
   * @param {string} text
   * @returns {{A: number, D: number, B: number, E: number, C: number, F: number}}
   */
  function parseWorldFile(text) {
    const lines = String(text)
      .split(/\r?\n/)
      .map((l) => l.trim())
      .filter((l) => l !== '');
    if (lines.length !== 6) throw new RasterError(MSG.badWorld);
    const n = lines.map((l) => (/^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/.test(l) ? Number(l) : NaN));
    if (!n.every(Number.isFinite)) throw new RasterError(MSG.badWorld);
    const [A, D, B, E, C, F] = n;
    if (A * E - B * D === 0) throw new RasterError(MSG.flatWorld);
    return { A, D, B, E, C, F };
  }

  /**
   * The image's matrix from its world file and the map's georeference (NGeo): the grid position
   * of every pixel corner goes through the map's grid placement.
   * @param {{A: number, D: number, B: number, E: number, C: number, F: number}} w
   * @param {any} georef  from NGeo.fromMap; positions must be known
   * @returns {number[]}
   */
  function fromWorldFile(w, georef) {
    const G = GeoLib();
    G.check(georef);
    // Image point (u, v) in pixels from the top-left corner; the file gives pixel centres.
    const grid = (u, v) => [w.A * (u - 0.5) + w.B * (v - 0.5) + w.C, w.D * (u - 0.5) + w.E * (v - 0.5) + w.F];
    const at = (u, v) => G.fromProjected(georef, ...grid(u, v));
    // The grid placement is affine, so three points give the whole matrix.
    const o = at(0, 0);
    const du = at(1, 0);
    const dv = at(0, 1);
    return [du[0] - o[0], du[1] - o[1], dv[0] - o[0], dv[1] - o[1], o[0], o[1]];
  }

  /**
   * The image's matrix from the scale and resolution of its own sheet: a pixel is 1/dpi inch on
   * that sheet, so on the map's sheet 2540/dpi map units times imageScale / mapScale. The image's
   * top-left corner lies at map point (x, y).
   * @returns {number[]}
   */
  function fromScale({ imageScale, dpi, mapScale, x = 0, y = 0 }) {
    if (!(imageScale > 0 && dpi > 0 && mapScale > 0)) throw new RasterError(MSG.badScale);
    const s = (UNITS_PER_INCH / dpi) * (imageScale / mapScale);
    return [s, 0, 0, -s, x, y];
  }

  /** The map-unit extent [x0, y0, x1, y1] of a width × height image placed by matrix m. */
  function extent(m, width, height) {
    const xs = [];
    const ys = [];
    for (const [u, v] of [
      [0, 0],
      [width, 0],
      [0, height],
      [width, height],
    ]) {
      xs.push(m[0] * u + m[2] * v + m[4]);
      ys.push(m[1] * u + m[3] * v + m[5]);
    }
    return [Math.min(...xs), Math.min(...ys), Math.max(...xs), Math.max(...ys)];
  }

  /**
   * Draws the image on a canvas for a view as the map is drawn (centre cx, cy in map units, zoom z
   * in CSS pixels per map unit, stage w × h, device pixel ratio dpr).
   */
  function draw(ctx, image, m, view) {
    const { cx, cy, z, w, h } = view;
    const dpr = view.dpr || 1;
    ctx.save();
    ctx.setTransform(z * dpr, 0, 0, -z * dpr, (w / 2 - cx * z) * dpr, (h / 2 + cy * z) * dpr);
    ctx.transform(m[0], m[1], m[2], m[3], m[4], m[5]);
    ctx.imageSmoothingEnabled = true;
    ctx.drawImage(image, 0, 0);
    ctx.restore();
  }

  function attr(text) {
    return String(text).replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');
  }

  /** The image as an SVG element in map units (inside the map group of a printed page). */
  function svgImage(m, width, height, href) {
    const nums = m.map((v) => String(Math.round(v * 1e6) / 1e6)).join(' ');
    return (
      `<image width="${width}" height="${height}" preserveAspectRatio="none"` +
      ` transform="matrix(${nums})" href="${attr(href)}"/>`
    );
  }

  /** Whether the bytes are a PNG or JPEG image, judged by their first bytes. @param {ArrayBuffer|Uint8Array} bytes */
  function imageType(bytes) {
    const b = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes, 0, Math.min(8, bytes.byteLength));
    if (b.length >= 8 && b[0] === 0x89 && b[1] === 0x50 && b[2] === 0x4e && b[3] === 0x47) return 'image/png';
    if (b.length >= 3 && b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff) return 'image/jpeg';
    return '';
  }

  /**
   * The names a world file beside the image may have, most specific first: the extension's first
   * and last letter with "w" (.pgw, .jgw), the extension with "w" (.pngw), and .wld.
   * @param {string} name
   * @returns {string[]}
   */
  function worldFileNames(name) {
    const base = String(name).split(/[\\/]/).pop() || '';
    const dot = base.lastIndexOf('.');
    if (dot <= 0) return [base + '.wld'];
    const stem = base.slice(0, dot);
    const ext = base.slice(dot + 1);
    // The added letters follow the extension's case: "kuva.PNG" goes with "kuva.PGW".
    const upper = ext === ext.toUpperCase() && ext !== ext.toLowerCase();
    const [w, wld] = upper ? ['W', 'WLD'] : ['w', 'wld'];
    const names = [stem + '.' + ext[0] + ext[ext.length - 1] + w, stem + '.' + ext + w, stem + '.' + wld];
    // Lower-case variants, for files named on a system that ignores case.
    return [...new Set([...names, ...names.map((n) => n.slice(0, stem.length) + n.slice(stem.length).toLowerCase())])];
  }

  /**
   * The image's matrix from its world file alone, at the map's scale 1:mapScale: a ground metre is
   * 100000 / mapScale map units. The map's origin is the grid point at the image's centre
   * (`grid`), so that map units stay small numbers.
   * @param {{A: number, D: number, B: number, E: number, C: number, F: number}} w
   * @returns {{m: number[], grid: number[]}}
   */
  function fromWorldGrid(w, mapScale, width, height) {
    if (!(mapScale > 0)) throw new RasterError(MSG.badScale);
    const k = 100000 / mapScale;
    // Grid position of image point (u, v); the file gives pixel centres.
    const gx = (u, v) => w.A * (u - 0.5) + w.B * (v - 0.5) + w.C;
    const gy = (u, v) => w.D * (u - 0.5) + w.E * (v - 0.5) + w.F;
    const x0 = gx(width / 2, height / 2);
    const y0 = gy(width / 2, height / 2);
    const m = [w.A * k, w.D * k, w.B * k, w.E * k, (gx(0, 0) - x0) * k, (gy(0, 0) - y0) * k];
    return { m, grid: [x0, y0] };
  }

  /**
   * The image's matrix with the image centred on the map origin, a pixel 1/dpi inch on the map's
   * sheet (the image is the map itself at the map's scale).
   * @returns {number[]}
   */
  function centredAt(dpi, width, height) {
    const s = fromScale({ imageScale: 1, dpi, mapScale: 1 })[0];
    return [s, 0, 0, -s, (-width / 2) * s, (height / 2) * s];
  }

  /**
   * A map record for an image shown as the whole background map, in the shape the editor reads
   * from map files (no objects or symbols of its own).
   * @param {{width: number, height: number, m: number[], scale: number, dpi?: number, grid?: number[]}} o
   */
  function imageMap(o) {
    /** @type {Record<string, any>} */
    const map = {
      format: 'image',
      version: '',
      scale: o.scale,
      scaleKnown: true,
      damaged: false,
      warnings: [],
      objects: [],
      symbols: new Map(),
      bounds: extent(o.m, o.width, o.height),
      image: { width: o.width, height: o.height, m: o.m },
    };
    if (o.dpi) map.dpi = o.dpi;
    // With a world file the grid position of the map origin is known, as an OCAD map gives it.
    if (o.grid) map.scaleParams = { m: o.scale, x: o.grid[0], y: o.grid[1], a: 0 };
    return map;
  }

  /**
   * A scene for an image: no vector layers, the picture beside them. `image` is anything a canvas
   * draws (an ImageBitmap); `href` the image as a data address for SVG pages.
   */
  function imageScene(image, m, width, height, href) {
    return Object.assign([], { raster: { image, m, width, height, href } });
  }

  const NRaster = {
    parseWorldFile,
    fromWorldFile,
    fromScale,
    extent,
    draw,
    svgImage,
    imageType,
    worldFileNames,
    fromWorldGrid,
    centredAt,
    imageMap,
    imageScene,
    RasterError,
    MSG,
  };
  if (typeof module === 'object' && module.exports) module.exports = NRaster;
  else root.NRaster = NRaster;
})(globalThis);
