// The editor's entry: builds the page furniture, wires the handlers and
// starts the page. Loaded last, after every module and editor sibling.
(function (root) {
  'use strict';
  const E = (root.NEditor = root.NEditor || {});

  function start() {
    E.createState();
    E.buildMenus();
    E.buildToolbar();
    E.buildDialogs();
    E.initPanels();
    E.initTools();
    if (typeof root.NManager === 'function') {
      E.manager = root.NManager({
        state: E.state,
        C: root.NCourse,
        snapshot: E.snapshot,
        refresh: E.refresh,
        activeCourse: E.activeCourse,
        fmtLen: E.fmtLen,
        toast: E.toast,
        fail: E.fail,
        host: E.host,
        setTool: E.setTool,
        confirmAsk: E.confirmAsk,
      });
    }
    root.addEventListener('resize', () => E.resize());
    E.resize();
    E.refresh();
    // The files, autosave and start-up flow live in their own scripts.
    for (const name of ['initFiles', 'initPrint', 'startup']) {
      if (typeof E[name] === 'function') {
        Promise.resolve()
          .then(() => E[name]())
          .catch((err) => E.fail(err));
      }
    }
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})(globalThis);
