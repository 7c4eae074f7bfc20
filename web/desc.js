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
  };
  if (typeof module === 'object' && module.exports) module.exports = NDesc;
  else root.NDesc = NDesc;
})(globalThis);
