// Pointer tools and keyboard on the map stage: placing, joining, dragging,
// drawing lines and areas, bends and vertices, deleting.
(function (root) {
  'use strict';
  /** The editor's shared record, filled by its sibling scripts. @type {Record<string, any>} */
  const E = (root.NEditor = root.NEditor || {});
  // Elements by id; each caller knows the kind of field it asks for.
  /** @type {(id: string) => any} */
  const $ = (id) => document.getElementById(id);
  const store = () => E.store;
  const st = () => E.store.state;

  const DRAG_START_PX = 3;
  const SNAP_PX = 12;
  const round2 = (v) => Math.round(v * 100) / 100;
  const roundPt = (p) => [Math.round(p[0]), Math.round(p[1])];
  const dist = (ax, ay, bx, by) => Math.hypot(ax - bx, ay - by);

  function segDist(px, py, a, b) {
    const dx = b[0] - a[0];
    const dy = b[1] - a[1];
    const len2 = dx * dx + dy * dy;
    if (len2 === 0) return dist(px, py, a[0], a[1]);
    const t = Math.max(0, Math.min(1, ((px - a[0]) * dx + (py - a[1]) * dy) / len2));
    return dist(px, py, a[0] + t * dx, a[1] + t * dy);
  }

  function typeOf(o) {
    return o ? NVector.TYPES[o.type] : null;
  }

  function px() {
    return E.screenPxPerMm(E.viewCourse());
  }

  function setTool(tool) {
    store().setTool(tool);
  }

  // The pointer's gesture in progress: a drag of a control, label, bend,
  // vertex or object, or a pan; null between gestures.
  let drag = null;

  // ---- hit tests (screen pixels) ----

  function hitTest(x, y) {
    const s = st();
    const p = s.project;
    let candidates;
    if (s.tool === 'select' && E.activeCourse()) {
      const ids = NCourse.allIds(E.viewCourse());
      candidates = ids.map((id) => E.controlById(id)).filter(Boolean);
    } else {
      candidates = p.controls;
    }
    const reach = Math.max(9, (p.dims.circle / 2) * px() + 3);
    let best = null;
    let bestD = Infinity;
    for (const c of candidates) {
      const [cx, cy] = E.toScreen(c.x, c.y);
      const d = dist(x, y, cx, cy);
      if (d <= reach && d < bestD) {
        best = c;
        bestD = d;
      }
    }
    return best;
  }

  function labelAt(x, y) {
    const s = st();
    if (s.tool !== 'select') return null;
    const r = (s.project.dims.circle / 2) * px();
    for (const b of E.labelBoxes()) {
      if (x < b.x - 2 || x > b.x + b.w + 2 || y < b.y - 2 || y > b.y + b.h + 2) continue;
      const c = E.controlById(b.id);
      if (c) {
        const [cx, cy] = E.toScreen(c.x, c.y);
        if (dist(x, y, cx, cy) <= r) continue;
      }
      return b;
    }
    return null;
  }

  function vertexAt(o, x, y) {
    const t = typeOf(o);
    if (!t || (t.shape !== 'line' && t.shape !== 'area')) return -1;
    return o.pts.findIndex((pt) => {
      const [sx, sy] = E.toScreen(pt[0], pt[1]);
      return dist(x, y, sx, sy) <= 7;
    });
  }

  function bendAt(x, y) {
    const course = E.activeCourse();
    if (!course || !course.bends) return null;
    for (const key of Object.keys(course.bends)) {
      const list = course.bends[key];
      for (let i = 0; i < list.length; i++) {
        const [sx, sy] = E.toScreen(list[i][0], list[i][1]);
        if (dist(x, y, sx, sy) <= 6) return { key, index: i };
      }
    }
    return null;
  }

  function legAt(x, y) {
    const course = E.viewCourse();
    if (!course) return null;
    const bends = (E.activeCourse() || course).bends || {};
    for (const [a, b] of NCourse.pairs(course)) {
      const ca = E.controlById(a);
      const cb = E.controlById(b);
      if (!ca || !cb) continue;
      const key = a + '-' + b;
      const route = [[ca.x, ca.y], ...(bends[key] || []), [cb.x, cb.y]].map((pt) => E.toScreen(pt[0], pt[1]));
      for (let i = 0; i + 1 < route.length; i++) {
        if (segDist(x, y, route[i], route[i + 1]) <= 5) return { key, index: i };
      }
    }
    return null;
  }

  function objectAt(x, y) {
    const s = st();
    const course = E.viewCourse();
    const T = E.screenT(course);
    const list = NVector.visibleObjects(s.project, course);
    for (let i = list.length - 1; i >= 0; i--) {
      if (NVector.hitObject(s.project, list[i], T, NCourse, NDesc.byId, x, y)) return list[i];
    }
    return null;
  }

  // Ctrl held: the first coordinate of the nearest OCAD point object within 12 px.
  function snapPoint(x, y) {
    const s = st();
    const [wx, wy] = E.toWorld(x, y);
    if (!s.map) return [wx, wy];
    return nearestMapPoint(s.map, wx, wy, SNAP_PX / s.view.z) || [wx, wy];
  }

  // The first coordinate of the map's point object nearest to (wx, wy) within
  // `radius` (map units), or null.
  function nearestMapPoint(map, wx, wy, radius) {
    let best = null;
    let bestD = radius;
    for (const o of map.objects) {
      if (o.type !== OCD.OBJ.POINT || !o.items || !o.items.length) continue;
      const d = dist(wx, wy, o.items[0].x, o.items[0].y);
      if (d < bestD) {
        best = o.items[0];
        bestD = d;
      }
    }
    return best ? [best.x, best.y] : null;
  }

  // ---- placing controls ----

  function addToCourse(project, course, c) {
    const legs = course.legs;
    const byId = (id) => project.controls.find((x) => x.id === id) || null;
    const first = byId(legs[0]);
    const last = byId(legs[legs.length - 1]);
    if (c.type === 'control' && last && last.type === 'finish') legs.splice(legs.length - 1, 0, c.id);
    else if (c.type === 'start' && first && first.type === 'start') legs[0] = c.id;
    else if (c.type === 'start') legs.unshift(c.id);
    else if (c.type === 'finish' && last && last.type === 'finish') legs[legs.length - 1] = c.id;
    else legs.push(c.id);
  }

  function clickTool(x, y, snap) {
    const s = st();
    const course = E.activeCourse();
    const hit = hitTest(x, y);
    const [mx, my] = snap ? snapPoint(x, y) : E.toWorld(x, y);
    const tool = s.tool;
    let c;
    store().batch(() => {
      store().change('place', (p) => {
        c = hit && (hit.type === tool || course) ? hit : NCourse.addControl(p, tool, mx, my);
        const fe = s.forkEdit;
        const fork =
          fe && course && course.id === fe.courseId ? (course.forks || []).find((f) => f.id === fe.forkId) : null;
        if (fork && fork.branches[fe.branch]) fork.branches[fe.branch].push(c.id);
        else if (course) addToCourse(p, course, c);
      });
      store().select({ kind: 'control', id: c.id });
      if (tool === 'start' && course) store().setTool('control');
      else if (tool === 'finish') store().setTool('select');
    });
  }

  // ---- objects ----

  let focusTextOnRelease = false;

  function objectClick(x, y) {
    const s = st();
    const type = s.tool.slice(4);
    const t = NVector.TYPES[type];
    if (!t) return;
    const pt = E.toWorld(x, y);
    if (t.shape === 'line' || t.shape === 'area') {
      const pts = s.drawing ? s.drawing.pts : [];
      store().setDrawing({ type, pts: [...pts, pt] });
      return;
    }
    const props = type === 'text' ? { text: 'Teksti', size: 4 } : undefined;
    addObject(type, [pt], props);
    if (type === 'text') focusTextOnRelease = true;
  }

  function finishDrawing() {
    const s = st();
    const dr = s.drawing;
    if (!dr) return;
    const z = s.view.z;
    // A double-click delivers its point twice; the second copy is not a new vertex.
    const pts = [];
    dr.pts.forEach((p, i) => {
      if (i > 0) {
        const q = dr.pts[i - 1];
        if (dist(p[0], p[1], q[0], q[1]) * z <= 4) return;
      }
      pts.push(p);
    });
    const min = NVector.minPoints(dr.type);
    if (pts.length < min) {
      setTool('select');
      E.toast(`${NVector.TYPES[dr.type].name} tarvitsee vähintään ${min} pistettä.`);
      return;
    }
    addObject(dr.type, pts);
  }

  // A new object is selected and the select tool takes over.
  function addObject(type, pts, props) {
    store().batch(() => {
      /** @type {any} */
      let o;
      store().change('object', (p) => {
        o = NCourse.addObject(p, type, pts, props);
      });
      store().select({ kind: 'object', id: o.id });
      setTool('select');
    });
  }

  function selectObject(o) {
    if (o) store().select({ kind: 'object', id: o.id });
    else if (store().selectedObject()) store().select(null);
  }

  function placeBlock(type) {
    const s = st();
    const course = E.activeCourse();
    if (!course) return;
    const existing = s.project.objects.find(
      (o) => o.type === type && Array.isArray(o.courses) && o.courses.includes(course.id)
    );
    if (existing) {
      store().batch(() => {
        selectObject(existing);
        setTool('select');
      });
      E.toast(`${NVector.TYPES[type].name} on jo kartalla. Siirrä raahaamalla.`);
      return;
    }
    const mm = px();
    const sx = type === 'desc' ? Math.max(30, E.size.w - 30 - s.project.style.cell * 8 * mm) : 30;
    addObject(type, [E.toWorld(sx, 30)], { courses: [course.id] });
  }

  // The removed thing's selection ends with it.
  function deleteSelected() {
    const obj = store().selectedObject();
    const ctl = store().selectedControl();
    if (obj) store().change('delete', (p) => NCourse.removeObject(p, obj.id));
    else if (ctl) store().change('delete', (p) => NCourse.removeControl(p, ctl.id));
  }

  // ---- pointer ----

  function isPanButton(e) {
    return e.button === 1 || e.button === 2 || e.shiftKey;
  }

  function pointerDown(e) {
    const s = st();
    const canvas = $('overlayCanvas');
    try {
      canvas.setPointerCapture(e.pointerId);
    } catch {
      // a synthetic event may carry no capturable pointer
    }
    const x = e.offsetX;
    const y = e.offsetY;
    const pan = isPanButton(e);
    const objTool = s.tool.startsWith('obj:');
    if (e.button === 2 && s.drawing) return finishDrawing();
    if (e.button === 2 && s.tool !== 'select') return setTool('select');
    if (!pan && objTool) return objectClick(x, y);
    if (!pan && ['start', 'control', 'finish'].includes(s.tool)) return clickTool(x, y, e.ctrlKey);
    if (!pan && s.tool === 'gaps') return E.gapDown(x, y);
    if (!pan && s.tool === 'select') {
      const selObj = store().selectedObject();
      const vi = selObj ? vertexAt(selObj, x, y) : -1;
      if (vi >= 0) {
        drag = { kind: 'vertex', id: selObj.id, index: vi, moved: false, x, y };
        return;
      }
      const bend = bendAt(x, y);
      if (bend) {
        drag = { kind: 'bend', key: bend.key, index: bend.index, moved: false, x, y };
        return;
      }
      const label = labelAt(x, y);
      if (label) {
        const c = E.controlById(label.id);
        const [cx, cy] = E.toScreen(c.x, c.y);
        drag = {
          kind: 'label',
          id: label.id,
          moved: false,
          x,
          y,
          gx: x - (label.x + label.w / 2),
          gy: y - (label.y + label.h / 2),
          cx,
          cy,
        };
        return store().select({ kind: 'control', id: label.id });
      }
      const hit = hitTest(x, y);
      if (hit) {
        drag = { kind: 'control', id: hit.id, moved: false, x, y };
        return store().select({ kind: 'control', id: hit.id });
      }
      const obj = objectAt(x, y);
      if (obj) {
        drag = { kind: 'object', id: obj.id, moved: false, x, y, pts: obj.pts.map((p) => p.slice()) };
        return selectObject(obj);
      }
    }
    if (!pan && s.selection) store().select(null);
    drag = { kind: 'pan', x, y };
  }

  // Every move of one drag joins one undo step; only the drawing is redone until it ends.
  function dragEdit(d, mutate) {
    store().change('drag', mutate, { group: d, light: true });
  }

  function dragMove(d, x, y, e) {
    const s = st();
    if (!d.moved) {
      if (dist(x, y, d.x, d.y) < DRAG_START_PX) return;
      d.moved = true;
    }
    const course = E.activeCourse();
    if (d.kind === 'label') {
      const mm = px();
      const off = [round2((x - d.gx - d.cx) / mm), round2((y - d.gy - d.cy) / mm)];
      dragEdit(d, (p) => {
        if (course) course.labels[d.id] = off;
        else p.allLabels[d.id] = off;
      });
    } else if (d.kind === 'control') {
      const c = E.controlById(d.id);
      if (!c) return;
      const [mx, my] = e.ctrlKey ? snapPoint(x, y) : E.toWorld(x, y);
      dragEdit(d, () => {
        c.x = Math.round(mx);
        c.y = Math.round(my);
      });
    } else if (d.kind === 'bend') {
      const list = course && course.bends[d.key];
      if (!list || !list[d.index]) return;
      const pt = roundPt(E.toWorld(x, y));
      dragEdit(d, () => (list[d.index] = pt));
    } else if (d.kind === 'vertex') {
      const o = E.objectById(d.id);
      if (!o || !o.pts[d.index]) return;
      const pt = roundPt(E.toWorld(x, y));
      dragEdit(d, () => (o.pts[d.index] = pt));
    } else if (d.kind === 'object') {
      const o = E.objectById(d.id);
      if (!o) return;
      const z = s.view.z;
      const pts = d.pts.map((p) => roundPt([p[0] + (x - d.x) / z, p[1] - (y - d.y) / z]));
      dragEdit(d, () => (o.pts = pts));
    }
  }

  function pointerMove(e) {
    const s = st();
    const x = e.offsetX;
    const y = e.offsetY;
    const d = drag;
    store().setHover({ x, y });
    if (d && d.kind === 'pan') {
      E.panBy(x - d.x, y - d.y);
      d.x = x;
      d.y = y;
    } else if (d) {
      dragMove(d, x, y, e);
    } else if (s.tool === 'gaps') {
      E.gapMove(x, y);
    }
    let cursor = 'crosshair';
    if (s.tool === 'select') {
      const selObj = store().selectedObject();
      const over = labelAt(x, y) || hitTest(x, y) || (selObj && vertexAt(selObj, x, y) >= 0) || objectAt(x, y);
      cursor = over ? 'move' : 'default';
    }
    $('overlayCanvas').style.cursor = cursor;
  }

  function pointerUp() {
    const d = drag;
    drag = null;
    if (st().tool === 'gaps') E.gapUp();
    // The panels catch up with where the drag ended; it stays one undo step.
    if (d && d.kind !== 'pan' && d.moved) store().change('drag', () => {}, { group: d });
    if (focusTextOnRelease) {
      focusTextOnRelease = false;
      const field = $('objText');
      if (field && !field.closest('[hidden]')) {
        field.focus();
        field.select();
      }
    }
  }

  function pointerLeave() {
    store().setHover(null);
  }

  function doubleClick(e) {
    const s = st();
    const x = e.offsetX;
    const y = e.offsetY;
    if (s.drawing) return finishDrawing();
    const selObj = store().selectedObject();
    const t = typeOf(selObj);
    const lineSelected = t && (t.shape === 'line' || t.shape === 'area');
    if (!lineSelected || s.tool !== 'select') {
      if (s.tool !== 'select') return;
      const course = E.activeCourse();
      const bend = bendAt(x, y);
      if (bend) {
        store().change('bend', () => {
          const c = E.activeCourse();
          c.bends[bend.key].splice(bend.index, 1);
          if (!c.bends[bend.key].length) delete c.bends[bend.key];
        });
        return;
      }
      if (course && !hitTest(x, y) && !labelAt(x, y)) {
        const leg = legAt(x, y);
        const pt = roundPt(E.toWorld(x, y));
        if (leg) {
          store().change('bend', () => {
            const c = E.activeCourse();
            if (!c.bends) c.bends = {};
            const list = c.bends[leg.key] || (c.bends[leg.key] = []);
            list.splice(leg.index, 0, pt);
          });
        }
      }
      return;
    }
    const vi = vertexAt(selObj, x, y);
    if (vi >= 0) {
      if (selObj.pts.length > NVector.minPoints(selObj.type)) {
        store().change('vertex', () => E.objectById(selObj.id).pts.splice(vi, 1));
      }
      return;
    }
    const pts = selObj.pts.map((p) => E.toScreen(p[0], p[1]));
    const segs = pts.length - 1 + (t.shape === 'area' ? 1 : 0);
    let best = -1;
    let bestD = 8;
    for (let i = 0; i < segs; i++) {
      const d = segDist(x, y, pts[i], pts[(i + 1) % pts.length]);
      if (d < bestD) {
        best = i;
        bestD = d;
      }
    }
    if (best >= 0) {
      const pt = roundPt(E.toWorld(x, y));
      store().change('vertex', () => E.objectById(selObj.id).pts.splice(best + 1, 0, pt));
    }
  }

  function wheel(e) {
    e.preventDefault();
    E.wheelZoom(e.offsetX, e.offsetY, e.deltaY);
  }

  // ---- tool hint ----

  function toolHint() {
    const s = st();
    if (s.forkEdit) {
      const letter = String.fromCharCode(65 + s.forkEdit.branch);
      return `Hajonnan haara ${letter}: napsauta rastit järjestyksessä. Esc lopettaa.`;
    }
    if (s.tool === 'start') return 'Napsauta lähdön paikkaa.';
    if (s.tool === 'control') return 'Napsauta rastin paikkaa.';
    if (s.tool === 'finish') return 'Napsauta maalin paikkaa.';
    if (s.tool === 'gaps') return E.gapHint();
    if (s.tool.startsWith('obj:')) {
      const t = NVector.TYPES[s.tool.slice(4)];
      if (!t) return '';
      if (t.shape === 'line' || t.shape === 'area') {
        return `${t.name}: napsauta kulmapisteet, lopeta tuplaklikkauksella tai Enterillä. Esc peruuttaa.`;
      }
      return `${t.name}: napsauta paikkaa kartalla.`;
    }
    return '';
  }

  // ---- keyboard ----

  const OBJECT_KEYS = { k: 'crossing', e: 'firstaid', j: 'refresh', t: 'text', i: 'line', a: 'area' };
  const TOOL_KEYS = { r: 'control', l: 'start', m: 'finish' };

  function typing() {
    const el = document.activeElement;
    return !!el && ['INPUT', 'SELECT', 'TEXTAREA'].includes(el.tagName);
  }

  function keyDown(e) {
    const k = e.key;
    const lower = k.length === 1 ? k.toLowerCase() : k;
    const dialogOpen = E.anyDialogOpen();
    if (k === 'F2' || k === 'F3') {
      e.preventDefault();
      if (!dialogOpen) E.openManager(k === 'F2' ? 'courses' : 'codes');
      return;
    }
    if (k === 'F5' || (e.ctrlKey && ['r', 'f', 'g', 'u'].includes(lower))) {
      e.preventDefault();
      return;
    }
    if (e.ctrlKey) {
      const ops = {
        s: () => E.save && E.save(e.shiftKey),
        o: () => E.openProject && E.openProject(),
        n: () => E.newProject && E.newProject(),
        p: () => E.openPrint && E.openPrint(),
      };
      if (ops[lower]) {
        e.preventDefault();
        Promise.resolve()
          .then(ops[lower])
          .catch((err) => E.fail(err));
        return;
      }
      if ((lower === 'z' || lower === 'y') && !typing() && !dialogOpen) {
        e.preventDefault();
        if (lower === 'z') store().undo();
        else store().redo();
      }
      return;
    }
    if (typing() || dialogOpen) return;
    if (OBJECT_KEYS[lower]) return setTool('obj:' + OBJECT_KEYS[lower]);
    if (k === 'Enter' && st().drawing) return finishDrawing();
    if (k === 'Escape' || lower === 'v') return setTool('select');
    if (k === '+') return E.zoomIn();
    if (k === '-') return E.zoomOut();
    if (TOOL_KEYS[lower]) return setTool(TOOL_KEYS[lower]);
    if (k === 'Delete') deleteSelected();
  }

  function initTools() {
    const canvas = $('overlayCanvas');
    canvas.addEventListener('pointerdown', pointerDown);
    canvas.addEventListener('pointermove', pointerMove);
    canvas.addEventListener('pointerup', pointerUp);
    canvas.addEventListener('pointercancel', pointerUp);
    canvas.addEventListener('pointerleave', pointerLeave);
    canvas.addEventListener('dblclick', doubleClick);
    canvas.addEventListener('wheel', wheel, { passive: false });
    document.addEventListener('keydown', keyDown);
    // The right button belongs to the editor; text fields keep their own menu.
    document.addEventListener('contextmenu', (e) => {
      if (!(/** @type {Element} */ (e.target).closest('input, textarea'))) e.preventDefault();
    });
  }

  Object.assign(E, {
    setTool,
    hitTest,
    labelAt,
    objectAt,
    vertexAt,
    bendAt,
    legAt,
    snapPoint,
    clickTool,
    addToCourse,
    objectClick,
    finishDrawing,
    selectObject,
    placeBlock,
    deleteSelected,
    toolHint,
    initTools,
  });
})(globalThis);
