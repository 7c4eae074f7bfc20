// Everything drawn above the background map, as flat lists of primitives:
// course symbols, map objects, description sheets and title blocks; and the
// two writers that turn such a list into canvas painting or SVG markup.
//
// A primitive is { k: 'path', d, fill, stroke, w, dash, cap, join, clip, alpha, blend }
// or { k: 'text', x, y, text, size, color, bold, align, angle, ox, oy, alpha, blend },
// in target coordinates (y down). A drawing target T maps map units to target
// units (screen), and says how many target units a paper millimetre is (mm).
(function (root) {
  'use strict';

  // ---------------------------------------------------------------- path data

  // Three decimals, halves away from zero, shortest text ("2.5", "-0.125", "12").
  function n(v) {
    const a = Number((Math.abs(v) * 1000).toPrecision(15));
    const r = Math.round(a) / 1000;
    if (r === 0) return '0';
    return String(v < 0 ? -r : r);
  }
  function M(p) {
    return 'M' + n(p[0]) + ' ' + n(p[1]);
  }
  function L(p) {
    return 'L' + n(p[0]) + ' ' + n(p[1]);
  }
  function C3(a, b, c) {
    return 'C' + [a[0], a[1], b[0], b[1], c[0], c[1]].map(n).join(' ');
  }
  function poly(pts, close) {
    if (!pts.length) return '';
    let d = M(pts[0]);
    for (let i = 1; i < pts.length; i++) d += L(pts[i]);
    return close ? d + 'Z' : d;
  }
  // A whole circle as two half arcs, so that SVG and Path2D agree on it.
  function circle(x, y, r) {
    const a = n(x + r);
    const b = n(x - r);
    const c = n(y);
    const arc = 'A' + n(r) + ' ' + n(r) + ' 0 1 0 ';
    return 'M' + a + ' ' + c + arc + b + ' ' + c + arc + a + ' ' + c + 'Z';
  }
  function rect(x, y, w, h) {
    return poly(
      [
        [x, y],
        [x + w, y],
        [x + w, y + h],
        [x, y + h],
      ],
      true
    );
  }
  function lineW(mmW, T) {
    return Math.max(mmW * T.mm, T.minW || 0);
  }

  // The course model hands out maps from id to record; accept a Map or a plain object.
  function lookup(table, key) {
    if (!table) return undefined;
    if (typeof table.get === 'function') return table.get(key);
    return Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;
  }

  // Rounds halves upwards, as every whole-number display of the system does.
  function roundUp(v) {
    return Math.floor(Number(v.toPrecision(15)) + 0.5);
  }
  // Kilometres with one decimal and a decimal comma: 4520 m -> "4,5".
  function km1(meters) {
    return (roundUp(meters / 100) / 10).toFixed(1).replace('.', ',');
  }

  // ------------------------------------------------------------------ courses

  // Sequence entries may be keyed by number or by its decimal text.
  function seqOf(seq, id) {
    return lookup(seq, id) || lookup(seq, String(id)) || [];
  }

  function coursePrims(project, course, T, C, boxes) {
    const dims = project.dims;
    const color = project.style.overprint;
    const w = lineW(dims.line, T);
    const mm = T.mm;
    const ctl = C.byId(project);
    const get = (id) => lookup(ctl, id);
    const radiusMm = (c) =>
      c.type === 'control' ? dims.circle / 2 : c.type === 'finish' ? dims.finishOuter / 2 : 0.6 * dims.start;
    const prims = [];

    // Legs with their routes in target coordinates.
    const legs = [];
    if (course) {
      const bends = course.bends || {};
      for (const [a, b] of C.pairs(course)) {
        const ca = get(a);
        const cb = get(b);
        if (!ca || !cb) continue;
        const route = [T.screen(ca.x, ca.y)];
        for (const bp of bends[a + '-' + b] || []) route.push(T.screen(bp[0], bp[1]));
        route.push(T.screen(cb.x, cb.y));
        legs.push({ a, b, ca, cb, route });
      }
    }
    let shown;
    if (course) shown = C.allIds(course).map(get).filter(Boolean);
    else shown = project.controls.slice();

    const gaps = (course && course.gaps) || {};
    const legGaps = gaps.legs || {};
    const circleGaps = gaps.circles || {};
    // Circles of the course's controls, for cutting legs that would cross them.
    let rings = null;
    for (const leg of legs) {
      const r = leg.route;
      const r1 = radiusMm(leg.ca) * mm;
      const r2 = radiusMm(leg.cb) * mm;
      const last = r.length - 1;
      const l0 = Math.hypot(r[1][0] - r[0][0], r[1][1] - r[0][1]);
      const l1 = Math.hypot(r[last][0] - r[last - 1][0], r[last][1] - r[last - 1][1]);
      if (r.length === 2 ? l0 <= r1 + r2 : l0 <= r1 || l1 <= r2) continue;
      if (!rings) rings = ringsOf(course ? C.allIds(course).map(get).filter(Boolean) : [], T, (c) => radiusMm(c) * mm);
      const cuts = crossedRings(r, rings, leg.a, leg.b);
      const own = lookup(legGaps, leg.a + '-' + leg.b);
      if (!cuts.length && !(Array.isArray(own) && own.length)) {
        const pts = r.map((p) => p.slice());
        pts[0] = toward(r[0], r[1], r1);
        pts[last] = toward(r[last], r[last - 1], r2);
        prims.push({ k: 'path', d: poly(pts, false), stroke: color, w, blend: true });
        continue;
      }
      const total = routeLength(r);
      for (const g of Array.isArray(own) ? own : []) cuts.push([g[0] * total, g[1] * total]);
      const d = stretches(r, r1, total - r2, cuts);
      if (d) prims.push({ k: 'path', d, stroke: color, w, blend: true });
    }

    // Directions from each control along its legs, gathered in one pass so that a long course
    // costs its length, not its length squared.
    const dirsAt = new Map();
    const firstOut = new Map();
    const addDir = (id, from, to) => {
      if (!dirsAt.has(id)) dirsAt.set(id, []);
      dirsAt.get(id).push(Math.atan2(to[1] - from[1], to[0] - from[0]));
    };
    for (const l of legs) {
      const r = l.route;
      if (!firstOut.has(l.a)) firstOut.set(l.a, l);
      addDir(l.a, r[0], r[1]);
      addDir(l.b, r[r.length - 1], r[r.length - 2]);
    }

    let seq = null;
    const numbered = course && course.kind !== 'score';
    const scored = !!course && course.kind === 'score' && typeof C.controlPoints === 'function';
    if (numbered) seq = C.sequence(project, course);
    const labels = (course ? course.labels : project.allLabels) || {};

    for (const c of shown) {
      const [x, y] = T.screen(c.x, c.y);
      const cut = c.type === 'start' ? null : lookup(circleGaps, String(c.id));
      const open = Array.isArray(cut) && cut.length ? screenArcs(T, c, cut) : null;
      const ring = (rad) => (open ? arcsLeft(x, y, rad, open) : circle(x, y, rad));
      if (c.type === 'control') {
        const d = ring((dims.circle / 2) * mm);
        if (d) prims.push({ k: 'path', d, stroke: color, w, blend: true });
      } else if (c.type === 'finish') {
        const d = ring((dims.finishInner / 2) * mm) + ring((dims.finishOuter / 2) * mm);
        if (d) prims.push({ k: 'path', d, stroke: color, w, blend: true });
      } else {
        let a = -Math.PI / 2;
        const first = firstOut.get(c.id);
        if (first) a = Math.atan2(first.route[1][1] - y, first.route[1][0] - x);
        const R = (dims.start / Math.sqrt(3)) * mm;
        const corners = [0, 1, 2].map((i) => [
          x + R * Math.cos(a + (i * 2 * Math.PI) / 3),
          y + R * Math.sin(a + (i * 2 * Math.PI) / 3),
        ]);
        prims.push({ k: 'path', d: poly(corners, true), stroke: color, w, blend: true });
      }
      if (c.type !== 'control') continue;

      const text = numbered ? seqOf(seq, c.id).join('/') : String(c.code == null ? '' : c.code);
      if (!text) continue;
      const size = dims.number * mm;
      let lx;
      let ly;
      const own = lookup(labels, String(c.id));
      if (Array.isArray(own)) {
        lx = x + own[0] * mm;
        ly = y + own[1] * mm;
      } else {
        const best = labelDirection(dirsAt.get(c.id) || []);
        const dist = (dims.circle / 2 + 0.7 * dims.number) * mm;
        lx = x + dist * Math.cos(best);
        ly = y + dist * Math.sin(best);
      }
      prims.push({ k: 'text', x: lx, y: ly + 0.358 * size, text, size, color, align: 'center', blend: true });
      const tw = boxes || scored ? T.measure(text, size, false) : 0;
      if (boxes) boxes.push({ id: c.id, x: lx - tw / 2, y: ly - size / 2, w: tw, h: size });
      if (scored) {
        // The points follow the code at two thirds of its size, on the same baseline.
        const ps = (2 / 3) * size;
        const pt = { k: 'text', x: lx + tw / 2 + 0.2 * ps, y: ly + 0.358 * size, text: pointsText(C, c), size: ps };
        prims.push(Object.assign(pt, { color, align: 'left', blend: true }));
      }
    }
    return prims;
  }

  function toward(p, q, dist) {
    const len = Math.hypot(q[0] - p[0], q[1] - p[1]);
    if (len === 0) return p.slice();
    return [p[0] + ((q[0] - p[0]) * dist) / len, p[1] + ((q[1] - p[1]) * dist) / len];
  }

  // Points as the sheet and the map write them: a decimal comma and "p" (3 p, 2,5 p).
  function pointsText(C, c) {
    return String(C.controlPoints(c)).replace('.', ',') + ' p';
  }

  // ------------------------------------------------------- gaps in circles and legs

  const TURN = 2 * Math.PI;

  // A control's circle gaps (degrees counter-clockwise from map east, y up) as [from, to] in
  // target radians (angles as atan2 gives them in target coordinates), from < to. The map may be
  // turned or mirrored on its way to the target, so both ends are carried through T.
  function screenArcs(T, c, gaps) {
    const o = T.screen(c.x, c.y);
    const e = T.screen(c.x + 1000, c.y);
    const f = T.screen(c.x, c.y + 1000);
    const ex = [e[0] - o[0], e[1] - o[1]];
    const fy = [f[0] - o[0], f[1] - o[1]];
    // Counter-clockwise on the map runs towards larger target angles only when T keeps the turn.
    const keeps = ex[0] * fy[1] - ex[1] * fy[0] > 0;
    const at = (deg) => {
      const a = (deg * Math.PI) / 180;
      const v = [ex[0] * Math.cos(a) + fy[0] * Math.sin(a), ex[1] * Math.cos(a) + fy[1] * Math.sin(a)];
      return Math.atan2(v[1], v[0]);
    };
    const out = [];
    for (const g of gaps) {
      if (!Array.isArray(g) || !(g[1] > g[0])) continue;
      const span = (Math.min(g[1] - g[0], 360) * Math.PI) / 180;
      const from = keeps ? at(g[0]) : at(g[1]);
      out.push([from, from + span]);
    }
    return out;
  }

  // What is left of a circle around (x, y) of radius r when the arcs `gaps` (target radians) are
  // cut out, as path data; '' when nothing is left. Each drawn arc is split into pieces of at most
  // half a turn, which SVG and Path2D draw alike.
  function arcsLeft(x, y, r, gaps) {
    const spans = [];
    for (const [a0, a1] of gaps) {
      const from = ((a0 % TURN) + TURN) % TURN;
      const to = from + Math.min(a1 - a0, TURN);
      if (to > TURN) spans.push([from, TURN], [0, to - TURN]);
      else spans.push([from, to]);
    }
    spans.sort((a, b) => a[0] - b[0]);
    const kept = [];
    let at = 0;
    for (const [from, to] of spans) {
      if (from > at) kept.push([at, from]);
      at = Math.max(at, to);
    }
    if (at < TURN) kept.push([at, TURN]);
    // An arc that runs through angle 0 is one stroke, not two.
    if (kept.length > 1 && kept[0][0] === 0 && kept[kept.length - 1][1] === TURN) {
      const tail = kept.pop();
      kept[0] = [tail[0], kept[0][1] + TURN];
    }
    const pt = (a) => [x + r * Math.cos(a), y + r * Math.sin(a)];
    let d = '';
    for (const [a0, a1] of kept) {
      if (a1 - a0 < 1e-9) continue;
      const pieces = Math.ceil((a1 - a0) / Math.PI - 1e-9);
      d += M(pt(a0));
      for (let i = 1; i <= pieces; i++) {
        const end = pt(a0 + ((a1 - a0) * i) / pieces);
        d += 'A' + n(r) + ' ' + n(r) + ' 0 0 1 ' + n(end[0]) + ' ' + n(end[1]);
      }
    }
    return d;
  }

  function routeLength(route) {
    let len = 0;
    for (let i = 1; i < route.length; i++)
      len += Math.hypot(route[i][0] - route[i - 1][0], route[i][1] - route[i - 1][1]);
    return len;
  }

  // Control circles in target coordinates, with their bounding boxes for a quick miss.
  function ringsOf(controls, T, radius) {
    return controls.map((c) => {
      const [x, y] = T.screen(c.x, c.y);
      return { id: c.id, x, y, r: radius(c) };
    });
  }

  // The stretches of a route (as [from, to] lengths along it) that run inside the circle of a
  // control other than the leg's own two.
  function crossedRings(route, rings, a, b) {
    const cuts = [];
    let along = 0;
    for (let i = 1; i < route.length; i++) {
      const p = route[i - 1];
      const q = route[i];
      const dx = q[0] - p[0];
      const dy = q[1] - p[1];
      const len = Math.hypot(dx, dy);
      if (len > 0) {
        const x0 = Math.min(p[0], q[0]);
        const x1 = Math.max(p[0], q[0]);
        const y0 = Math.min(p[1], q[1]);
        const y1 = Math.max(p[1], q[1]);
        for (const g of rings) {
          if (g.id === a || g.id === b || !(g.r > 0)) continue;
          if (g.x + g.r < x0 || g.x - g.r > x1 || g.y + g.r < y0 || g.y - g.r > y1) continue;
          // Where |p + t (q − p) − centre| = r, t along the segment in target units.
          const ux = dx / len;
          const uy = dy / len;
          const fx = p[0] - g.x;
          const fy = p[1] - g.y;
          const bh = fx * ux + fy * uy;
          const disc = bh * bh - (fx * fx + fy * fy - g.r * g.r);
          if (!(disc > 0)) continue;
          const root = Math.sqrt(disc);
          const t0 = Math.max(0, -bh - root);
          const t1 = Math.min(len, -bh + root);
          if (t1 > t0) cuts.push([along + t0, along + t1]);
        }
      }
      along += len;
    }
    return cuts;
  }

  // The route drawn from length `from` to length `to` along it, less the `cuts`, as path data with
  // one subpath per stretch left; '' when nothing is left.
  function stretches(route, from, to, cuts) {
    const sorted = cuts.filter((c) => c[1] > c[0]).sort((p, q) => p[0] - q[0]);
    const kept = [];
    let at = from;
    for (const [c0, c1] of sorted) {
      if (c0 > at) kept.push([at, Math.min(c0, to)]);
      at = Math.max(at, c1);
      if (at >= to) break;
    }
    if (at < to) kept.push([at, to]);
    const cum = [0];
    for (let i = 1; i < route.length; i++) {
      cum.push(cum[i - 1] + Math.hypot(route[i][0] - route[i - 1][0], route[i][1] - route[i - 1][1]));
    }
    const pointAt = (s) => {
      let i = 1;
      while (i < route.length - 1 && cum[i] < s) i++;
      const seg = cum[i] - cum[i - 1];
      const t = seg > 0 ? (s - cum[i - 1]) / seg : 0;
      const p = route[i - 1];
      const q = route[i];
      return [p[0] + (q[0] - p[0]) * t, p[1] + (q[1] - p[1]) * t];
    };
    let d = '';
    for (const [s0, s1] of kept) {
      if (!(s1 > s0)) continue;
      d += M(pointAt(s0));
      for (let i = 1; i < route.length - 1; i++) if (cum[i] > s0 && cum[i] < s1) d += L(route[i]);
      d += L(pointAt(s1));
    }
    return d;
  }

  // Up-right first, then clockwise; the direction farthest from every leg wins,
  // and a later candidate must beat the best by more than 0.01 rad.
  const LABEL_DEGREES = [-45, 0, 45, 90, 135, 180, 225, 270];
  function labelDirection(dirs) {
    let best = 0;
    let bestScore = -Infinity;
    LABEL_DEGREES.forEach((deg, i) => {
      const cand = (deg * Math.PI) / 180;
      let score;
      if (!dirs.length) score = i === 0 ? 1 : 0;
      else {
        score = Infinity;
        for (const d of dirs) {
          let diff = Math.abs(cand - d) % (2 * Math.PI);
          if (diff > Math.PI) diff = 2 * Math.PI - diff;
          score = Math.min(score, diff);
        }
      }
      if (score > bestScore + 0.01) {
        best = cand;
        bestScore = score;
      }
    });
    return best;
  }

  // -------------------------------------------------------------- map objects

  const TYPES = {
    crossing: { name: 'Ylityskohta', code: '710', shape: 'point' },
    firstaid: { name: 'Ensiapu', code: '712', shape: 'point' },
    refresh: { name: 'Juomapiste', code: '713', shape: 'point' },
    marked: { name: 'Viitoitettu reitti', code: '707', shape: 'line', w: 0.35, dash: [2, 0.5] },
    boundary: { name: 'Kielletty raja', code: '708', shape: 'line', w: 0.7 },
    oobroute: { name: 'Kielletty reitti', code: '711', shape: 'line', w: 0.35, step: 5 },
    oobarea: { name: 'Kielletty alue', code: '709', shape: 'area', w: 0.25, hatch: { spacing: 0.8, w: 0.25 } },
    text: { name: 'Teksti', shape: 'text' },
    line: { name: 'Viiva', shape: 'line', w: 0.35, editWidth: true },
    area: { name: 'Alue', shape: 'area', w: 0, fill: true },
    whiteout: { name: 'Valkoinen peite', shape: 'area', w: 0, fill: true },
    title: { name: 'Radan otsikko', shape: 'block' },
    desc: { name: 'Rastimääritteet', shape: 'block' },
  };
  function typeOf(o) {
    return Object.prototype.hasOwnProperty.call(TYPES, o.type) ? TYPES[o.type] : null;
  }

  function minPoints(type) {
    const t = Object.prototype.hasOwnProperty.call(TYPES, type) ? TYPES[type] : null;
    if (t && t.shape === 'area') return 3;
    if (t && t.shape === 'line') return 2;
    return 1;
  }

  // A text object draws at most this many lines; a longer text ends in a line holding only "…",
  // so the cut shows. A hundred lines at the smallest size already run past an A3 sheet, and a
  // text of a million lines would stall every redraw and every printed page.
  const MAX_TEXT_LINES = 100;
  const CUT_MARK = '…';

  // The lines a text object draws.
  function textLines(o) {
    const text = String(o.text == null ? '' : o.text);
    const lines = [];
    let from = 0;
    while (lines.length < MAX_TEXT_LINES) {
      const at = text.indexOf('\n', from);
      if (at < 0) {
        lines.push(text.slice(from));
        return lines;
      }
      lines.push(text.slice(from, at));
      from = at + 1;
    }
    lines[MAX_TEXT_LINES - 1] = CUT_MARK;
    return lines;
  }

  // Point symbols in paper mm around the object's point, y down. Each stroke:
  // [width mm, cap, path built from a point mapper].
  const POINT_SYMBOLS = {
    crossing: [
      [0.35, null, (P) => M(P(-1.5, 0.75)) + C3(P(-0.5, 0.475), P(0.5, 0.475), P(1.5, 0.75))],
      [0.35, null, (P) => M(P(-1.5, -0.75)) + C3(P(-0.5, -0.475), P(0.5, -0.475), P(1.5, -0.75))],
    ],
    firstaid: [[1.33, null, (P) => M(P(-2, 0)) + L(P(2, 0)) + M(P(0, -2)) + L(P(0, 2))]],
    refresh: [
      [0.4, 'round', (P) => M(P(-1.34, -1.395)) + L(P(-0.82, 1.38)) + M(P(1.34, -1.395)) + L(P(0.82, 1.38))],
      [
        0.4,
        null,
        (P) =>
          M(P(0, -1.77)) +
          C3(P(0.6, -1.77), P(1.2, -1.62), P(1.34, -1.395)) +
          C3(P(1.2, -1.17), P(0.6, -1.02), P(0, -1.02)) +
          C3(P(-0.6, -1.02), P(-1.2, -1.17), P(-1.34, -1.395)) +
          C3(P(-1.2, -1.62), P(-0.6, -1.77), P(0, -1.77)),
      ],
      [0.4, 'round', (P) => M(P(-0.82, 1.38)) + C3(P(-0.68, 1.68), P(0.68, 1.68), P(0.82, 1.38))],
    ],
  };

  // The course a block belongs to: the target's own course (a variation when
  // printing) when it has the block's course id, else the project's course.
  function objectCourse(project, o, T) {
    if (!Array.isArray(o.courses) || !o.courses.length) return null;
    const id = o.courses[0];
    if (T && T.course && T.course.id === id) return T.course;
    return project.courses.find((c) => c.id === id) || null;
  }

  function blockLayout(project, o, T, C, symbols) {
    const course = objectCourse(project, o, T);
    if (!course) return null;
    const [x, y] = T.screen(o.pts[0][0], o.pts[0][1]);
    if (o.type === 'desc') return descPrims(project, course, C, x, y, T.mm, T.measure, symbols);
    return titlePrims(project, course, C, x, y, T.mm, T.measure);
  }

  function objectPrims(project, o, T, C, symbols) {
    const type = typeOf(o);
    if (!type || !Array.isArray(o.pts) || !o.pts.length) return [];
    const own = typeof o.color === 'string' && o.color !== '';
    const white = o.type === 'whiteout';
    const color = white ? '#ffffff' : own ? o.color : project.style.overprint;
    const blend = !own && !white;

    if (type.shape === 'block') {
      const r = blockLayout(project, o, T, C, symbols);
      return r ? r.prims : [];
    }

    const pts = o.pts.map((p) => T.screen(p[0], p[1]));
    const mm = T.mm;
    const prims = [];

    if (type.shape === 'point') {
      const [px, py] = pts[0];
      const a = ((o.angle || 0) * Math.PI) / 180;
      const cos = Math.cos(a);
      const sin = Math.sin(a);
      const P = (x, y) => [px + (x * cos - y * sin) * mm, py + (x * sin + y * cos) * mm];
      for (const [wMm, cap, build] of POINT_SYMBOLS[o.type]) {
        const prim = { k: 'path', d: build(P), stroke: color, w: lineW(wMm, T), join: 'round', blend };
        if (cap) prim.cap = cap;
        prims.push(prim);
      }
      return prims;
    }

    if (type.shape === 'text') {
      const size = (o.size || 4) * mm;
      const [px, py] = pts[0];
      textLines(o).forEach((line, i) => {
        const prim = { k: 'text', x: px, y: py + i * 1.2 * size, text: line, size, color, align: 'left' };
        if (o.bold) prim.bold = true;
        prim.angle = o.angle || 0;
        prim.ox = px;
        prim.oy = py;
        prim.blend = blend;
        prims.push(prim);
      });
      return prims;
    }

    const width = lineW(typeof o.w === 'number' ? o.w : type.w, T);

    if (type.shape === 'line') {
      if (o.type === 'oobroute') {
        const d = crossesAlong(pts, type.step * mm, 1.061 * mm);
        if (d) prims.push({ k: 'path', d, stroke: color, w: width, blend });
        return prims;
      }
      const prim = { k: 'path', d: poly(pts, false), stroke: color, w: width, blend };
      if (type.dash) prim.dash = type.dash.map((v) => v * mm);
      prims.push(prim);
      return prims;
    }

    // Areas: fill, hatching, outline, in that order.
    const outline = poly(pts, true);
    if (type.fill) {
      prims.push({ k: 'path', d: outline, fill: color, alpha: T.onScreen && blend ? 0.5 : 1, blend });
    }
    if (type.hatch) {
      // A loop, not Math.min(...xs): spreading a long outline would overflow the stack.
      let [x0, y0] = pts[0];
      let [x1, y1] = pts[0];
      for (const [x, y] of pts) {
        if (x < x0) x0 = x;
        if (x > x1) x1 = x;
        if (y < y0) y0 = y;
        if (y > y1) y1 = y;
      }
      const span = x1 - x0 + (y1 - y0);
      // The spacing is measured square to the lines; along x + y = const it is √2 longer.
      const step = type.hatch.spacing * mm * Math.SQRT2;
      if (!(step > 0) || span / step > 4000 || step < 2 * (T.minW || 0)) {
        prims.push({ k: 'path', d: outline, fill: color, alpha: 0.35, blend });
      } else {
        let d = '';
        for (let c = step; c < span; c += step) {
          d += M([x0 + c, y0]) + L([x0, y0 + c]) + M([x1 - c, y0]) + L([x1, y0 + c]);
        }
        if (d) prims.push({ k: 'path', d, stroke: color, w: lineW(type.hatch.w, T), clip: outline, blend });
      }
    }
    if (type.w && o.outline !== false) {
      prims.push({ k: 'path', d: outline, stroke: color, w: width, blend });
    }
    return prims;
  }

  // Crosses (diagonals of half-size r) spread evenly along a polyline, about
  // one per `every` target units, centred in their stretches; at most 2000.
  function crossesAlong(pts, every, r) {
    const cum = [0];
    for (let i = 1; i < pts.length; i++) {
      cum.push(cum[i - 1] + Math.hypot(pts[i][0] - pts[i - 1][0], pts[i][1] - pts[i - 1][1]));
    }
    const total = cum[cum.length - 1];
    if (!(total > 0)) return '';
    const count = Math.min(2000, Math.max(1, roundUp(total / every)));
    let d = '';
    for (let i = 0; i < count; i++) {
      const at = ((i + 0.5) * total) / count;
      let s = 1;
      while (s < pts.length - 1 && cum[s] < at) s++;
      const segLen = cum[s] - cum[s - 1];
      const t = segLen > 0 ? (at - cum[s - 1]) / segLen : 0;
      const x = pts[s - 1][0] + (pts[s][0] - pts[s - 1][0]) * t;
      const y = pts[s - 1][1] + (pts[s][1] - pts[s - 1][1]) * t;
      d += M([x - r, y - r]) + L([x + r, y + r]) + M([x - r, y + r]) + L([x + r, y - r]);
    }
    return d;
  }

  function visibleObjects(project, course) {
    return (project.objects || []).filter((o) => {
      if (!Array.isArray(o.courses)) return true;
      return !!course && o.courses.includes(course.id);
    });
  }

  function allPrims(project, course, T, C, symbols, boxes) {
    const objs = visibleObjects(project, course);
    const isBlock = (o) => {
      const t = typeOf(o);
      return !!t && t.shape === 'block';
    };
    const out = [];
    // Appended one by one: push(...list) of a long list overflows the stack.
    const add = (list) => {
      for (const prim of list) out.push(prim);
    };
    for (const o of objs) if (!isBlock(o)) add(objectPrims(project, o, T, C, symbols));
    add(coursePrims(project, course, T, C, boxes));
    for (const o of objs) if (isBlock(o)) add(objectPrims(project, o, T, C, symbols));
    return out;
  }

  function blockBox(project, o, T, C, symbols) {
    const r = blockLayout(project, o, T, C, symbols);
    if (!r) return null;
    const [x, y] = T.screen(o.pts[0][0], o.pts[0][1]);
    return { x, y, w: r.w, h: r.h };
  }

  const NEAR = 6;

  function segDist(px, py, a, b) {
    const dx = b[0] - a[0];
    const dy = b[1] - a[1];
    const len2 = dx * dx + dy * dy;
    if (len2 === 0) return Math.hypot(px - a[0], py - a[1]);
    const t = Math.max(0, Math.min(1, ((px - a[0]) * dx + (py - a[1]) * dy) / len2));
    return Math.hypot(px - (a[0] + t * dx), py - (a[1] + t * dy));
  }

  function inPolygon(px, py, pts) {
    let inside = false;
    for (let i = 0, j = pts.length - 1; i < pts.length; j = i++) {
      const [xi, yi] = pts[i];
      const [xj, yj] = pts[j];
      if (yi > py !== yj > py && px < ((xj - xi) * (py - yi)) / (yj - yi) + xi) inside = !inside;
    }
    return inside;
  }

  function hitObject(project, o, T, C, symbols, sx, sy) {
    const type = typeOf(o);
    if (!type || !Array.isArray(o.pts) || !o.pts.length) return false;
    if (type.shape === 'block') {
      const b = blockBox(project, o, T, C, symbols);
      return !!b && sx >= b.x && sx <= b.x + b.w && sy >= b.y && sy <= b.y + b.h;
    }
    const pts = o.pts.map((p) => T.screen(p[0], p[1]));
    if (type.shape === 'point') {
      return Math.hypot(sx - pts[0][0], sy - pts[0][1]) <= Math.max(9, 2.2 * T.mm);
    }
    if (type.shape === 'text') {
      const a = ((o.angle || 0) * Math.PI) / 180;
      const dx = sx - pts[0][0];
      const dy = sy - pts[0][1];
      const lx = dx * Math.cos(a) + dy * Math.sin(a);
      const ly = -dx * Math.sin(a) + dy * Math.cos(a);
      const size = (o.size || 4) * T.mm;
      const lines = textLines(o);
      let w = 10;
      for (const line of lines) w = Math.max(w, T.measure(line, size, !!o.bold));
      return (
        lx >= -NEAR && lx <= w + NEAR && ly >= -size - NEAR && ly <= (lines.length - 1) * 1.2 * size + 0.3 * size + NEAR
      );
    }
    for (let i = 1; i < pts.length; i++) if (segDist(sx, sy, pts[i - 1], pts[i]) <= NEAR) return true;
    if (type.shape === 'area' && pts.length > 1) {
      if (segDist(sx, sy, pts[pts.length - 1], pts[0]) <= NEAR) return true;
      if (inPolygon(sx, sy, pts)) return true;
    }
    return false;
  }

  // ------------------------------------------------- description sheet, title

  const SYM_COLUMNS = ['C', 'D', 'E', 'F', 'G', 'H'];

  // The written-description module: a global in the page, required under Node.
  function descText() {
    if (root.NDescText) return root.NDescText;
    return typeof module === 'object' && typeof require === 'function' ? require('./desc-text.js') : null;
  }

  // What the sheet shows for each control: "symbols" (the default), "text" or "both", and the
  // language of the text, from the project's style.
  function sheetMode(project) {
    const style = project.style || {};
    const mode = ['text', 'both'].includes(style.descMode) ? style.descMode : 'symbols';
    return { mode, lang: style.descLang === 'en' ? 'en' : 'fi' };
  }

  function sheetRows(project, course, C) {
    const rows = [];
    const { mode, lang } = sheetMode(project);
    const T = mode === 'symbols' ? null : descText();
    const ev = (project.event && project.event.name) || '';
    if (ev) rows.push({ cells: [{ span: 8, text: ev, bold: true }] });
    rows.push({ cells: [{ span: 8, text: String(course.name == null ? '' : course.name), bold: true }] });
    const count = C.controlCount(project, course);
    const climb = Number(course.climb) || 0;
    rows.push({
      cells: [
        { span: 3, text: count + (count === 1 ? ' rasti' : ' rastia') },
        // A score course has no set run, so no length to give.
        { span: 3, text: course.kind === 'score' ? '' : km1(C.courseLength(project, course)) + ' km' },
        { span: 2, text: climb ? course.climb + ' m' : '' },
      ],
    });
    // On a score course the order means nothing; column A gives the control's points instead.
    const scored = course.kind === 'score' && typeof C.controlPoints === 'function';
    const byCode = scored ? new Map(project.controls.map((c) => [String(c.code), c])) : null;
    for (const r of C.descriptionRows(project, course)) {
      if (r.kind === 'finish') continue;
      const sym = r.sym || {};
      const scoredRow = scored && r.kind === 'control' && byCode.has(r.code);
      const first = scoredRow ? pointsText(C, byCode.get(r.code)) : r.no;
      /** @type {Array<{span: number, text?: string, sym?: string}>} */
      const cells =
        r.kind === 'start'
          ? [{ span: 1, sym: 'start' }, { span: 1 }]
          : [
              { span: 1, text: first },
              { span: 1, text: r.code },
            ];
      const hasSym = SYM_COLUMNS.some((col) => sym[col]) || !!sym.fText;
      const written = T && hasSym ? T.describe(sym, lang) : '';
      if (r.kind === 'control' && !hasSym && r.desc) cells.push({ span: 6, text: r.desc });
      else if (mode === 'text' && written) cells.push({ span: 6, text: written });
      else {
        for (const col of SYM_COLUMNS) {
          if (col === 'F' && sym.fText) cells.push({ span: 1, text: sym.fText });
          else cells.push({ span: 1, sym: sym[col] });
        }
      }
      const no = Number(r.no);
      rows.push({ cells, third: r.no !== '' && no > 0 && no % 3 === 0 });
      // Both: the written line under the symbols, in the columns of the symbols.
      if (mode === 'both' && written) {
        const prev = rows[rows.length - 1];
        prev.third = false;
        rows.push({ cells: [{ span: 2 }, { span: 6, text: written }], third: r.no !== '' && no > 0 && no % 3 === 0 });
      }
    }
    const fin = course.finish || {};
    const dist = String(fin.dist == null ? '' : fin.dist).trim();
    if (mode === 'text' && T) rows.push({ cells: [{ span: 8, text: T.finishLine(fin, lang) }] });
    else rows.push({ cells: [{ span: 8, sym: fin.sym || '14.3', text: dist ? dist + ' m' : '', overlay: true }] });
    if (mode === 'both' && T) rows.push({ cells: [{ span: 8, text: T.finishLine(fin, lang) }] });
    return rows;
  }

  function descPrims(project, course, C, x, y, mm, measure, symbols) {
    const style = project.style;
    const cell = style.cell * mm;
    const color = style.desc;
    const font = 0.62 * cell;
    // A symbol's ±100 box fills the cell less 0.3 mm.
    const k = ((style.cell - 0.3) * mm) / 200;
    const thin = 0.15 * mm;
    const thick = 0.5 * mm;
    const rows = sheetRows(project, course, C);
    const W = 8 * cell;
    const H = rows.length * cell;
    /** @type {Array<Object>} */
    const prims = [{ k: 'path', d: rect(x, y, W, H), fill: '#ffffff' }];
    rows.forEach((row, ri) => {
      const top = y + ri * cell;
      let col = 0;
      row.cells.forEach((c, ci) => {
        const cx = x + (col + c.span / 2) * cell;
        const cy = top + cell / 2;
        if (ci > 0) {
          const lx = x + col * cell;
          prims.push({ k: 'path', d: M([lx, top]) + L([lx, top + cell]), stroke: color, w: thin });
        }
        const s = c.sym ? lookup(symbols, c.sym) : undefined;
        if (s) prims.push(...symbolPrims(s, cx, cy, k, color));
        const text = c.text == null ? '' : String(c.text);
        if (text) {
          const room = c.span * cell - 0.6 * mm;
          const tw = measure(text, font, !!c.bold);
          const size = tw > room ? (font * room) / tw : font;
          if (c.overlay) {
            const bw = measure(text, size, false) + 1 * mm;
            prims.push({ k: 'path', d: rect(cx - bw / 2, cy - 0.6 * size, bw, 1.2 * size), fill: '#ffffff' });
          }
          const t = { k: 'text', x: cx, y: cy + 0.358 * size, text, size, color, align: 'center' };
          if (c.bold) t.bold = true;
          prims.push(t);
        }
        col += c.span;
      });
      if (ri < rows.length - 1) {
        const by = top + cell;
        prims.push({ k: 'path', d: M([x, by]) + L([x + W, by]), stroke: color, w: row.third ? thick : thin });
      }
    });
    prims.push({ k: 'path', d: rect(x, y, W, H), stroke: color, w: thick, join: 'miter' });
    return { prims, w: W, h: H };
  }

  function titlePrims(project, course, C, x, y, mm, measure) {
    const name = course ? String(course.name == null ? '' : course.name) : 'Kaikki rastit';
    const ev = (project.event && project.event.name) || '';
    const scale = course && course.printScale > 0 ? course.printScale : project.map.scale;
    let info = (ev ? ev + ', ' : '') + '1:' + roundUp(Number(scale));
    if (course && course.kind !== 'score') info += ', ' + km1(C.courseLength(project, course)) + ' km';
    const big = 4.6 * mm;
    const small = 3.5 * mm;
    const pad = 1.5 * mm;
    const w = Math.max(measure(name, big, true), measure(info, small, false)) + 2 * pad;
    const h = big + small + 2.5 * pad;
    const prims = [
      { k: 'path', d: rect(x, y, w, h), fill: '#ffffff' },
      {
        k: 'text',
        x: x + pad,
        y: y + pad + 0.8 * big,
        text: name,
        size: big,
        color: '#000000',
        bold: true,
        align: 'left',
      },
      {
        k: 'text',
        x: x + pad,
        y: y + pad + big + pad / 2 + 0.8 * small,
        text: info,
        size: small,
        color: '#000000',
        align: 'left',
      },
    ];
    return { prims, w, h };
  }

  // One description symbol (symbol units, y up, box ±100) centred at (cx, cy),
  // k target units per symbol unit.
  function symbolPrims(s, cx, cy, k, color) {
    const prims = [];
    const P = (p) => [cx + p[0] * k, cy - p[1] * k];
    for (const e of (s && s.d) || []) {
      const pts = (e.p || []).map(P);
      if (!pts.length) continue;
      switch (e.k) {
        case 'l':
          prims.push({
            k: 'path',
            d: poly(pts, false),
            stroke: color,
            w: e.w * k,
            cap: e.flat ? 'butt' : 'round',
            join: e.sharp ? 'miter' : 'round',
          });
          break;
        case 'pg':
          prims.push({
            k: 'path',
            d: poly(pts, true),
            stroke: color,
            w: e.w * k,
            cap: 'round',
            join: e.sharp ? 'miter' : 'round',
          });
          break;
        case 'fp':
          prims.push({ k: 'path', d: poly(pts, true), fill: color });
          break;
        case 'b':
          prims.push({ k: 'path', d: bezier(pts), stroke: color, w: e.w * k, cap: 'round', join: 'round' });
          break;
        case 'fb':
          prims.push({ k: 'path', d: bezier(pts) + 'Z', fill: color });
          break;
        case 'c':
          prims.push({ k: 'path', d: circle(pts[0][0], pts[0][1], e.r * k), stroke: color, w: e.w * k });
          break;
        case 'fc':
          prims.push({ k: 'path', d: circle(pts[0][0], pts[0][1], e.r * k), fill: color });
          break;
        default:
          break;
      }
    }
    return prims;
  }
  function bezier(pts) {
    let d = M(pts[0]);
    for (let i = 1; i + 2 < pts.length; i += 3) d += C3(pts[i], pts[i + 1], pts[i + 2]);
    return d;
  }

  // ------------------------------------------------------------------ writers

  function paint(ctx, prims) {
    for (const p of prims) {
      ctx.save();
      ctx.globalCompositeOperation = p.blend ? 'multiply' : 'source-over';
      if (p.alpha != null && p.alpha !== 0) ctx.globalAlpha = p.alpha;
      if (p.k === 'text') {
        ctx.font = (p.bold ? 'bold ' : '') + p.size + 'px Arial, sans-serif';
        ctx.textAlign = p.align || 'left';
        ctx.textBaseline = 'alphabetic';
        ctx.fillStyle = p.color;
        if (p.angle) {
          ctx.translate(p.ox, p.oy);
          ctx.rotate((p.angle * Math.PI) / 180);
          ctx.translate(-p.ox, -p.oy);
        }
        ctx.fillText(p.text, p.x, p.y);
      } else {
        if (p.clip) ctx.clip(new Path2D(p.clip), 'nonzero');
        const path = new Path2D(p.d);
        if (p.fill) {
          ctx.fillStyle = p.fill;
          ctx.fill(path, 'nonzero');
        }
        if (p.stroke) {
          ctx.strokeStyle = p.stroke;
          ctx.lineWidth = p.w;
          ctx.lineCap = p.cap || 'butt';
          ctx.lineJoin = p.join || 'miter';
          ctx.setLineDash(p.dash || []);
          ctx.stroke(path);
        }
      }
      ctx.restore();
    }
  }

  function esc(text) {
    return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
  }

  const ANCHOR = { center: 'middle', right: 'end' };

  function toSvg(prims, prefix) {
    const pre = prefix == null ? 'o' : prefix;
    let out = '';
    let blended = false;
    let clips = 0;
    for (const p of prims) {
      const b = !!p.blend;
      if (b !== blended) {
        out += b ? '<g style="mix-blend-mode:multiply">' : '</g>';
        blended = b;
      }
      const opacity = p.alpha != null && p.alpha !== 1 ? ' opacity="' + n(p.alpha) + '"' : '';
      if (p.k === 'text') {
        out +=
          '<text x="' + n(p.x) + '" y="' + n(p.y) + '" font-family="Arial, sans-serif" font-size="' + n(p.size) + '"';
        if (p.bold) out += ' font-weight="bold"';
        out += ' fill="' + esc(p.color) + '" text-anchor="' + (ANCHOR[p.align] || 'start') + '"';
        if (p.angle) out += ' transform="rotate(' + n(p.angle) + ' ' + n(p.ox) + ' ' + n(p.oy) + ')"';
        out += opacity + '>' + esc(p.text) + '</text>';
        continue;
      }
      let clipRef = '';
      if (p.clip) {
        const id = pre + 'c' + clips++;
        out += '<clipPath id="' + id + '"><path d="' + p.clip + '"/></clipPath>';
        clipRef = ' clip-path="url(#' + id + ')"';
      }
      out += '<path d="' + p.d + '" fill="' + (p.fill ? esc(p.fill) : 'none') + '"';
      if (p.stroke) {
        out += ' stroke="' + esc(p.stroke) + '" stroke-width="' + n(p.w) + '"';
        out += ' stroke-linecap="' + (p.cap || 'butt') + '" stroke-linejoin="' + (p.join || 'miter') + '"';
        if (p.dash) out += ' stroke-dasharray="' + p.dash.map(n).join(' ') + '"';
      }
      out += clipRef + opacity + '/>';
    }
    if (blended) out += '</g>';
    return out;
  }

  const NVector = {
    TYPES,
    minPoints,
    coursePrims,
    descPrims,
    titlePrims,
    objectPrims,
    allPrims,
    visibleObjects,
    hitObject,
    blockBox,
    paint,
    toSvg,
    esc,
    symbolPrims,
  };
  if (typeof module === 'object' && module.exports) module.exports = NVector;
  else root.NVector = NVector;
})(globalThis);
