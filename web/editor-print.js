// Printing: the print dialog, the page layout of each course or variation,
// one SVG document per page in paper millimetres (map, overprint, title and
// descriptions, all vectors), the print run and the SVG export.
(function (root) {
  'use strict';
  /** The editor's shared record, filled by its sibling scripts. @type {Record<string, any>} */
  const E = (root.NEditor = root.NEditor || {});
  // Elements by id; each caller knows the kind of field it asks for.
  /** @type {(id: string) => any} */
  const $ = (id) => root.document.getElementById(id);
  const st = () => E.store.state;

  // Portrait width × height, mm.
  const PAPER = { A4: [210, 297], A3: [297, 420] };
  const MARGIN_MM = 8;
  const EDGE_MM = 4;
  const CORNERS = ['tl', 'tr', 'bl', 'br'];
  const SVG_NS = 'http://www.w3.org/2000/svg';

  const MSG = {
    pages: (n) => n + ' karttasivua. ',
    scale: (l) => 'Mittakaava 1:' + l.scale + ', ' + l.w + ' × ' + l.h + ' mm.',
    noFit: ' Rata ei mahdu paperille tässä mittakaavassa: valitse suurempi paperi tai toinen suunta.',
    outside: (names) =>
      ' Sivun ulkopuolella: ' + names.join(', ') + '. Tarkista paikka valinnalla Kartta > Näytä tulostusalue.',
    svgFirstOnly: 'SVG tallennettu: siinä on vain ensimmäinen sivu. Valitse yksi rata ja hajonta, jos tarvitset muut.',
    svgNoDesc: 'SVG tallennettu. Omalle sivulle valitut rastimääritteet eivät ole siinä.',
    svgSaved: 'SVG tallennettu.',
    descMoved: (corner) => ' Rastimääritteet siirretty kulmaan ' + corner + ', jossa ne eivät peitä rataa.',
    descCovers:
      ' Rastimääritteet peittävät rataa jokaisessa kulmassa: siirrä tulostusaluetta tai tulosta ne omalle sivulleen.',
    badShift: 'Tulostusalueen siirto on annettava millimetreinä väliltä −1000…1000.',
  };
  const CORNER_NAMES = { tl: 'vasen ylä', tr: 'oikea ylä', bl: 'vasen ala', br: 'oikea ala' };
  const SHIFT_LIMIT_MM = 1000;

  const choice = (id, fallback) => {
    const el = $(id);
    return el && el.value !== undefined && el.value !== '' ? el.value : fallback;
  };
  const placement = () => choice('printDesc', 'page');

  // ---- choices kept in the project ---------------------------------------------

  // Paper, orientation and, per course, how far the setter moved the print
  // area from where the controls centre it, in paper mm (right, up). Kept in
  // the project record, so they are saved with it; a file from elsewhere may
  // hold anything there, so every read checks.
  function printChoices() {
    const r = st().project.print;
    const rec = r && typeof r === 'object' ? r : {};
    return {
      paper: Object.prototype.hasOwnProperty.call(PAPER, rec.paper) ? rec.paper : 'A4',
      orient: rec.orient === 'landscape' ? 'landscape' : 'portrait',
      shift: rec.shift && typeof rec.shift === 'object' ? rec.shift : {},
    };
  }

  // The all-controls page has its own key beside the course ids.
  const shiftKey = (course) => (course ? String(course.id) : 'kaikki');

  function shiftOf(course) {
    const v = printChoices().shift[shiftKey(course)];
    const ok =
      Array.isArray(v) && v.length === 2 && v.every((n) => Number.isFinite(n) && Math.abs(n) <= SHIFT_LIMIT_MM);
    return ok ? v : [0, 0];
  }

  // One undo step and a dirty mark for each changed choice.
  function keepChoice(change) {
    const c = printChoices();
    E.store.change('print', (p) => {
      p.print = { paper: c.paper, orient: c.orient, shift: Object.assign({}, c.shift) };
      change(p.print);
    });
  }

  // ---- layout ----------------------------------------------------------------

  function paperSize() {
    const c = printChoices();
    const [pw, ph] = PAPER[c.paper];
    return c.orient === 'landscape' ? [ph, pw] : [pw, ph];
  }

  function controlsOf(course) {
    const p = st().project;
    if (!course) return p.controls;
    const byId = root.NCourse.byId(p);
    return root.NCourse.allIds(course)
      .map((id) => byId.get(id))
      .filter(Boolean);
  }

  function layoutFor(course) {
    const s = st();
    const [w, h] = paperSize();
    const mapScale = s.project.map.scale;
    const scale = course && course.printScale > 0 ? course.printScale : mapScale;
    const k = mapScale / scale / 100;
    const ctrls = controlsOf(course);
    let cx = 0;
    let cy = 0;
    let box = null;
    if (ctrls.length) {
      const xs = ctrls.map((c) => c.x);
      const ys = ctrls.map((c) => c.y);
      box = [Math.min(...xs), Math.max(...xs), Math.min(...ys), Math.max(...ys)];
      cx = (box[0] + box[1]) / 2;
      cy = (box[2] + box[3]) / 2;
    } else if (s.map && s.map.bounds) {
      const [x0, y0, x1, y1] = s.map.bounds;
      cx = (x0 + x1) / 2;
      cy = (y0 + y1) / 2;
    }
    // The setter's move of the print area, paper mm right and up.
    const [right, up] = shiftOf(course);
    cx += right / k;
    cy += up / k;
    // Every control at least the margin inside the paper's edges.
    const fits =
      !box ||
      ((box[0] - cx) * k >= -w / 2 + MARGIN_MM - 1e-9 &&
        (box[1] - cx) * k <= w / 2 - MARGIN_MM + 1e-9 &&
        (box[2] - cy) * k >= -h / 2 + MARGIN_MM - 1e-9 &&
        (box[3] - cy) * k <= h / 2 - MARGIN_MM + 1e-9);
    return { course: course || null, w, h, scale, k, cx, cy, fits };
  }

  // One entry per printed page: a course, a variation, or null for the
  // all-controls page.
  function printCourses() {
    const p = st().project;
    const C = root.NCourse;
    const which = choice('printCourse', '');
    let chosen;
    if (which === 'all') chosen = p.courses.filter((c) => c.legs.length > 0);
    else if (which === '') chosen = [null];
    else chosen = [p.courses.find((c) => String(c.id) === which) || null];
    const variant = which === 'all' ? '' : choice('printVariant', '');
    const pages = [];
    for (const course of chosen) {
      if (!course) {
        pages.push(null);
        continue;
      }
      const codes = C.variationCodes(course);
      if (variant && codes.includes(variant)) pages.push(C.variation(course, variant));
      else for (const code of codes) pages.push(code ? C.variation(course, code) : course);
    }
    return pages.length ? pages : [null];
  }

  function printLayout() {
    return layoutFor(printCourses()[0]);
  }

  // ---- the dialog ------------------------------------------------------------

  let wantVariant = null; // preselection that survives one rebuild of the choice

  function option(value, text) {
    const o = root.document.createElement('option');
    o.value = value;
    o.textContent = text;
    return o;
  }

  function updatePrintInfo() {
    const s = st();
    const p = s.project;
    const which = choice('printCourse', '');
    const course = which && which !== 'all' ? p.courses.find((c) => String(c.id) === which) : null;
    const codes = course ? root.NCourse.variationCodes(course).filter(Boolean) : [];
    const row = $('printVariantRow');
    const select = $('printVariant');
    if (select) {
      const prev = wantVariant !== null ? wantVariant : select.value;
      wantVariant = null;
      select.replaceChildren(option('', 'Kaikki omille sivuilleen'), ...codes.map((c) => option(c, c)));
      select.value = codes.includes(prev) ? prev : '';
    }
    if (row) row.hidden = codes.length === 0;

    const pages = printCourses();
    const l = layoutFor(pages[0]);
    const hw = l.w / (2 * l.k);
    const hh = l.h / (2 * l.k);
    const inside = ([x, y]) => x >= l.cx - hw && x <= l.cx + hw && y >= l.cy - hh && y <= l.cy + hh;
    const names = [];
    for (const o of root.NVector.visibleObjects(p, l.course)) {
      const type = root.NVector.TYPES[o.type];
      const pts = type && type.shape === 'block' ? o.pts.slice(0, 1) : o.pts;
      if (pts.some(inside)) continue;
      const name = type ? type.name : o.type;
      if (!names.includes(name)) names.push(name);
    }
    let text = pages.length > 1 ? MSG.pages(pages.length) : '';
    text += MSG.scale(l);
    if (!l.fits) text += MSG.noFit;
    if (names.length) text += MSG.outside(names);
    const where = placement();
    if (l.course && CORNERS.includes(where)) {
      const { desc } = pagePrims(l, where);
      if (desc.covers) text += MSG.descCovers;
      else if (desc.corner !== where) text += MSG.descMoved(CORNER_NAMES[desc.corner]);
    }
    const info = $('printInfo');
    if (info) info.textContent = text;
    syncShift(pages[0], which === 'all');
    return text;
  }

  // The move fields show the first page's course; with every course on its
  // own pages each keeps its own move, so the fields are off.
  function syncShift(course, many) {
    const [right, up] = shiftOf(course);
    for (const [id, v] of [
      ['printShiftX', right],
      ['printShiftY', up],
    ]) {
      const el = $(id);
      if (!el) continue;
      el.value = String(v);
      el.disabled = many;
    }
  }

  function shiftChanged() {
    const pages = printCourses();
    const x = $('printShiftX').value.trim();
    const y = $('printShiftY').value.trim();
    const right = x === '' ? 0 : Number(x);
    const up = y === '' ? 0 : Number(y);
    const ok = (n) => Number.isFinite(n) && Math.abs(n) <= SHIFT_LIMIT_MM;
    if (!ok(right) || !ok(up)) {
      syncShift(pages[0], choice('printCourse', '') === 'all');
      E.fail(new Error(MSG.badShift));
      return;
    }
    const key = shiftKey(pages[0]);
    const [r0, u0] = shiftOf(pages[0]);
    if (right === r0 && up === u0) return;
    keepChoice((rec) => {
      if (right === 0 && up === 0) delete rec.shift[key];
      else rec.shift[key] = [right, up];
    });
    updatePrintInfo();
  }

  function openPrint() {
    const s = st();
    const p = s.project;
    const dlg = $('printDialog');
    // Never over another dialog: that one waits for its answer first.
    if (!dlg.open && root.document.querySelector('dialog[open]')) return;
    const c = printChoices();
    $('printPaper').value = c.paper;
    $('printOrient').value = c.orient;
    const active = E.activeCourse();
    const courseSel = $('printCourse');
    courseSel.replaceChildren(
      option('', 'Kaikki rastit'),
      option('all', 'Kaikki radat omille sivuilleen'),
      ...p.courses.map((c) => option(String(c.id), c.name))
    );
    courseSel.value = active ? String(active.id) : '';
    wantVariant = active ? s.variants[active.id] || '' : '';
    // A description sheet placed on the map prints in place; no second one.
    if (
      active &&
      p.objects.some((o) => o.type === 'desc' && Array.isArray(o.courses) && o.courses.includes(active.id))
    ) {
      $('printDesc').value = 'none';
    }
    updatePrintInfo();
    dlg.returnValue = '';
    if (!dlg.open) dlg.showModal();
  }

  // ---- one page as SVG -------------------------------------------------------

  let measureCtx = null;
  // Widths of texts along map lines, in map units: the scene's fonts are
  // already sized in map units.
  function mapTextWidth(font, text) {
    if (!measureCtx) measureCtx = root.document.createElement('canvas').getContext('2d');
    measureCtx.font = font;
    return measureCtx.measureText(String(text)).width;
  }

  // What is drawn on paper where a block would go: the page's overprint
  // painted at a coarse resolution, read back as coverage.
  const INK_PX_PER_MM = 2;
  // Room kept free around a block, mm.
  const CLEAR_MM = 1;

  function inkOf(l, prims) {
    if (!root.document) return null;
    const canvas = root.document.createElement('canvas');
    canvas.width = Math.ceil(l.w * INK_PX_PER_MM);
    canvas.height = Math.ceil(l.h * INK_PX_PER_MM);
    const ctx = canvas.getContext('2d', { willReadFrequently: true });
    if (!ctx) return null;
    ctx.setTransform(INK_PX_PER_MM, 0, 0, INK_PX_PER_MM, 0, 0);
    root.NVector.paint(ctx, prims);
    const { width, height } = canvas;
    const alpha = ctx.getImageData(0, 0, width, height).data;
    return (x, y, bw, bh) => {
      const i0 = Math.max(0, Math.floor((x - CLEAR_MM) * INK_PX_PER_MM));
      const i1 = Math.min(width, Math.ceil((x + bw + CLEAR_MM) * INK_PX_PER_MM));
      const j0 = Math.max(0, Math.floor((y - CLEAR_MM) * INK_PX_PER_MM));
      const j1 = Math.min(height, Math.ceil((y + bh + CLEAR_MM) * INK_PX_PER_MM));
      for (let j = j0; j < j1; j++) for (let i = i0; i < i1; i++) if (alpha[(j * width + i) * 4 + 3] > 0) return true;
      return false;
    };
  }

  // The corner of the description sheet: the chosen one when the sheet
  // covers nothing there (no control, circle, leg, number or object), else
  // the first corner where it covers nothing; when every corner is taken, the
  // chosen one, marked as covering. A sheet in the top-left corner moves the
  // title (size `title`, null when none is printed) to the top-right one,
  // which must then be free as well.
  function descSpot(l, where, prims, bw, bh, title) {
    const at = (c) => [c[1] === 'l' ? EDGE_MM : l.w - EDGE_MM - bw, c[0] === 't' ? EDGE_MM : l.h - EDGE_MM - bh];
    const covers = inkOf(l, prims);
    const free = (corner, x, y) => {
      if (!covers) return true;
      if (covers(x, y, bw, bh)) return false;
      return !(title && corner === 'tl' && covers(l.w - EDGE_MM - title.w, EDGE_MM, title.w, title.h));
    };
    for (const corner of [where, ...CORNERS.filter((c) => c !== where)]) {
      const [x, y] = at(corner);
      if (free(corner, x, y)) return { corner, x, y, covers: false };
    }
    const [x, y] = at(where);
    return { corner: where, x, y, covers: true };
  }

  // The overprint, title and descriptions of one page in paper mm, and where
  // the descriptions went (null without them).
  function pagePrims(l, where) {
    const p = st().project;
    const C = root.NCourse;
    const V = root.NVector;
    const D = root.NDesc;
    const { w, h, k, cx, cy } = l;
    const T = {
      screen: (x, y) => [w / 2 + (x - cx) * k, h / 2 - (y - cy) * k],
      mm: 1,
      minW: 0,
      measure: D.measure,
      onScreen: false,
      course: l.course,
    };
    const prims = V.allPrims(p, l.course, T, C, D.byId);
    const titleOnMap = V.visibleObjects(p, l.course).some((o) => o.type === 'title');
    const title = titleOnMap ? null : V.titlePrims(p, l.course, C, 0, 0, 1, D.measure);
    let desc = null;
    if (l.course && CORNERS.includes(where)) {
      const size = V.descPrims(p, l.course, C, 0, 0, 1, D.measure, D.byId);
      desc = descSpot(l, where, prims, size.w, size.h, title);
    }
    if (title) {
      const size = title;
      const x = (desc ? desc.corner : where) === 'tl' ? w - EDGE_MM - size.w : EDGE_MM;
      prims.push(...V.titlePrims(p, l.course, C, x, EDGE_MM, 1, D.measure).prims);
    }
    if (desc) prims.push(...V.descPrims(p, l.course, C, desc.x, desc.y, 1, D.measure, D.byId).prims);
    return { prims, desc };
  }

  function pageSvg(l, where, prefix) {
    const pre = prefix == null ? 'p' : prefix;
    const s = st();
    const p = s.project;
    const V = root.NVector;
    const { w, h, k, cx, cy } = l;
    const { prims } = pagePrims(l, where);

    let map = '';
    if (s.scene && !p.map.hidden) {
      const hw = w / (2 * k);
      const hh = h / (2 * k);
      const body = root.NRender.sceneToSvg(s.scene, [cx - hw, cy - hh, cx + hw, cy + hh], mapTextWidth, pre + 'm');
      const opacity = p.map.opacity;
      const fade = opacity != null && opacity < 1 ? ' opacity="' + opacity + '"' : '';
      map =
        '<g transform="matrix(' +
        [k, 0, 0, -k, w / 2 - cx * k, h / 2 + cy * k].join(' ') +
        ')"' +
        fade +
        '>' +
        body +
        '</g>';
    }
    return (
      '<svg xmlns="' +
      SVG_NS +
      '" class="vecPage" width="' +
      w +
      'mm" height="' +
      h +
      'mm" viewBox="0 0 ' +
      w +
      ' ' +
      h +
      '">' +
      '<rect x="0" y="0" width="' +
      w +
      '" height="' +
      h +
      '" fill="#ffffff"/>' +
      map +
      V.toSvg(prims, pre + 'o') +
      '</svg>'
    );
  }

  // ---- printing and export ---------------------------------------------------

  function afterLayout() {
    return new Promise((resolve) => root.requestAnimationFrame(() => setTimeout(resolve, 0)));
  }

  async function doPrint() {
    const doc = root.document;
    const area = $('printArea');
    area.replaceChildren();
    const where = placement();
    const p = st().project;
    /** @type {any} */
    let last = null;
    printCourses().forEach((course, i) => {
      const l = layoutFor(course);
      last = l;
      const page = doc.createElement('div');
      page.className = 'printPage';
      page.style.width = l.w + 'mm';
      page.style.height = l.h + 'mm';
      // Some engines (WebKitGTK) cut printed pages at whole pixels, so a
      // block exactly as tall as the paper spills a fraction of a pixel onto
      // a blank page of its own. The block is kept a pixel short of the
      // paper; the page drawing keeps its full size and loses that pixel.
      page.style.maxHeight = 'calc(' + l.h + 'mm - 1px)';
      page.innerHTML = pageSvg(l, where, 'p' + i);
      /** @type {HTMLElement} */ (page.firstChild).style.height = l.h + 'mm';
      area.appendChild(page);
      if (course && where === 'page') {
        const sheet = doc.createElement('div');
        sheet.className = 'printPage descSheet';
        sheet.style.width = l.w + 'mm';
        sheet.appendChild(root.NDesc.sheet(p, course, root.NCourse));
        area.appendChild(sheet);
      }
    });
    let style = $('printPageStyle');
    if (!style) {
      style = doc.createElement('style');
      style.id = 'printPageStyle';
      doc.head.appendChild(style);
    }
    // One run shares paper and orientation.
    style.textContent = '@page { size: ' + last.w + 'mm ' + last.h + 'mm; margin: 0; }';
    await afterLayout();
    root.print();
  }

  function svgFileName(l) {
    const p = st().project;
    const base = l.course ? l.course.name : p.event.name || 'kartta';
    return (base + '.svg').replace(/[^\p{L}\p{N} ._-]/gu, '');
  }

  async function exportSvg() {
    try {
      const pages = printCourses();
      const l = layoutFor(pages[0]);
      const where = placement();
      const text = '<?xml version="1.0" encoding="UTF-8"?>\n' + pageSvg(l, where);
      const path = await E.host.saveAs('svg', svgFileName(l), text);
      if (!path) return;
      if (pages.length > 1) E.toast(MSG.svgFirstOnly);
      else if (where === 'page') E.toast(MSG.svgNoDesc);
      else E.toast(MSG.svgSaved);
    } catch (err) {
      E.fail(err);
    }
  }

  function initPrint() {
    const dlg = $('printDialog');
    if (!dlg) return;
    for (const id of ['printCourse', 'printVariant']) $(id).addEventListener('change', updatePrintInfo);
    $('printDesc').addEventListener('change', updatePrintInfo);
    // Paper and orientation are kept in the project; they also shape the
    // print-area outline on the map.
    for (const [id, key] of [
      ['printPaper', 'paper'],
      ['printOrient', 'orient'],
    ]) {
      $(id).addEventListener('change', () => {
        const value = $(id).value;
        if (printChoices()[key] !== value) keepChoice((rec) => (rec[key] = value));
        updatePrintInfo();
      });
    }
    for (const id of ['printShiftX', 'printShiftY']) if ($(id)) $(id).addEventListener('change', shiftChanged);
    // The engine may drop the map canvas's picture while it lays the page out
    // for paper; the map is drawn again when printing is over.
    const redraw = () => E.resize && E.resize();
    root.addEventListener('afterprint', redraw);
    const printing = root.matchMedia && root.matchMedia('print');
    if (printing && printing.addEventListener) printing.addEventListener('change', (e) => !e.matches && redraw());
    dlg.addEventListener('close', () => {
      const result = dlg.returnValue;
      if (result === 'ok') doPrint().catch((err) => E.fail(err));
      else if (result === 'svg') exportSvg();
    });
  }

  Object.assign(E, {
    layoutFor,
    printCourses,
    printLayout,
    updatePrintInfo,
    openPrint,
    pageSvg,
    doPrint,
    exportSvg,
    initPrint,
  });
})(globalThis);
