// Control description symbols in the page: the symbol table and its lookups,
// symbol icons as SVG elements, text measuring in the sheet's font, and the
// stand-alone description sheet as an SVG element in millimetres.
// Needs a document and a 2D canvas; reads NSYMBOLS once, when it loads.
(function (root) {
  'use strict';
  const SVG_NS = 'http://www.w3.org/2000/svg';

  const all = Array.isArray(root.NSYMBOLS) ? root.NSYMBOLS : [];
  const byId = new Map(all.map((s) => [s.id, s]));
  const WIDE = new Set(['W', 'X', 'Y', 'Z', 'V']);

  const COLUMNS = ['C', 'D', 'E', 'F', 'G', 'H'];
  const COLUMN_NAMES = {
    C: 'Mikä kohteista',
    D: 'Kohde',
    E: 'Tarkenne',
    F: 'Mitat tai yhdistelmä',
    G: 'Rastin sijainti',
    H: 'Muuta',
  };

  // The symbol kinds a column takes. Column E also takes a second feature from D: a
  // crossing or a junction (F) or "between" (G) names its two features in D and E.
  const COLUMN_KINDS = { C: ['C'], D: ['D'], E: ['E', 'D'], F: ['F'], G: ['G'], H: ['H'] };

  function ofKind(kind) {
    return all.filter((s) => s.kind === kind);
  }
  // The symbols that may stand in a description column, in the picker's order.
  function ofColumn(column) {
    return (COLUMN_KINDS[column] || []).flatMap(ofKind);
  }
  // The choices for a course's finish row.
  function FINISH_ROUTES() {
    return ofKind('Z');
  }

  function el(name, attrs) {
    const e = root.document.createElementNS(SVG_NS, name);
    for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, String(v));
    return e;
  }

  function pathData(p, close) {
    let d = 'M' + p[0][0] + ' ' + p[0][1];
    for (let i = 1; i < p.length; i++) d += 'L' + p[i][0] + ' ' + p[i][1];
    return close ? d + 'Z' : d;
  }
  function bezierData(p, close) {
    let d = 'M' + p[0][0] + ' ' + p[0][1];
    for (let i = 1; i + 2 < p.length; i += 3) {
      d += 'C' + [p[i], p[i + 1], p[i + 2]].map((q) => q[0] + ' ' + q[1]).join(' ');
    }
    return close ? d + 'Z' : d;
  }

  function shapeOf(e, color) {
    const stroke = (cap, join) => ({
      fill: 'none',
      stroke: color,
      'stroke-width': e.w,
      'stroke-linecap': cap,
      'stroke-linejoin': join,
    });
    const filled = { fill: color, stroke: 'none' };
    if (!Array.isArray(e.p) || !e.p.length) return null;
    switch (e.k) {
      case 'l':
        return el('path', {
          d: pathData(e.p, false),
          ...stroke(e.flat ? 'butt' : 'round', e.sharp ? 'miter' : 'round'),
        });
      case 'pg':
        return el('path', { d: pathData(e.p, true), ...stroke('round', e.sharp ? 'miter' : 'round') });
      case 'fp':
        return el('path', { d: pathData(e.p, true), ...filled });
      case 'b':
        return el('path', { d: bezierData(e.p, false), ...stroke('round', 'round') });
      case 'fb':
        return el('path', { d: bezierData(e.p, true), ...filled });
      case 'c':
        return el('circle', { cx: e.p[0][0], cy: e.p[0][1], r: e.r, fill: 'none', stroke: color, 'stroke-width': e.w });
      case 'fc':
        return el('circle', { cx: e.p[0][0], cy: e.p[0][1], r: e.r, ...filled });
      default:
        return null;
    }
  }

  // "26px" -> "208px"; a length of another form is left to the style engine.
  function eightTimes(len) {
    const m = /^\s*(\d*\.?\d+)([a-z%]*)\s*$/i.exec(len);
    return m ? Number(m[1]) * 8 + m[2] : 'calc(8 * ' + len + ')';
  }

  // One symbol as an icon; sizeCss is the height (wide symbols are 8 times as wide).
  function svg(id, color, sizeCss) {
    const s = byId.get(id);
    const wide = !!s && WIDE.has(s.kind);
    const out = el('svg', {});
    if (!s) return out;
    out.setAttribute('viewBox', wide ? '-800 -100 1600 200' : '-100 -100 200 200');
    if (sizeCss) {
      const width = wide ? eightTimes(String(sizeCss)) : String(sizeCss);
      out.style.height = sizeCss;
      out.style.width = width;
    }
    out.style.display = 'block';
    const g = el('g', { transform: 'scale(1,-1)' });
    for (const e of s.d) {
      const shape = shapeOf(e, color);
      if (shape) g.appendChild(shape);
    }
    out.appendChild(g);
    return out;
  }

  // One canvas context for every measurement; fonts at ten times the size
  // measure more evenly than tiny ones.
  let ctx = null;
  function measure(text, size, bold) {
    if (!ctx) ctx = root.document.createElement('canvas').getContext('2d');
    ctx.font = (bold ? 'bold ' : '') + size * 10 + 'px Arial, sans-serif';
    return ctx.measureText(String(text)).width / 10;
  }

  const mmNum = (v) => String(Math.round(v * 1000) / 1000);
  function mmText(v) {
    return String(Math.round(v * 1000) / 1000) + 'mm';
  }

  // The sheet at its real size; the 0.3 mm margin holds the outer half of the frame.
  function sheet(project, course, C) {
    const V = root.NVector;
    const r = V.descPrims(project, course, C, 0.3, 0.3, 1, measure, byId);
    const w = Math.round((r.w + 0.6) * 1000) / 1000;
    const h = Math.round((r.h + 0.6) * 1000) / 1000;
    const out = el('svg', { class: 'nDesc', width: mmText(w), height: mmText(h), viewBox: '0 0 ' + w + ' ' + h });
    out.innerHTML = V.toSvg(r.prims, 'd');
    return out;
  }

  // Copies of a description sheet on one page, for cutting apart: the setter asks for `count`
  // copies of a sheet `sheetW` × `sheetH` mm on a page `pageW` × `pageH` mm. They stand in a grid
  // filled row by row, `gap` mm apart (room for the scissors), the grid centred within `margin` mm of the
  // edges. Returns the top-left corner of each copy placed (mm from the page's top left), the
  // grid's columns and rows, how many a page holds at most, and the cutting lines midway in the
  // gaps as [x1, y1, x2, y2]. Asking more than fit gives as many as fit; a sheet larger than the
  // page gives none.
  function copiesLayout({ sheetW, sheetH, pageW, pageH, count, margin = 10, gap = 4 }) {
    const roomW = pageW - 2 * margin;
    const roomH = pageH - 2 * margin;
    const fit = (room, size) => (size > 0 && room >= size ? Math.floor((room + gap) / (size + gap)) : 0);
    const maxCols = fit(roomW, sheetW);
    const maxRows = fit(roomH, sheetH);
    const most = maxCols * maxRows;
    const asked = Number.isFinite(count) ? Math.max(1, Math.floor(count)) : 1;
    const placed = Math.min(asked, most);
    // As few rows as the columns allow, then the copies spread evenly over them (4 → 2 × 2).
    const rows = maxCols > 0 ? Math.ceil(placed / maxCols) : 0;
    const cols = rows > 0 ? Math.ceil(placed / rows) : 0;
    const gridW = cols * sheetW + Math.max(0, cols - 1) * gap;
    const gridH = rows * sheetH + Math.max(0, rows - 1) * gap;
    const left = (pageW - gridW) / 2;
    const top = (pageH - gridH) / 2;
    const copies = [];
    for (let i = 0; i < placed; i++) {
      const col = i % cols;
      const row = Math.floor(i / cols);
      copies.push({ x: left + col * (sheetW + gap), y: top + row * (sheetH + gap) });
    }
    const cuts = [];
    for (let c = 1; c < cols; c++) {
      const x = left + c * (sheetW + gap) - gap / 2;
      cuts.push([x, top, x, top + gridH]);
    }
    for (let r = 1; r < rows; r++) {
      const y = top + r * (sheetH + gap) - gap / 2;
      cuts.push([left, y, left + gridW, y]);
    }
    return { copies, cols, rows, most, cuts };
  }

  // A page of `count` copies of a course's sheet as an SVG element in millimetres, with thin grey
  // cutting lines between the copies (see copiesLayout).
  function copiesPage(project, course, C, pageW, pageH, count, margin) {
    const V = root.NVector;
    const one = V.descPrims(project, course, C, 0, 0, 1, measure, byId);
    // The frame is half outside the sheet: 0.3 mm on each side joins the copy.
    const layout = copiesLayout({ sheetW: one.w + 0.6, sheetH: one.h + 0.6, pageW, pageH, count, margin });
    const out = el('svg', {
      class: 'nDescCopies',
      width: mmText(pageW),
      height: mmText(pageH),
      viewBox: '0 0 ' + pageW + ' ' + pageH,
    });
    let prims = [];
    for (const at of layout.copies) {
      prims = prims.concat(V.descPrims(project, course, C, at.x + 0.3, at.y + 0.3, 1, measure, byId).prims);
    }
    for (const [x1, y1, x2, y2] of layout.cuts) {
      const d = 'M' + [x1, y1].map(mmNum).join(' ') + 'L' + [x2, y2].map(mmNum).join(' ');
      prims.push({ k: 'path', d, stroke: '#999999', w: 0.1, dash: [1, 1] });
    }
    out.innerHTML = V.toSvg(prims, 'k');
    return out;
  }

  if (root.document && root.document.createElement) {
    try {
      ctx = root.document.createElement('canvas').getContext('2d');
    } catch {
      ctx = null;
    }
  }

  const NDesc = {
    all,
    byId,
    ofKind,
    ofColumn,
    FINISH_ROUTES,
    COLUMNS,
    COLUMN_NAMES,
    COLUMN_KINDS,
    svg,
    measure,
    sheet,
    copiesLayout,
    copiesPage,
  };
  if (typeof module === 'object' && module.exports) module.exports = NDesc;
  else root.NDesc = NDesc;
})(globalThis);
