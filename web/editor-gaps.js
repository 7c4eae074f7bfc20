// The gap tool: a drag along a control circle or a leg cuts a gap into it, where the line would
// hide detail of the map; a click without a drag removes the gaps there. Gaps belong to the active
// course; every drag is one undo step.
(function (root) {
  'use strict';
  /** The editor's shared record, filled by its sibling scripts. @type {Record<string, any>} */
  const E = (root.NEditor = root.NEditor || {});
  const store = () => E.store;

  // How far from a circle's line (screen pixels) a press still takes it.
  const REACH_PX = 6;
  const DRAG_START_PX = 3;

  /**
   * The gesture in progress.
   * @typedef {{kind: 'circles' | 'legs', key: string, courseId: number, x: number, y: number,
   *   moved: boolean, before: number[][] | null, centre?: number[], start?: number, last?: number,
   *   turned?: number, route?: number[][], from?: number}} GapDrag
   */
  /** @type {GapDrag | null} */
  let drag = null;

  function gapHint() {
    if (!E.activeCourse()) return 'Katkaisu: valitse ensin rata.';
    return 'Katkaisu: raahaa ympyrää tai osuusviivaa pitkin. Napsautus poistaa aukot.';
  }

  // Degrees counter-clockwise from map east of the pointer seen from a map point.
  function mapAngle(centre, x, y) {
    const [wx, wy] = E.toWorld(x, y);
    return (Math.atan2(wy - centre[1], wx - centre[0]) * 180) / Math.PI;
  }

  // The control circle (or finish ring) of the shown course whose line passes nearest the pointer.
  function circleAt(x, y) {
    const course = E.viewCourse();
    if (!course) return null;
    const dims = E.store.state.project.dims;
    const mm = E.screenPxPerMm(course);
    let best = null;
    let bestD = REACH_PX;
    for (const id of NCourse.allIds(course)) {
      const c = E.controlById(id);
      if (!c || c.type === 'start') continue;
      const radii = c.type === 'control' ? [dims.circle / 2] : [dims.finishInner / 2, dims.finishOuter / 2];
      const [cx, cy] = E.toScreen(c.x, c.y);
      for (const r of radii) {
        const d = Math.abs(Math.hypot(x - cx, y - cy) - r * mm);
        if (d <= bestD) {
          best = c;
          bestD = d;
        }
      }
    }
    return best;
  }

  // A leg's route in screen pixels, first control to second through its bends.
  function routeOf(key) {
    const course = E.activeCourse();
    const [a, b] = key.split('-').map(Number);
    const ca = E.controlById(a);
    const cb = E.controlById(b);
    if (!course || !ca || !cb) return null;
    const bends = (course.bends && course.bends[key]) || [];
    return [[ca.x, ca.y], ...bends, [cb.x, cb.y]].map((pt) => E.toScreen(pt[0], pt[1]));
  }

  // The share (0…1) of a route's length at the point of the route nearest the pointer.
  function shareAlong(route, x, y) {
    let total = 0;
    let best = 0;
    let bestD = Infinity;
    for (let i = 1; i < route.length; i++) {
      const [ax, ay] = route[i - 1];
      const [bx, by] = route[i];
      const len = Math.hypot(bx - ax, by - ay);
      const t = len > 0 ? Math.max(0, Math.min(1, ((x - ax) * (bx - ax) + (y - ay) * (by - ay)) / (len * len))) : 0;
      const d = Math.hypot(x - (ax + t * (bx - ax)), y - (ay + t * (by - ay)));
      if (d < bestD) {
        bestD = d;
        best = total + t * len;
      }
      total += len;
    }
    return total > 0 ? best / total : 0;
  }

  function gapsOf(course, kind, key) {
    const list = course && course.gaps && course.gaps[kind] && course.gaps[kind][key];
    return Array.isArray(list) ? list.map((g) => g.slice()) : null;
  }

  function gapDown(x, y) {
    const course = E.activeCourse();
    if (!course) {
      E.toast('Valitse ensin rata, jonka ympyröihin tai osuusviivoihin aukot tehdään.');
      return;
    }
    const c = circleAt(x, y);
    const base = { courseId: course.id, x, y, moved: false };
    if (c) {
      const centre = [c.x, c.y];
      const start = mapAngle(centre, x, y);
      const key = String(c.id);
      drag = {
        ...base,
        kind: 'circles',
        key,
        before: gapsOf(course, 'circles', key),
        centre,
        start,
        last: start,
        turned: 0,
      };
      return;
    }
    const leg = E.legAt(x, y);
    const route = leg ? routeOf(leg.key) : null;
    if (route) {
      const from = shareAlong(route, x, y);
      drag = { ...base, kind: 'legs', key: leg.key, before: gapsOf(course, 'legs', leg.key), route, from };
    }
  }

  // The course the gesture began on, in the project as it is now (undo replaces the records).
  function courseIn(p, d) {
    return p.courses.find((c) => c.id === d.courseId) || null;
  }

  function gapMove(x, y) {
    const d = drag;
    if (!d) return;
    if (!d.moved) {
      if (Math.hypot(x - d.x, y - d.y) < DRAG_START_PX) return;
      d.moved = true;
    }
    let from;
    let to;
    if (d.kind === 'circles') {
      // The angle is followed step by step, so a drag may go more than half round either way.
      const now = mapAngle(d.centre, x, y);
      let step = now - d.last;
      if (step > 180) step -= 360;
      if (step < -180) step += 360;
      d.turned = Math.max(-360, Math.min(360, d.turned + step));
      d.last = now;
      from = d.turned >= 0 ? d.start : d.start + d.turned;
      to = d.turned >= 0 ? d.start + d.turned : d.start;
    } else {
      const at = shareAlong(d.route, x, y);
      from = Math.min(d.from, at);
      to = Math.max(d.from, at);
    }
    // Each move replaces the gap of the previous one; the whole drag is one undo step.
    store().change(
      'gap',
      (p) => {
        const course = courseIn(p, d);
        if (!course) return;
        NCourse.clearGaps(course, d.kind, d.key);
        if (d.before) course.gaps[d.kind][d.key] = d.before.map((g) => g.slice());
        NCourse.addGap(course, d.kind, d.key, from, to);
      },
      { group: d, light: true }
    );
  }

  function gapUp() {
    const d = drag;
    drag = null;
    if (!d) return;
    if (d.moved) {
      // The panels catch up with the finished drag; it stays one undo step.
      store().change('gap', () => {}, { group: d });
      return;
    }
    // A click on a circle or leg with gaps makes it whole again.
    if (!d.before) return;
    store().change('gap', (p) => {
      const course = courseIn(p, d);
      if (course) NCourse.clearGaps(course, d.kind, d.key);
    });
  }

  Object.assign(E, { gapHint, gapDown, gapMove, gapUp });
})(globalThis);
