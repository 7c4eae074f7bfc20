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
  // Neighbouring sheets of a course too large for one paper share this much.
  const OVERLAP_MM = 10;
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
    tiled: (n) => ' Rata jaetaan ' + n + ' sivulle, limitys ' + OVERLAP_MM + ' mm.',
    pdfSaved: (n) => 'PDF tallennettu: ' + n + (n === 1 ? ' sivu.' : ' sivua.'),
    team: (bib, leg) => 'Joukkue ' + bib + ', osuus ' + leg,
    badTeams: (lo, hi) =>
      'Joukkueiden numerot on annettava kokonaislukuina väliltä ' + lo + '–' + hi + ', ensimmäinen enintään viimeinen.',
    pdfMixed:
      'Valituilla sivuilla on eri paperikokoja, ja PDF-tiedostossa on yksi paperikoko. Vie eri kokoiset radat erikseen.',
  };
  const CORNER_NAMES = { tl: 'vasen ylä', tr: 'oikea ylä', bl: 'vasen ala', br: 'oikea ala' };
  const SHIFT_LIMIT_MM = 1000;

  const choice = (id, fallback) => {
    const el = $(id);
    return el && el.value !== undefined && el.value !== '' ? el.value : fallback;
  };
  // The choices of a run: the print dialog's fields, or those given by the
  // preview as {course, variant, desc}.
  const placement = (sel) => (sel && sel.desc) || choice('printDesc', 'page');

  // ---- choices kept in the project ---------------------------------------------

  const isRecord = (v) => !!v && typeof v === 'object' && !Array.isArray(v);
  const isPaper = (v) => typeof v === 'string' && Object.prototype.hasOwnProperty.call(PAPER, v);
  const isOrient = (v) => v === 'portrait' || v === 'landscape';

  // Paper and orientation for every page without a choice of its own, and,
  // per course, its own paper and orientation (`courses`) and how far the
  // setter moved the print area from where the controls centre it, in paper
  // mm (right, up). Kept in the project record, so they are saved with it; a
  // file from elsewhere may hold anything there, so every read checks.
  function printChoices() {
    const r = st().project.print;
    const rec = isRecord(r) ? r : {};
    return {
      paper: isPaper(rec.paper) ? rec.paper : 'A4',
      orient: rec.orient === 'landscape' ? 'landscape' : 'portrait',
      shift: isRecord(rec.shift) ? rec.shift : {},
      courses: isRecord(rec.courses) ? rec.courses : {},
    };
  }

  // The paper and orientation of a course's pages: its own where it has a
  // valid one, else the shared choice. `own` tells whether it has one.
  function pageChoice(course) {
    const c = printChoices();
    const o = c.courses[shiftKey(course)];
    const rec = isRecord(o) ? o : {};
    return {
      paper: isPaper(rec.paper) ? rec.paper : c.paper,
      orient: isOrient(rec.orient) ? rec.orient : c.orient,
      own: isPaper(rec.paper) || isOrient(rec.orient),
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
      /** @type {Record<string, any>} */
      const rec = { paper: c.paper, orient: c.orient, shift: Object.assign({}, c.shift) };
      if (Object.keys(c.courses).length) rec.courses = Object.assign({}, c.courses);
      p.print = rec;
      change(rec);
      if (rec.courses && !Object.keys(rec.courses).length) delete rec.courses;
    });
  }

  // A course's own paper or orientation (`key` "paper" or "orient").
  function setPageChoice(course, key, value) {
    if (!(key === 'paper' ? isPaper(value) : isOrient(value))) return;
    const now = pageChoice(course);
    if (now.own && now[key] === value) return;
    keepChoice((rec) => {
      rec.courses = rec.courses || {};
      rec.courses[shiftKey(course)] = { paper: now.paper, orient: now.orient, [key]: value };
    });
  }

  // Moves a course's print area to (right, up) paper mm from its centred place.
  function setShift(course, right, up) {
    const key = shiftKey(course);
    const [r0, u0] = shiftOf(course);
    if (right === r0 && up === u0) return;
    keepChoice((rec) => {
      if (right === 0 && up === 0) delete rec.shift[key];
      else rec.shift[key] = [right, up];
    });
  }

  // ---- layout ----------------------------------------------------------------

  function paperSize(course) {
    const c = pageChoice(course);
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
    const [w, h] = paperSize(course);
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
    return { course: course || null, w, h, scale, k, cx, cy, fits, box };
  }

  // The sheets of one course: its single page when the controls with their
  // margins fit on the paper, else a grid of pages, each overlapping the next
  // by OVERLAP_MM, centred where the single page would be (the setter's move
  // moves the whole grid). Rows go from the top of the map down, columns from
  // the left; each layout holds its place as `sheet`.
  function pagesFor(course) {
    const l = layoutFor(course);
    const { w, h, k, box } = l;
    const needW = box ? (box[1] - box[0]) * k + 2 * MARGIN_MM : 0;
    const needH = box ? (box[3] - box[2]) * k + 2 * MARGIN_MM : 0;
    const count = (need, size) =>
      need <= size + 1e-9 ? 1 : Math.ceil((need - OVERLAP_MM) / (size - OVERLAP_MM) - 1e-9);
    const cols = count(needW, w);
    const rows = count(needH, h);
    if (cols === 1 && rows === 1) return [Object.assign(l, { sheet: { col: 0, row: 0, cols, rows } })];
    const left = l.cx - (cols * w - (cols - 1) * OVERLAP_MM) / (2 * k);
    const top = l.cy + (rows * h - (rows - 1) * OVERLAP_MM) / (2 * k);
    const pages = [];
    for (let row = 0; row < rows; row++) {
      for (let col = 0; col < cols; col++) {
        pages.push(
          Object.assign({}, l, {
            cx: left + (w / 2 + col * (w - OVERLAP_MM)) / k,
            cy: top - (h / 2 + row * (h - OVERLAP_MM)) / k,
            fits: true,
            sheet: { col, row, cols, rows },
          })
        );
      }
    }
    return pages;
  }

  // Every printed map page: the sheets of each course of printCourses.
  function printPages(sel) {
    return printCourses(sel).flatMap((c) => pagesFor(c));
  }

  // The bibs of a relay's teams, first and last.
  function teamBounds(course) {
    const rows = root.NCourse.relayTable(course);
    return rows.length ? [rows[0].bib, rows[rows.length - 1].bib] : null;
  }

  // Each team's map of each leg, bibs from…to, team by team: the variation
  // the relay's assignment table gives that team on that leg, marked with
  // the team and leg for the title.
  /** @param {any} course @param {number[]} teams first and last bib */
  function teamCourses(course, teams) {
    const [from, to] = teams;
    const C = root.NCourse;
    const pages = [];
    for (const row of C.relayTable(course)) {
      if (row.bib < from || row.bib > to) continue;
      row.legs.forEach((code, i) =>
        pages.push(Object.assign(C.variation(course, code), { team: { bib: row.bib, leg: i + 1 } }))
      );
    }
    return pages;
  }

  // The team range a relay's maps print: the one set in the print dialog for
  // that course, else every team; null for a course that is no relay.
  function teamsOf(course) {
    const bounds = course && course.kind === 'relay' ? teamBounds(course) : null;
    if (!bounds) return null;
    if (teamRange && teamRange.id === String(course.id)) return [teamRange.from, teamRange.to];
    return bounds;
  }

  // Whether the print dialog has the team maps chosen.
  const teamsChosen = () => !!$('printTeams') && $('printTeams').checked;

  // The print dialog's team range when its team maps are chosen, else null.
  function dialogTeams() {
    const box = $('printTeams');
    if (!box || !box.checked || $('printTeamsRow').hidden || !teamRange) return null;
    return [teamRange.from, teamRange.to];
  }

  // One entry per printed page: a course, a variation, or null for the
  // all-controls page. `sel.teams` ([first bib, last bib]) asks for the
  // team maps of a relay.
  function printCourses(sel) {
    const p = st().project;
    const C = root.NCourse;
    const which = sel ? String(sel.course || '') : choice('printCourse', '');
    let chosen;
    if (which === 'all') chosen = p.courses.filter((c) => c.legs.length > 0);
    else if (which === '') chosen = [null];
    else chosen = [p.courses.find((c) => String(c.id) === which) || null];
    const teams = sel ? sel.teams : dialogTeams();
    const one = chosen.length === 1 ? chosen[0] : null;
    if (Array.isArray(teams) && one && one.kind === 'relay') {
      const pages = teamCourses(one, teams);
      if (pages.length) return pages;
    }
    const variant = which === 'all' ? '' : sel ? String(sel.variant || '') : choice('printVariant', '');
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
  // The team maps' range of bibs for one relay course: {id, from, to}.
  /** @type {{id: string, from: number, to: number} | null} */
  let teamRange = null;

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
    syncTeams(course);

    const pages = printCourses();
    const l = layoutFor(pages[0]);
    const sheets = pagesFor(pages[0]);
    const count = printPages().length;
    const hw = l.w / (2 * l.k);
    const hh = l.h / (2 * l.k);
    const inside = ([x, y]) => sheets.some((t) => x >= t.cx - hw && x <= t.cx + hw && y >= t.cy - hh && y <= t.cy + hh);
    const names = [];
    for (const o of root.NVector.visibleObjects(p, l.course)) {
      const type = root.NVector.TYPES[o.type];
      const pts = type && type.shape === 'block' ? o.pts.slice(0, 1) : o.pts;
      if (pts.some(inside)) continue;
      const name = type ? type.name : o.type;
      if (!names.includes(name)) names.push(name);
    }
    let text = count > 1 ? MSG.pages(count) : '';
    text += MSG.scale(l);
    if (!l.fits) text += MSG.noFit;
    if (sheets.length > 1) text += MSG.tiled(sheets.length);
    if (names.length) text += MSG.outside(names);
    const where = placement();
    if (l.course && CORNERS.includes(where)) {
      const { desc } = pagePrims(l, where);
      if (desc.covers) text += MSG.descCovers;
      else if (desc.corner !== where) text += MSG.descMoved(CORNER_NAMES[desc.corner]);
    }
    const info = $('printInfo');
    if (info) info.textContent = text;
    const shown = pageChoice(pages[0]);
    if ($('printPaper')) $('printPaper').value = shown.paper;
    if ($('printOrient')) $('printOrient').value = shown.orient;
    syncShift(pages[0], which === 'all');
    return text;
  }

  // The team maps' row shows for a relay course; its range starts as every
  // team of the course and is kept while the course stays chosen.
  function syncTeams(course) {
    const row = $('printTeamsRow');
    if (!row) return;
    const bounds = course && course.kind === 'relay' ? teamBounds(course) : null;
    row.hidden = !bounds;
    if (!bounds) return;
    const inside = (n) => n >= bounds[0] && n <= bounds[1];
    if (!teamRange || teamRange.id !== String(course.id) || !inside(teamRange.from) || !inside(teamRange.to)) {
      teamRange = { id: String(course.id), from: bounds[0], to: bounds[1] };
    }
    $('printTeamFrom').value = String(teamRange.from);
    $('printTeamTo').value = String(teamRange.to);
    $('printVariant').disabled = $('printTeams').checked;
  }

  function teamsChanged() {
    const course = st().project.courses.find((c) => String(c.id) === choice('printCourse', ''));
    const bounds = course && course.kind === 'relay' ? teamBounds(course) : null;
    if (!bounds || !teamRange) return;
    const read = (id) => {
      const t = $(id).value.trim();
      return /^\d+$/.test(t) ? Number(t) : NaN;
    };
    const from = read('printTeamFrom');
    const to = read('printTeamTo');
    const ok = (n) => Number.isInteger(n) && n >= bounds[0] && n <= bounds[1];
    if (!ok(from) || !ok(to) || from > to) {
      updatePrintInfo();
      E.fail(new Error(MSG.badTeams(bounds[0], bounds[1])));
      return;
    }
    teamRange = { id: String(course.id), from, to };
    updatePrintInfo();
  }

  // The team maps' choice, made once beside the variation's choice.
  function addTeamsRow() {
    const doc = root.document;
    const after = $('printVariantRow');
    if (!after || $('printTeamsRow')) return;
    const el = (tag, props, ...kids) => {
      const e = Object.assign(doc.createElement(tag), props);
      e.append(...kids);
      return e;
    };
    const num = (id) => el('input', { id, type: 'number', min: '1', step: '1' });
    const row = el(
      'div',
      { id: 'printTeamsRow', hidden: true },
      el('label', null, el('input', { id: 'printTeams', type: 'checkbox' }), ' Joukkueiden kartat'),
      el(
        'div',
        { className: 'row2' },
        el('div', null, el('label', { htmlFor: 'printTeamFrom' }, 'Joukkueesta'), num('printTeamFrom')),
        el('div', null, el('label', { htmlFor: 'printTeamTo' }, 'Joukkueeseen'), num('printTeamTo'))
      )
    );
    after.after(row);
    $('printTeams').addEventListener('change', updatePrintInfo);
    for (const id of ['printTeamFrom', 'printTeamTo']) $(id).addEventListener('change', teamsChanged);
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
    setShift(pages[0], right, up);
    updatePrintInfo();
  }

  function openPrint() {
    const s = st();
    const p = s.project;
    const dlg = $('printDialog');
    // Never over another dialog: that one waits for its answer first.
    if (!dlg.open && root.document.querySelector('dialog[open]')) return;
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
    const right = (desc ? desc.corner : where) === 'tl';
    if (title) {
      const size = title;
      const x = right ? w - EDGE_MM - size.w : EDGE_MM;
      prims.push(...V.titlePrims(p, l.course, C, x, EDGE_MM, 1, D.measure).prims);
    }
    // A team's map names the team and leg on a line of its own under the title.
    const team = l.course && l.course.team;
    if (team) {
      const text = MSG.team(team.bib, team.leg);
      const size = 4;
      const pad = 1.5;
      const tw = D.measure(text, size, true) + 2 * pad;
      const th = size + 2 * pad;
      const x = right ? w - EDGE_MM - tw : EDGE_MM;
      const y = EDGE_MM + (title ? title.h : 0);
      prims.push(
        { k: 'path', d: 'M' + x + ' ' + y + 'h' + tw + 'v' + th + 'h' + -tw + 'Z', fill: '#ffffff' },
        { k: 'text', x: x + pad, y: y + pad + 0.8 * size, text, size, color: '#000000', bold: true, align: 'left' }
      );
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
      const r = s.scene.raster;
      const body = r
        ? root.NRaster.svgImage(r.m, r.width, r.height, r.href)
        : root.NRender.sceneToSvg(s.scene, [cx - hw, cy - hh, cx + hw, cy + hh], mapTextWidth, pre + 'm');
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

  const sizeName = (l) => 'paper' + l.w + 'x' + l.h;

  // Fills the print area with every page of the current choices and sets the
  // page rule; gives the layouts of the map pages. Pages of one size share
  // one plain rule; pages of several sizes each name their paper, for the
  // engines that print named pages.
  function fillPrintArea(sel) {
    const doc = root.document;
    const area = $('printArea');
    area.replaceChildren();
    const where = placement(sel);
    const p = st().project;
    const sheets = printPages(sel);
    sheets.forEach((l, i) => {
      const course = l.course;
      const page = doc.createElement('div');
      page.className = 'printPage';
      page.style.width = l.w + 'mm';
      page.style.height = l.h + 'mm';
      // Some engines (WebKitGTK) cut printed pages at whole pixels, so a
      // block exactly as tall as the paper spills a fraction of a pixel onto
      // a blank page of its own. The block is kept a pixel short of the
      // paper; the page drawing keeps its full size and loses that pixel.
      page.style.maxHeight = 'calc(' + l.h + 'mm - 1px)';
      page.dataset.paper = sizeName(l);
      page.innerHTML = pageSvg(l, where, 'p' + i);
      /** @type {HTMLElement} */ (page.firstChild).style.height = l.h + 'mm';
      area.appendChild(page);
      // The description page follows the last sheet of its course.
      const last = !l.sheet || (l.sheet.col === l.sheet.cols - 1 && l.sheet.row === l.sheet.rows - 1);
      if (course && (where === 'page' || where === 'copies') && last) {
        const sheet = doc.createElement('div');
        sheet.className = 'printPage descSheet';
        sheet.style.width = l.w + 'mm';
        sheet.dataset.paper = sizeName(l);
        // Copies for cutting fill a page of the course's paper; 1 to 100 of them.
        const copies = Math.min(100, Math.max(1, Math.round(Number(choice('printDescCopies', '1'))) || 1));
        if (where === 'copies') {
          // The copies are laid out on the whole paper, margins included; a pixel short, as above.
          sheet.style.padding = '0';
          sheet.style.maxHeight = 'calc(' + l.h + 'mm - 1px)';
        }
        sheet.appendChild(
          where === 'copies'
            ? root.NDesc.copiesPage(p, course, root.NCourse, l.w, l.h, copies)
            : root.NDesc.sheet(p, course, root.NCourse)
        );
        area.appendChild(sheet);
      }
    });
    let style = $('printPageStyle');
    if (!style) {
      style = doc.createElement('style');
      style.id = 'printPageStyle';
      doc.head.appendChild(style);
    }
    const last = sheets[sheets.length - 1];
    const sizes = [...new Map(sheets.map((l) => [sizeName(l), l])).values()];
    let rule = '@page { size: ' + last.w + 'mm ' + last.h + 'mm; margin: 0; }';
    for (const l of sizes.length > 1 ? sizes : []) {
      rule += ' @page ' + sizeName(l) + ' { size: ' + l.w + 'mm ' + l.h + 'mm; margin: 0; }';
      rule += ' .printPage[data-paper="' + sizeName(l) + '"] { page: ' + sizeName(l) + '; }';
    }
    style.textContent = rule;
    return sheets;
  }

  async function doPrint(sel) {
    fillPrintArea(sel);
    await afterLayout();
    root.print();
  }

  function pdfFileName(sel) {
    const p = st().project;
    const courses = printCourses(sel);
    const one = courses.length === 1 && courses[0];
    const base = one ? one.name : p.event.name || 'kartta';
    return (base + '.pdf').replace(/[^\p{L}\p{N} ._-]/gu, '');
  }

  // One PDF file of every chosen page, written by the host without the
  // system's print dialog. In a plain browser the print dialog makes it,
  // from the same pages.
  async function exportPdf(sel) {
    try {
      if (!E.host || !E.host.canPrintPdf) {
        await doPrint(sel);
        return null;
      }
      const sheets = printPages(sel);
      if (new Set(sheets.map(sizeName)).size > 1) throw new Error(MSG.pdfMixed);
      const picked = await E.nativeDialog('pdf', pdfFileName(sel), true);
      if (!picked) return null;
      fillPrintArea(sel);
      await afterLayout();
      const l = sheets[0];
      await E.host.printPdf(picked.path, l.w + 'mm ' + l.h + 'mm');
      const n = $('printArea').children.length;
      E.toast(MSG.pdfSaved(n));
      return picked.path;
    } catch (err) {
      E.fail(err);
      return null;
    }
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
      else if (where === 'page' || where === 'copies') E.toast(MSG.svgNoDesc);
      else E.toast(MSG.svgSaved);
    } catch (err) {
      E.fail(err);
    }
  }

  function initPrint() {
    const dlg = $('printDialog');
    if (!dlg) return;
    addTeamsRow();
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
        // A course with a choice of its own changes that; the others share one.
        const first = printCourses()[0];
        const many = choice('printCourse', '') === 'all';
        if (!many && pageChoice(first).own) setPageChoice(first, key, value);
        else if (printChoices()[key] !== value) keepChoice((rec) => (rec[key] = value));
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
    // The way to the preview (and its PDF) is a button of the print dialog.
    const svgButton = $('printSvg');
    if (E.openPreview && svgButton && !$('printPreview')) {
      const b = root.document.createElement('button');
      b.id = 'printPreview';
      b.value = 'preview';
      b.textContent = 'Esikatselu…';
      svgButton.before(b);
    }
    dlg.addEventListener('close', () => {
      const result = dlg.returnValue;
      if (result === 'ok') doPrint().catch((err) => E.fail(err));
      else if (result === 'svg') exportSvg();
      else if (result === 'preview') E.openPreview();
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
    exportPdf,
    fillPrintArea,
    pagesFor,
    printPages,
    pageChoice,
    setPageChoice,
    shiftOf,
    setShift,
    exportSvg,
    initPrint,
    teamsOf,
    teamsChosen,
  });
})(globalThis);
