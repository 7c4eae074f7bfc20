// The editor's entry: makes the state's owner, builds the page furniture,
// wires the views to the state's changes and starts the page. Loaded last,
// after every module and editor sibling.
(function (root) {
  'use strict';
  /** The editor's shared record, filled by its sibling scripts. @type {Record<string, any>} */
  const E = (root.NEditor = root.NEditor || {});

  // Elements by id; each caller knows the kind of field it asks for.
  /** @type {(id: string) => any} */
  const $ = (id) => document.getElementById(id);

  // Parts whose change needs no more than the drawing, the title or the view.
  const LIGHT = new Set(['view', 'hover', 'drawing', 'title']);

  // Redraws everything shown of the state: panels, menus, tools, title, overlay.
  function refresh() {
    const s = E.store.state;
    E.renderCourseList();
    E.renderCoursePanel();
    E.renderControlPanel();
    E.setField($('mapScale'), s.project.map.scale);
    E.applyMapVisibility();
    $('mapInfo').textContent = E.mapInfoText();
    E.renderObjectPanel();
    E.updateMenus();
    E.markTools();
    $('welcome').hidden = !!s.map || s.project.controls.length > 0;
    $('overlayCanvas').style.cursor = s.tool === 'select' ? 'default' : 'crosshair';
    E.updateTitle();
    E.drawOverlay();
  }

  // Redraws what a change of the state touches.
  function render(event) {
    const s = E.store.state;
    const parts = event.what === 'many' ? event.parts : [event];
    const what = new Set(parts.map((p) => p.what));
    if (what.has('map') || what.has('document')) E.drawMapNow();
    if (what.has('view')) E.viewChanged();
    const light = parts.every((p) => LIGHT.has(p.what) || (p.what === 'project' && p.light));
    if (!light) return refresh();
    if (what.has('project')) {
      // A drag in progress: the leg lengths and the drawing follow it.
      E.renderCoursePanel();
      E.updateTitle();
      E.drawOverlay();
    }
    if (what.has('title')) E.updateTitle();
    if (what.has('drawing') || (what.has('hover') && (s.tool !== 'select' || s.drawing))) E.drawOverlay();
  }

  function start() {
    E.store = root.NEditorStore.createStore({
      newProject: root.NCourse.newProject,
      variationCodes: root.NCourse.variationCodes,
    });
    E.buildMenus();
    E.buildToolbar();
    E.buildDialogs();
    E.initPanels();
    E.initTools();
    E.manager = root.NManager({
      store: E.store,
      C: root.NCourse,
      fmtLen: E.fmtLen,
      toast: E.toast,
      fail: E.fail,
      host: E.host,
      confirmAsk: E.confirmAsk,
    });
    E.refresh = refresh;
    E.setPageLayout(E.layoutFor);
    E.store.subscribe(render);
    $('settingsDialog').addEventListener('close', refresh);
    root.addEventListener('resize', () => E.resize());
    E.resize();
    refresh();
    for (const step of [E.initFiles, E.initPrint, E.startup]) {
      Promise.resolve()
        .then(() => step())
        .catch((err) => E.fail(err));
    }
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})(globalThis);
