// Printing: the print dialog, the page layout of each course or variation,
// one SVG document per page in paper millimetres (map, overprint, title and
// descriptions, all vectors), the print run and the SVG export.
(function (root) {
  'use strict';
  const E = (root.NEditor = root.NEditor || {});
  const $ = (id) => root.document.getElementById(id);
  const st = () => E.state;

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
    svgFirstOnly:
      'SVG tallennettu: siinä on vain ensimmäinen sivu. Valitse yksi rata ja hajonta, jos tarvitset muut.',
    svgNoDesc: 'SVG tallennettu. Omalle sivulle valitut rastimääritteet eivät ole siinä.',
    svgSaved: 'SVG tallennettu.',
  };

  const choice = (id, fallback) => {
    const el = $(id);
    return el && el.value !== undefined && el.value !== '' ? el.value : fallback;
  };
  const placement = () => choice('printDesc', 'page');

  // ---- layout ----------------------------------------------------------------

  function paperSize() {
    const [pw, ph] = PAPER[choice('printPaper', 'A4')] || PAPER.A4;
    return choice('printOrient', 'portrait') === 'landscape' ? [ph, pw] : [pw, ph];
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
    let fits = true;
    if (ctrls.length) {
      const xs = ctrls.map((c) => c.x);
      const ys = ctrls.map((c) => c.y);
      const [x0, x1, y0, y1] = [Math.min(...xs), Math.max(...xs), Math.min(...ys), Math.max(...ys)];
      cx = (x0 + x1) / 2;
      cy = (y0 + y1) / 2;
      fits = (x1 - x0) * k <= w - 2 * MARGIN_MM && (y1 - y0) * k <= h - 2 * MARGIN_MM;
    } else if (s.map && s.map.bounds) {
      const [x0, y0, x1, y1] = s.map.bounds;
      cx = (x0 + x1) / 2;
      cy = (y0 + y1) / 2;
    }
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
    const info = $('printInfo');
    if (info) info.textContent = text;
    return text;
  }

  function openPrint() {
    const s = st();
    const p = s.project;
    const dlg = $('printDialog');
    const active = E.activeCourse();
    const courseSel = $('printCourse');
    courseSel.replaceChildren(
      option('', 'Kaikki rastit'),
      option('all', 'Kaikki radat omille sivuilleen'),
      ...p.courses.map((c) => option(String(c.id), c.name)),
    );
    courseSel.value = active ? String(active.id) : '';
    wantVariant = active ? s.variants[active.id] || '' : '';
    // A description sheet placed on the map prints in place; no second one.
    if (active && p.objects.some((o) => o.type === 'desc' && Array.isArray(o.courses) && o.courses.includes(active.id))) {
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

  function pageSvg(l, where, prefix) {
    const pre = prefix == null ? 'p' : prefix;
    const s = st();
    const p = s.project;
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
    if (!titleOnMap) {
      const size = V.titlePrims(p, l.course, C, 0, 0, 1, D.measure);
      const x = where === 'tl' ? w - EDGE_MM - size.w : EDGE_MM;
      prims.push(...V.titlePrims(p, l.course, C, x, EDGE_MM, 1, D.measure).prims);
    }
    if (l.course && CORNERS.includes(where)) {
      const size = V.descPrims(p, l.course, C, 0, 0, 1, D.measure, D.byId);
      const x = where[1] === 'l' ? EDGE_MM : w - EDGE_MM - size.w;
      const y = where[0] === 't' ? EDGE_MM : h - EDGE_MM - size.h;
      prims.push(...V.descPrims(p, l.course, C, x, y, 1, D.measure, D.byId).prims);
    }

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
      page.firstChild.style.height = l.h + 'mm';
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
    // Paper and orientation also shape the print-area outline on the map.
    for (const id of ['printPaper', 'printOrient']) {
      $(id).addEventListener('change', () => {
        updatePrintInfo();
        E.drawOverlay();
      });
    }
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
