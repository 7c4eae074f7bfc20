// Editor files: opening maps and projects (also by dropping them on the
// window), saving, a new project, removing the map, IOF XML export and
// import, and quitting. Files are reached only through the host bridge.
(function (root) {
  'use strict';
  /** The editor's shared record, filled by its sibling scripts. @type {Record<string, any>} */
  const E = (root.NEditor = root.NEditor || {});
  const store = () => E.store;
  const st = () => E.store.state;

  const MSG = {
    unsaved: 'Projektissa on tallentamattomia muutoksia. Tallennetaanko ne?',
    removeMap: 'Poistetaanko taustakartta projektista? Radat ja objektit säilyvät.',
    badXml: 'Tiedosto ei ole kelvollista XML:ää.',
    badDrop: 'Pudota OCAD-kartta (.ocd) tai Nevo-projekti (.nevo).',
    saved: 'Tallennettu.',
    cannotOpen: (name, why) => 'Projektia ' + name + ' ei voitu avata.\n' + why,
    exported: 'Radat viety IOF XML 3.0 -muodossa.',
    exportedAs: (kind) => 'Radat viety ' + kind.toUpperCase() + '-muodossa.',
    opening: (name) => 'Avataan karttaa ' + name + '…',
    progress: (done) => 'Avataan karttaa… ' + Math.round(done * 100) + ' %',
    opened: (name, scale) => 'Kartta avattu: ' + name + ', 1:' + scale,
    openedDamaged: (name) => 'Kartta avattu, mutta se on vajaa tai vioittunut: ' + name,
    damaged: (name) => 'Kartta ' + name + ' on vajaa tai vioittunut, eikä se näy oikein.',
    damagedHint: 'Avaa ehjä kopio kartasta, jos sellainen on.',
    openedNoScale: (name) => 'Kartta avattu: ' + name + '. Tiedostossa ei ole mittakaavaa: anna se.',
    askScale: 'Karttatiedostossa ei ole mittakaavaa. Kirjoita kartan mittakaava.',
    notFound: (name) => 'Karttaa ' + name + ' ei löytynyt. Avaa se valikosta Taustakartta.',
    imported: (r) =>
      'Tuotu ' +
      r.courses +
      ' rataa ja ' +
      r.controls +
      ' uutta rastia.' +
      (r.skipped ? ' ' + r.skipped + ' kohdetta ohitettiin.' : ''),
  };

  // Resolves after the page has painted once, so that a status message shows
  // before work that blocks the page.
  function afterPaint() {
    return new Promise((resolve) => root.requestAnimationFrame(() => setTimeout(resolve, 0)));
  }

  function decodeText(bytes) {
    // The decoder drops a leading byte-order mark.
    return new TextDecoder('utf-8').decode(bytes);
  }

  function isFile(x) {
    return !!x && typeof x === 'object' && typeof x.arrayBuffer === 'function' && typeof x.name === 'string';
  }

  // A picked file's name for messages: its own, else the last part of its path.
  function fileLabel(picked) {
    return (
      picked.name ||
      String(picked.path || '')
        .split(/[\\/]/)
        .pop()
    );
  }

  // ---- maps ----------------------------------------------------------------

  // Resolves null when an image's placement is asked and cancelled.
  async function loadMapFrom(picked, known) {
    E.toast(MSG.opening(picked.name || ''));
    try {
      await afterPaint();
      const bytes = await E.host.read(picked);
      const label = picked.name || picked.path || '';
      const pdf = root.NPdf.isPdf(bytes) || /\.pdf$/i.test(label);
      const image = !pdf && (root.NRaster.imageType(bytes) || /\.(png|jpe?g)$/i.test(label));
      const loaded = pdf
        ? await E.loadPdfMap(bytes, picked, known)
        : image
          ? await E.loadImageMap(bytes, picked, known)
          : await root.NMapView.load(bytes, { onProgress: (done) => E.toast(MSG.progress(done)) });
      if (!loaded) {
        E.toast('');
        return null;
      }
      const { map, scene } = loaded;
      store().setMap(map, scene, picked.name || picked.path);
      E.toast('');
      return map;
    } catch (err) {
      E.toast('');
      throw err;
    }
  }

  async function openMap(file, others) {
    try {
      const picked = isFile(file) ? { name: file.name, file, others } : await E.host.pick('map');
      if (!picked) return;
      const map = await loadMapFrom(picked);
      if (!map) return;
      store().change('open map', (p) => {
        const ref = p.map;
        ref.path = picked.path || '';
        ref.name = picked.name;
        // A file without a scale keeps the project's until the user gives one.
        if (map.scaleKnown !== false) ref.scale = map.scale;
        // An image without a world file is placed again from its resolution.
        if (map.dpi) ref.dpi = map.dpi;
        else delete ref.dpi;
        // A PDF map shows one of its pages.
        if (map.page) ref.page = map.page;
        else delete ref.page;
      });
      E.fitView();
      if (map.damaged || map.scaleKnown === false) tellMapTrouble(map, picked.name, map.scaleKnown === false);
      else E.toast(MSG.opened(picked.name, map.scale));
    } catch (err) {
      E.fail(err);
    }
  }

  // A map that lost its symbols, settings or most of its objects must not open
  // as if it were fine: the status and a message say so. A missing scale is
  // asked in the map dialog, its field empty, instead of taking a stand-in;
  // a project brings its own scale, so its map is not asked one.
  function tellMapTrouble(map, name, askScale) {
    E.toast(map.damaged ? MSG.openedDamaged(name) : MSG.openedNoScale(name));
    const text = [MSG.damaged(name), ...map.warnings, MSG.damagedHint].join('\n');
    const said = map.damaged ? E.alertMsg(text) : null;
    if (!askScale) return;
    Promise.resolve(said).then(() => {
      E.openMapDialog();
      const info = root.document.getElementById('mapInfo');
      info.textContent = MSG.askScale + ' ' + info.textContent;
      const field = /** @type {HTMLInputElement} */ (root.document.getElementById('mapScale'));
      field.value = '';
      field.focus();
    });
  }

  function canCloseMap() {
    const s = st();
    return !!s.map || !!s.project.map.path || !!s.project.map.name;
  }

  async function closeMap() {
    if (!canCloseMap()) return;
    if (!(await E.confirmAsk(MSG.removeMap, 'Poista'))) return;
    store().batch(() => {
      store().change('remove map', (p) => {
        p.map.path = '';
        p.map.name = '';
      });
      store().setMap(null, null);
    });
  }

  // ---- projects --------------------------------------------------------------

  function serialize() {
    return JSON.stringify(st().project, null, 1);
  }

  // Unsaved work is saved, given up or kept open, as the user answers;
  // resolves true when the caller may go on. Enter saves.
  async function discardOk() {
    if (!st().dirty) return true;
    const answer = await E.ask(
      MSG.unsaved,
      [
        { label: 'Peruuta', value: 'cancel' },
        { label: 'Älä tallenna', value: 'discard' },
        { label: 'Tallenna', value: 'save', primary: true },
      ],
      { focus: 'save', cancel: 'cancel' }
    );
    if (answer === 'discard') return true;
    if (answer === 'save') return (await save(false)) && !st().dirty;
    return false;
  }

  // A path that came back with restored work and has not been chosen or
  // opened in this run: the host would refuse to write it, so the first save
  // asks, offering that folder and name.
  let unconfirmedPath = '';

  async function adoptProject(record, path, { restored = false } = {}) {
    // Validation throws on a record that is no project; nothing has changed yet.
    const project = root.NCourse.validate(record);
    const s = st();
    store().openDocument(project, { path: path || '' });
    unconfirmedPath = restored ? s.path : '';

    const ref = project.map;
    if (ref.path || ref.name) {
      const candidates = [ref.path];
      // A project moved together with its map finds it beside itself.
      if (s.path && ref.name) candidates.push(E.siblingPath(s.path, ref.name));
      let found = false;
      if (E.host.native) {
        for (const candidate of candidates) {
          if (!candidate) continue;
          try {
            found = !!(await loadMapFrom({ path: candidate }, ref));
            break;
          } catch {
            // Not there or not readable: try the next place.
          }
        }
      }
      if (!found && ref.name) E.toast(MSG.notFound(ref.name));
      else if (found && s.map && s.map.damaged) tellMapTrouble(s.map, ref.name, false);
    }
    E.fitView();
  }

  // Reads a picked project file; a failure names the file and says why.
  async function readProject(picked) {
    try {
      return root.NCourse.parseProject(decodeText(await E.host.read(picked)));
    } catch (err) {
      throw new Error(MSG.cannotOpen(fileLabel(picked), err && err.message ? err.message : String(err)));
    }
  }

  async function openProject(file) {
    try {
      if (!(await discardOk())) return;
      const picked = isFile(file) ? { name: file.name, file } : await E.host.pick('project');
      if (!picked) return;
      const record = await readProject(picked);
      await adoptProject(record, picked.path || '');
      E.discardAutosave();
    } catch (err) {
      E.fail(err);
    }
  }

  // Letters and digits of any script, blanks, "_" and "-" stay.
  function projectFileName() {
    const name = String(st().project.event.name || '').replace(/[^\p{L}\p{N} _-]/gu, '');
    return (name || 'rata') + '.nevo';
  }

  // Resolves true when the project was written.
  async function save(asNew) {
    const s = st();
    try {
      const text = serialize();
      let path;
      if (E.host.native && s.path && !asNew && s.path !== unconfirmedPath) {
        await E.host.write(s.path, text);
        path = s.path;
      } else {
        const suggested = s.path && s.path === unconfirmedPath ? fileLabel({ path: s.path }) : projectFileName();
        path = await E.host.saveAs('project', suggested, text);
        if (!path) return false;
      }
      unconfirmedPath = '';
      // Changes made while the save dialog was open are not in the file:
      // the project stays dirty and its autosave stays.
      const clean = serialize() === text;
      store().markSaved(path, clean);
      if (clean) E.discardAutosave();
      E.toast(MSG.saved);
      return true;
    } catch (err) {
      await E.fail(err);
      return false;
    }
  }

  async function newProject() {
    if (!(await discardOk())) return;
    E.discardAutosave();
    unconfirmedPath = '';
    store().openDocument(root.NCourse.newProject());
  }

  // ---- IOF XML ---------------------------------------------------------------

  async function exportIof() {
    try {
      const p = st().project;
      const name = (p.event.name || 'radat') + '.xml';
      const positions = root.NGeo.positioner(root.NGeo.fromMap(st().map));
      const path = await E.host.saveAs('xml', name, root.NCourse.iofXml(p, undefined, positions));
      if (path) E.toast(MSG.exported);
    } catch (err) {
      E.fail(err);
    }
  }

  // GPX or KML with the controls' world positions; a map without a grid gives the reason instead.
  async function exportWorld(kind) {
    try {
      const p = st().project;
      const georef = root.NGeo.fromMap(st().map);
      const text = kind === 'gpx' ? root.NGeoExport.gpx(p, georef) : root.NGeoExport.kml(p, georef);
      const path = await E.host.saveAs(kind, root.NGeoExport.fileName(p, kind), text);
      if (path) E.toast(MSG.exportedAs(kind));
    } catch (err) {
      E.fail(err);
    }
  }

  async function importIof() {
    try {
      const picked = await E.host.pick('xml');
      if (!picked) return;
      const text = decodeText(await E.host.read(picked));
      // Refused before parsing: the parser would expand the entities a declaration defines.
      root.NCourse.checkIofText(text);
      const doc = new root.DOMParser().parseFromString(text, 'application/xml');
      if (doc.getElementsByTagNameNS('*', 'parsererror').length) throw new Error(MSG.badXml);
      let result;
      store().batch(() => {
        store().change('import', (p) => (result = root.NCourse.importIof(p, doc)));
        const courses = st().project.courses;
        store().selectCourse(courses.length ? courses[courses.length - 1].id : null);
      });
      E.toast(MSG.imported(result));
    } catch (err) {
      E.fail(err);
    }
  }

  // ---- quitting and dropping -------------------------------------------------

  async function quit() {
    if (!(await discardOk())) return;
    E.discardAutosave();
    if (!E.host.native || typeof root.nevoQuit !== 'function') return;
    // The host runs calls in arrival order; the autosave deletion may go out a
    // tick late, and it must reach the host before the end of the loop.
    await new Promise((resolve) => setTimeout(resolve, 0));
    await root.nevoQuit();
  }

  function onDrop(event) {
    event.preventDefault();
    const files = event.dataTransfer && event.dataTransfer.files;
    // An image dropped with its world file is the map, whichever comes first.
    const file = files && ([...files].find((f) => /\.(png|jpe?g)$/i.test(f.name)) || files[0]);
    if (!file) return;
    const name = file.name.toLowerCase();
    if (/\.(ocd|omap|xmap|pdf|png|jpe?g)$/.test(name)) return openMap(file, [...files]);
    if (name.endsWith('.nevo')) return openProject(file);
    return E.alertMsg(MSG.badDrop);
  }

  function initFiles() {
    // The web view would otherwise navigate away to a dropped file.
    root.document.addEventListener('dragover', (e) => e.preventDefault());
    root.document.addEventListener('drop', onDrop);
  }

  Object.assign(E, {
    loadMapFrom,
    openMap,
    closeMap,
    serialize,
    discardOk,
    adoptProject,
    openProject,
    save,
    newProject,
    exportIof,
    exportWorld,
    importIof,
    quit,
    initFiles,
    projectFileName,
  });
})(globalThis);
