// Turns a map record into a colour-ordered scene of drawing commands, and draws
// a scene on a canvas or writes it as SVG. Geometry is in map units (1/100 mm, y up).
(function (root) {
  'use strict';

  const OCD = root.OCD || (typeof require === 'function' ? require('./ocd.js') : null);
  const { SYM, OBJ, EL, FX, FY } = OCD;

  // Map units per typographic point (1 pt = 0.3528 mm).
  const PT_TO_MAP = 35.2778;
  // A structure grid beyond this many cells is left out (fine patterns on huge areas).
  const MAX_CELLS = 20000;
  // Likewise hatching beyond this many lines per angle: a damaged symbol with a
  // spacing of a few map units would otherwise make millions of lines.
  const MAX_HATCH_LINES = 20000;
  // and symbols placed along one line (a damaged dash length of 1 on a long line).
  const MAX_PLACES = 20000;
  const DEG = Math.PI / 180;

  // ---- numbers and paths ------------------------------------------------------

  // Path text is written as ASCII bytes into a growing buffer and decoded once
  // per path: appending many small strings would leave long rope chains for the
  // garbage collector on maps with hundreds of thousands of points.
  function makeWriter() {
    return { buf: new Uint8Array(1024), n: 0 };
  }

  function room(w, k) {
    if (w.n + k <= w.buf.length) return;
    const next = new Uint8Array(Math.max(w.buf.length * 2, w.n + k));
    next.set(w.buf.subarray(0, w.n));
    w.buf = next;
  }

  // A number rounded to a tenth, halves upwards (Math.round does that, also for
  // negatives), in its shortest decimal form; -0 prints as 0.
  // Map coordinates stay far inside the 32-bit range; anything beyond it (or not
  // a number) is written through the general conversion, 0 for non-numbers.
  function putNum(w, v) {
    const buf = w.buf;
    let n = w.n;
    // Whole numbers (every coordinate read from a file) need no rounding.
    if ((v | 0) === v && v !== -2147483648) {
      if (v < 0) {
        buf[n++] = 45;
        v = -v;
      }
      w.n = putDigits(buf, n, v);
      return;
    }
    let r = Math.round(v * 10);
    if (!(r > -2147483648 && r < 2147483648)) {
      const text = Number.isFinite(r) ? String(r / 10) : '0';
      for (let i = 0; i < text.length && i < 40; i++) buf[n++] = text.charCodeAt(i);
      w.n = n;
      return;
    }
    if (r < 0) {
      buf[n++] = 45;
      r = -r;
    }
    const ip = (r / 10) | 0;
    const frac = r - ip * 10;
    n = putDigits(buf, n, ip);
    if (frac) {
      buf[n++] = 46;
      buf[n++] = 48 + frac;
    }
    w.n = n;
  }

  // "00" to "99" as character codes, two digits per division below.
  const PAIRS = new Uint8Array(200);
  for (let i = 0; i < 100; i++) {
    PAIRS[2 * i] = 48 + ((i / 10) | 0);
    PAIRS[2 * i + 1] = 48 + (i % 10);
  }

  // Decimal digits of a non-negative 32-bit integer at n; returns the end.
  // The length is found first so the digits are written from the back.
  function putDigits(buf, n, v) {
    const len =
      v < 10
        ? 1
        : v < 100
          ? 2
          : v < 1000
            ? 3
            : v < 10000
              ? 4
              : v < 100000
                ? 5
                : v < 1000000
                  ? 6
                  : v < 10000000
                    ? 7
                    : v < 100000000
                      ? 8
                      : v < 1000000000
                        ? 9
                        : 10;
    let p = n + len;
    while (v >= 100) {
      const q = (v / 100) | 0;
      const r = (v - q * 100) << 1;
      buf[--p] = PAIRS[r + 1];
      buf[--p] = PAIRS[r];
      v = q;
    }
    if (v >= 10) {
      buf[--p] = PAIRS[2 * v + 1];
      buf[--p] = PAIRS[2 * v];
    } else {
      buf[--p] = 48 + v;
    }
    return n + len;
  }

  // Letter, x, a space and y.
  function putPoint(w, letter, x, y) {
    room(w, 84);
    w.buf[w.n++] = letter;
    putNum(w, x);
    w.buf[w.n++] = 32;
    putNum(w, y);
  }

  const M = 77,
    L = 76,
    A = 65,
    Z = 90;

  function putZ(w) {
    room(w, 1);
    w.buf[w.n++] = Z;
  }

  // An SVG arc to (x, y) of radius r, the long way round when `large` is set,
  // turning from +x towards +y when `sweep` is set.
  function putArcTo(w, r, large, sweep, x, y) {
    putPoint(w, A, r, r);
    room(w, 90);
    const buf = w.buf;
    buf[w.n++] = 32;
    buf[w.n++] = 48;
    buf[w.n++] = 32;
    buf[w.n++] = large ? 49 : 48;
    buf[w.n++] = 32;
    buf[w.n++] = sweep ? 49 : 48;
    buf[w.n++] = 32;
    putNum(w, x);
    buf[w.n++] = 32;
    putNum(w, y);
  }

  let ascii = null;
  function take(w) {
    const bytes = w.buf.subarray(0, w.n);
    w.n = 0;
    // Path text is ASCII; the single-byte decoder reads it faster than UTF-8's.
    if (!ascii) ascii = new TextDecoder('latin1');
    return ascii.decode(bytes);
  }

  // Writer of path text, made when a path's text is first read.
  const LW = makeWriter();

  // A path sink that writes the calls a Path2D takes as SVG path text into LW,
  // so one walk of a path's numbers gives both its drawing and its text. An
  // arc of a whole turn is written as two halves: one SVG arc cannot end where
  // it begins (the halves are written turning back, either way draws the
  // same circle). Points go as they come; putNum rounds them to tenths.
  const TEXT = {
    moveTo(x, y) {
      putPoint(LW, M, x, y);
    },
    lineTo(x, y) {
      putPoint(LW, L, x, y);
    },
    closePath() {
      putZ(LW);
    },
    arc(x, y, r, a0, a1) {
      if (a1 - a0 >= 2 * Math.PI) {
        putArcTo(LW, r, true, false, x - r, y);
        putArcTo(LW, r, true, false, x + r, y);
      } else {
        putArcTo(LW, r, a1 - a0 > Math.PI, true, x + r * Math.cos(a1), y + r * Math.sin(a1));
      }
    },
  };

  // A path: its SVG text `s`, and the drawable Path2D `path`. Both come from
  // one tracer, called as trace(sink, src, arg) with a Path2D or TEXT as the
  // sink: the canvas gets moveTo, lineTo and arc calls from the numbers, and
  // the text is made only when `s` is first read (an SVG page, the split of a
  // clipped stroke). Parsing text made only to be parsed costs more than the
  // drawing on large maps. The tracer stays after the text is made, so the
  // canvas always draws the unrounded numbers. Many paths share one tracer
  // and keep their numbers in src and arg: a file object's paths keep the
  // object, the elements of a placed symbol share one placement and keep their
  // element, which saves a closure per path on large maps.
  class VPath {
    constructor(trace, src, arg) {
      this.text = null;
      this.trace = trace;
      this.src = src;
      this.arg = arg;
      this.path = null;
    }

    get s() {
      if (this.text === null) {
        LW.n = 0;
        this.trace(TEXT, this.src, this.arg);
        this.text = take(LW);
      }
      return this.text;
    }
  }

  function lazyPath(trace, src = null, arg = null) {
    return new VPath(trace, src, arg);
  }

  // Rings of points onto a sink, each moved by (dx, dy).
  function ringOn(sink, pts, close, dx, dy) {
    for (let i = 0; i < pts.length; i++) {
      if (i === 0) sink.moveTo(pts[i][0] + dx, pts[i][1] + dy);
      else sink.lineTo(pts[i][0] + dx, pts[i][1] + dy);
    }
    if (close && pts.length) sink.closePath();
  }

  // A whole circle: a move to its right-most point and a whole turn; nothing
  // for no radius.
  function circleOn(sink, x, y, r) {
    if (!(r > 0)) return;
    sink.moveTo(x + r, y);
    sink.arc(x, y, r, 0, 2 * Math.PI);
    sink.closePath();
  }

  // An arc of radius r about (x, y) from angle a0 to a1 (radians, a1 above a0
  // by less than a whole turn, turning from +x towards +y): a move to its
  // start and the arc.
  function arcOn(sink, x, y, r, a0, a1) {
    if (!(r > 0) || !(a1 > a0)) return;
    sink.moveTo(x + r * Math.cos(a0), y + r * Math.sin(a0));
    sink.arc(x, y, r, a0, a1);
  }

  // Points kept as numbers: xy holds x and y of each point in turn, starts
  // the index of each ring's first point (null for one ring). A Float64Array
  // keeps them at 16 bytes a point, unboxed.
  function tracePoints(sink, xy, starts, close) {
    const n = xy.length >> 1;
    const rings = starts ? starts.length : 1;
    for (let r = 0; r < rings; r++) {
      const from = starts ? starts[r] : 0;
      const to = starts && r + 1 < rings ? starts[r + 1] : n;
      if (to <= from) continue;
      sink.moveTo(xy[2 * from], xy[2 * from + 1]);
      for (let i = from + 1; i < to; i++) sink.lineTo(xy[2 * i], xy[2 * i + 1]);
      if (close) sink.closePath();
    }
  }
  const openPoints = (sink, xy, starts) => tracePoints(sink, xy, starts, false);
  const closedPoints = (sink, xy, starts) => tracePoints(sink, xy, starts, true);

  // A point list [[x, y], …] as numbers.
  function xyOf(pts) {
    const xy = new Float64Array(pts.length * 2);
    for (let i = 0; i < pts.length; i++) {
      xy[2 * i] = pts[i][0];
      xy[2 * i + 1] = pts[i][1];
    }
    return xy;
  }

  // The path of one ring of points.
  function pointsPath(pts, close) {
    return lazyPath(close ? closedPoints : openPoints, xyOf(pts), null);
  }

  // The path of rings ({ pts } records, as flatten makes them).
  function ringsPath(rings, close) {
    if (rings.length === 1) return pointsPath(rings[0].pts, close);
    let n = 0;
    for (const r of rings) n += r.pts.length;
    const xy = new Float64Array(n * 2);
    const starts = new Int32Array(rings.length);
    let k = 0;
    rings.forEach((r, i) => {
      starts[i] = k;
      for (const p of r.pts) {
        xy[2 * k] = p[0];
        xy[2 * k + 1] = p[1];
        k++;
      }
    });
    return lazyPath(close ? closedPoints : openPoints, xy, starts);
  }

  // ---- geometry ---------------------------------------------------------------

  // One piece per 0.6 mm of control polygon (|dx| + |dy| of its legs), 2 to 24 pieces.
  function curvePieces(x0, y0, x1, y1, x2, y2, x3, y3) {
    const span =
      Math.abs(x1 - x0) +
      Math.abs(y1 - y0) +
      Math.abs(x2 - x1) +
      Math.abs(y2 - y1) +
      Math.abs(x3 - x2) +
      Math.abs(y3 - y2);
    return Math.min(24, Math.max(2, Math.ceil(span / 60)));
  }

  function bezier(t, a, b, c, d) {
    const u = 1 - t;
    return u * u * u * a + 3 * u * u * t * b + 3 * u * t * t * c + t * t * t * d;
  }

  // OCAD coordinates to rings of points, Bézier curves replaced by straight pieces.
  function flatten(items) {
    const rings = [];
    let ring = null;
    const n = items.length;
    for (let i = 0; i < n; i++) {
      const it = items[i];
      if (ring === null || it.fy & FY.HOLE) {
        ring = { pts: [[it.x, it.y]], corners: it.fy & FY.CORNER ? [0] : [] };
        rings.push(ring);
        continue;
      }
      const pts = ring.pts;
      if (it.fx & FX.CTL1 && i + 2 < n) {
        const p0 = pts[pts.length - 1];
        const p2 = items[i + 1];
        const p3 = items[i + 2];
        const x0 = p0[0],
          y0 = p0[1],
          x1 = it.x,
          y1 = it.y;
        const x2 = p2.x,
          y2 = p2.y,
          x3 = p3.x,
          y3 = p3.y;
        const pieces = curvePieces(x0, y0, x1, y1, x2, y2, x3, y3);
        for (let k = 1; k <= pieces; k++) {
          const t = k / pieces;
          pts.push([bezier(t, x0, x1, x2, x3), bezier(t, y0, y1, y2, y3)]);
        }
        if (p3.fy & FY.CORNER) ring.corners.push(pts.length - 1);
        i += 2;
        continue;
      }
      pts.push([it.x, it.y]);
      if (it.fy & FY.CORNER) ring.corners.push(pts.length - 1);
    }
    return rings;
  }

  // Growing store of the points of a list object being walked, copied out per path.
  let scratch = new Float64Array(1024);
  function scratchRoom(k) {
    if (k <= scratch.length) return;
    const next = new Float64Array(Math.max(scratch.length * 2, k));
    next.set(scratch);
    scratch = next;
  }

  // The walk of flatten into numbers without point lists (the common case of
  // plain lines and areas of a list object). Grows box [x0, y0, x1, y1];
  // returns the points as a path traced open or closed, or null when
  // stopOnHole is set and a second ring begins.
  function itemsPath(items, close, box, stopOnHole) {
    const n = items.length;
    const starts = [];
    let k = 0;
    let lx = 0;
    let ly = 0;
    let x0 = box[0],
      y0 = box[1],
      x1 = box[2],
      y1 = box[3];
    for (let i = 0; i < n; i++) {
      const it = items[i];
      if (starts.length === 0 || it.fy & FY.HOLE) {
        if (starts.length > 0 && stopOnHole) return null;
        starts.push(k);
        lx = it.x;
        ly = it.y;
        scratchRoom(2 * k + 2);
        scratch[2 * k] = lx;
        scratch[2 * k + 1] = ly;
        k++;
      } else if (it.fx & FX.CTL1 && i + 2 < n) {
        const p2 = items[i + 1];
        const p3 = items[i + 2];
        const sx = lx,
          sy = ly;
        const pieces = curvePieces(sx, sy, it.x, it.y, p2.x, p2.y, p3.x, p3.y);
        scratchRoom(2 * (k + pieces));
        for (let j = 1; j <= pieces; j++) {
          const t = j / pieces;
          const x = bezier(t, sx, it.x, p2.x, p3.x);
          const y = bezier(t, sy, it.y, p2.y, p3.y);
          scratch[2 * k] = x;
          scratch[2 * k + 1] = y;
          k++;
          if (x < x0) x0 = x;
          if (x > x1) x1 = x;
          if (y < y0) y0 = y;
          if (y > y1) y1 = y;
          lx = x;
          ly = y;
        }
        i += 2;
        continue;
      } else {
        lx = it.x;
        ly = it.y;
        scratchRoom(2 * k + 2);
        scratch[2 * k] = lx;
        scratch[2 * k + 1] = ly;
        k++;
      }
      if (lx < x0) x0 = lx;
      if (lx > x1) x1 = lx;
      if (ly < y0) y0 = ly;
      if (ly > y1) y1 = ly;
    }
    box[0] = x0;
    box[1] = y0;
    box[2] = x1;
    box[3] = y1;
    const xy = scratch.slice(0, 2 * k);
    return lazyPath(close ? closedPoints : openPoints, xy, starts.length > 1 ? Int32Array.from(starts) : null);
  }

  // The walk of itemsPath over coordinates still in the map file (an object of
  // the reader: n coordinates of 8 bytes from byte `at`, each a 32-bit value
  // holding the map unit above its 8 flag bits), for its extent only.
  function fileItemsBox(view, at, n, box, stopOnHole) {
    let rings = 0;
    let lx = 0;
    let ly = 0;
    let x0 = box[0],
      y0 = box[1],
      x1 = box[2],
      y1 = box[3];
    for (let i = 0; i < n; i++) {
      const rx = view.getInt32(at + i * 8, true);
      const ry = view.getInt32(at + i * 8 + 4, true);
      if (rings === 0 || ry & FY.HOLE) {
        if (rings > 0 && stopOnHole) return -1;
        rings++;
        lx = rx >> 8;
        ly = ry >> 8;
      } else if (rx & FX.CTL1 && i + 2 < n) {
        const x1c = rx >> 8,
          y1c = ry >> 8;
        const x2 = view.getInt32(at + i * 8 + 8, true) >> 8;
        const y2 = view.getInt32(at + i * 8 + 12, true) >> 8;
        const x3 = view.getInt32(at + i * 8 + 16, true) >> 8;
        const y3 = view.getInt32(at + i * 8 + 20, true) >> 8;
        const sx = lx,
          sy = ly;
        const pieces = curvePieces(sx, sy, x1c, y1c, x2, y2, x3, y3);
        for (let k = 1; k <= pieces; k++) {
          const t = k / pieces;
          const x = bezier(t, sx, x1c, x2, x3);
          const y = bezier(t, sy, y1c, y2, y3);
          if (x < x0) x0 = x;
          if (x > x1) x1 = x;
          if (y < y0) y0 = y;
          if (y > y1) y1 = y;
          lx = x;
          ly = y;
        }
        i += 2;
        continue;
      } else {
        lx = rx >> 8;
        ly = ry >> 8;
      }
      if (lx < x0) x0 = lx;
      if (lx > x1) x1 = lx;
      if (ly < y0) y0 = ly;
      if (ly > y1) y1 = ly;
    }
    box[0] = x0;
    box[1] = y0;
    box[2] = x1;
    box[3] = y1;
    return rings;
  }

  // ---- objects: coordinates in the file or in a list ----------------------------

  const CURVE_FLAGS = FX.CTL1 << 8;
  const HOLE_FLAGS = FY.HOLE;

  function inFile(obj) {
    return obj.coordView != null;
  }

  function countOf(obj) {
    return inFile(obj) ? obj.coordCount : obj.items.length;
  }

  // The first point's x and y, read without making a record (every point object
  // of the map passes here).
  function firstX(obj) {
    return inFile(obj) ? obj.coordView.getInt32(obj.coordAt, true) >> 8 : obj.items[0].x;
  }

  function firstY(obj) {
    return inFile(obj) ? obj.coordView.getInt32(obj.coordAt + 4, true) >> 8 : obj.items[0].y;
  }

  // The reader's extent of a file object into box b, without making its list.
  function copyObjectBox(obj, b) {
    b[0] = obj.boxX0;
    b[1] = obj.boxY0;
    b[2] = obj.boxX1;
    b[3] = obj.boxY1;
  }

  function firstPoint(obj) {
    return { x: firstX(obj), y: firstY(obj) };
  }

  // The coordinate records, made afresh for a file object so that the reader's
  // record does not keep them.
  function itemsOf(obj) {
    if (!inFile(obj)) return obj.items;
    const v = obj.coordView;
    const list = new Array(obj.coordCount);
    for (let i = 0; i < list.length; i++) {
      const rx = v.getInt32(obj.coordAt + i * 8, true);
      const ry = v.getInt32(obj.coordAt + i * 8 + 4, true);
      list[i] = { x: rx >> 8, y: ry >> 8, fx: rx & 0xff, fy: ry & 0xff };
    }
    return list;
  }

  // The rings of coordinates still in the map file onto a path sink, walked
  // as flatten walks them.
  function traceFileItems(path, view, at, n, close) {
    let rings = 0;
    let lx = 0;
    let ly = 0;
    for (let i = 0; i < n; i++) {
      const rx = view.getInt32(at + i * 8, true);
      const ry = view.getInt32(at + i * 8 + 4, true);
      if (rings === 0 || ry & FY.HOLE) {
        if (rings > 0 && close) path.closePath();
        rings++;
        lx = rx >> 8;
        ly = ry >> 8;
        path.moveTo(lx, ly);
      } else if (rx & FX.CTL1 && i + 2 < n) {
        const x1c = rx >> 8,
          y1c = ry >> 8;
        const x2 = view.getInt32(at + i * 8 + 8, true) >> 8;
        const y2 = view.getInt32(at + i * 8 + 12, true) >> 8;
        const x3 = view.getInt32(at + i * 8 + 16, true) >> 8;
        const y3 = view.getInt32(at + i * 8 + 20, true) >> 8;
        const sx = lx,
          sy = ly;
        const pieces = curvePieces(sx, sy, x1c, y1c, x2, y2, x3, y3);
        for (let k = 1; k <= pieces; k++) {
          const t = k / pieces;
          lx = bezier(t, sx, x1c, x2, x3);
          ly = bezier(t, sy, y1c, y2, y3);
          path.lineTo(lx, ly);
        }
        i += 2;
      } else {
        lx = rx >> 8;
        ly = ry >> 8;
        path.lineTo(lx, ly);
      }
    }
    if (rings > 0 && close) path.closePath();
  }

  const openFile = (sink, obj) => traceFileItems(sink, obj.coordView, obj.coordAt, obj.coordCount, false);
  const closedFile = (sink, obj) => traceFileItems(sink, obj.coordView, obj.coordAt, obj.coordCount, true);

  // Rings of point lists ({ pts } records) onto a path sink.
  function traceRings(sink, rings, close) {
    for (const r of rings) ringOn(sink, r.pts, close, 0, 0);
  }

  function fileObjectPath(obj, close) {
    return lazyPath(close ? closedFile : openFile, obj);
  }

  function polyLength(pts) {
    let len = 0;
    for (let i = 1; i < pts.length; i++) {
      len += Math.hypot(pts[i][0] - pts[i - 1][0], pts[i][1] - pts[i - 1][1]);
    }
    return len;
  }

  // Point and direction (radians) at distance d along a polyline. A negative d
  // lies before the start, on the line of the first piece that has a length.
  function pointAt(pts, d) {
    if (!pts.length) return null;
    let last = -1;
    for (let i = pts.length - 1; i > 0; i--) {
      if (pts[i][0] !== pts[i - 1][0] || pts[i][1] !== pts[i - 1][1]) {
        last = i;
        break;
      }
    }
    for (let i = 1; i <= last; i++) {
      const dx = pts[i][0] - pts[i - 1][0];
      const dy = pts[i][1] - pts[i - 1][1];
      const l = Math.hypot(dx, dy);
      if (l === 0) continue;
      if (d <= l || i === last) {
        const t = Math.min(1, d / l);
        return { x: pts[i - 1][0] + dx * t, y: pts[i - 1][1] + dy * t, a: Math.atan2(dy, dx) };
      }
      d -= l;
    }
    return { x: pts[0][0], y: pts[0][1], a: 0 };
  }

  // pointAt for rising distances along one polyline: each call goes on from the
  // piece where the last one stopped instead of walking from the start (a long
  // line with many symbols along it); a distance below the last one starts
  // again from the beginning.
  function lineWalker(pts) {
    let last = -1;
    for (let i = pts.length - 1; i > 0; i--) {
      if (pts[i][0] !== pts[i - 1][0] || pts[i][1] !== pts[i - 1][1]) {
        last = i;
        break;
      }
    }
    // Piece i begins at distance `before` along the line.
    let i = 1;
    let before = 0;
    let prev = -Infinity;
    return (d) => {
      if (!pts.length) return null;
      if (d < prev) {
        i = 1;
        before = 0;
      }
      prev = d;
      for (; i <= last; i++) {
        const dx = pts[i][0] - pts[i - 1][0];
        const dy = pts[i][1] - pts[i - 1][1];
        const l = Math.hypot(dx, dy);
        if (l === 0) continue;
        const r = d - before;
        if (r <= l || i === last) {
          const t = Math.min(1, r / l);
          return { x: pts[i - 1][0] + dx * t, y: pts[i - 1][1] + dy * t, a: Math.atan2(dy, dx) };
        }
        before += l;
      }
      return { x: pts[0][0], y: pts[0][1], a: 0 };
    };
  }

  // Cuts `start` off the beginning and `end` off the end of a polyline.
  function trim(pts, start, end) {
    if (start <= 0 && end <= 0) return pts;
    const total = polyLength(pts);
    if (start + end >= total) return [];
    const a = Math.max(0, start);
    const b = total - Math.max(0, end);
    const out = [];
    let d = 0;
    for (let i = 1; i < pts.length; i++) {
      const p = pts[i - 1];
      const q = pts[i];
      const l = Math.hypot(q[0] - p[0], q[1] - p[1]);
      if (l === 0) continue;
      const d0 = d;
      d += l;
      if (d <= a) continue;
      if (out.length === 0) {
        const t = Math.max(0, (a - d0) / l);
        out.push([p[0] + (q[0] - p[0]) * t, p[1] + (q[1] - p[1]) * t]);
      }
      const t = Math.min(1, (b - d0) / l);
      out.push([p[0] + (q[0] - p[0]) * t, p[1] + (q[1] - p[1]) * t]);
      if (d >= b) break;
    }
    return out;
  }

  // Parallel line as numbers (x, y in turn); positive d lies to the left of
  // the direction of travel.
  function offset(pts, d) {
    const n = pts.length;
    const out = new Float64Array(2 * n);
    for (let i = 0; i < n; i++) {
      const p = pts[i > 0 ? i - 1 : 0];
      const q = pts[i < n - 1 ? i + 1 : n - 1];
      const dx = q[0] - p[0];
      const dy = q[1] - p[1];
      const len = Math.hypot(dx, dy) || 1;
      out[2 * i] = pts[i][0] - (dy / len) * d;
      out[2 * i + 1] = pts[i][1] + (dx / len) * d;
    }
    return out;
  }

  // Extent of point lists grown by pad; empty (never drawn) without points.
  function bboxOf(lists, pad) {
    let x0 = Infinity,
      y0 = Infinity,
      x1 = -Infinity,
      y1 = -Infinity;
    for (const list of lists) {
      const pts = list.pts || list;
      for (let i = 0; i < pts.length; i++) {
        const x = pts[i][0];
        const y = pts[i][1];
        if (x < x0) x0 = x;
        if (x > x1) x1 = x;
        if (y < y0) y0 = y;
        if (y > y1) y1 = y;
      }
    }
    if (x0 === Infinity) return [Infinity, Infinity, -Infinity, -Infinity];
    return [x0 - pad, y0 - pad, x1 + pad, y1 + pad];
  }

  // Styles 2, 3 and 6 end the line in points: its width grows from nothing
  // over `distStart` at the start and falls to nothing over `distEnd` at the
  // end, and nothing is cut off the line.
  function pointedEnds(sym) {
    return (sym.style === 2 || sym.style === 3 || sym.style === 6) && (sym.distStart > 0 || sym.distEnd > 0);
  }

  // Outline of a line whose width changes along it: widthAt(d) is the width
  // at distance d of the line's length len; `at` lists further distances where
  // the width turns (ascending). The left edge runs forward and the right edge
  // back; at a bend each edge point is pushed out along the bisector so the
  // pieces keep their width (at most twice the half width on a sharp bend).
  function widthOutline(pts, len, widthAt, at) {
    // Points of the line with the turning distances put in, each with its distance.
    const line = [];
    let d = 0;
    let k = 0;
    for (let i = 0; i < pts.length; i++) {
      if (i > 0) {
        const p = pts[i - 1];
        const q = pts[i];
        const l = Math.hypot(q[0] - p[0], q[1] - p[1]);
        if (l === 0) continue;
        while (k < at.length && at[k] < d + l) {
          if (at[k] > d) {
            const t = (at[k] - d) / l;
            line.push([p[0] + (q[0] - p[0]) * t, p[1] + (q[1] - p[1]) * t, at[k]]);
          }
          k++;
        }
        d += l;
      }
      line.push([pts[i][0], pts[i][1], Math.min(d, len)]);
    }
    const n = line.length;
    const left = [];
    const right = [];
    for (let i = 0; i < n; i++) {
      const p = line[i > 0 ? i - 1 : 0];
      const c = line[i];
      const q = line[i < n - 1 ? i + 1 : n - 1];
      let ax = c[0] - p[0],
        ay = c[1] - p[1];
      let bx = q[0] - c[0],
        by = q[1] - c[1];
      const la = Math.hypot(ax, ay) || 1;
      const lb = Math.hypot(bx, by) || 1;
      ax /= la;
      ay /= la;
      bx /= lb;
      by /= lb;
      if (i === 0) ((ax = bx), (ay = by));
      if (i === n - 1) ((bx = ax), (by = ay));
      // Unit left normal of the bisector, stretched by 1 / cos of half the bend.
      let nx = -(ay + by);
      let ny = ax + bx;
      const ln = Math.hypot(nx, ny);
      if (ln < 1e-9) ((nx = -ay), (ny = ax));
      else ((nx /= ln), (ny /= ln));
      const cos = nx * -ay + ny * ax;
      const h = (widthAt(c[2]) / 2) * Math.min(2, 1 / Math.max(cos, 0.5));
      left.push([c[0] + nx * h, c[1] + ny * h]);
      right.push([c[0] - nx * h, c[1] - ny * h]);
    }
    return left.concat(right.reverse());
  }

  // Width at each distance of a line of length len drawn with pointed ends
  // and/or decreasing (`decMode` 1 towards the end, 2 towards both ends, down
  // to `decLast` per cent of the width); null when the width is the same all
  // along. Returns { widthAt, at } for widthOutline.
  function varyingWidth(sym, len) {
    const pointed = pointedEnds(sym);
    const dec = sym.decMode === 1 || sym.decMode === 2;
    if (!pointed && !dec) return null;
    const w = sym.width;
    const last = Math.min(1, Math.max(0, sym.decLast / 100));
    let ps = pointed ? Math.max(0, sym.distStart) : 0;
    let pe = pointed ? Math.max(0, sym.distEnd) : 0;
    // Points longer than the line share it in their ratio.
    if (ps + pe > len) {
      const k = len / (ps + pe);
      ps *= k;
      pe *= k;
    }
    const at = [];
    if (ps > 0) at.push(ps);
    if (sym.decMode === 2) at.push(len / 2);
    if (pe > 0) at.push(len - pe);
    at.sort((a, b) => a - b);
    const widthAt = (d) => {
      let f = 1;
      if (sym.decMode === 1) f = 1 - ((1 - last) * d) / (len || 1);
      else if (sym.decMode === 2) f = 1 - (1 - last) * Math.abs((2 * d) / (len || 1) - 1);
      if (ps > 0 && d < ps) f *= d / ps;
      if (pe > 0 && d > len - pe) f *= (len - d) / pe;
      return w * Math.max(0, f);
    };
    return { widthAt, at };
  }

  function capOf(style) {
    return style === 1 || style === 3 ? 'round' : 'butt';
  }

  function joinOf(style) {
    if (style === 1 || style === 3) return 'round';
    return style >= 4 ? 'miter' : 'bevel';
  }

  // ---- scene building -----------------------------------------------------------

  // Collects commands per colour; colours missing from the table are dropped.
  function makeSink(map) {
    const layers = new Map();
    const index = map.colorIndex || {};
    return {
      symbols: map.symbols || {},
      add(colorNum, op) {
        const color = index[colorNum];
        if (!color) return;
        let layer = layers.get(color);
        if (!layer) {
          layer = { css: color.css, order: color.order, ops: [] };
          layers.set(color, layer);
        }
        layer.ops.push(op);
      },
      has(colorNum) {
        return !!index[colorNum];
      },
      layers() {
        return [...layers.values()].sort((a, b) => b.order - a.order);
      },
    };
  }

  function stroke(p, w, cap, join, b, dash, off, clip) {
    const op = { k: 's', p, w, cap, join, dash: dash || null, b };
    if (off) op.off = off;
    if (clip) op.clip = clip;
    return op;
  }

  function elementJoin(flags) {
    if (flags & 1) return 'round';
    return flags & 4 ? 'miter' : 'bevel';
  }

  // Whether an element's coordinates hold a curve or a second ring, remembered
  // per element record: without either its flattened rings are its points.
  const plainElements = new WeakMap();
  function isPlainElement(el) {
    let plain = plainElements.get(el);
    if (plain === undefined) {
      plain = el.coords.every((c, i) => i === 0 || !(c.fx & FX.CTL1 || c.fy & FY.HOLE));
      plainElements.set(el, plain);
    }
    return plain;
  }

  // Where a symbol's elements go, as [x, y, a]: turned by angle a (radians)
  // about the symbol origin, then moved to (x, y). A list of numbers keeps them
  // unboxed; a record would box each fraction on its own.
  function placedCoords(el, at) {
    const x = at[0];
    const y = at[1];
    const cos = Math.cos(at[2]);
    const sin = Math.sin(at[2]);
    return el.coords.map((c) => ({
      x: c.x * cos - c.y * sin + x,
      y: c.x * sin + c.y * cos + y,
      fx: c.fx,
      fy: c.fy,
    }));
  }

  // Centre of a placed circle or dot element: its first coordinate, else the origin.
  function placedCentreX(el, at, cos, sin) {
    const c = el.coords[0];
    return c ? c.x * cos - c.y * sin + at[0] : at[0];
  }

  function placedCentreY(el, at, cos, sin) {
    const c = el.coords[0];
    return c ? c.x * sin + c.y * cos + at[1] : at[1];
  }

  // Radius of an element's circle line or of its dot: a circle's diameter runs
  // to the middle of its line, so half the line lies outside it.
  function circleRadius(el) {
    return el.diam / 2;
  }

  // Tracers of placed elements, called with (sink, placement, element).
  const placedCircle = (sink, at, el) => {
    const cos = Math.cos(at[2]);
    const sin = Math.sin(at[2]);
    circleOn(sink, placedCentreX(el, at, cos, sin), placedCentreY(el, at, cos, sin), circleRadius(el));
  };
  const placedLine = (sink, at, el) => traceRings(sink, flatten(placedCoords(el, at)), false);
  const placedArea = (sink, at, el) => traceRings(sink, flatten(placedCoords(el, at)), true);

  // What is left of a circle cut by gaps: arcs holds the centre x, y, the
  // radius, then each arc's first and last angle (radians).
  function traceArcs(sink, arcs) {
    for (let k = 3; k < arcs.length; k += 2) arcOn(sink, arcs[0], arcs[1], arcs[2], arcs[k], arcs[k + 1]);
  }

  // A point object's further coordinates cut gaps into the circles of its
  // symbol. Each holds one gap: its x and y words, read whole (map-unit and flag
  // bits together), are where the gap starts and ends in tenths of a degree,
  // counter-clockwise from the symbol's x axis. Returns the arcs left to draw as
  // [from, to] in radians of the symbol's frame (empty when the gaps take the
  // whole circle), or null for a whole circle.
  function circleArcs(obj) {
    const n = countOf(obj);
    if (n < 2) return null;
    const gaps = [];
    for (let i = 1; i < n; i++) {
      let from, to;
      if (inFile(obj)) {
        from = obj.coordView.getInt32(obj.coordAt + i * 8, true);
        to = obj.coordView.getInt32(obj.coordAt + i * 8 + 4, true);
      } else {
        const it = obj.items[i];
        from = it.x * 256 + (it.fx & 255);
        to = it.y * 256 + (it.fy & 255);
      }
      if (to - from >= 3600) return [];
      const len = (((to - from) % 3600) + 3600) % 3600;
      if (!len) continue;
      const s = ((from % 3600) + 3600) % 3600;
      gaps.push([s, s + len]);
      // A gap over the zero angle also cuts the start of the turn.
      if (s + len > 3600) gaps.push([s - 3600, s + len - 3600]);
    }
    if (!gaps.length) return null;
    gaps.sort((p, q) => p[0] - q[0]);
    const arcs = [];
    let at = 0;
    for (const [s, e] of gaps) {
      if (s > at) arcs.push([at, s]);
      if (e > at) at = e;
    }
    if (at < 3600) arcs.push([at, 3600]);
    // The arc that runs up to a full turn goes on into the one from zero.
    if (arcs.length > 1 && arcs[0][0] === 0 && arcs[arcs.length - 1][1] === 3600) {
      const last = arcs.pop();
      arcs[0] = [last[0] - 3600, arcs[0][1]];
    }
    return arcs.map(([s, e]) => [(s / 10) * DEG, (e / 10) * DEG]);
  }

  // Symbol elements rotated by a (radians) about the symbol origin and moved to (x, y).
  // Path text is made when first read; the box of a plain element comes from its
  // turned points without making them. `arcs` (from circleArcs) cuts the circles.
  function emitElements(sink, list, x, y, a, arcs = null) {
    if (!list || !list.length) return;
    const at = [x, y, a];
    const cos = Math.cos(a);
    const sin = Math.sin(a);
    for (const el of list) {
      const pad = Math.max(el.width, el.diam) + 50;
      if (el.type === EL.CIRCLE || el.type === EL.DOT) {
        const cx = placedCentreX(el, at, cos, sin);
        const cy = placedCentreY(el, at, cos, sin);
        const b = [cx - pad, cy - pad, cx + pad, cy + pad];
        if (el.type === EL.CIRCLE && arcs) {
          const left = new Float64Array(3 + 2 * arcs.length);
          left[0] = cx;
          left[1] = cy;
          left[2] = circleRadius(el);
          arcs.forEach(([a0, a1], k) => {
            left[3 + 2 * k] = a0 + a;
            left[4 + 2 * k] = a1 + a;
          });
          sink.add(el.color, stroke(lazyPath(traceArcs, left), el.width, 'butt', 'round', b));
          continue;
        }
        const p = lazyPath(placedCircle, at, el);
        if (el.type === EL.CIRCLE) sink.add(el.color, stroke(p, el.width, 'butt', 'round', b));
        else sink.add(el.color, { k: 'f', p, b });
        continue;
      }
      if (el.type !== EL.LINE && el.type !== EL.AREA) continue;
      const close = el.type === EL.AREA;
      let b;
      let p;
      if (isPlainElement(el)) {
        let x0 = Infinity,
          y0 = Infinity,
          x1 = -Infinity,
          y1 = -Infinity;
        for (const c of el.coords) {
          const px = c.x * cos - c.y * sin + x;
          const py = c.x * sin + c.y * cos + y;
          if (px < x0) x0 = px;
          if (px > x1) x1 = px;
          if (py < y0) y0 = py;
          if (py > y1) y1 = py;
        }
        b = x0 === Infinity ? [Infinity, Infinity, -Infinity, -Infinity] : [x0 - pad, y0 - pad, x1 + pad, y1 + pad];
      } else {
        b = bboxOf(flatten(placedCoords(el, at)), pad);
      }
      p = lazyPath(close ? placedArea : placedLine, at, el);
      if (el.type === EL.LINE) {
        const cap = el.flags & 1 ? 'round' : 'butt';
        sink.add(el.color, stroke(p, el.width, cap, elementJoin(el.flags), b));
      } else {
        sink.add(el.color, { k: 'f', p, b });
      }
    }
  }

  // What every line of a symbol shares, worked out once per symbol: on a large
  // map thousands of lines use one symbol.
  const lineStyles = new WeakMap();
  function lineStyle(sym) {
    let st = lineStyles.get(sym);
    if (st) return st;
    const dashed = sym.mainLen > 0 && sym.mainGap > 0;
    const placesSymbols =
      (sym.primary.length && sym.numPrim > 0) ||
      (sym.secondary.length && sym.mainGap > 0 && sym.mainLen > 0) ||
      sym.corner.length ||
      sym.start.length ||
      sym.end.length;
    st = {
      cap: capOf(sym.style),
      join: joinOf(sym.style),
      dashed,
      pad: Math.max(sym.width, sym.dWidth + sym.dLeftWidth + sym.dRightWidth, sym.frameWidth, 0) + 300,
      // Only a frame and a solid main line, drawn straight from the coordinates.
      plain: !(sym.distStart > 0 || sym.distEnd > 0 || sym.dMode || sym.decMode || placesSymbols),
      // Pointed ends or a decreasing width: the width changes along the line.
      varying: pointedEnds(sym) || sym.decMode === 1 || sym.decMode === 2,
    };
    lineStyles.set(sym, st);
    return st;
  }

  // Frame and main line of a line symbol on path p; `dashes` is the main
  // line's { dash, off } (see dashesOf), or null when it is solid.
  function emitMainLine(sink, sym, p, b, dashes = null) {
    const st = lineStyle(sym);
    if (sym.frameWidth > 0 && sink.has(sym.frameColor)) {
      sink.add(sym.frameColor, stroke(p, sym.frameWidth, st.cap, st.join, b));
    }
    if (sym.width > 0) {
      sink.add(sym.color, stroke(p, sym.width, st.cap, st.join, b, dashes && dashes.dash, dashes ? dashes.off : 0));
    }
  }

  // Dashes of one stretch of line of length len: an end dash at each end and n
  // main dashes between, all parted by the main gap. n is the whole number that
  // needs the least stretching, at least `minSym`; the dashes (not the gaps)
  // are stretched or shrunk together to fill the stretch exactly. Returns
  // { e, m, n }, the end and main dash lengths, or null when the line is to be
  // solid (n below 0: too short for two end dashes with `minSym` -1).
  function dashFit(sym, len) {
    const a = sym.mainLen;
    const c = sym.mainGap;
    const b = sym.endLen > 0 ? sym.endLen : a;
    const n = Math.max(sym.minSym, Math.round((len - 2 * b - c) / (a + c)));
    if (n < 0) return null;
    // Too short for its gaps: dashes of no length, the stretch left blank.
    const k = Math.max(0, len - (n + 1) * c) / (2 * b + n * a);
    return { e: b * k, m: a * k, n };
  }

  // Dash list of a dashed main line of length len whose corners lie at the
  // distances `at` along it (ascending). Each stretch between corners is dashed
  // on its own, so a dash runs round every corner and the line begins and ends
  // with a dash. A main dash is parted in its middle by the secondary gap, an
  // end dash by the end gap, where each is shorter than its dash. Returns
  // { dash, off }: the canvas and SVG dash list and offset.
  function dashesOf(sym, len, at) {
    const c = sym.mainGap;
    // Most lines have no corners and plain dashes: one dash length and an
    // offset that shortens the first and last dash to the end length.
    if (!at.length || (at.length === 1 && at[0] <= 0)) {
      const fit = dashFit(sym, len);
      if (fit && fit.e <= fit.m && !(sym.secGap > 0 && sym.secGap < fit.m) && !(sym.endGap > 0 && sym.endGap < fit.e)) {
        return { dash: [fit.m, c], off: fit.m - fit.e };
      }
    }
    const list = [];
    // Even entries are dashes, odd ones gaps; neighbours of a kind merge.
    const put = (v, isGap) => {
      if (isGap && !list.length) list.push(0);
      if (list.length && list.length % 2 === 1 && !isGap) list[list.length - 1] += v;
      else if (list.length && list.length % 2 === 0 && isGap) list[list.length - 1] += v;
      else list.push(v);
    };
    const dash = (v, gap) => {
      if (gap > 0 && gap < v) {
        put((v - gap) / 2, false);
        put(gap, true);
        put((v - gap) / 2, false);
      } else {
        put(v, false);
      }
    };
    let from = 0;
    let simple = true;
    const ends = at.filter((d) => d > 0 && d < len).concat([len]);
    for (const to of ends) {
      const fit = to > from ? dashFit(sym, to - from) : null;
      if (!fit) {
        put(to - from, false);
      } else {
        dash(fit.e, sym.endGap);
        for (let i = 0; i < fit.n && list.length < MAX_PLACES; i++) {
          put(c, true);
          dash(fit.m, sym.secGap);
        }
        put(c, true);
        dash(fit.e, sym.endGap);
        simple = simple && fit.e <= fit.m && !(sym.secGap > 0 && sym.secGap < fit.m);
        simple = simple && !(sym.endGap > 0 && sym.endGap < fit.e);
        if (simple && ends.length === 1) return { dash: [fit.m, c], off: fit.m - fit.e };
      }
      from = to;
    }
    // An even list: the pattern starts again only past the line's end.
    if (list.length % 2 === 1) list.push(c);
    return { dash: list, off: 0 };
  }

  // Distances along pts of its corner points (indices, ascending).
  function cornerDistances(pts, corners) {
    const out = [];
    if (!corners.length) return out;
    let d = 0;
    let k = 0;
    for (let i = 0; i < pts.length && k < corners.length; i++) {
      if (i > 0) d += Math.hypot(pts[i][0] - pts[i - 1][0], pts[i][1] - pts[i - 1][1]);
      while (k < corners.length && corners[k] === i) {
        out.push(d);
        k++;
      }
    }
    return out;
  }

  // A one-ring line of a symbol with no end cuts, double lines or symbols along it
  // draws only its frame and main line, written straight from the coordinates.
  // Returns false when the full rule is needed.
  function plainLine(sink, sym, obj) {
    const st = lineStyle(sym);
    if (!st.plain) return false;
    const frame = sym.frameWidth > 0 && sink.has(sym.frameColor);
    const main = sym.width > 0;
    if (!frame && !main) return true;
    if (countOf(obj) < 2) return false;
    // Dashes are fitted to the line's length and corners, read from the file
    // without making its point list.
    let dashes = null;
    if (st.dashed && main) {
      if (!inFile(obj)) return false;
      const corners = [];
      const len = fileLineLength(obj.coordView, obj.coordAt, obj.coordCount, corners);
      if (len < 0) return false;
      dashes = dashesOf(sym, len, corners);
    }
    // The line's extent, grown by the symbol's pad into the command box.
    const b = [Infinity, Infinity, -Infinity, -Infinity];
    let p;
    if (inFile(obj)) {
      // Without curves or holes the line's extent is the object's own box.
      if (obj.coordFlags & (CURVE_FLAGS | HOLE_FLAGS)) {
        if (fileItemsBox(obj.coordView, obj.coordAt, obj.coordCount, b, true) < 0) return false;
      } else {
        copyObjectBox(obj, b);
      }
      p = fileObjectPath(obj, false);
    } else {
      p = itemsPath(obj.items, false, b, true);
      if (!p) return false;
    }
    b[0] -= st.pad;
    b[1] -= st.pad;
    b[2] += st.pad;
    b[3] += st.pad;
    emitMainLine(sink, sym, p, b, dashes);
    return true;
  }

  // Length of a one-ring line in the file as flatten makes it, with the
  // distances of its corner points pushed onto `corners`; -1 when a second
  // ring begins.
  function fileLineLength(view, at, n, corners) {
    let len = 0;
    let lx = 0;
    let ly = 0;
    for (let i = 0; i < n; i++) {
      const rx = view.getInt32(at + i * 8, true);
      const ry = view.getInt32(at + i * 8 + 4, true);
      if (i === 0) {
        lx = rx >> 8;
        ly = ry >> 8;
        if (ry & FY.CORNER) corners.push(0);
        continue;
      }
      if (ry & FY.HOLE) return -1;
      if (rx & FX.CTL1 && i + 2 < n) {
        const x1c = rx >> 8,
          y1c = ry >> 8;
        const x2 = view.getInt32(at + i * 8 + 8, true) >> 8;
        const y2 = view.getInt32(at + i * 8 + 12, true) >> 8;
        const x3 = view.getInt32(at + i * 8 + 16, true) >> 8;
        const ry3 = view.getInt32(at + i * 8 + 20, true);
        const y3 = ry3 >> 8;
        const sx = lx,
          sy = ly;
        const pieces = curvePieces(sx, sy, x1c, y1c, x2, y2, x3, y3);
        for (let k = 1; k <= pieces; k++) {
          const t = k / pieces;
          const x = bezier(t, sx, x1c, x2, x3);
          const y = bezier(t, sy, y1c, y2, y3);
          len += Math.hypot(x - lx, y - ly);
          lx = x;
          ly = y;
        }
        if (ry3 & FY.CORNER) corners.push(len);
        i += 2;
        continue;
      }
      const x = rx >> 8;
      const y = ry >> 8;
      len += Math.hypot(x - lx, y - ly);
      lx = x;
      ly = y;
      if (ry & FY.CORNER) corners.push(len);
    }
    return len;
  }

  function emitLine(sink, sym, pts, corners) {
    const pointed = lineStyle(sym).varying && pointedEnds(sym);
    const line = pointed ? pts : trim(pts, sym.distStart, sym.distEnd);
    if (line.length < 2) return;
    const pad = lineStyle(sym).pad;
    const b = bboxOf([line], pad);
    let centre = null;
    const centrePath = () => centre || (centre = pointsPath(line, false));

    const L = polyLength(line);
    if ((sym.frameWidth > 0 && sink.has(sym.frameColor)) || sym.width > 0) {
      // A solid main line of changing width is filled as its outline.
      const st = lineStyle(sym);
      const varying = st.varying && sym.width > 0 && !st.dashed ? varyingWidth(sym, L) : null;
      if (varying) {
        if (sym.frameWidth > 0 && sink.has(sym.frameColor)) {
          sink.add(sym.frameColor, stroke(centrePath(), sym.frameWidth, st.cap, st.join, b));
        }
        const outline = widthOutline(line, L, varying.widthAt, varying.at);
        sink.add(sym.color, { k: 'f', p: pointsPath(outline, true), b, nz: true });
      } else {
        let dashes = null;
        if (lineStyle(sym).dashed && sym.width > 0) {
          const cut = pointed ? 0 : Math.max(0, sym.distStart);
          dashes = dashesOf(
            sym,
            L,
            cornerDistances(pts, corners).map((d) => d - cut)
          );
        }
        emitMainLine(sink, sym, centrePath(), b, dashes);
      }
    }
    if (sym.dMode) {
      if (sym.dFlags & 1) sink.add(sym.dColor, stroke(centrePath(), sym.dWidth, 'butt', 'round', b));
      const dDash = sym.dLen > 0 && sym.dGap > 0 ? [sym.dLen, sym.dGap] : null;
      if (sym.dLeftWidth > 0) {
        const p = lazyPath(openPoints, offset(line, sym.dWidth / 2 + sym.dLeftWidth / 2));
        sink.add(sym.dLeftColor, stroke(p, sym.dLeftWidth, 'butt', 'round', b, sym.dMode >= 2 ? dDash : null));
      }
      if (sym.dRightWidth > 0) {
        const p = lazyPath(openPoints, offset(line, -(sym.dWidth / 2 + sym.dRightWidth / 2)));
        sink.add(sym.dRightColor, stroke(p, sym.dRightWidth, 'butt', 'round', b, sym.dMode >= 3 ? dDash : null));
      }
    }

    const walk = lineWalker(line);
    const place = (list, d) => {
      const at = walk(d);
      if (at) emitElements(sink, list, at.x, at.y, at.a);
    };
    if (sym.primary.length && sym.numPrim > 0) {
      const period = sym.mainLen + Math.max(sym.mainGap, 0);
      const count = period > 0 ? Math.max(sym.minSym >= 0 ? 1 : 0, Math.round(L / period)) : 1;
      const step = count ? L / count : 0;
      const spread = (sym.numPrim - 1) * sym.primDist;
      // A row of symbols with no end length and no gaps (a dotted line) has
      // one at each end of the line and the others evenly between; otherwise
      // each group sits in the middle of its share.
      const ends = sym.mainLen > 0 && sym.endLen <= 0 && sym.mainGap <= 0 && count > 0 ? 1 : 0;
      const first = ends ? 0 : 0.5;
      for (let i = 0; i < count + ends && count * sym.numPrim <= MAX_PLACES; i++) {
        for (let k = 0; k < sym.numPrim; k++) {
          place(sym.primary, step * (i + first) - spread / 2 + k * sym.primDist);
        }
      }
    }
    if (sym.secondary.length && sym.mainGap > 0 && sym.mainLen > 0) {
      const count = Math.round(L / (sym.mainLen + sym.mainGap));
      const step = count ? L / count : 0;
      for (let i = 1; i < count && count <= MAX_PLACES; i++) place(sym.secondary, step * i);
    }
    if (sym.corner.length) {
      for (const ci of corners) {
        const p = pts[ci];
        const prev = pts[ci > 0 ? ci - 1 : ci];
        const next = pts[ci < pts.length - 1 ? ci + 1 : ci];
        emitElements(sink, sym.corner, p[0], p[1], Math.atan2(next[1] - prev[1], next[0] - prev[0]));
      }
    }
    if (sym.start.length) place(sym.start, 0);
    if (sym.end.length) {
      const at = pointAt(line, L);
      if (at) emitElements(sink, sym.end, line[line.length - 1][0], line[line.length - 1][1], at.a);
    }
  }

  // Hatch lines across the whole box at angle a, spaced by dist, aligned to the map origin.
  function hatchOn(sink, box, a, dist) {
    const cx = (box[0] + box[2]) / 2;
    const cy = (box[1] + box[3]) / 2;
    const r = Math.hypot(box[2] - box[0], box[3] - box[1]) / 2;
    const cos = Math.cos(a);
    const sin = Math.sin(a);
    // Every line lies a whole number of spacings from the map origin, so
    // neighbouring areas of one symbol hatch in step.
    const base = Math.round((-cx * sin + cy * cos) / dist) * dist;
    const along = cx * cos + cy * sin;
    const reach = Math.ceil(r / dist) * dist;
    for (let d = -reach; d <= reach; d += dist) {
      const ox = -sin * (base + d);
      const oy = cos * (base + d);
      sink.moveTo(ox + cos * (along - r), oy + sin * (along - r));
      sink.lineTo(ox + cos * (along + r), oy + sin * (along + r));
    }
  }

  // The grid is turned by the structure's angle a; the pattern elements keep
  // their own drawn direction and turn only with the object (angle t, radians).
  function emitStructure(sink, sym, box, a, t, clip) {
    const w = sym.structW;
    const h = sym.structH;
    const cx = (box[0] + box[2]) / 2;
    const cy = (box[1] + box[3]) / 2;
    const r = Math.hypot(box[2] - box[0], box[3] - box[1]) / 2;
    const rows = Math.ceil((2 * r) / h);
    const cols = Math.ceil((2 * r) / w);
    if ((rows + 1) * (cols + 1) > MAX_CELLS) return;
    const cos = Math.cos(a);
    const sin = Math.sin(a);
    const u0 = Math.floor((cx * cos + cy * sin - r) / w);
    const v0 = Math.floor((-cx * sin + cy * cos - r) / h);
    // Pattern elements are turned and flattened once; each cell only moves them
    // (flattening does not depend on where the points lie).
    const groups = new Map();
    const groupOf = (color, fill, width) => {
      const id = color + (fill ? 'f' : 's' + width);
      let g = groups.get(id);
      if (!g) {
        g = { id, color, fill, width, parts: [] };
        groups.set(id, g);
      }
      return g;
    };
    const tc = Math.cos(t);
    const ts = Math.sin(t);
    for (const el of sym.pattern) {
      const coords = el.coords.map((c) => ({ x: c.x * tc - c.y * ts, y: c.x * ts + c.y * tc, fx: c.fx, fy: c.fy }));
      const centre = coords.length ? [coords[0].x, coords[0].y] : [0, 0];
      if (el.type === EL.DOT) groupOf(el.color, true).parts.push({ centre, r: el.diam / 2 });
      else if (el.type === EL.CIRCLE) groupOf(el.color, false, el.width).parts.push({ centre, r: circleRadius(el) });
      else {
        const isArea = el.type === EL.AREA;
        groupOf(el.color, isArea, el.width).parts.push({ rings: flatten(coords), close: isArea });
      }
    }
    // Each group walks the grid on its own when drawn or read as text.
    const grid = { rows, cols, u0, v0, w, h, cos, sin, shifted: sym.structMode === 2 };
    for (const g of groups.values()) {
      const p = lazyPath(traceGrid, grid, g.parts);
      const op = g.fill ? { k: 'f', p, b: box, clip } : stroke(p, g.width, 'round', 'round', box, null, 0, clip);
      sink.add(g.color, op);
      const ink = structureInk(sym).get(g.id);
      if (ink) patternInk.set(op, ink);
    }
  }

  // ---- patterns far below a pixel -------------------------------------------------
  // With a whole large map on screen, hatching and structure grids are spaced
  // far below a pixel, and making and clipping their thousands of tiny shapes
  // is most of the drawing. There they are drawn as their area filled with the
  // pattern's share of ink, which gives the same pixels within a few levels.
  // SVG pages always get the whole pattern.

  // Widest pattern spacing, in device pixels, drawn as its share of ink.
  const MEAN_BELOW_PX = 1.5;
  /** The ink of each hatching and structure command. @type {WeakMap<object, any>} */
  const patternInk = new WeakMap();
  const structureInks = new WeakMap();

  // A structure's ink per cell for each of its groups (keyed as emitStructure
  // groups them): filled area, line length and line ends, circle radii.
  function structureInk(sym) {
    let inks = structureInks.get(sym);
    if (inks) return inks;
    inks = new Map();
    const cellArea = sym.structW * sym.structH;
    const cell = Math.max(sym.structW, sym.structH);
    const inkOf = (id) => {
      let ink = inks.get(id);
      if (!ink) {
        ink = { cell, area: cellArea, fill: 0, len: 0, ends: 0, circles: [] };
        inks.set(id, ink);
      }
      return ink;
    };
    for (const el of sym.pattern) {
      if (el.type === EL.DOT) {
        inkOf(el.color + 'f').fill += Math.PI * (el.diam / 2) ** 2;
      } else if (el.type === EL.CIRCLE) {
        inkOf(el.color + 's' + el.width).circles.push(circleRadius(el));
      } else if (el.type === EL.AREA) {
        const ink = inkOf(el.color + 'f');
        flatten(el.coords).forEach((ring, i) => {
          const a = Math.abs(ringArea(ring.pts));
          ink.fill += i === 0 ? a : -a;
        });
      } else if (el.type === EL.LINE) {
        const ink = inkOf(el.color + 's' + el.width);
        for (const ring of flatten(el.coords)) {
          ink.len += polyLength(ring.pts);
          ink.ends++;
        }
      }
      // Elements can reach beyond their cell; the spacing is then their reach.
      for (const c of el.coords) {
        const reach = 2 * (Math.hypot(c.x, c.y) + Math.max(el.width || 0, el.diam || 0));
        const ink = inks.get(el.color + (el.type === EL.DOT || el.type === EL.AREA ? 'f' : 's' + el.width));
        if (ink && reach > ink.cell) ink.cell = reach;
      }
    }
    structureInks.set(sym, inks);
    return inks;
  }

  function ringArea(pts) {
    let a = 0;
    for (let i = 0, j = pts.length - 1; i < pts.length; j = i++) a += pts[j][0] * pts[i][1] - pts[i][0] * pts[j][1];
    return a / 2;
  }

  // The share of the area a pattern inks, its lines drawn lw wide.
  function inkShare(ink, lw) {
    if (ink.hatch) {
      const c = Math.min(1, lw / ink.cell);
      return ink.hatch === 2 ? 1 - (1 - c) * (1 - c) : c;
    }
    let a = ink.fill + ink.len * lw + (ink.ends * Math.PI * lw * lw) / 4;
    for (const r of ink.circles) a += Math.PI * ((r + lw / 2) ** 2 - Math.max(0, r - lw / 2) ** 2);
    return Math.max(0, Math.min(1, a / ink.area));
  }

  // Draws a pattern command as its share of ink when its spacing is below
  // MEAN_BELOW_PX at `scale` device pixels per map unit; false when not.
  function drawPatternMean(ctx, op, scale, minW) {
    const ink = patternInk.get(op);
    if (!ink || ink.cell * scale >= MEAN_BELOW_PX) return false;
    const share = inkShare(ink, op.k === 's' ? Math.max(op.w, minW) : 0);
    if (share > 0) {
      const alpha = ctx.globalAlpha;
      ctx.globalAlpha = alpha * share;
      ctx.fill(drawable(op.clip), 'evenodd');
      ctx.globalAlpha = alpha;
    }
    return true;
  }

  // Largest stroke, in device pixels either way, gathered with the others of
  // its layer and style into one path.
  const BATCH_BELOW_PX = 24;

  // Whether box b lies within BATCH_BELOW_PX either way at `scale` device pixels per map unit.
  function smallOnScreen(b, scale) {
    return Math.max(b[2] - b[0], b[3] - b[1]) * scale < BATCH_BELOW_PX;
  }

  // Small shapes gathered into one path before it is drawn: a path of many
  // more fills slower than the calls it saves (measured on 70 000 dots: one
  // call per dot 0.5 s, one path of all 0.56 s, paths of 256 0.23 s).
  const BATCH_CHUNK = 256;

  // Longest dash period, in device pixels, drawn as a solid line at the
  // dashes' share of ink: finer dashes blur into it anyway, and the canvas
  // spends far longer cutting a line into dashes than drawing it.
  const DASH_MEAN_BELOW_PX = 1.5;

  // The share of a solid line's ink that a stroke's dashes give, lw wide,
  // where their period is below DASH_MEAN_BELOW_PX at `scale` device pixels
  // per map unit; -1 where it is not. Caps lengthen each dash (a round one by
  // its area), into its gap at most.
  function fineDashShare(op, lw, scale) {
    const list = op.dash.length % 2 ? op.dash.concat(op.dash) : op.dash;
    let period = 0;
    for (const v of list) period += v;
    if (!(period > 0) || period * scale >= DASH_MEAN_BELOW_PX) return -1;
    const ext = op.cap === 'round' ? (Math.PI * lw) / 4 : op.cap === 'square' ? lw : 0;
    let ink = 0;
    for (let i = 0; i < list.length; i += 2) ink += list[i] + Math.min(ext, list[i + 1]);
    return Math.min(1, ink / period);
  }

  // A small plain stroke goes into its layer's path for its width, caps,
  // joins and opacity, drawn at the layer's end or when full (one colour: the
  // order within a layer does not show). Calling the canvas once per small
  // shape is most of the cost of drawing a large map whole. A line of dashes
  // finer than a pixel is drawn solid at their share of ink, gathered so too
  // when small. False when the stroke is drawn as it is, alone.
  function batchStroke(ctx, batch, op, scale, minW) {
    if (op.k !== 's' || op.clip || !op.p || !op.p.trace) return false;
    const lw = Math.max(op.w, minW);
    const dashed = !!(op.dash && op.dash.length);
    let alpha = 1;
    if (dashed) {
      const share = fineDashShare(op, lw, scale);
      if (share < 0) return false;
      // In 64ths, so that few paths are needed.
      alpha = Math.round(64 * share) / 64;
      if (alpha === 0) return true;
    }
    if (!smallOnScreen(op.b, scale)) {
      if (!dashed) return false;
      strokeBatch(ctx, { path: drawable(op.p), lw, cap: op.cap, join: op.join, alpha });
      return true;
    }
    const key = lw + op.cap + op.join + alpha;
    let e = batch.strokes.get(key);
    if (!e) {
      e = { path: new Path2D(), n: 0, lw, cap: op.cap, join: op.join, alpha };
      batch.strokes.set(key, e);
    }
    op.p.trace(e.path, op.p.src, op.p.arg);
    if (++e.n === BATCH_CHUNK) {
      strokeBatch(ctx, e);
      batch.strokes.delete(key);
    }
    return true;
  }

  function strokeBatch(ctx, e) {
    ctx.setLineDash([]);
    ctx.lineWidth = e.lw;
    ctx.lineCap = e.cap;
    ctx.lineJoin = e.join;
    ctx.globalAlpha = e.alpha;
    ctx.stroke(e.path);
    ctx.globalAlpha = 1;
  }

  // A small dot of a point symbol goes into one path of its layer with the
  // others: whole circles all turn one way, so that their path filled by
  // winding is their union. (Other small fills share no path: they may hold
  // holes and turn either way, and many of them in one path fill slower than
  // alone.) False when the fill is drawn alone.
  function batchDot(ctx, batch, op, scale) {
    if (op.k !== 'f' || op.clip || !op.p || op.p.trace !== placedCircle || !smallOnScreen(op.b, scale)) return false;
    if (!batch.circles) batch.circles = { path: new Path2D(), n: 0 };
    op.p.trace(batch.circles.path, op.p.src, op.p.arg);
    if (++batch.circles.n === BATCH_CHUNK) {
      ctx.fill(batch.circles.path, 'nonzero');
      batch.circles = null;
    }
    return true;
  }

  function flushBatch(ctx, batch) {
    if (batch.dots.size) {
      for (const [alpha, path] of batch.dots) {
        ctx.globalAlpha = alpha;
        ctx.fill(path);
      }
      ctx.globalAlpha = 1;
      batch.dots.clear();
    }
    if (batch.circles) ctx.fill(batch.circles.path, 'nonzero');
    batch.circles = null;
    for (const e of batch.strokes.values()) strokeBatch(ctx, e);
    batch.strokes.clear();
  }

  // Widest dot or ring, in device pixels, drawn as a square of its ink.
  const DOT_BELOW_PX = 1;

  // A dot or ring of a point symbol smaller than DOT_BELOW_PX at `scale`
  // device pixels per map unit becomes a square one device pixel wide at its
  // centre, as opaque as its ink is large: the canvas smooths any square of a
  // whole pixel exactly, where a smaller one's ink comes out up to twice too
  // much or too little. Squares of one opacity go into one path of the batch.
  // False when the dot is larger.
  function drawDotMean(batch, op, scale, minW) {
    const el = op.p.arg;
    const r = circleRadius(el);
    const lw = op.k === 's' ? Math.max(op.w, minW) : 0;
    if ((2 * r + lw) * scale >= DOT_BELOW_PX) return false;
    const area = lw ? Math.PI * ((r + lw / 2) ** 2 - Math.max(0, r - lw / 2) ** 2) : Math.PI * r * r;
    // Opacity in 64ths, so that few paths are needed.
    const alpha = Math.max(1, Math.round(64 * Math.min(1, area * scale * scale))) / 64;
    let path = batch.dots.get(alpha);
    if (!path) {
      path = new Path2D();
      batch.dots.set(alpha, path);
    }
    const at = op.p.src;
    const cos = Math.cos(at[2]);
    const sin = Math.sin(at[2]);
    const side = 1 / scale;
    path.rect(placedCentreX(el, at, cos, sin) - side / 2, placedCentreY(el, at, cos, sin) - side / 2, side, side);
    return true;
  }

  // An angle in tenths of a degree, turned by `turn` tenths, in radians.
  function turnedRad(tenths, turn) {
    return ((tenths + turn) / 10) * DEG;
  }

  // A structure group's pattern parts in every cell of the grid, a row at a
  // time; every other row is shifted by half a cell in the shifted mode.
  function traceGrid(sink, grid, parts) {
    const { rows, cols, u0, v0, w, h, cos, sin } = grid;
    for (let j = 0; j <= rows; j++) {
      const row = v0 + j;
      const shift = grid.shifted && Math.abs(row) % 2 === 1 ? w / 2 : 0;
      const v = row * h;
      for (let i = 0; i <= cols; i++) {
        const u = (u0 + i) * w + shift;
        const ox = u * cos - v * sin;
        const oy = u * sin + v * cos;
        for (const part of parts) {
          if (part.rings) {
            for (const ring of part.rings) ringOn(sink, ring.pts, part.close, ox, oy);
          } else {
            circleOn(sink, part.centre[0] + ox, part.centre[1] + oy, part.r);
          }
        }
      }
    }
  }

  // Hatch lines across the box at one or two angles: lines holds the first
  // angle, the second (null for none) and the spacing.
  function traceHatch(sink, box, lines) {
    hatchOn(sink, box, lines[0], lines[2]);
    if (lines[1] !== null) hatchOn(sink, box, lines[1], lines[2]);
  }

  function hatchPath(box, a1, a2, dist) {
    return lazyPath(traceHatch, box, [a1, a2, dist]);
  }

  function emitArea(sink, sym, obj) {
    const box = [Infinity, Infinity, -Infinity, -Infinity];
    let area;
    if (inFile(obj)) {
      // Without curves the area's extent is the object's own box.
      if (obj.coordFlags & CURVE_FLAGS) {
        fileItemsBox(obj.coordView, obj.coordAt, obj.coordCount, box, false);
      } else {
        copyObjectBox(obj, box);
      }
      area = fileObjectPath(obj, true);
    } else {
      area = itemsPath(obj.items, true, box, false);
    }
    box[0] -= 100;
    box[1] -= 100;
    box[2] += 100;
    box[3] += 100;
    if (sym.fillOn) sink.add(sym.fillColor, { k: 'f', p: area, b: box });
    // No closures here: a function that makes one pays for a context on every
    // call, and this runs for every area of the map.
    const turn = sym.rotatable ? obj.angle * 10 : 0;
    const diagonal = Math.hypot(box[2] - box[0], box[3] - box[1]);
    if (sym.hatchMode && sym.hatchDist > 0 && diagonal / sym.hatchDist < MAX_HATCH_LINES) {
      const a1 = turnedRad(sym.hatchAngle1, turn);
      const a2 = sym.hatchMode === 2 ? turnedRad(sym.hatchAngle2, turn) : null;
      const hatch = hatchPath(box, a1, a2, sym.hatchDist);
      const op = stroke(hatch, sym.hatchWidth, 'butt', 'bevel', box, null, 0, area);
      sink.add(sym.hatchColor, op);
      patternInk.set(op, { cell: sym.hatchDist, hatch: a2 === null ? 1 : 2 });
    }
    if (sym.structMode && sym.pattern.length && sym.structW > 0 && sym.structH > 0) {
      emitStructure(sink, sym, box, turnedRad(sym.structAngle, turn), turnedRad(0, turn), area);
    }
    const border = sink.symbols[sym.border];
    if (sym.borderOn && border && border.type === SYM.LINE) {
      for (const ring of flatten(itemsOf(obj))) {
        if (!ring.pts.length) continue;
        emitLine(sink, border, ring.pts.concat([ring.pts[0]]), ring.corners);
      }
    }
  }

  // A font name from the map as one CSS string. The name is the map maker's text: unescaped, a
  // quote in it would end the family and let the rest run on as CSS in an SVG style attribute.
  // Control characters cannot stand in a CSS string and go as hexadecimal escapes.
  function cssString(text) {
    const body = String(text)
      .replace(/[\\"]/g, '\\$&')
      .replace(/[\u0000-\u001f\u007f]/g, (ch) => '\\' + ch.charCodeAt(0).toString(16) + ' ');
    return '"' + body + '"';
  }

  function fontOf(sym) {
    const px = (sym.size / 10) * PT_TO_MAP;
    const font =
      (sym.italic ? 'italic ' : '') +
      (sym.weight >= 600 ? 'bold ' : '') +
      px +
      'px ' +
      cssString(sym.font || 'Arial') +
      ', Arial, sans-serif';
    return { px, font };
  }

  const ALIGN = ['left', 'center', 'right', 'left'];

  function emitText(sink, sym, obj) {
    if (!obj.text) return;
    const { px, font } = fontOf(sym);
    const lines = obj.text.split(/\r?\n/);
    const h = sym.align & 3;
    // Every line break starts a paragraph: the paragraph spacing comes on top.
    const spacing =
      (sym.lineSpacing >= 50 && sym.lineSpacing <= 400 ? sym.lineSpacing / 100 : 1.2) * px +
      (lines.length > 1 ? sym.paraSpacing || 0 : 0);
    let x, y;
    if (obj.type === OBJ.FTEXT && countOf(obj) >= 2) {
      const [x0, , x1, y1] = obj.bbox;
      x = h === 1 ? (x0 + x1) / 2 : h === 2 ? x1 : x0;
      y = y1 - 0.85 * px;
    } else {
      const first = firstPoint(obj);
      x = first.x;
      y = first.y;
      const v = sym.align & 12;
      if (v === 4) y -= px / 2 - (spacing * (lines.length - 1)) / 2;
      else if (v === 8) y -= 0.85 * px;
    }
    let longest = 1;
    for (const l of lines) if (l.length > longest) longest = l.length;
    const w = px * longest;
    sink.add(sym.color, {
      k: 't',
      lines,
      x,
      y,
      font,
      align: ALIGN[h],
      spacing,
      a: -obj.angle * DEG,
      // Lines run down the map, or up under a negative paragraph spacing.
      b: [x - w, y - Math.max(0, spacing) * lines.length, x + w, y + 2 * px - Math.min(0, spacing) * lines.length],
    });
  }

  function emitLineText(sink, sym, obj, rings) {
    if (!obj.text || !rings.length) return;
    const { px, font } = fontOf(sym);
    const pts = rings[0].pts;
    sink.add(sym.color, { k: 'lt', pts, text: obj.text, font, align: sym.align & 3, b: bboxOf([pts], 2 * px) });
  }

  function emitObject(sink, obj) {
    const sym = sink.symbols[obj.symbol];
    if (!sym || sym.status === 2 || countOf(obj) === 0) return;
    const t = obj.type;
    if (t === OBJ.POINT && sym.type === SYM.POINT) {
      emitElements(sink, sym.elements, firstX(obj), firstY(obj), obj.angle * DEG, circleArcs(obj));
    } else if (t === OBJ.LINE && sym.type === SYM.LINE) {
      if (!plainLine(sink, sym, obj)) {
        for (const ring of flatten(itemsOf(obj))) emitLine(sink, sym, ring.pts, ring.corners);
      }
    } else if (t === OBJ.AREA && sym.type === SYM.AREA) {
      emitArea(sink, sym, obj);
    } else if ((t === OBJ.TEXT || t === OBJ.FTEXT) && sym.type === SYM.TEXT) {
      emitText(sink, sym, obj);
    } else if (t === OBJ.LINETEXT && sym.type === SYM.LINETEXT) {
      emitLineText(sink, sym, obj, flatten(itemsOf(obj)));
    } else if (t === OBJ.RECT && sym.type === SYM.RECT && sym.width > 0) {
      const rings = flatten(itemsOf(obj));
      const b = bboxOf(rings, sym.width);
      const p = inFile(obj) ? fileObjectPath(obj, true) : ringsPath(rings, true);
      sink.add(sym.color, stroke(p, sym.width, 'butt', 'miter', b));
    }
  }

  function buildScene(map) {
    const sink = makeSink(map);
    for (const obj of map.objects) emitObject(sink, obj);
    return sink.layers();
  }

  // The scene built a part at a time: step(stop) emits objects until stop()
  // says so (read every few objects) and returns true once all are done;
  // `done` runs from 0 to 1 and scene() gives the finished scene.
  function sceneBuilder(map) {
    const sink = makeSink(map);
    const objects = map.objects;
    let i = 0;
    return {
      step(stop) {
        while (i < objects.length) {
          emitObject(sink, objects[i++]);
          if ((i & 63) === 0 && stop()) return false;
        }
        return true;
      },
      get done() {
        return objects.length ? i / objects.length : 1;
      },
      scene: () => sink.layers(),
    };
  }

  // A scene whose commands are made when first needed: an empty list that
  // `completeScene` (called by every drawing and SVG writing) fills at once,
  // or that its builder fills a slice at a time meanwhile (`pendingBuilder`).
  // A page whose map is drawn by a helper thread needs its own commands only
  // for printing, so it need not make them while the map opens.
  const pendingBuilders = new WeakMap();
  function pendingScene(map) {
    const scene = [];
    pendingBuilders.set(scene, sceneBuilder(map));
    return scene;
  }

  // The builder still owed to a pending scene, or null once it is complete.
  function pendingBuilder(scene) {
    return pendingBuilders.get(scene) || null;
  }

  function completeScene(scene) {
    const builder = pendingBuilders.get(scene);
    if (!builder) return scene;
    builder.step(() => false);
    pendingBuilders.delete(scene);
    for (const layer of builder.scene()) scene.push(layer);
    return scene;
  }

  // ---- drawing ------------------------------------------------------------------

  function outside(b, x0, y0, x1, y1) {
    return b[2] < x0 || b[0] > x1 || b[3] < y0 || b[1] > y1;
  }

  // The Path2D of a path, traced from its numbers; a path given only as text
  // ({ s, path }) is parsed from it.
  function drawable(vp) {
    if (vp.path) return vp.path;
    if (vp.trace) {
      const path = new Path2D();
      vp.trace(path, vp.src, vp.arg);
      vp.path = path;
    } else {
      vp.path = new Path2D(vp.s);
    }
    return vp.path;
  }

  // Places each character of a text along a polyline; calls draw(ch, x, y, angle, width).
  function layoutLineText(op, measure, draw) {
    const total = polyLength(op.pts);
    const width = measure(op.text);
    let d = op.align === 1 ? (total - width) / 2 : op.align === 2 ? total - width : 0;
    for (const ch of op.text) {
      const w2 = measure(ch);
      const at = pointAt(op.pts, Math.max(0, d + w2 / 2));
      if (at && d <= total) draw(ch, at.x, at.y, at.a, w2);
      d += w2;
    }
  }

  // ---- clipped strokes of loose straight pieces --------------------------------
  // The canvas draws a stroke through a clip path many times slower than without
  // one. Hatching and structure lines are loose straight pieces, most of them well
  // inside or outside their area: the parts well inside are drawn without the
  // clip, the parts outside not at all, and only the parts near the area's edge
  // go through the clip. The picture stays the same.

  // The pieces of a path made only of two-point subpaths ("Mx yLx y…"), as
  // x0, y0, x1, y1 quadruples; null for any other path.
  function loosePieces(text) {
    const nums = pathNumbers(text, 'ML');
    if (!nums || nums.length % 4) return null;
    for (let i = 0; i < nums.letters.length; i += 2) {
      if (nums.letters[i] !== 77 || nums.letters[i + 1] !== 76) return null;
    }
    return nums;
  }

  // The edges of a closed path of straight rings ("M…L…Z"), as quadruples.
  function ringEdges(text) {
    const nums = pathNumbers(text, 'MLZ');
    if (!nums) return null;
    const edges = [];
    let sx = 0,
      sy = 0,
      lx = 0,
      ly = 0,
      open = false;
    const close = () => {
      if (open && (lx !== sx || ly !== sy)) edges.push(lx, ly, sx, sy);
      open = false;
    };
    let k = 0;
    for (const letter of nums.letters) {
      if (letter === 90) {
        close();
        continue;
      }
      const x = nums[k++],
        y = nums[k++];
      if (letter === 77) {
        close();
        sx = x;
        sy = y;
        open = true;
      } else {
        edges.push(lx, ly, x, y);
      }
      lx = x;
      ly = y;
    }
    close();
    return edges;
  }

  // Numbers of a path text holding only the given letters, each letter but Z
  // followed by one point; the letters ride along as `letters`.
  function pathNumbers(text, allowed) {
    /** @type {number[] & {letters?: number[]}} */
    const nums = [];
    const letters = [];
    const n = text.length;
    let i = 0;
    while (i < n) {
      const c = text.charCodeAt(i);
      if (c === 32) {
        i++;
        continue;
      }
      if (c >= 65) {
        if (allowed.indexOf(text[i]) < 0) return null;
        letters.push(c);
        i++;
        continue;
      }
      let j = i + 1;
      while (j < n) {
        const d = text.charCodeAt(j);
        if (d === 32 || d >= 65 || d === 45) break;
        j++;
      }
      const v = +text.slice(i, j);
      if (!Number.isFinite(v)) return null;
      nums.push(v);
      i = j;
    }
    nums.letters = letters;
    return nums;
  }

  // Even-odd test of a point against the edges.
  function insideEdges(edges, x, y) {
    let inside = false;
    for (let e = 0; e < edges.length; e += 4) {
      const ay = edges[e + 1],
        by = edges[e + 3];
      if (ay > y !== by > y) {
        const ax = edges[e],
          bx = edges[e + 2];
        if (x < ax + ((y - ay) * (bx - ax)) / (by - ay)) inside = !inside;
      }
    }
    return inside;
  }

  // Splits the pieces into those whose whole stroke (half width hw, caps
  // included) lies inside the area and those that may cross its edge. A piece
  // is cut where it comes within hw of an edge, and the cut parts meet end to
  // end (overlapping them would darken the soft sides of thin lines).
  // Returns { inner, border } as path texts.
  function splitPieces(pieces, edges, hw) {
    let inner = '';
    let border = '';
    const put = (x0, y0, dx, dy, t0, t1) =>
      'M' + (x0 + dx * t0) + ' ' + (y0 + dy * t0) + 'L' + (x0 + dx * t1) + ' ' + (y0 + dy * t1);
    const near = [];
    for (let p = 0; p < pieces.length; p += 4) {
      const x0 = pieces[p],
        y0 = pieces[p + 1];
      const len = Math.hypot(pieces[p + 2] - x0, pieces[p + 3] - y0);
      if (!(len > 0)) {
        border += put(x0, y0, 0, 0, 0, 0);
        continue;
      }
      const dx = (pieces[p + 2] - x0) / len,
        dy = (pieces[p + 3] - y0) / len;
      // Along-line intervals within hw of some edge: the part of the edge inside
      // the band |v| <= hw, widened by hw along the line (a superset is enough).
      near.length = 0;
      for (let e = 0; e < edges.length; e += 4) {
        const ax = edges[e] - x0,
          ay = edges[e + 1] - y0;
        const bx = edges[e + 2] - x0,
          by = edges[e + 3] - y0;
        const va = ay * dx - ax * dy,
          vb = by * dx - bx * dy;
        if ((va > hw && vb > hw) || (va < -hw && vb < -hw)) continue;
        const ua = ax * dx + ay * dy,
          ub = bx * dx + by * dy;
        let s0 = 0,
          s1 = 1;
        if (va !== vb) {
          const sa = (-hw - va) / (vb - va),
            sb = (hw - va) / (vb - va);
          s0 = Math.max(0, Math.min(sa, sb));
          s1 = Math.min(1, Math.max(sa, sb));
        }
        const u0 = ua + s0 * (ub - ua),
          u1 = ua + s1 * (ub - ua);
        const lo = Math.min(u0, u1) - hw,
          hi = Math.max(u0, u1) + hw;
        if (hi >= 0 && lo <= len) near.push(Math.max(0, lo), Math.min(len, hi));
      }
      // Merge the near intervals, then walk the line: far parts are wholly in or out.
      const order = [];
      for (let k = 0; k < near.length; k += 2) order.push(k);
      order.sort((a, b) => near[a] - near[b]);
      let at = 0;
      const far = (t0, t1) => {
        if (t1 <= t0) return;
        const tm = (t0 + t1) / 2;
        if (insideEdges(edges, x0 + dx * tm, y0 + dy * tm)) inner += put(x0, y0, dx, dy, t0, t1);
      };
      let k = 0;
      while (k < order.length) {
        let lo = near[order[k]];
        let hi = near[order[k] + 1];
        k++;
        while (k < order.length && near[order[k]] <= hi) hi = Math.max(hi, near[order[k++] + 1]);
        far(at, lo);
        border += put(x0, y0, dx, dy, lo, hi);
        at = hi;
      }
      far(at, len);
    }
    return { inner, border };
  }

  // Areas smaller than this on screen (CSS px, either way) draw quickly enough
  // through the clip; splitting them would cost more than it saves.
  const SPLIT_MIN_PX = 32;
  function largeOnScreen(b, z) {
    return (b[2] - b[0]) * z > SPLIT_MIN_PX && (b[3] - b[1]) * z > SPLIT_MIN_PX;
  }

  // Above this many piece-edge pairs the split costs more than it saves.
  const MAX_SPLIT_WORK = 4e6;
  const splits = new WeakMap();

  // The split of a clipped stroke for half width hw (map units) and one pixel
  // px, kept per command while hw stays near; null when it does not apply.
  // The pieces and edges are read from the path texts again when the split is
  // redone rather than kept: on a large map they would hold many megabytes.
  function splitOf(op, hw, px) {
    let sp = splits.get(op);
    if (sp === null) return null;
    // The margin reaches two pixels past the stroke, out of the clip's soft edge.
    const need = hw + 2 * px;
    if (sp === undefined || sp.hw < need || sp.hw > 4 * need) {
      const pieces = loosePieces(op.p.s);
      const edges = pieces && ringEdges(op.clip.s);
      if (!edges || (pieces.length / 4) * (edges.length / 4) > MAX_SPLIT_WORK) {
        splits.set(op, null);
        return null;
      }
      const margin = need * 1.5;
      const { inner, border } = splitPieces(pieces, edges, margin);
      sp = { hw: margin, inner: inner && new Path2D(inner), border: border && new Path2D(border) };
      splits.set(op, sp);
    }
    return sp;
  }

  // Line width (at least minW), caps, joins and dashes of a stroke command.
  function setStroke(ctx, op, minW) {
    ctx.lineWidth = Math.max(op.w, minW);
    ctx.lineCap = op.cap;
    ctx.lineJoin = op.join;
    ctx.setLineDash(op.dash || []);
    ctx.lineDashOffset = op.off || 0;
  }

  // Draws the scene for the view. With `until` (a function of no arguments that
  // says when to stop for now) the drawing stops between commands once it says
  // so and returns a function that goes on with the same rule, true when the
  // picture is complete; the canvas must be left alone in between. Without it
  // the whole picture is drawn at once.
  function renderScene(ctx, scene, view, until) {
    completeScene(scene);
    const { cx, cy, z, w, h } = view;
    const dpr = view.dpr || 1;
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, w, h);
    // Every line is at least half a CSS pixel wide.
    const minW = 0.5 / z;
    const x0 = cx - w / (2 * z);
    const x1 = cx + w / (2 * z);
    const y0 = cy - h / (2 * z);
    const y1 = cy + h / (2 * z);
    const measure = (t) => ctx.measureText(t).width;
    let li = 0;
    let oi = 0;
    const batch = { dots: new Map(), strokes: new Map(), circles: null };
    const go = (stop) => {
      ctx.setTransform(z * dpr, 0, 0, -z * dpr, (w / 2 - cx * z) * dpr, (h / 2 + cy * z) * dpr);
      ctx.textBaseline = 'alphabetic';
      let drawn = 0;
      for (; li < scene.length; li++, oi = 0) {
        const layer = scene[li];
        ctx.fillStyle = layer.css;
        ctx.strokeStyle = layer.css;
        const ops = layer.ops;
        for (; oi < ops.length; oi++) {
          // Checked before every command but a slice's first: one can take
          // milliseconds, and each slice must get on.
          if (stop && drawn++ > 0 && stop()) {
            ctx.setLineDash([]);
            ctx.setTransform(1, 0, 0, 1, 0, 0);
            return false;
          }
          const op = ops[oi];
          if (outside(op.b, x0, y0, x1, y1)) continue;
          if (op.clip && drawPatternMean(ctx, op, z * dpr, minW)) continue;
          if (op.p && op.p.trace === placedCircle && drawDotMean(batch, op, z * dpr, minW)) continue;
          if (batchStroke(ctx, batch, op, z * dpr, minW)) continue;
          if (batchDot(ctx, batch, op, z * dpr)) continue;
          drawOp(ctx, op, z, minW, measure);
        }
        flushBatch(ctx, batch);
      }
      ctx.setLineDash([]);
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      return true;
    };
    if (!until) {
      go(null);
      return null;
    }
    if (go(until)) return null;
    return (next) => go(next || until);
  }

  function drawOp(ctx, op, z, minW, measure) {
    if (op.k === 's') setStroke(ctx, op, minW);
    if (op.k === 's' && op.clip && !op.dash && largeOnScreen(op.b, z)) {
      const sp = splitOf(op, ctx.lineWidth / 2, 1 / z);
      if (sp) {
        if (sp.inner) ctx.stroke(sp.inner);
        if (sp.border) {
          ctx.save();
          ctx.clip(drawable(op.clip), 'evenodd');
          ctx.stroke(sp.border);
          ctx.restore();
        }
        return;
      }
    }
    if (op.clip) {
      ctx.save();
      ctx.clip(drawable(op.clip), 'evenodd');
    }
    if (op.k === 'f') {
      // A line's outline may cross itself at a bend; it fills wherever it winds.
      ctx.fill(drawable(op.p), op.nz ? 'nonzero' : 'evenodd');
    } else if (op.k === 's') {
      ctx.stroke(drawable(op.p));
    } else if (op.k === 't') {
      ctx.save();
      ctx.translate(op.x, op.y);
      ctx.scale(1, -1);
      ctx.rotate(op.a);
      ctx.font = op.font;
      ctx.textAlign = op.align;
      for (let i = 0; i < op.lines.length; i++) ctx.fillText(op.lines[i], 0, i * op.spacing);
      ctx.restore();
    } else if (op.k === 'lt') {
      ctx.save();
      ctx.font = op.font;
      ctx.textAlign = 'left';
      layoutLineText(op, measure, (ch, x, y, a, w2) => {
        ctx.save();
        ctx.translate(x, y);
        ctx.rotate(a);
        ctx.scale(1, -1);
        ctx.fillText(ch, -w2 / 2, 0);
        ctx.restore();
      });
      ctx.restore();
    }
    if (op.clip) ctx.restore();
  }

  function num(v) {
    return '' + Math.round(v * 100) / 100;
  }

  function esc(text) {
    return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
  }

  const ANCHOR = { center: 'middle', right: 'end' };

  function sceneToSvg(scene, rect, measure, prefix = 'm') {
    completeScene(scene);
    const [x0, y0, x1, y1] = rect;
    const clips = new Map();
    const out = [];
    for (const layer of scene) {
      const css = esc(layer.css);
      out.push(`<g fill="${css}" stroke="none">`);
      for (const op of layer.ops) {
        if (outside(op.b, x0, y0, x1, y1)) continue;
        let clipAttr = '';
        if (op.clip) {
          let id = clips.get(op.clip);
          if (id === undefined) {
            id = prefix + clips.size;
            clips.set(op.clip, id);
            out.push(`<clipPath id="${id}"><path clip-rule="evenodd" d="${op.clip.s}"/></clipPath>`);
          }
          clipAttr = ` clip-path="url(#${id})"`;
        }
        if (op.k === 'f') {
          out.push(`<path fill-rule="${op.nz ? 'nonzero' : 'evenodd'}" d="${op.p.s}"${clipAttr}/>`);
        } else if (op.k === 's') {
          let dash = '';
          if (op.dash && op.dash.length) {
            dash = ` stroke-dasharray="${op.dash.map(num).join(' ')}"`;
            if (op.off) dash += ` stroke-dashoffset="${num(op.off)}"`;
          }
          out.push(
            `<path fill="none" stroke="${css}" stroke-width="${num(Math.max(op.w, 2))}"` +
              ` stroke-linecap="${op.cap}" stroke-linejoin="${op.join}"${dash} d="${op.p.s}"${clipAttr}/>`
          );
        } else if (op.k === 't') {
          const anchor = ANCHOR[op.align] || 'start';
          const r = num((op.a * 180) / Math.PI);
          op.lines.forEach((line, i) => {
            out.push(
              `<text transform="translate(${num(op.x)} ${num(op.y)}) scale(1 -1) rotate(${r}) translate(0 ${num(i * op.spacing)})"` +
                ` style="font:${esc(op.font)}" text-anchor="${anchor}">${esc(line)}</text>`
            );
          });
        } else if (op.k === 'lt') {
          layoutLineText(
            op,
            (t) => measure(op.font, t),
            (ch, x, y, a) => {
              out.push(
                `<text transform="translate(${num(x)} ${num(y)}) rotate(${num((a * 180) / Math.PI)}) scale(1 -1)"` +
                  ` style="font:${esc(op.font)}" text-anchor="middle">${esc(ch)}</text>`
              );
            }
          );
        }
      }
      out.push('</g>');
    }
    return out.join('');
  }

  const NRender = {
    buildScene,
    sceneBuilder,
    pendingScene,
    pendingBuilder,
    completeScene,
    renderScene,
    sceneToSvg,
    flatten,
  };
  if (typeof module === 'object' && module.exports) module.exports = NRender;
  else root.NRender = NRender;
})(globalThis);
