// Editor core: the page state, the view onto the map, undo and redo, the
// map painter (map-view.js) and the overlay drawing above it.
(function (root) {
  'use strict';
  /** The editor's shared record, filled by its sibling scripts. @type {Record<string, any>} */
  const E = (root.NEditor = root.NEditor || {});
  // Elements by id; each caller knows the kind of field it asks for.
  /** @type {(id: string) => any} */
  const $ = (id) => document.getElementById(id);

  const Z_MIN = 0.0005;
  const Z_MAX = 5;
  const ZOOM_STEP = 1.4;
  const TOAST_MS = 5000;
  const HIGHLIGHT = '#0a6cff';

  // Stage size in CSS pixels and the device pixel ratio.
  E.size = { w: 1, h: 1, dpr: 1 };
  let toastTimer = null;
  const store = () => E.store;
  const st = () => E.store.state;

  function activeCourse() {
    return store().activeCourse();
  }

  // The active course as shown: one fork variation of it when one is chosen.
  function viewCourse() {
    const course = activeCourse();
    if (!course) return null;
    const code = st().variants[course.id];
    const codes = code ? NCourse.variationCodes(course) : [];
    return code && codes.includes(code) ? NCourse.variation(course, code) : course;
  }

  function controlById(id) {
    return store().controlById(id);
  }

  function objectById(id) {
    return store().objectById(id);
  }

  function mapScale() {
    return st().project.map.scale;
  }

  function printScaleOf(course) {
    return course && course.printScale > 0 ? course.printScale : mapScale();
  }

  function screenPxPerMm(course) {
    return 100 * (printScaleOf(course) / mapScale()) * st().view.z;
  }

  function toScreen(x, y) {
    const v = st().view;
    return [E.size.w / 2 + (x - v.cx) * v.z, E.size.h / 2 - (y - v.cy) * v.z];
  }

  function toWorld(sx, sy) {
    const v = st().view;
    return [v.cx + (sx - E.size.w / 2) / v.z, v.cy - (sy - E.size.h / 2) / v.z];
  }

  function screenT(course) {
    return {
      screen: toScreen,
      mm: screenPxPerMm(course),
      minW: 1,
      measure: NDesc.measure,
      onScreen: true,
      course,
    };
  }

  // ---- title and undo buttons ----

  function updateTitle() {
    const s = st();
    const name = s.path ? s.path.split(/[\\/]/).pop() : 'nimetön';
    const mark = s.dirty ? ' *' : '';
    $('fileName').textContent = name + mark;
    document.title = name + mark + ' – Nevo';
    const noUndo = s.undo.length === 0;
    const noRedo = s.redo.length === 0;
    $('btnUndo').disabled = noUndo;
    $('btnRedo').disabled = noRedo;
    const mu = $('menuUndo');
    const mr = $('menuRedo');
    if (mu) mu.disabled = noUndo;
    if (mr) mr.disabled = noRedo;
  }

  // ---- messages ----

  function toast(text) {
    const box = $('status');
    clearTimeout(toastTimer);
    toastTimer = null;
    box.textContent = text;
    box.hidden = !text;
    if (text) {
      toastTimer = setTimeout(() => {
        box.textContent = '';
        box.hidden = true;
      }, TOAST_MS);
    }
  }

  // Shows a failure in the page's own message dialog; resolves when it is closed.
  function fail(err) {
    const text = err && err.message ? err.message : String(err);
    return E.alertMsg(text);
  }

  const KM = new Intl.NumberFormat('fi-FI', { minimumFractionDigits: 1, maximumFractionDigits: 2 });

  function fmtLen(m) {
    if (m >= 1000) return KM.format(m / 1000) + ' km';
    return Math.round(m) + ' m';
  }

  // ---- stage, map image and view ----

  function resize() {
    const box = $('stage').getBoundingClientRect();
    const w = Math.max(1, box.width);
    const h = Math.max(1, box.height);
    const dpr = root.devicePixelRatio || 1;
    E.size = { w, h, dpr };
    for (const id of ['mapCanvas', 'overlayCanvas']) {
      const c = $(id);
      c.width = Math.round(w * dpr);
      c.height = Math.round(h * dpr);
    }
    forgetMapPicture();
    drawMapNow();
    drawOverlay();
  }

  function fullView() {
    const v = st().view;
    return { cx: v.cx, cy: v.cy, z: v.z, w: E.size.w, h: E.size.h, dpr: E.size.dpr };
  }

  // The map painter follows the state's scene; it keeps its own picture.
  let paintedScene = null;
  function painter() {
    if (!E.mapView) E.mapView = NMapView.create($('mapCanvas'));
    if (paintedScene !== st().scene) {
      paintedScene = st().scene;
      E.mapView.setScene(paintedScene);
    }
    return E.mapView;
  }

  function forgetMapPicture() {
    if (E.mapView) E.mapView.forget();
  }

  function drawMapNow() {
    painter().draw(fullView());
  }

  // Called on every pan and zoom: move the old picture at once, draw exactly later.
  function viewChanged() {
    drawOverlay();
    painter().moved(fullView());
  }

  function clampZ(z) {
    return Math.min(Z_MAX, Math.max(Z_MIN, z));
  }

  function zoomBy(f) {
    store().setView({ z: clampZ(st().view.z * f) });
  }

  function zoomIn() {
    zoomBy(ZOOM_STEP);
  }

  function zoomOut() {
    zoomBy(1 / ZOOM_STEP);
  }

  // The map point under the pointer stays under it.
  function wheelZoom(px, py, deltaY) {
    const [wx, wy] = toWorld(px, py);
    const z = clampZ(st().view.z * Math.exp(-deltaY * 0.0015));
    store().setView({ z, cx: wx - (px - E.size.w / 2) / z, cy: wy + (py - E.size.h / 2) / z });
  }

  function panBy(ddx, ddy) {
    const v = st().view;
    store().setView({ cx: v.cx - ddx / v.z, cy: v.cy + ddy / v.z });
  }

  // One paper millimetre at the course's print scale becomes 96/25.4 CSS pixels.
  function zoomPaper() {
    const course = activeCourse();
    store().setView({ z: 96 / 25.4 / (100 * (printScaleOf(course) / mapScale())) });
  }

  function fitView() {
    const s = st();
    let box;
    if (s.map && s.map.bounds) {
      const b = s.map.bounds;
      box = { x0: b[0], y0: b[1], x1: b[2], y1: b[3] };
    } else if (s.project.controls.length) {
      box = { x0: Infinity, y0: Infinity, x1: -Infinity, y1: -Infinity };
      for (const c of s.project.controls) {
        box.x0 = Math.min(box.x0, c.x);
        box.y0 = Math.min(box.y0, c.y);
        box.x1 = Math.max(box.x1, c.x);
        box.y1 = Math.max(box.y1, c.y);
      }
    } else {
      box = { x0: -10000, y0: -10000, x1: 10000, y1: 10000 };
    }
    store().setView({
      cx: (box.x0 + box.x1) / 2,
      cy: (box.y0 + box.y1) / 2,
      z: 0.92 * Math.min(E.size.w / Math.max(100, box.x1 - box.x0), E.size.h / Math.max(100, box.y1 - box.y0)),
    });
    forgetMapPicture();
    drawMapNow();
    drawOverlay();
  }

  function applyMapVisibility() {
    const m = st().project.map || {};
    $('mapCanvas').style.opacity = String(m.hidden ? 0 : m.opacity == null ? 1 : m.opacity);
  }

  // ---- overlay ----

  function circlePath(ctx, x, y, r) {
    ctx.beginPath();
    ctx.arc(x, y, r, 0, Math.PI * 2);
  }

  function drawHighlights(ctx, course, T) {
    const s = st();
    const p = s.project;
    const px = T.mm;
    ctx.save();
    ctx.strokeStyle = HIGHLIGHT;
    ctx.fillStyle = '#fff';
    ctx.lineWidth = 2;
    const sel = store().selectedControl();
    if (sel) {
      const d = p.dims;
      const r = sel.type === 'control' ? d.circle / 2 : sel.type === 'finish' ? d.finishOuter / 2 : 0.6 * d.start;
      const [x, y] = toScreen(sel.x, sel.y);
      ctx.setLineDash([4, 3]);
      circlePath(ctx, x, y, (r + 1) * px);
      ctx.stroke();
      ctx.setLineDash([]);
    }
    if (course && s.tool === 'select') {
      ctx.lineWidth = 1.5;
      for (const key of Object.keys(course.bends || {})) {
        for (const b of course.bends[key]) {
          const [x, y] = toScreen(b[0], b[1]);
          ctx.fillRect(x - 3, y - 3, 6, 6);
          ctx.strokeRect(x - 3, y - 3, 6, 6);
        }
      }
    }
    const obj = store().selectedObject();
    const type = obj && NVector.TYPES[obj.type];
    if (type) {
      if (type.shape === 'block') {
        const b = NVector.blockBox(p, obj, T, NCourse, NDesc.byId);
        if (b) {
          ctx.lineWidth = 2;
          ctx.setLineDash([4, 3]);
          ctx.strokeRect(b.x - 2, b.y - 2, b.w + 4, b.h + 4);
        }
      } else if (type.shape === 'line' || type.shape === 'area') {
        ctx.lineWidth = 1.5;
        for (const pt of obj.pts) {
          const [x, y] = toScreen(pt[0], pt[1]);
          ctx.fillRect(x - 4, y - 4, 8, 8);
          ctx.strokeRect(x - 4, y - 4, 8, 8);
        }
      } else {
        const [x, y] = toScreen(obj.pts[0][0], obj.pts[0][1]);
        ctx.lineWidth = 2;
        ctx.setLineDash([4, 3]);
        circlePath(ctx, x, y, Math.max(9, 2.6 * px));
        ctx.stroke();
      }
    }
    ctx.restore();
  }

  function drawUnfinished(ctx, T) {
    const s = st();
    const dr = s.drawing;
    if (!dr) return;
    const pts = dr.pts.slice();
    if (s.hover) pts.push(toWorld(s.hover.x, s.hover.y));
    if (pts.length < 2) return;
    const type = pts.length < NVector.minPoints(dr.type) ? 'line' : dr.type;
    const o = { id: 0, type, pts, courses: null };
    NVector.paint(ctx, NVector.objectPrims(s.project, o, T, NCourse, NDesc.byId));
  }

  // The print layout of a course ({cx, cy, w, h, k}: centre in map units,
  // paper mm, mm per map unit), given by the page's start; the view draws its outline.
  /** @type {((course: any) => any) | null} */
  let pageLayout = null;

  /** @param {(course: any) => any} layout */
  function setPageLayout(layout) {
    pageLayout = layout;
  }

  // A course too large for one paper prints on overlapping sheets (E.pagesFor
  // gives them, each a layout as above); each sheet gets its own outline.
  function drawPageOutline(ctx, course) {
    if (!st().showPage || !pageLayout) return;
    const sheets = E.pagesFor ? E.pagesFor(course) : [pageLayout(course)];
    const z = st().view.z;
    ctx.save();
    ctx.strokeStyle = HIGHLIGHT;
    ctx.lineWidth = 1;
    ctx.setLineDash([8, 5]);
    for (const l of sheets) {
      if (!l) continue;
      const [x, y] = toScreen(l.cx - l.w / (2 * l.k), l.cy + l.h / (2 * l.k));
      ctx.strokeRect(x, y, (l.w / l.k) * z, (l.h / l.k) * z);
    }
    ctx.restore();
  }

  // A dashed line from where the next control joins the course to the pointer.
  function drawLegPreview(ctx, course) {
    const s = st();
    if (!course || !s.hover || !['start', 'control', 'finish'].includes(s.tool)) return;
    if (!course.legs.length) return;
    const ctrls = course.legs.map((id) => controlById(id)).filter(Boolean);
    if (!ctrls.length) return;
    let from = ctrls[ctrls.length - 1];
    if (s.tool === 'control' && from.type === 'finish' && ctrls.length >= 2) from = ctrls[ctrls.length - 2];
    const [x, y] = toScreen(from.x, from.y);
    ctx.save();
    ctx.strokeStyle = s.project.style.overprint;
    ctx.globalAlpha = 0.45;
    ctx.lineWidth = 1;
    ctx.setLineDash([5, 4]);
    ctx.beginPath();
    ctx.moveTo(x, y);
    ctx.lineTo(s.hover.x, s.hover.y);
    ctx.stroke();
    ctx.restore();
  }

  // Where each control's number was drawn, for the pointer tools' hit tests.
  let labelBoxes = [];

  function drawOverlay() {
    const s = st();
    const { w, h, dpr } = E.size;
    const ctx = $('overlayCanvas').getContext('2d');
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    ctx.clearRect(0, 0, w, h);
    const course = viewCourse();
    labelBoxes = [];
    const T = screenT(course);
    NVector.paint(ctx, NVector.allPrims(s.project, course, T, NCourse, NDesc.byId, labelBoxes));
    drawHighlights(ctx, course, T);
    drawUnfinished(ctx, T);
    drawPageOutline(ctx, course);
    drawLegPreview(ctx, course);
  }

  Object.assign(E, {
    activeCourse,
    viewCourse,
    controlById,
    objectById,
    printScaleOf,
    screenPxPerMm,
    screenT,
    toScreen,
    toWorld,
    updateTitle,
    toast,
    fail,
    fmtLen,
    resize,
    drawMapNow,
    viewChanged,
    zoomBy,
    zoomIn,
    zoomOut,
    wheelZoom,
    panBy,
    zoomPaper,
    fitView,
    applyMapVisibility,
    drawOverlay,
    setPageLayout,
    forgetMapPicture,
    labelBoxes: () => labelBoxes,
    Z_MIN,
    Z_MAX,
  });
})(globalThis);
