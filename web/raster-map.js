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

  const NRaster = { parseWorldFile, fromWorldFile, fromScale, extent, draw, svgImage, RasterError, MSG };
  if (typeof module === 'object' && module.exports) module.exports = NRaster;
  else root.NRaster = NRaster;
})(globalThis);
