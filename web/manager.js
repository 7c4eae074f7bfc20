// The course manager window: its frame (the tabs, opening and closing) and
// the small builders its views share. Each view lives in its own script
// (manager-courses.js, manager-forks.js, manager-codes.js, manager-stats.js)
// and registers itself in `NManager.views`. A view renders from the editor's
// store and changes the project only through the store's `change`: one undo
// step each.
(function (root) {
  'use strict';

  const TABS = [
    ['courses', 'Radat'],
    ['forks', 'Hajonnat ja viesti'],
    ['codes', 'Rastikoodit'],
    ['stats', 'Tilastot'],
  ];

  // Halves round upwards everywhere in the page (2.5 → 3, −2.5 → −2).
  const roundHalfUp = (x) => Math.floor(x + 0.5);

  // An element with attributes, handlers (on…) and children; null, undefined
  // and false children are left out.
  function h(tag, props, ...kids) {
    const e = root.document.createElement(tag);
    for (const [k, v] of Object.entries(props || {})) {
      if (v === undefined || v === null) continue;
      if (k === 'class') e.className = v;
      else if (k === 'style') e.style.cssText = v;
      else if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
      else if (k === 'disabled' || k === 'checked' || k === 'hidden') e[k] = !!v;
      else if (k === 'value') e.value = v;
      else e.setAttribute(k, v);
    }
    for (const kid of kids.flat()) {
      if (kid === null || kid === undefined || kid === false) continue;
      e.append(typeof kid === 'string' || typeof kid === 'number' ? String(kid) : kid);
    }
    return e;
  }

  // A grid table: cols are [title, num?]; rows are arrays of cell contents.
  function grid(cols, rows) {
    const head = h(
      'tr',
      null,
      cols.map(([t, num]) => h('th', { class: num ? 'num' : null }, t))
    );
    const trs = rows.map((cells) =>
      h(
        'tr',
        null,
        cells.map((c, i) => h('td', { class: cols[i] && cols[i][1] ? 'num' : null }, c))
      )
    );
    return h('table', { class: 'grid' }, h('thead', null, head), h('tbody', null, trs));
  }

  const muted = (text) => h('p', { class: 'muted' }, text);
  const note = (text) => h('div', { class: 'mgrNote', hidden: !text }, text || '');
  const button = (label, title, onclick, extra) =>
    h('button', Object.assign({ type: 'button', title, onclick }, extra || {}), label);
  const field = (cls, label, input) => h('label', { class: cls }, label, input);

  // The window itself; the page holds no markup for it.
  function buildDialog() {
    const doc = root.document;
    const old = doc.getElementById('managerDialog');
    if (old) return old;
    const tabs = h(
      'div',
      { class: 'tabs', role: 'tablist' },
      TABS.map(([id, label]) => h('button', { class: 'tab', role: 'tab', 'data-tab': id }, label))
    );
    const dlg = h(
      'dialog',
      { id: 'managerDialog', class: 'manager' },
      h(
        'div',
        { class: 'mgrHead' },
        h('h2', null, 'Ratahallinta'),
        tabs,
        h('button', { id: 'managerClose', class: 'primary' }, 'Sulje')
      ),
      h('div', { id: 'managerBody' })
    );
    doc.body.appendChild(dlg);
    return dlg;
  }

  /**
   * The manager of one page.
   * @param {{store: any, C: any, fmtLen: (m: number) => string, toast: (t: string) => void,
   *   fail: (e: any) => any, host: any, confirmAsk: (t: string, yes: string) => Promise<boolean>}} ctx
   */
  function NManager(ctx) {
    const dlg = buildDialog();
    const body = root.document.getElementById('managerBody');
    const store = ctx.store;
    let current = 'courses';

    function close() {
      if (dlg.open) dlg.close();
    }

    // What every view is given.
    const kit = {
      ctx,
      store,
      C: ctx.C,
      h,
      grid,
      muted,
      note,
      button,
      field,
      roundHalfUp,
      close,
      render,
      courseById: (id) => store.state.project.courses.find((c) => c.id === id) || null,
      // One undo step; `rerender` draws the view again from the changed project.
      change(fn, rerender) {
        store.change('manager', fn);
        if (rerender) render();
      },
    };
    const views = {};
    for (const [id] of TABS) views[id] = NManager.views[id](kit);

    function render() {
      for (const tab of dlg.querySelectorAll('[data-tab]')) {
        tab.classList.toggle('on', tab.dataset.tab === current);
      }
      const view = views[current];
      body.replaceChildren(...view.render());
      if (view.rendered) view.rendered();
    }

    for (const tab of dlg.querySelectorAll('[data-tab]')) {
      tab.addEventListener('click', () => {
        current = tab.dataset.tab;
        if (views[current].reset) views[current].reset(false);
        render();
      });
    }
    root.document.getElementById('managerClose').addEventListener('click', close);

    // Opens on a view; the forks view shows the course given, else the editor's.
    function open(which, courseId) {
      if (which) current = which;
      for (const view of Object.values(views)) if (view.reset) view.reset(true);
      if (courseId != null) views.forks.show(courseId);
      else if (which === 'forks') views.forks.show(null);
      render();
      if (!dlg.open) dlg.showModal();
    }

    return { open };
  }

  // Filled by the view scripts, which load after this one.
  NManager.views = {};
  if (typeof module === 'object' && module.exports) module.exports = NManager;
  else root.NManager = NManager;
})(globalThis);
