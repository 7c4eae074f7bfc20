// Editor furniture: the menus and their keyboard, the toolbar with its icons,
// and the smaller dialogs.
(function (root) {
  'use strict';
  /** The editor's shared record, filled by its sibling scripts. @type {Record<string, any>} */
  const E = (root.NEditor = root.NEditor || {});
  // Elements by id; each caller knows the kind of field it asks for.
  /** @type {(id: string) => any} */
  const $ = (id) => document.getElementById(id);
  const store = () => E.store;
  const st = () => E.store.state;

  // An action for a menu entry or a button: the function itself, run with
  // `args`; its failure, also a later one of an async action, is shown to the
  // user. A missing function stops the page from starting, not a click later.
  function action(fn, ...args) {
    if (typeof fn !== 'function') throw new TypeError('Valikon toiminto puuttuu.');
    return () => {
      Promise.resolve()
        .then(() => fn(...args))
        .catch((err) => E.fail(err));
    };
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
      const c = store().selectedControl();
      return !!c && c.type !== 'finish';
    };
    return [
      {
        label: 'Tiedosto',
        items: [
          { id: 'btnNew', label: 'Uusi', key: 'Ctrl+N', run: action(E.newProject) },
          { id: 'btnOpen', label: 'Avaa…', key: 'Ctrl+O', run: action(E.openProject) },
          SEP,
          { id: 'btnSave', label: 'Tallenna', key: 'Ctrl+S', run: action(E.save, false) },
          { id: 'btnSaveAs', label: 'Tallenna nimellä…', key: 'Ctrl+Vaihto+S', run: action(E.save, true) },
          SEP,
          { id: 'btnPrint', label: 'Tulosta / PDF…', key: 'Ctrl+P', run: action(E.openPrint) },
          { id: 'btnExportSvg', label: 'Vie vektorikuvana (SVG)…', run: action(E.openPrint) },
          { id: 'btnExport', label: 'Vie radat (IOF XML)…', run: action(E.exportIof) },
          { id: 'btnExportGpx', label: 'Vie radat (GPX)…', run: action(E.exportWorld, 'gpx') },
          { id: 'btnExportKml', label: 'Vie radat (KML)…', run: action(E.exportWorld, 'kml') },
          { id: 'btnImport', label: 'Tuo radat (IOF XML)…', run: action(E.importIof) },
          SEP,
          { id: 'btnQuit', label: 'Lopeta', run: action(E.quit) },
        ],
      },
      {
        label: 'Ratasuunnittelu',
        items: [
          { id: 'btnManager', label: 'Ratahallinta…', key: 'F2', run: action(E.openManager, 'courses') },
          { id: 'btnCodes', label: 'Rastikoodien vaihto…', key: 'F3', run: action(E.openManager, 'codes') },
          { id: 'btnForks', label: 'Hajonnat ja viesti…', run: action(E.openManager, 'forks') },
          { id: 'btnStats', label: 'Tilastot ja rastien kuormitus…', run: action(E.openManager, 'stats') },
          SEP,
          { id: 'btnAddCourse', label: 'Uusi rata', run: action(E.newCourse) },
          { id: 'btnCopyCourse', label: 'Kopioi rata', run: action(copyCourse), enabled: hasCourse },
          { id: 'btnDeleteCourse', label: 'Poista rata…', run: action(deleteCourse), enabled: hasCourse },
          SEP,
          { tool: 'select', label: 'Valitse ja siirrä', key: 'V' },
          { tool: 'start', label: 'Lisää lähtö', key: 'L' },
          { tool: 'control', label: 'Lisää rasti', key: 'R' },
          { tool: 'finish', label: 'Lisää maali', key: 'M' },
          SEP,
          {
            id: 'menuUndo',
            label: 'Kumoa',
            key: 'Ctrl+Z',
            run: action(store().undo),
            enabled: () => st().undo.length > 0,
          },
          {
            id: 'menuRedo',
            label: 'Tee uudelleen',
            key: 'Ctrl+Y',
            run: action(store().redo),
            enabled: () => st().redo.length > 0,
          },
          {
            id: 'menuDelete',
            label: 'Poista valittu',
            key: 'Delete',
            run: action(E.deleteSelected),
            enabled: () => st().selection != null,
          },
          SEP,
          { id: 'btnDescPreview', label: 'Näytä rastimääritteet…', run: action(E.openDescPreview), enabled: hasCourse },
          { id: 'btnSettings', label: 'Tapahtuman asetukset…', run: action(openSettings) },
        ],
      },
      {
        label: 'Taustakartta',
        items: [
          { id: 'btnOpenMap', label: 'Avaa OCAD-kartta…', run: action(E.openMap) },
          {
            id: 'btnCloseMap',
            label: 'Poista taustakartta',
            run: action(E.closeMap),
            enabled: () => !!st().map || !!(st().project.map.path || st().project.map.name),
          },
          SEP,
          {
            id: 'menuShowMap',
            label: 'Näytä taustakartta',
            run: action(toggleMap),
            ticked: () => !st().project.map.hidden,
          },
          opacity(1),
          opacity(0.75),
          opacity(0.5),
          opacity(0.25),
          SEP,
          { id: 'btnMapInfo', label: 'Kartan tiedot ja mittakaava…', run: action(E.openMapDialog) },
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
            run: action(E.openPicker, 'D'),
            enabled: selectedControl,
          },
          { id: 'menuDims', label: 'Ratamerkkien koot ja värit…', run: action(openSettings) },
        ],
      },
      {
        label: 'Kartta',
        items: [
          { id: 'btnFit', label: 'Koko kartta', run: action(E.fitView) },
          { id: 'menuZoomIn', label: 'Lähennä', key: '+', run: action(E.zoomIn) },
          { id: 'menuZoomOut', label: 'Loitonna', key: '-', run: action(E.zoomOut) },
          { id: 'menuZoomPaper', label: 'Paperin koko (100 %)', run: action(E.zoomPaper) },
          SEP,
          {
            id: 'menuAddDesc',
            label: 'Lisää rastimääritteet kartalle',
            run: action(E.placeBlock, 'desc'),
            enabled: hasCourse,
          },
          {
            id: 'menuAddTitle',
            label: 'Lisää radan otsikko kartalle',
            run: action(E.placeBlock, 'title'),
            enabled: hasCourse,
          },
          SEP,
          { id: 'menuShowPage', label: 'Näytä tulostusalue', run: action(togglePage), ticked: () => st().showPage },
        ],
      },
      {
        label: 'Tietoja',
        items: [
          { id: 'btnInfo', label: 'Tietoja Nevosta…', run: action(showDialog, 'infoDialog') },
          { id: 'btnKeys', label: 'Pikanäppäimet…', run: action(showDialog, 'keysDialog') },
          { id: 'btnAbout', label: 'Lisenssit…', run: action(openLicences) },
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
      if (b) store().setTool(b.dataset.tool);
    });
    /** @type {Array<[string, () => void]>} */
    const buttons = [
      ['tbSave', action(E.save, false)],
      ['tbPrint', action(E.openPrint)],
      ['btnUndo', action(store().undo)],
      ['btnRedo', action(store().redo)],
      ['tbFit', action(E.fitView)],
      ['tbZoomIn', action(E.zoomIn)],
      ['tbZoomOut', action(E.zoomOut)],
      ['tbManager', action(E.openManager, 'courses')],
      ['tbCodes', action(E.openManager, 'codes')],
      ['welcomeMap', action(E.openMap)],
      ['welcomeOpen', action(E.openProject)],
      ['btnRestart', action(E.restart)],
    ];
    for (const [id, run] of buttons) $(id).addEventListener('click', run);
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
          if (item.tool) store().setTool(item.tool);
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
      if (openIndex >= 0 && !(/** @type {Element} */ (e.target).closest('.menu'))) closeMenus();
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

  // ---- enabling and ticks ----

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
    for (const el of /** @type {NodeListOf<HTMLElement>} */ (document.querySelectorAll('[data-tool]'))) {
      const on = el.dataset.tool === st().tool;
      el.classList.toggle('on', on);
      if (!el.classList.contains('menuItem')) el.setAttribute('aria-pressed', String(on));
    }
  }

  // ---- menu actions ----

  function copyCourse() {
    const course = E.activeCourse();
    if (!course) return;
    store().batch(() => {
      /** @type {any} */
      let copy;
      store().change('copy course', (p) => (copy = NCourse.copyCourse(p, course)));
      store().selectCourse(copy.id);
    });
  }

  async function deleteCourse() {
    const course = E.activeCourse();
    if (!course) return;
    if (!(await E.confirmAsk(`Poistetaanko rata ${course.name}? Rastit säilyvät.`, 'Poista'))) return;
    // The course may have gone while the question was open.
    if (E.activeCourse() !== course) return;
    store().change('delete course', (p) => NCourse.removeCourse(p, course.id));
  }

  function toggleMap() {
    store().change('map shown', (p) => (p.map.hidden = !p.map.hidden));
  }

  function setOpacity(v) {
    store().change('map opacity', (p) => {
      p.map.opacity = v;
      p.map.hidden = false;
    });
  }

  function togglePage() {
    store().setShowPage(!st().showPage);
  }

  function showDialog(id) {
    $(id).showModal();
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
    $('stDescMode').value = p.style.descMode || 'symbols';
    $('stDescLang').value = p.style.descLang || 'fi';
    for (const [id, key] of SIZE_FIELDS) $(id).value = p.dims[key];
  }

  // One opening of the settings dialog is one undo step, taken at its first
  // change, so opening and closing it without a change leaves the project as it was.
  let settingsOpening = {};

  function applySettings() {
    store().change('settings', writeSettings, { group: settingsOpening });
  }

  function writeSettings(p) {
    p.event.name = $('evName').value.trim();
    p.event.date = $('evDate').value;
    p.event.organizer = $('evOrganizer').value.trim();
    p.style.overprint = $('stOverprint').value;
    p.style.desc = $('stDesc').value;
    const cell = numberIn($('stCell'), 4, 10);
    if (cell != null) p.style.cell = cell;
    p.style.descMode = $('stDescMode').value;
    p.style.descLang = $('stDescLang').value;
    for (const [id, key] of SIZE_FIELDS) {
      const v = numberIn($(id), 0.1, 30);
      if (v != null) p.dims[key] = v;
    }
  }

  function openSettings() {
    settingsOpening = {};
    fillSettings();
    $('settingsDialog').showModal();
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
    E.bindField('mapScale', (text) => {
      const v = text.trim() === '' ? NaN : Number(text);
      if (Number.isFinite(v) && v >= 100) st().project.map.scale = v;
    });
  }

  Object.assign(E, {
    buildMenus,
    buildToolbar,
    buildDialogs,
    closeMenus,
    updateMenus,
    markTools,
    openSettings,
    openLicences,
    typeLabel,
    typeIcon,
  });
})(globalThis);
