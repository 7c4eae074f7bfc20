// The side panel: course list, course, control and map object, and the
// description symbol picker. Everything is rebuilt from the page state.
(function (root) {
  'use strict';
  /** The editor's shared record, filled by its sibling scripts. @type {Record<string, any>} */
  const E = (root.NEditor = root.NEditor || {});
  // Elements by id; each caller knows the kind of field it asks for.
  /** @type {(id: string) => any} */
  const $ = (id) => document.getElementById(id);
  const store = () => E.store;
  const st = () => E.store.state;

  function el(tag, props, ...children) {
    const node = document.createElement(tag);
    if (props) Object.assign(node, props);
    for (const c of children) node.append(c);
    return node;
  }

  function symbolOf(id) {
    const table = NDesc.byId;
    return table instanceof Map ? table.get(id) : table[id];
  }

  function numOr(text, fallback) {
    const t = String(text).trim();
    const v = t === '' ? NaN : Number(t);
    return Number.isFinite(v) ? v : fallback;
  }

  // ---- course list ----

  // The list is one stop in the tab order. The focus stays on the list itself
  // while its items are rebuilt on every refresh; aria-activedescendant tells
  // assistive technology which item is the current one.
  const itemId = (id) => (id == null ? 'courseItemAll' : 'courseItem' + id);

  function renderCourseList() {
    const s = st();
    const p = s.project;
    const list = $('courseList');
    list.textContent = '';
    /** @type {HTMLElement | null} */
    let current = null;
    const item = (id, name, right) => {
      const li = el(
        'li',
        { role: 'option', id: itemId(id) },
        el('span', { textContent: name }),
        el('span', { className: 'right', textContent: right })
      );
      const on = id === s.courseId;
      li.classList.toggle('on', on);
      li.setAttribute('aria-selected', String(on));
      if (on) current = li;
      li.addEventListener('click', () => store().selectCourse(id));
      list.appendChild(li);
    };
    item(null, 'Kaikki rastit', String(p.controls.length));
    for (const c of p.courses) {
      item(c.id, c.name, c.kind === 'score' ? 'piste' : E.fmtLen(NCourse.courseLength(p, c)));
    }
    if (current) list.setAttribute('aria-activedescendant', current.id);
    else list.removeAttribute('aria-activedescendant');
    if (current && document.activeElement === list) current.scrollIntoView({ block: 'nearest' });
  }

  // Up and Down step to the previous or next item, Home and End to the first
  // and last; the item reached becomes the active course at once, as a click
  // would make it. Letters are left alone: they choose tools everywhere.
  function courseListKey(e) {
    if (e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return;
    const s = st();
    const ids = [null, ...s.project.courses.map((c) => c.id)];
    const at = Math.max(0, ids.indexOf(s.courseId));
    const to = { ArrowUp: at - 1, ArrowDown: at + 1, Home: 0, End: ids.length - 1 }[e.key];
    if (to === undefined) return;
    e.preventDefault();
    const id = ids[Math.max(0, Math.min(ids.length - 1, to))];
    if (id === s.courseId) return;
    store().selectCourse(id);
  }

  // ---- course panel ----

  function newCourse() {
    store().batch(() => {
      /** @type {any} */
      let c;
      store().change('new course', (p) => (c = NCourse.addCourse(p)));
      store().selectCourse(c.id);
      store().setTool(st().project.controls.some((x) => x.type === 'start') ? 'control' : 'start');
      store().setForkEdit(null);
    });
    const name = $('courseName');
    name.focus();
    name.select();
  }

  function summaryText(p, course, shown) {
    let text = '';
    if (course.kind === 'score') text += 'Pistesuunnistus, ';
    else if (course.kind === 'relay') text += `Viesti, ${course.relay.legs} osuutta, `;
    if (course.kind !== 'score') text += E.fmtLen(NCourse.courseLength(p, shown)) + ', ';
    const n = NCourse.controlCount(p, shown);
    text += `${n} ${n === 1 ? 'rasti' : 'rastia'}`;
    if (course.climb) text += `, nousu ${course.climb} m`;
    return text;
  }

  function renderVariants(course) {
    const s = st();
    const codes = NCourse.variationCodes(course).filter((c) => c !== '');
    const shown = codes.includes(s.variants[course.id]) ? s.variants[course.id] : '';
    $('courseVariantRow').hidden = codes.length === 0;
    const sel = $('courseVariant');
    if (document.activeElement === sel) return;
    sel.replaceChildren(
      el('option', { value: '', textContent: 'Kaikki haarat' }),
      ...codes.map((c) => el('option', { value: c, textContent: c }))
    );
    sel.value = shown;
  }

  function entryButton(text, title, disabled, change) {
    const b = el('button', { textContent: text, title, disabled });
    b.setAttribute('aria-label', title);
    b.addEventListener('click', (e) => {
      e.stopPropagation();
      store().change('course entries', () => change(E.activeCourse()));
    });
    return b;
  }

  function renderLegTable(p, course) {
    const selected = store().selectedControl();
    const table = $('legTable');
    table.textContent = '';
    const forks = new Map((course.forks || []).map((f) => [f.id, f]));
    const rows = [];
    course.legs.forEach((id, at) => {
      if (forks.has(id) || E.controlById(id)) rows.push(at);
    });
    let number = 0;
    let prev = null; // the control of the previous row, null after a fork
    rows.forEach((at, r) => {
      const id = course.legs[at];
      const tr = table.insertRow();
      const main = tr.insertCell();
      const distCell = tr.insertCell();
      distCell.className = 'dist';
      const fork = forks.get(id);
      if (fork) {
        tr.className = 'fork';
        const parts = fork.branches.map((b, i) => {
          const codes = b.map((cid) => (E.controlById(cid) || {}).code).filter((c) => c != null);
          return `${String.fromCharCode(65 + i)}: ${codes.length ? codes.join(' ') : '–'}`;
        });
        main.textContent = 'Hajonta ' + parts.join(', ');
        number += Math.max(0, ...fork.branches.map((b) => b.length));
        prev = null;
        tr.addEventListener('click', () => E.openManager('forks', course.id));
      } else {
        const c = E.controlById(id);
        if (c.type === 'control') number += 1;
        main.textContent =
          c.type === 'start' ? `Lähtö ${c.code}` : c.type === 'finish' ? `Maali ${c.code}` : `${number}. (${c.code})`;
        // A score course is run in any order: the distance to the row above means nothing.
        if (prev && course.kind !== 'score') {
          const m = NCourse.toMeters(Math.hypot(c.x - prev.x, c.y - prev.y), p.map.scale);
          distCell.textContent = Math.round(m) + ' m';
        }
        prev = c;
        if (selected && c.id === selected.id) tr.className = 'sel';
        tr.addEventListener('click', () => store().select({ kind: 'control', id: c.id }));
      }
      const btns = tr.insertCell();
      btns.className = 'btns';
      btns.append(
        entryButton('↑', 'Siirrä ylös', r === 0, (cur) => {
          const before = rows[r - 1];
          [cur.legs[before], cur.legs[at]] = [cur.legs[at], cur.legs[before]];
        }),
        entryButton('↓', 'Siirrä alas', r === rows.length - 1, (cur) => {
          const after = rows[r + 1];
          [cur.legs[after], cur.legs[at]] = [cur.legs[at], cur.legs[after]];
        }),
        entryButton('✕', 'Poista radalta', false, (cur) => {
          if (fork) NCourse.removeFork(cur, fork.id);
          else cur.legs.splice(at, 1);
        })
      );
    });
  }

  function renderCoursePanel() {
    const s = st();
    const p = s.project;
    const course = E.activeCourse();
    $('coursePanel').hidden = !course;
    if (!course) return;
    E.setField($('courseName'), course.name);
    E.setField($('courseClimb'), course.climb ? course.climb : '');
    E.setField($('courseScale'), course.printScale ? course.printScale : '');
    $('courseScale').placeholder = String(p.map.scale);
    renderVariants(course);
    const shown = E.viewCourse();
    $('courseSummary').textContent = summaryText(p, course, shown);
    const problems = NCourse.problems(p, course);
    const list = $('courseProblems');
    list.replaceChildren(...problems.map((t) => el('li', { textContent: t })));
    list.hidden = problems.length === 0;
    renderLegTable(p, course);
    if (document.activeElement !== $('finishSym')) $('finishSym').value = (course.finish && course.finish.sym) || '';
    E.setField($('finishDist'), (course.finish && course.finish.dist) || '');
  }

  // ---- control panel ----

  function currentLabels() {
    const course = E.activeCourse();
    return course ? course.labels : st().project.allLabels;
  }

  function renderControlPanel() {
    const p = st().project;
    const c = store().selectedControl();
    $('controlPanel').hidden = !c;
    if (!c) return;
    E.setField($('controlCode'), c.code);
    // Points matter only where the control stands on a score course.
    const scored =
      c.type === 'control' && p.courses.some((k) => k.kind === 'score' && NCourse.allIds(k).includes(c.id));
    $('controlPointsRow').hidden = !scored;
    if (scored) E.setField($('controlPoints'), String(NCourse.controlPoints(c)));
    const sym = c.sym || {};
    $('symbolEditor').hidden = c.type === 'finish';
    const grid = $('symbolGrid');
    grid.textContent = '';
    for (const col of NDesc.COLUMNS) {
      const b = el('button', { type: 'button' }, el('span', { className: 'col', textContent: col }));
      b.dataset.column = col;
      let title = `${col}: ${NDesc.COLUMN_NAMES[col]}`;
      if (col === 'F' && sym.fText) {
        b.append(el('span', { className: 'ftext', textContent: sym.fText }));
      } else if (sym[col]) {
        b.append(NDesc.svg(sym[col], 'currentColor', '26px'));
        const found = symbolOf(sym[col]);
        if (found) title += ` – ${found.fi}`;
      } else {
        b.append(el('span', { className: 'ftext', textContent: '' }));
      }
      b.title = title;
      b.addEventListener('click', () => openPicker(col));
      grid.appendChild(b);
    }
    const names = NDesc.COLUMNS.filter((col) => sym[col] && symbolOf(sym[col])).map((col) => symbolOf(sym[col]).fi);
    $('symbolText').textContent = names.length ? names.join(', ') : 'Napsauta saraketta ja valitse merkki.';
    E.setField($('controlDims'), sym.fText || '');
    $('controlOldDesc').textContent = c.desc && !names.length ? `Aiempi tekstikuvaus: ${c.desc}` : '';
    const on = p.courses.filter((course) => NCourse.allIds(course).includes(c.id)).map((course) => course.name);
    $('controlInfo').textContent = on.length ? 'Radoilla: ' + on.join(', ') : 'Ei millään radalla.';
    $('btnResetLabel').hidden = !(currentLabels() && currentLabels()[c.id]);
  }

  // ---- symbol picker ----

  let pickerColumn = 'D';

  function openPicker(column) {
    pickerColumn = column;
    $('pickerTitle').textContent = `Sarake ${column}: ${NDesc.COLUMN_NAMES[column]}`;
    $('pickerSearch').value = '';
    renderPicker();
    const dlg = $('symbolPicker');
    if (!dlg.open) dlg.showModal();
  }

  // The search finds symbols of the picker's column only: a crossing is no
  // place of a control, and a symbol in the wrong column makes a wrong sheet.
  function renderPicker() {
    const q = $('pickerSearch').value.trim().toLowerCase();
    const found = (sy) => (sy.fi || '').toLowerCase().includes(q) || (sy.en || '').toLowerCase().includes(q);
    const symbols = NDesc.ofColumn(pickerColumn).filter((sy) => !q || found(sy));
    const list = $('pickerList');
    list.textContent = '';
    if (!symbols.length) {
      list.append(el('p', { className: 'muted', textContent: 'Ei merkkejä.' }));
      // Name the columns where the search would find something, so the user knows where to look.
      const elsewhere = NDesc.COLUMNS.filter((col) => col !== pickerColumn)
        .map((col) => [col, NDesc.ofKind(col).filter(found)])
        .filter(([, hits]) => q && hits.length)
        .map(([col, hits]) => `Sarakkeessa ${col}: ${hits.map((sy) => sy.fi).join(', ')}.`);
      if (elsewhere.length) list.append(el('p', { className: 'muted', textContent: elsewhere.join(' ') }));
      return;
    }
    for (const sy of symbols) {
      const b = el(
        'button',
        { type: 'button', title: sy.fi },
        NDesc.svg(sy.id, 'currentColor', '32px'),
        el('span', { textContent: sy.fi })
      );
      b.dataset.symbol = sy.id;
      b.addEventListener('click', () => setSymbol(sy.id));
      list.appendChild(b);
    }
  }

  function setSymbol(id) {
    const ctl = store().selectedControl();
    const column = pickerColumn;
    if (ctl) {
      store().change('symbol', () => {
        if (!ctl.sym) ctl.sym = {};
        if (id) ctl.sym[column] = id;
        else delete ctl.sym[column];
        if (id && column === 'F') delete ctl.sym.fText;
      });
    }
    $('symbolPicker').close();
  }

  // ---- object panel ----

  function selectedObject() {
    return store().selectedObject();
  }

  function renderObjectPanel() {
    const s = st();
    const o = selectedObject();
    const t = o && NVector.TYPES[o.type];
    $('objectPanel').hidden = !t;
    if (!t) return;
    $('objTitle').textContent = t.code ? `${t.name} (ISOM ${t.code})` : t.name;
    const isText = t.shape === 'text';
    const block = t.shape === 'block';
    $('objTextRow').hidden = !isText;
    $('objSizeRow').hidden = !isText;
    $('objBoldRow').hidden = !isText;
    $('objWidthRow').hidden = !t.editWidth;
    $('objAngleRow').hidden = !(isText || t.shape === 'point');
    $('objOutlineRow').hidden = o.type !== 'oobarea';
    $('objColorRow').hidden = o.type === 'whiteout' || block;
    $('objScopeRow').hidden = block || !E.activeCourse();
    E.setField($('objText'), o.text || '');
    E.setField($('objSize'), o.size != null ? o.size : 4);
    $('objBold').checked = !!o.bold;
    E.setField($('objWidth'), o.w != null ? o.w : t.w ? t.w : 0.35);
    E.setField($('objAngle'), o.angle || 0);
    $('objOutline').checked = o.outline !== false;
    $('objOwnColor').checked = !!o.color;
    E.setField($('objColor'), o.color || s.project.style.overprint);
    $('objColor').disabled = !o.color;
    if (document.activeElement !== $('objScope')) $('objScope').value = Array.isArray(o.courses) ? 'course' : 'all';
    $('objHint').textContent =
      t.shape === 'line' || t.shape === 'area'
        ? 'Raahaa kulmapisteitä. Tuplaklikkaus viivalla lisää pisteen, pisteellä poistaa sen.'
        : 'Siirrä raahaamalla.';
  }

  function renderPanels() {
    renderCourseList();
    renderCoursePanel();
    renderControlPanel();
    renderObjectPanel();
  }

  // ---- wiring ----

  // The active course's description sheet at paper size.
  function openDescPreview() {
    const course = E.activeCourse();
    if (!course) return;
    $('descPreviewBody').replaceChildren(NDesc.sheet(st().project, course, NCourse));
    $('descPreview').showModal();
  }

  function initPanels() {
    const bind = E.bindField;
    const course = () => E.activeCourse();
    const control = () => store().selectedControl();
    const obj = selectedObject;

    const courseList = $('courseList');
    courseList.tabIndex = 0;
    courseList.addEventListener('keydown', courseListKey);
    $('btnAddCourse2').addEventListener('click', newCourse);
    bind('courseName', (text) => {
      if (course()) course().name = text;
    });
    bind('courseClimb', (text) => {
      if (course()) course().climb = Math.max(0, numOr(text, 0));
    });
    bind('courseScale', (text) => {
      if (course()) course().printScale = Math.max(0, numOr(text, 0));
    });
    bind('finishDist', (text) => {
      const c = course();
      if (c) c.finish = { ...c.finish, dist: text.trim() };
    });
    $('courseVariant').addEventListener('change', (e) => {
      const c = course();
      if (c) store().setVariant(c.id, e.target.value);
    });
    const finish = $('finishSym');
    finish.replaceChildren(...NDesc.FINISH_ROUTES().map((sy) => el('option', { value: sy.id, textContent: sy.fi })));
    finish.addEventListener('change', () => {
      const c = course();
      if (c) store().change('finish', () => (c.finish = { ...c.finish, sym: finish.value }));
    });
    $('btnAddFork').addEventListener('click', () => {
      const c = course();
      if (!c) return;
      store().change('fork', (p) => NCourse.addFork(p, c));
      E.openManager('forks', c.id);
    });
    $('btnDescPreview2').addEventListener('click', openDescPreview);

    bind('controlCode', (text) => {
      if (control()) control().code = text.trim();
    });
    // Empty gives the control its default points back; a number out of range changes nothing.
    bind('controlPoints', (text) => {
      const c = control();
      const t = String(text).trim().replace(',', '.');
      const v = t === '' ? NaN : Number(t);
      if (!c) return;
      if (t === '') delete c.points;
      else if (Number.isFinite(v) && v >= 0 && v <= NCourse.MAX_POINTS) c.points = Math.round(v * 100) / 100;
    });
    bind('controlDims', (text) => {
      const c = control();
      if (!c) return;
      if (!c.sym) c.sym = {};
      if (text.trim()) c.sym.fText = text.trim();
      else delete c.sym.fText;
    });
    $('btnResetLabel').addEventListener('click', () => {
      const c = control();
      if (c) store().change('label', () => delete currentLabels()[c.id]);
    });
    $('btnDeleteControl').addEventListener('click', () => E.deleteSelected());

    $('pickerSearch').addEventListener('input', renderPicker);
    $('pickerClear').addEventListener('click', () => setSymbol(''));
    $('pickerClose').addEventListener('click', () => $('symbolPicker').close());

    // Numeric object fields: empty counts as 0, out of range leaves the value.
    const ranged = (id, key, lo, hi) =>
      bind(id, (text) => {
        const o = obj();
        const v = numOr(text, 0);
        if (o && v >= lo && v <= hi) o[key] = v;
      });
    bind('objText', (text) => {
      if (obj()) obj().text = text;
    });
    ranged('objSize', 'size', 1, 40);
    ranged('objWidth', 'w', 0.05, 5);
    ranged('objAngle', 'angle', -360, 360);
    bind('objBold', (on) => {
      if (obj()) obj().bold = on;
    });
    bind('objOutline', (on) => {
      if (obj()) obj().outline = on;
    });
    bind('objOwnColor', (on) => {
      const o = obj();
      if (!o) return;
      if (on) o.color = $('objColor').value;
      else delete o.color;
    });
    bind('objColor', (text) => {
      const o = obj();
      if (o && o.color) o.color = text;
    });
    bind('objScope', (value) => {
      const o = obj();
      const c = course();
      if (!o) return;
      o.courses = value === 'course' && c ? [c.id] : null;
    });
    $('btnDeleteObject').addEventListener('click', () => E.deleteSelected());
  }

  Object.assign(E, {
    renderCourseList,
    renderCoursePanel,
    renderControlPanel,
    renderObjectPanel,
    renderPanels,
    openPicker,
    renderPicker,
    setSymbol,
    newCourse,
    openDescPreview,
    initPanels,
  });
})(globalThis);
