// Editor furniture: the menus and their keyboard, the toolbar with its icons,
// the central refresh, field binding and the smaller dialogs.
(function (root) {
  'use strict';
  const E = (root.NEditor = root.NEditor || {});
  const $ = (id) => document.getElementById(id);
  const st = () => E.state;

  // Runs an editor operation that may live in another script or be async;
  // its failure is shown to the user.
  function call(name, ...args) {
    return () => {
      const f = E[name];
      if (typeof f !== 'function') return;
      Promise.resolve()
        .then(() => f(...args))
        .catch((err) => E.fail(err));
    };
  }

  function openManager(which, courseId) {
    if (E.manager && typeof E.manager.open === 'function') E.manager.open(which, courseId);
  }

  const hasCourse = () => !!E.activeCourse();
  const SEP = { sep: true };

  // Object types in the order of the toolbar and the menu; keys of the six with one.
  const SYMBOL_TYPES = ['crossing', 'firstaid', 'refresh', 'marked', 'boundary', 'oobroute', 'oobarea'];
  const FREE_TYPES = ['text', 'line', 'area', 'whiteout'];
  const TYPE_KEYS = { crossing: 'K', firstaid: 'E', refresh: 'J', text: 'T', line: 'I', area: 'A' };

  function typeLabel(type) {
    const t = NVector.TYPES[type];
    return t.code ? `${t.name} (${t.code})` : t.name;
  }

  function mapOpacity() {
    const o = st().project.map.opacity;
    return o == null ? 1 : o;
  }

  function objectEntry(type) {
    return { tool: 'obj:' + type, label: typeLabel(type), key: TYPE_KEYS[type] || '', icon: type };
  }

  function menuTable() {
    const opacity = (v) => ({
      label: `Peittävyys ${Math.round(v * 100)} %`,
      run: () => setOpacity(v),
      ticked: () => mapOpacity() === v,
    });
    const selectedControl = () => {
      const c = st().selectedId != null ? E.controlById(st().selectedId) : null;
      return !!c && c.type !== 'finish';
    };
    return [
      {
        label: 'Tiedosto',
        items: [
          { id: 'btnNew', label: 'Uusi', key: 'Ctrl+N', run: call('newProject') },
          { id: 'btnOpen', label: 'Avaa…', key: 'Ctrl+O', run: call('openProject') },
          SEP,
          { id: 'btnSave', label: 'Tallenna', key: 'Ctrl+S', run: call('save', false) },
          { id: 'btnSaveAs', label: 'Tallenna nimellä…', key: 'Ctrl+Vaihto+S', run: call('save', true) },
          SEP,
          { id: 'btnPrint', label: 'Tulosta / PDF…', key: 'Ctrl+P', run: call('openPrint') },
          { id: 'btnExportSvg', label: 'Vie vektorikuvana (SVG)…', run: call('openPrint') },
          { id: 'btnExport', label: 'Vie radat (IOF XML)…', run: call('exportIof') },
          { id: 'btnImport', label: 'Tuo radat (IOF XML)…', run: call('importIof') },
          SEP,
          { id: 'btnQuit', label: 'Lopeta', run: call('quit') },
        ],
      },
      {
        label: 'Ratasuunnittelu',
        items: [
          { id: 'btnManager', label: 'Ratahallinta…', key: 'F2', run: () => openManager('courses') },
          { id: 'btnCodes', label: 'Rastikoodien vaihto…', key: 'F3', run: () => openManager('codes') },
          { id: 'btnForks', label: 'Hajonnat ja viesti…', run: () => openManager('forks') },
          { id: 'btnStats', label: 'Tilastot ja rastien kuormitus…', run: () => openManager('stats') },
          SEP,
          { id: 'btnAddCourse', label: 'Uusi rata', run: () => E.newCourse() },
          { id: 'btnCopyCourse', label: 'Kopioi rata', run: copyCourse, enabled: hasCourse },
          { id: 'btnDeleteCourse', label: 'Poista rata…', run: deleteCourse, enabled: hasCourse },
          SEP,
          { tool: 'select', label: 'Valitse ja siirrä', key: 'V' },
          { tool: 'start', label: 'Lisää lähtö', key: 'L' },
          { tool: 'control', label: 'Lisää rasti', key: 'R' },
          { tool: 'finish', label: 'Lisää maali', key: 'M' },
          SEP,
          { id: 'menuUndo', label: 'Kumoa', key: 'Ctrl+Z', run: () => E.undo(), enabled: () => st().undo.length > 0 },
          {
            id: 'menuRedo',
            label: 'Tee uudelleen',
            key: 'Ctrl+Y',
            run: () => E.redo(),
            enabled: () => st().redo.length > 0,
          },
          {
            id: 'menuDelete',
            label: 'Poista valittu',
            key: 'Delete',
            run: () => E.deleteSelected(),
            enabled: () => st().selectedId != null || st().selectedObj != null,
          },
          SEP,
          { id: 'btnDescPreview', label: 'Näytä rastimääritteet…', run: openDescPreview, enabled: hasCourse },
          { id: 'btnSettings', label: 'Tapahtuman asetukset…', run: openSettings },
        ],
      },
      {
        label: 'Taustakartta',
        items: [
          { id: 'btnOpenMap', label: 'Avaa OCAD-kartta…', run: call('openMap') },
          {
            id: 'btnCloseMap',
            label: 'Poista taustakartta',
            run: call('closeMap'),
            enabled: () => st().hasMap || !!(st().project.map.path || st().project.map.name),
          },
          SEP,
          { id: 'menuShowMap', label: 'Näytä taustakartta', run: toggleMap, ticked: () => !st().project.map.hidden },
          opacity(1),
          opacity(0.75),
          opacity(0.5),
          opacity(0.25),
          SEP,
          { id: 'btnMapInfo', label: 'Kartan tiedot ja mittakaava…', run: openMapDialog },
        ],
      },
      {
        label: 'Symbolit',
        items: [
          { head: 'Ratamerkit, ISOM 2017-2' },
          ...SYMBOL_TYPES.map(objectEntry),
          SEP,
          { head: 'Vapaa piirto' },
          ...FREE_TYPES.map(objectEntry),
          SEP,
          {
            id: 'menuPickSymbol',
            label: 'Rastimääritteen merkki valitulle rastille…',
            run: () => E.openPicker('D'),
            enabled: selectedControl,
          },
          { id: 'menuDims', label: 'Ratamerkkien koot ja värit…', run: openSettings },
        ],
      },
      {
        label: 'Kartta',
        items: [
          { id: 'btnFit', label: 'Koko kartta', run: () => E.fitView() },
          { id: 'menuZoomIn', label: 'Lähennä', key: '+', run: () => E.zoomIn() },
          { id: 'menuZoomOut', label: 'Loitonna', key: '-', run: () => E.zoomOut() },
          { id: 'menuZoomPaper', label: 'Paperin koko (100 %)', run: () => E.zoomPaper() },
          SEP,
          {
            id: 'menuAddDesc',
            label: 'Lisää rastimääritteet kartalle',
            run: () => E.placeBlock('desc'),
            enabled: hasCourse,
          },
          {
            id: 'menuAddTitle',
            label: 'Lisää radan otsikko kartalle',
            run: () => E.placeBlock('title'),
            enabled: hasCourse,
          },
          SEP,
          { id: 'menuShowPage', label: 'Näytä tulostusalue', run: togglePage, ticked: () => st().showPage },
        ],
      },
      {
        label: 'Tietoja',
        items: [
          { id: 'btnInfo', label: 'Tietoja Nevosta…', run: () => $('infoDialog').showModal() },
          { id: 'btnKeys', label: 'Pikanäppäimet…', run: () => $('keysDialog').showModal() },
          { id: 'btnAbout', label: 'Lisenssit…', run: openLicences },
        ],
      },
    ];
  }

  // ---- icons ----

  let iconSeq = 0;
  const ICON_T = {
    screen: (x, y) => [x, y],
    mm: 2.4,
    minW: 0.6,
    measure: (text, size, bold) => NDesc.measure(text, size, bold),
    onScreen: false,
  };

  function svgIcon(inner, extra) {
    return `<svg viewBox="0 0 18 18" aria-hidden="true" focusable="false"${extra || ''}>${inner}</svg>`;
  }

  // A type's icon is its own map drawing, so it looks like the symbol on the map.
  function typeIcon(type) {
    if (type === 'text') {
      return svgIcon(
        '<text x="9" y="14" text-anchor="middle" font-size="14" font-family="Arial, sans-serif" fill="currentColor">T</text>'
      );
    }
    const shape = NVector.TYPES[type].shape;
    const pts =
      shape === 'line'
        ? [
            [2, 15],
            [16, 3],
          ]
        : shape === 'area'
          ? [
              [2, 2],
              [16, 2],
              [16, 16],
              [2, 16],
            ]
          : [[9, 9]];
    const project = { ...st().project, style: { ...st().project.style, overprint: 'currentColor' } };
    const o = { id: 0, type, pts, courses: null };
    const prims = NVector.objectPrims(project, o, ICON_T, NCourse, NDesc.byId).map((p) => {
      const q = { ...p };
      delete q.blend;
      return q;
    });
    return svgIcon(NVector.toSvg(prims, 'i' + type + iconSeq++));
  }

  const TOOLBAR_ICONS = {
    tbSave: [1.4, 'M3 2.5h9.5l2.5 2.5v10.5H3z M5.5 2.5v4h6v-4 M9.5 3.5v2 M5.5 15.5v-5h7v5'],
    tbPrint: [1.4, 'M5 6.5V2.5h8v4 M3 6.5h12v6.5h-2.5 M5.5 13H3V6.5 M5.5 10.5h7v5h-7z'],
    btnUndo: [1.5, 'M6.5 4L3 7.5 6.5 11 M3 7.5h8a4 4 0 0 1 0 8H8'],
    btnRedo: [1.5, 'M11.5 4L15 7.5 11.5 11 M15 7.5H7a4 4 0 0 0 0 8h3'],
    tbFit: [1.5, 'M2.5 6.5v-4h4 M11.5 2.5h4v4 M15.5 11.5v4h-4 M6.5 15.5h-4v-4'],
    tbZoomIn: [1.5, 'M7.5 2.5a5 5 0 1 1 0 10a5 5 0 1 1 0-10z M11 11l4.5 4.5 M5 7.5h5 M7.5 5v5'],
    tbZoomOut: [1.5, 'M7.5 2.5a5 5 0 1 1 0 10a5 5 0 1 1 0-10z M11 11l4.5 4.5 M5 7.5h5'],
  };

  function buildToolbar() {
    for (const [id, [w, d]] of Object.entries(TOOLBAR_ICONS)) {
      $(id).innerHTML = svgIcon(
        `<path d="${d}" fill="none" stroke="currentColor" stroke-width="${w}" stroke-linecap="round" stroke-linejoin="round"/>`
      );
    }
    const box = $('tbSymbols');
    box.textContent = '';
    for (const type of [...SYMBOL_TYPES, ...FREE_TYPES]) {
      const b = document.createElement('button');
      b.className = 'icon' + (type === 'whiteout' ? ' whiteoutIcon' : '');
      b.dataset.tool = 'obj:' + type;
      const label = typeLabel(type);
      b.setAttribute('aria-label', label);
      b.title = label + (TYPE_KEYS[type] ? ', näppäin ' + TYPE_KEYS[type] : '');
      b.innerHTML = typeIcon(type);
      box.appendChild(b);
    }
    $('bar').addEventListener('click', (e) => {
      const b = e.target.closest('[data-tool]');
      if (b) E.setTool(b.dataset.tool);
    });
    $('tbSave').addEventListener('click', call('save', false));
    $('tbPrint').addEventListener('click', call('openPrint'));
    $('btnUndo').addEventListener('click', () => E.undo());
    $('btnRedo').addEventListener('click', () => E.redo());
    $('tbFit').addEventListener('click', () => E.fitView());
    $('tbZoomIn').addEventListener('click', () => E.zoomIn());
    $('tbZoomOut').addEventListener('click', () => E.zoomOut());
    $('tbManager').addEventListener('click', () => openManager('courses'));
    $('tbCodes').addEventListener('click', () => openManager('codes'));
    $('welcomeMap').addEventListener('click', call('openMap'));
    $('welcomeOpen').addEventListener('click', call('openProject'));
    $('btnRestart').addEventListener('click', call('restart'));
  }

  // ---- menus ----

  let menus = []; // { top, list, items: [{ def, el }] }
  let openIndex = -1;

  function buildMenus() {
    const bar = $('menubar');
    const spacer = bar.querySelector('.spacer');
    for (const m of menus) m.top.parentElement.remove();
    menus = [];
    menuTable().forEach((def, i) => {
      const wrap = document.createElement('div');
      wrap.className = 'menu';
      const top = document.createElement('button');
      top.className = 'menuTop';
      top.id = 'menuTop' + i;
      top.textContent = def.label;
      top.setAttribute('role', 'menuitem');
      top.setAttribute('aria-haspopup', 'menu');
      top.setAttribute('aria-expanded', 'false');
      const list = document.createElement('div');
      list.className = 'menuList';
      list.setAttribute('role', 'menu');
      list.setAttribute('aria-label', def.label);
      list.hidden = true;
      const items = [];
      for (const item of def.items) {
        if (item.sep) {
          const s = document.createElement('div');
          s.className = 'menuSep';
          s.setAttribute('role', 'separator');
          list.appendChild(s);
          continue;
        }
        if (item.head) {
          const h = document.createElement('div');
          h.className = 'menuHead';
          h.textContent = item.head;
          list.appendChild(h);
          continue;
        }
        const el = document.createElement('button');
        el.className = 'menuItem';
        el.setAttribute('role', 'menuitem');
        el.tabIndex = -1;
        if (item.id) el.id = item.id;
        if (item.tool) el.dataset.tool = item.tool;
        let html = '';
        if (item.icon)
          html +=
            item.icon === 'whiteout' ? `<span class="whiteoutIcon">${typeIcon(item.icon)}</span>` : typeIcon(item.icon);
        html += `<span class="label"></span><span class="key"></span>`;
        el.innerHTML = html;
        el.querySelector('.label').textContent = item.label;
        el.querySelector('.key').textContent = item.key || '';
        el.addEventListener('click', () => {
          if (el.disabled) return;
          closeMenus();
          if (item.tool) E.setTool(item.tool);
          else item.run();
        });
        list.appendChild(el);
        items.push({ def: item, el });
      }
      top.addEventListener('click', () => (openIndex === i ? closeMenus() : openMenu(i)));
      top.addEventListener('pointerenter', () => {
        if (openIndex >= 0 && openIndex !== i) openMenu(i);
      });
      wrap.append(top, list);
      bar.insertBefore(wrap, spacer);
      menus.push({ top, list, items });
    });
    bar.addEventListener('keydown', menuKey);
    document.addEventListener('pointerdown', (e) => {
      if (openIndex >= 0 && !e.target.closest('.menu')) closeMenus();
    });
  }

  function openMenu(i) {
    closeMenus();
    openIndex = i;
    updateMenus();
    menus[i].list.hidden = false;
    menus[i].top.setAttribute('aria-expanded', 'true');
  }

  function closeMenus() {
    for (const m of menus) {
      m.list.hidden = true;
      m.top.setAttribute('aria-expanded', 'false');
    }
    openIndex = -1;
  }

  function enabledItems(i) {
    return menus[i].items.map((x) => x.el).filter((el) => !el.disabled);
  }

  function focusEntry(i, which) {
    const els = enabledItems(i);
    if (!els.length) return;
    (which === 'last' ? els[els.length - 1] : els[0]).focus();
  }

  function menuKey(e) {
    const here = menus.findIndex((m) => m.top.parentElement.contains(document.activeElement));
    const i = here >= 0 ? here : openIndex;
    if (i < 0) return;
    const k = e.key;
    if (k === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      closeMenus();
      menus[i].top.focus();
    } else if (k === 'ArrowRight' || k === 'ArrowLeft') {
      e.preventDefault();
      const next = (i + (k === 'ArrowRight' ? 1 : -1) + menus.length) % menus.length;
      if (openIndex >= 0) {
        openMenu(next);
        focusEntry(next, 'first');
      } else {
        menus[next].top.focus();
      }
    } else if (k === 'ArrowDown' || k === 'ArrowUp') {
      e.preventDefault();
      if (openIndex < 0) {
        openMenu(i);
        focusEntry(i, 'first');
        return;
      }
      const els = enabledItems(openIndex);
      if (!els.length) return;
      const at = els.indexOf(document.activeElement);
      if (at < 0) {
        (k === 'ArrowDown' ? els[0] : els[els.length - 1]).focus();
      } else {
        const step = k === 'ArrowDown' ? 1 : -1;
        els[(at + step + els.length) % els.length].focus();
      }
    }
  }

  // ---- enabling, ticks and the central refresh ----

  function updateMenus() {
    for (const m of menus) {
      for (const { def, el } of m.items) {
        if (def.enabled) el.disabled = !def.enabled();
        if (def.ticked) el.classList.toggle('on', !!def.ticked());
      }
    }
    $('btnDescPreview2').disabled = !hasCourse();
    $('toolHint').textContent = E.toolHint();
  }

  function markTools() {
    for (const el of document.querySelectorAll('[data-tool]')) {
      const on = el.dataset.tool === st().tool;
      el.classList.toggle('on', on);
      if (!el.classList.contains('menuItem')) el.setAttribute('aria-pressed', String(on));
    }
  }

  function setField(el, value) {
    if (document.activeElement !== el) el.value = value;
  }

  function mapInfoText() {
    const s = st();
    const m = s.map;
    const name = s.project.map.name;
    if (m) {
      const objects = new Intl.NumberFormat('fi-FI').format(m.objects.length);
      const symbols = m.symbols instanceof Map ? m.symbols.size : Object.keys(m.symbols || {}).length;
      let text = `${name}, OCAD ${m.version}. ${objects} objektia, ${symbols} symbolia.`;
      if (m.warnings && m.warnings.length) text += ' ' + m.warnings.join(' ');
      return text;
    }
    if (name) return `Karttaa ${name} ei ole avattu.`;
    return 'Ei karttaa.';
  }

  function refresh() {
    const s = st();
    E.renderCourseList();
    E.renderCoursePanel();
    E.renderControlPanel();
    setField($('mapScale'), s.project.map.scale);
    E.applyMapVisibility();
    $('mapInfo').textContent = mapInfoText();
    E.renderObjectPanel();
    updateMenus();
    markTools();
    $('welcome').hidden = s.hasMap || s.project.controls.length > 0;
    $('overlayCanvas').style.cursor = s.tool === 'select' ? 'default' : 'crosshair';
    E.updateTitle();
    E.drawOverlay();
  }

  // One focus period of a field is one undo step, however many characters are typed.
  function bindField(id, apply) {
    const el = $(id);
    let fresh = false;
    const isCheck = el.type === 'checkbox';
    el.addEventListener('focus', () => {
      fresh = true;
    });
    el.addEventListener(isCheck || el.tagName === 'SELECT' ? 'change' : 'input', () => {
      if (isCheck || fresh || document.activeElement !== el) {
        E.snapshot();
        fresh = false;
      }
      apply(isCheck ? el.checked : el.value, el);
      E.renderPanels();
      E.drawOverlay();
      E.updateTitle();
    });
  }

  // ---- menu actions ----

  function copyCourse() {
    const course = E.activeCourse();
    if (!course) return;
    E.snapshot();
    const copy = NCourse.copyCourse(st().project, course);
    st().courseId = copy.id;
    refresh();
  }

  async function deleteCourse() {
    const course = E.activeCourse();
    if (!course) return;
    if (!(await E.confirmAsk(`Poistetaanko rata ${course.name}? Rastit säilyvät.`, 'Poista'))) return;
    // The course may have gone while the question was open.
    if (E.activeCourse() !== course) return;
    E.snapshot();
    NCourse.removeCourse(st().project, course.id);
    st().courseId = null;
    refresh();
  }

  function toggleMap() {
    E.snapshot();
    const m = st().project.map;
    m.hidden = !m.hidden;
    refresh();
  }

  function setOpacity(v) {
    E.snapshot();
    const m = st().project.map;
    m.opacity = v;
    m.hidden = false;
    refresh();
  }

  function togglePage() {
    st().showPage = !st().showPage;
    refresh();
  }

  // ---- dialogs ----

  const SIZE_FIELDS = [
    ['stCircle', 'circle'],
    ['stStart', 'start'],
    ['stNumber', 'number'],
    ['stFinishInner', 'finishInner'],
    ['stFinishOuter', 'finishOuter'],
    ['stLine', 'line'],
  ];
  const PRESETS = {
    presetIsom: { circle: 5, start: 6, finishInner: 4, finishOuter: 6, line: 0.35, number: 4 },
    presetSprint: { circle: 6, start: 7, finishInner: 5, finishOuter: 7, line: 0.35, number: 4 },
  };

  // Empty or non-numeric text is out of range.
  function numberIn(el, lo, hi) {
    const t = el.value.trim();
    const v = t === '' ? NaN : Number(t);
    return Number.isFinite(v) && v >= lo && v <= hi ? v : null;
  }

  function fillSettings() {
    const p = st().project;
    $('evName').value = p.event.name || '';
    $('evDate').value = p.event.date || '';
    $('evOrganizer').value = p.event.organizer || '';
    $('stOverprint').value = p.style.overprint;
    $('stDesc').value = p.style.desc;
    $('stCell').value = p.style.cell;
    for (const [id, key] of SIZE_FIELDS) $(id).value = p.dims[key];
  }

  // The undo step of the settings dialog is taken at its first input, so
  // opening and closing it without a change leaves the project as it was.
  let settingsStepTaken = false;

  function applySettings() {
    if (!settingsStepTaken) {
      E.snapshot();
      settingsStepTaken = true;
    }
    const p = st().project;
    p.event.name = $('evName').value.trim();
    p.event.date = $('evDate').value;
    p.event.organizer = $('evOrganizer').value.trim();
    p.style.overprint = $('stOverprint').value;
    p.style.desc = $('stDesc').value;
    const cell = numberIn($('stCell'), 4, 10);
    if (cell != null) p.style.cell = cell;
    for (const [id, key] of SIZE_FIELDS) {
      const v = numberIn($(id), 0.1, 30);
      if (v != null) p.dims[key] = v;
    }
    E.markDirty();
    E.drawOverlay();
  }

  function openSettings() {
    settingsStepTaken = false;
    fillSettings();
    $('settingsDialog').showModal();
  }

  function openMapDialog() {
    $('mapInfo').textContent = mapInfoText();
    $('mapScale').value = st().project.map.scale;
    $('mapDialog').showModal();
  }

  function openDescPreview() {
    const course = E.activeCourse();
    if (!course) return;
    $('descPreviewBody').replaceChildren(NDesc.sheet(st().project, course, NCourse));
    $('descPreview').showModal();
  }

  function openLicences() {
    const box = $('noticeText');
    $('aboutDialog').showModal();
    fetch('NOTICE.txt')
      .then((r) => (r.ok ? r.text() : ''))
      .then((text) => {
        box.textContent = text;
      })
      .catch(() => {});
  }

  const KEYS = [
    ['V / Esc', 'Valitse ja siirrä'],
    ['L, R, M', 'Lisää lähtö, rasti tai maali'],
    ['K, E, J', 'Ylityskohta, ensiapu, juomapiste'],
    ['T, I, A', 'Teksti, viiva, alue'],
    ['F2, F3', 'Ratahallinta, rastikoodien vaihto'],
    ['Ctrl + napsautus tai veto', 'Tartu kartan pistekohteeseen'],
    ['Tuplaklikkaus rataosuudella', 'Lisää mutka; mutkapisteellä poistaa sen'],
    ['Enter tai tuplaklikkaus', 'Viimeistele viiva tai alue'],
    ['Oikea painike', 'Viimeistele piirto tai palaa valintaan'],
    ['Tuplaklikkaus viivalla', 'Lisää kulmapiste tai poista se'],
    ['Delete', 'Poista valittu'],
    ['+ / -', 'Lähennä tai loitonna'],
    ['Vaihto + veto, keski- tai oikea painike', 'Siirrä näkymää'],
    ['Ctrl+Z, Ctrl+Y', 'Kumoa, tee uudelleen'],
  ];

  function buildDialogs() {
    const table = $('keysTable');
    for (const [keys, meaning] of KEYS) {
      const tr = table.insertRow();
      tr.insertCell().textContent = keys;
      tr.insertCell().textContent = meaning;
    }
    for (const b of document.querySelectorAll('dialog .close')) {
      b.addEventListener('click', () => b.closest('dialog').close());
    }
    const dlg = $('settingsDialog');
    dlg.addEventListener('input', applySettings);
    for (const [id, sizes] of Object.entries(PRESETS)) {
      $(id).addEventListener('click', () => {
        for (const [field, key] of SIZE_FIELDS) $(field).value = sizes[key];
        applySettings();
      });
    }
    // The window's calendar for a date field stays open after a day is
    // picked, and the next click anywhere (on "Valmis", say) only closes it.
    // Leaving the field closes it at once. A date typed on the keyboard keeps
    // the focus in the field.
    const date = $('evDate');
    let typing = false;
    date.addEventListener('keydown', () => (typing = true));
    date.addEventListener('keyup', () => (typing = false));
    date.addEventListener('input', () => {
      if (!typing) date.blur();
    });
    $('settingsClose').addEventListener('click', () => dlg.close());
    dlg.addEventListener('close', () => refresh());
    bindField('mapScale', (text) => {
      const v = text.trim() === '' ? NaN : Number(text);
      if (Number.isFinite(v) && v >= 100) st().project.map.scale = v;
    });
  }

  function anyDialogOpen() {
    return !!document.querySelector('dialog[open]');
  }

  Object.assign(E, {
    buildMenus,
    buildToolbar,
    buildDialogs,
    closeMenus,
    updateMenus,
    refresh,
    bindField,
    setField,
    openSettings,
    openMapDialog,
    openDescPreview,
    openLicences,
    openManager,
    anyDialogOpen,
    typeLabel,
    typeIcon,
    mapInfoText,
  });
})(globalThis);
