// Print preview: every page of the chosen courses as it will print, the
// print area of a course drawn on the map and moved by dragging, and each
// course's own paper, orientation and scale. Builds its own dialog; printing
// and the PDF go through the same pages as the print dialog's.
(function (root) {
  'use strict';
  /** The editor's shared record, filled by its sibling scripts. @type {Record<string, any>} */
  const E = (root.NEditor = root.NEditor || {});
  const st = () => E.store.state;

  // Overview of the print area: CSS pixels.
  const MAP_W = 420;
  const MAP_H = 300;
  // How much map the overview shows around the print area, as a share of it.
  const AROUND = 0.35;
  // Page pictures: CSS pixels across.
  const THUMB_W = 190;
  const SHIFT_LIMIT_MM = 1000;
  const SCALE_MAX = 1000000;

  const MSG = {
    title: 'Esikatselu',
    pages: (n) => (n === 1 ? '1 sivu' : n + ' sivua'),
    overlap: (mm) => ', limitys ' + mm + ' mm',
    scale: (s) => 'Mittakaava 1:' + s + '.',
    page: (i, n, name) => 'Sivu ' + i + '/' + n + ': ' + name,
    badScale: 'Mittakaava on annettava positiivisena kokonaislukuna (tyhjä: kartan mittakaava).',
    drag: 'Vedä tulostusaluetta kartalla; se pysyy kartan sisällä.',
  };
  const OVERLAP_MM = 10;

  /**
   * An element with attributes, handlers (on…) and children.
   * @param {string} tag
   * @param {Record<string, any>} [props]
   * @param {...any} kids
   * @returns {any}
   */
  function h(tag, props, ...kids) {
    const e = root.document.createElement(tag);
    for (const [k, v] of Object.entries(props || {})) {
      if (v === undefined || v === null) continue;
      if (k === 'class') e.className = v;
      else if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
      else e.setAttribute(k, v);
    }
    for (const kid of kids.flat()) if (kid !== null && kid !== undefined) e.append(kid);
    return e;
  }
  const option = (value, text) => h('option', { value }, text);
  const labelled = (id, text, field) => h('div', null, h('label', { for: id }, text), field);

  let dlg = null;
  /** @type {Record<string, any>} */
  let f = {};
  let current = 0; // index of the page whose course the fields and the overview show
  let drag = null;
  let quiet = false; // a change made here shows itself once, not again through the store

  function build() {
    f = {
      course: h('select', { id: 'previewCourse' }),
      variant: h('select', { id: 'previewVariant' }),
      desc: h(
        'select',
        { id: 'previewDesc' },
        option('page', 'Omalle sivulle'),
        option('tl', 'Vasen yläkulma'),
        option('tr', 'Oikea yläkulma'),
        option('bl', 'Vasen alakulma'),
        option('br', 'Oikea alakulma'),
        option('none', 'Ei tulosteta')
      ),
      paper: h('select', { id: 'previewPaper' }, option('A4', 'A4'), option('A3', 'A3')),
      orient: h('select', { id: 'previewOrient' }, option('portrait', 'Pysty'), option('landscape', 'Vaaka')),
      scale: h('input', { id: 'previewScale', type: 'number', min: '1', step: '1' }),
      info: h('p', { id: 'previewInfo', class: 'small' }),
      which: h('p', { id: 'previewWhich', class: 'small muted' }),
      teams: h('input', { id: 'previewTeams', type: 'checkbox' }),
      map: h('canvas', { id: 'previewMap', width: String(MAP_W), height: String(MAP_H) }),
      pages: h('div', { id: 'previewPages' }),
    };
    f.variantRow = labelled('previewVariant', 'Hajonta', f.variant);
    // A relay's team maps: the range set in the print dialog, every team by default.
    f.teamsText = h('span', { id: 'previewTeamRange', class: 'small muted' });
    f.teamsRow = h('div', null, h('label', null, f.teams, ' Joukkueiden kartat '), f.teamsText);
    f.map.style.cssText = 'width:' + MAP_W + 'px;height:' + MAP_H + 'px;cursor:move;touch-action:none;';
    f.pages.style.cssText = 'display:flex;flex-wrap:wrap;gap:8px;max-height:46vh;overflow:auto;';
    dlg = h(
      'dialog',
      { id: 'previewDialog', class: 'wide' },
      h('h2', null, MSG.title),
      h(
        'div',
        { class: 'row2' },
        labelled('previewCourse', 'Rata', f.course),
        f.variantRow,
        labelled('previewDesc', 'Rastimääritteet', f.desc)
      ),
      h(
        'div',
        { class: 'row2' },
        labelled('previewPaper', 'Paperi', f.paper),
        labelled('previewOrient', 'Suunta', f.orient),
        labelled('previewScale', 'Mittakaava 1:', f.scale)
      ),
      f.teamsRow,
      f.which,
      f.info,
      h('div', null, f.map, h('p', { class: 'small muted' }, MSG.drag)),
      f.pages,
      h(
        'div',
        { class: 'buttons end' },
        h('button', { type: 'button', id: 'previewClose', onclick: () => dlg.close() }, 'Sulje'),
        h('button', { type: 'button', id: 'previewPrint', onclick: () => run(E.doPrint) }, 'Tulosta'),
        h('button', { type: 'button', id: 'previewPdf', class: 'primary', onclick: () => run(E.exportPdf) }, 'Vie PDF')
      )
    );
    f.course.addEventListener('change', () => {
      current = 0;
      variants();
      show();
    });
    f.variant.addEventListener('change', () => {
      current = 0;
      show();
    });
    f.desc.addEventListener('change', show);
    f.teams.addEventListener('change', () => {
      current = 0;
      show();
    });
    f.paper.addEventListener('change', () => pageField('paper', f.paper.value));
    f.orient.addEventListener('change', () => pageField('orient', f.orient.value));
    f.scale.addEventListener('change', scaleChanged);
    f.map.addEventListener('pointerdown', dragStart);
    f.map.addEventListener('pointermove', dragMove);
    f.map.addEventListener('pointerup', dragEnd);
    f.map.addEventListener('pointercancel', () => {
      drag = null;
      drawMap();
    });
    root.document.body.appendChild(dlg);
  }

  const relayOf = () => st().project.courses.find((c) => String(c.id) === f.course.value && c.kind === 'relay');
  const chosenTeams = () => {
    const relay = relayOf();
    return relay && f.teams.checked ? E.teamsOf(relay) : null;
  };
  const sel = () => ({ course: f.course.value, variant: f.variant.value, desc: f.desc.value, teams: chosenTeams() });

  async function run(action) {
    const choices = sel();
    dlg.close();
    try {
      await action(choices);
    } catch (err) {
      E.fail(err);
    }
  }

  function variants() {
    const p = st().project;
    const which = f.course.value;
    const course = which && which !== 'all' ? p.courses.find((c) => String(c.id) === which) : null;
    const codes = course ? root.NCourse.variationCodes(course).filter(Boolean) : [];
    const prev = f.variant.value;
    f.variant.replaceChildren(option('', 'Kaikki omille sivuilleen'), ...codes.map((c) => option(c, c)));
    f.variant.value = codes.includes(prev) ? prev : '';
    f.variantRow.hidden = codes.length === 0;
    const relay = relayOf();
    f.teamsRow.hidden = !relay;
    const range = relay ? E.teamsOf(relay) : null;
    f.teamsText.textContent = range ? '(' + range[0] + '–' + range[1] + ')' : '';
  }

  // The course (or variation, or null) whose choices the fields show.
  function shownCourse() {
    const pages = E.printPages(sel());
    return (pages[current] || pages[0]).course;
  }
  // The project's own record of a course (a variation shares its id).
  const realCourse = (c) => (c ? st().project.courses.find((x) => x.id === c.id) || null : null);

  // Makes a change of the project and shows the result once.
  function changing(fn) {
    quiet = true;
    try {
      fn();
    } finally {
      quiet = false;
    }
    show();
  }

  function pageField(key, value) {
    changing(() => E.setPageChoice(shownCourse(), key, value));
  }

  function scaleChanged() {
    const course = realCourse(shownCourse());
    if (!course) return;
    const text = f.scale.value.trim();
    const n = text === '' ? 0 : Number(text);
    if (!Number.isInteger(n) || n < 0 || n > SCALE_MAX) {
      show();
      E.fail(new Error(MSG.badScale));
      return;
    }
    const id = course.id;
    changing(() =>
      E.store.change('print', (p) => {
        const c = p.courses.find((x) => x.id === id);
        if (c) c.printScale = n;
      })
    );
  }

  // ---- the overview ----------------------------------------------------------

  // The sheets of the shown course and the overview's view of them: map
  // units to canvas pixels.
  let overview = null;

  function sheetsBox(sheets) {
    const l = sheets[0];
    const hw = l.w / (2 * l.k);
    const hh = l.h / (2 * l.k);
    return [
      Math.min(...sheets.map((t) => t.cx - hw)),
      Math.min(...sheets.map((t) => t.cy - hh)),
      Math.max(...sheets.map((t) => t.cx + hw)),
      Math.max(...sheets.map((t) => t.cy + hh)),
    ];
  }

  function drawMap() {
    const course = shownCourse();
    const sheets = E.pagesFor(course);
    if (!overview || overview.key !== viewKey(course)) {
      const [x0, y0, x1, y1] = sheetsBox(sheets);
      const bw = (x1 - x0) * (1 + 2 * AROUND);
      const bh = (y1 - y0) * (1 + 2 * AROUND);
      const z = Math.min(MAP_W / bw, MAP_H / bh);
      overview = { key: viewKey(course), cx: (x0 + x1) / 2, cy: (y0 + y1) / 2, z, picture: null };
    }
    const o = overview;
    const ctx = f.map.getContext('2d');
    if (!ctx) return;
    const dpr = root.devicePixelRatio || 1;
    if (f.map.width !== Math.round(MAP_W * dpr)) {
      f.map.width = Math.round(MAP_W * dpr);
      f.map.height = Math.round(MAP_H * dpr);
      o.picture = null;
    }
    if (!o.picture) {
      const s = st();
      const view = { cx: o.cx, cy: o.cy, z: o.z, w: MAP_W, h: MAP_H, dpr };
      if (s.scene && !s.project.map.hidden) {
        root.NRender.renderScene(ctx, s.scene, view);
        if (s.scene.raster) root.NRaster.draw(ctx, s.scene.raster.image, s.scene.raster.m, view);
      } else {
        ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
        ctx.fillStyle = '#fff';
        ctx.fillRect(0, 0, MAP_W, MAP_H);
      }
      ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
      const l = sheets[0];
      const D = root.NDesc;
      const T = {
        screen: (x, y) => toCanvas(x, y),
        mm: (l.k * o.z) / 1,
        minW: 0.5,
        measure: D.measure,
        onScreen: true,
        course,
      };
      root.NVector.paint(ctx, root.NVector.allPrims(s.project, course, T, root.NCourse, D.byId));
      o.picture = ctx.getImageData(0, 0, f.map.width, f.map.height);
    } else {
      ctx.putImageData(o.picture, 0, 0);
    }
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    const moved = drag ? drag.now : null;
    const l = sheets[0];
    const [r0, u0] = E.shiftOf(course);
    const dx = moved ? (moved[0] - r0) / l.k : 0;
    const dy = moved ? (moved[1] - u0) / l.k : 0;
    ctx.lineWidth = 2;
    ctx.strokeStyle = '#0a62c9';
    ctx.fillStyle = 'rgba(10, 98, 201, 0.08)';
    for (const t of sheets) {
      const [ax, ay] = toCanvas(t.cx + dx - t.w / (2 * t.k), t.cy + dy + t.h / (2 * t.k));
      const side = [(t.w / t.k) * o.z, (t.h / t.k) * o.z];
      ctx.fillRect(ax, ay, side[0], side[1]);
      ctx.strokeRect(ax, ay, side[0], side[1]);
    }
  }

  // A course's overview is made again when what it shows changes: the
  // course, its paper and scale. A move only moves the rectangles.
  function viewKey(course) {
    const l = E.layoutFor(course);
    return [course ? course.id + '/' + (course.code || '') : '', l.w, l.h, l.scale, st().project.map.scale].join();
  }

  function toCanvas(x, y) {
    const o = overview;
    return [MAP_W / 2 + (x - o.cx) * o.z, MAP_H / 2 - (y - o.cy) * o.z];
  }

  // The move (paper mm right, up) nearest to the wanted one that keeps the
  // print area inside the map; an area larger than the map covers it. No
  // map: any move within a metre.
  function snapped(course, right, up) {
    const s = st();
    const sheets = E.pagesFor(course);
    const l = sheets[0];
    const [r0, u0] = E.shiftOf(course);
    const [x0, y0, x1, y1] = sheetsBox(sheets);
    // Extent at no move, map units.
    const ex = [x0 - r0 / l.k, x1 - r0 / l.k];
    const ey = [y0 - u0 / l.k, y1 - u0 / l.k];
    const keep = (v, lo, hi) => Math.min(Math.max(v, lo), hi);
    let r = keep(right, -SHIFT_LIMIT_MM, SHIFT_LIMIT_MM);
    let u = keep(up, -SHIFT_LIMIT_MM, SHIFT_LIMIT_MM);
    if (s.map && s.map.bounds) {
      const [bx0, by0, bx1, by1] = s.map.bounds;
      // Allowed moves in mm along one axis: the area inside the map, or the
      // map inside the area.
      const range = (e, b0, b1) => {
        const a = (b0 - e[0]) * l.k;
        const b = (b1 - e[1]) * l.k;
        return a <= b ? [a, b] : [b, a];
      };
      const [rl, rh] = range(ex, bx0, bx1);
      const [ul, uh] = range(ey, by0, by1);
      r = keep(r, rl, rh);
      u = keep(u, ul, uh);
      // Whole tenths of a millimetre, rounded inwards.
      const tenth = (v, lo, hi) => keep(Math.round(v * 10) / 10, Math.ceil(lo * 10) / 10, Math.floor(hi * 10) / 10);
      r = tenth(r, Math.max(rl, -SHIFT_LIMIT_MM), Math.min(rh, SHIFT_LIMIT_MM));
      u = tenth(u, Math.max(ul, -SHIFT_LIMIT_MM), Math.min(uh, SHIFT_LIMIT_MM));
    } else {
      r = Math.round(r * 10) / 10;
      u = Math.round(u * 10) / 10;
    }
    return [r, u];
  }

  function canvasPoint(e) {
    const r = f.map.getBoundingClientRect();
    return [e.clientX - r.left, e.clientY - r.top];
  }

  function dragStart(e) {
    const course = shownCourse();
    const [px, py] = canvasPoint(e);
    const o = overview;
    if (!o) return;
    const x = o.cx + (px - MAP_W / 2) / o.z;
    const y = o.cy - (py - MAP_H / 2) / o.z;
    const [x0, y0, x1, y1] = sheetsBox(E.pagesFor(course));
    if (x < x0 || x > x1 || y < y0 || y > y1) return;
    const start = E.shiftOf(course);
    drag = { course, from: [px, py], start, now: start };
    f.map.setPointerCapture(e.pointerId);
  }

  function dragMove(e) {
    if (!drag) return;
    const l = E.layoutFor(drag.course);
    const [px, py] = canvasPoint(e);
    const mm = l.k / overview.z; // paper mm per canvas pixel
    drag.now = [drag.start[0] + (px - drag.from[0]) * mm, drag.start[1] - (py - drag.from[1]) * mm];
    drawMap();
  }

  function dragEnd(e) {
    if (!drag) return;
    dragMove(e);
    const { course, now } = drag;
    drag = null;
    const [r, u] = snapped(course, now[0], now[1]);
    changing(() => E.setShift(course, r, u));
  }

  // ---- the pages -------------------------------------------------------------

  function show() {
    const p = st().project;
    const choices = sel();
    const pages = E.printPages(choices);
    if (current >= pages.length) current = 0;
    const course = pages[current].course;
    const own = E.pageChoice(course);
    f.paper.value = own.paper;
    f.orient.value = own.orient;
    const real = realCourse(course);
    f.scale.value = real && real.printScale > 0 ? String(real.printScale) : '';
    f.scale.placeholder = String(p.map.scale);
    f.scale.disabled = !real;
    const name = (c) => (c ? c.name : 'Kaikki rastit');
    f.which.textContent = 'Valinnat koskevat rataa ' + name(course) + '.';
    const tiled = pages.some((l) => l.sheet && l.sheet.cols * l.sheet.rows > 1);
    f.info.textContent =
      MSG.pages(pages.length) + (tiled ? MSG.overlap(OVERLAP_MM) : '') + '. ' + MSG.scale(E.layoutFor(course).scale);
    const where = choices.desc;
    f.pages.replaceChildren(
      ...pages.map((l, i) => {
        const box = h('figure', { class: 'previewPage' + (i === current ? ' on' : ''), 'data-page': String(i) });
        box.style.cssText =
          'margin:0;width:' +
          THUMB_W +
          'px;cursor:pointer;outline:' +
          (i === current ? '2px solid #0a62c9' : '1px solid #bbb') +
          ';';
        box.innerHTML = E.pageSvg(l, where, 'v' + i);
        const svg = /** @type {SVGSVGElement} */ (box.firstChild);
        svg.setAttribute('width', String(THUMB_W));
        svg.setAttribute('height', String((THUMB_W * l.h) / l.w));
        const part =
          l.sheet && l.sheet.cols * l.sheet.rows > 1
            ? ' (' + (l.sheet.row * l.sheet.cols + l.sheet.col + 1) + '/' + l.sheet.cols * l.sheet.rows + ')'
            : '';
        box.appendChild(h('figcaption', { class: 'small' }, MSG.page(i + 1, pages.length, name(l.course) + part)));
        box.addEventListener('click', () => {
          if (current === i) return;
          current = i;
          show();
        });
        return box;
      })
    );
    drawMap();
  }

  let following = false;
  function openPreview() {
    if (!dlg) build();
    if (!following) follow();
    // Never over another dialog: that one waits for its answer first.
    if (!dlg.open && root.document.querySelector('dialog[open]')) return;
    const p = st().project;
    const active = E.activeCourse ? E.activeCourse() : null;
    f.course.replaceChildren(
      option('', 'Kaikki rastit'),
      option('all', 'Kaikki radat omille sivuilleen'),
      ...p.courses.map((c) => option(String(c.id), c.name))
    );
    f.course.value = active ? String(active.id) : '';
    variants();
    f.variant.value = active && st().variants ? st().variants[active.id] || '' : '';
    f.teams.checked = E.teamsChosen();
    current = 0;
    overview = null;
    show();
    if (!dlg.open) dlg.showModal();
  }

  // Anything that changes the project (an undo among them) shows again.
  function follow() {
    following = true;
    E.store.subscribe(() => {
      if (!dlg || !dlg.open || drag || quiet) return;
      overview = null;
      show();
    });
  }

  Object.assign(E, { openPreview });
})(globalThis);
