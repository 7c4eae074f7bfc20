// What only the host has: the periodic autosave, the start-up project or
// the offer to restore unsaved work, the version line and the update bar,
// and the restart into a staged update. Also the automation hook __nevo.
(function (root) {
  'use strict';
  /** The editor's shared record, filled by its sibling scripts. @type {Record<string, any>} */
  const E = (root.NEditor = root.NEditor || {});
  // Elements by id; each caller knows the kind of field it asks for.
  /** @type {(id: string) => any} */
  const $ = (id) => root.document.getElementById(id);
  const st = () => E.store.state;

  const AUTOSAVE_EVERY_MS = 30000;
  const UPDATE_POLL_MS = 60000;

  const ignore = () => {};
  // Calls a host binding; a binding that throws at once rejects like one that fails later.
  const callHost = (name, ...args) => Promise.resolve().then(() => root[name](...args));

  const MSG = {
    autosaveFailed: (why) => 'Automaattinen tallennus epäonnistui: ' + why,
    startFailed: (name, why) => 'Projektia ' + name + ' ei voitu avata.\n' + why,
  };

  // Until the start-up flow has settled whether the stored copy is restored,
  // nothing may overwrite it.
  let held = true;

  // The stored copy: the project and the path it was saved under, so that
  // restored work keeps its file. Earlier versions stored the bare project.
  function autosaveText() {
    const s = st();
    return JSON.stringify({ autosave: 1, path: s.path || '', project: s.project }, null, 1);
  }

  // The stored copy as { record, path }; throws a Finnish error when broken.
  function readAutosave(text) {
    const stored = root.NCourse.parseJson(text);
    const wrapped = !!stored && typeof stored === 'object' && stored.autosave === 1 && 'project' in stored;
    if (!wrapped) return { record: stored, path: '' };
    return { record: stored.project, path: typeof stored.path === 'string' ? stored.path : '' };
  }

  // Writes the stored copy now. A failure (the host's, or a project that
  // cannot be written out) is shown in the status box, never thrown.
  function writeAutosave() {
    if (!E.native || held) return Promise.resolve();
    return Promise.resolve()
      .then(() => callHost('nevoAutosave', autosaveText()))
      .catch((err) => E.toast(MSG.autosaveFailed(err && err.message ? err.message : String(err))));
  }

  // Deletes the stored copy, as after a save or a new project. A copy from
  // a crash stays until its restore question is answered.
  function discardAutosave() {
    E.store.cancelAutosave();
    if (!E.native || held) return;
    callHost('nevoAutosave', '').catch(ignore);
  }

  async function restart() {
    if (!E.native) return;
    if (st().dirty) {
      try {
        await callHost('nevoAutosave', autosaveText());
      } catch {
        // Without a fresh copy of the work, no restart.
        return;
      }
    }
    await callHost('nevoRestart');
  }

  async function pollUpdate() {
    let status;
    try {
      status = await callHost('nevoUpdateStatus');
    } catch {
      return;
    }
    if (!status || typeof status.current !== 'string') return;
    const ready = typeof status.ready === 'string' ? status.ready : '';
    $('about').textContent = 'Versio ' + status.current;
    $('updateInfo').textContent = ready
      ? 'Uusi versio ' + ready + ' otetaan käyttöön seuraavassa käynnistyksessä.'
      : 'Päivitykset haetaan automaattisesti taustalla.';
    if (ready) {
      $('updateText').textContent =
        'Uusi versio ' + ready + ' on asennettu ja otetaan käyttöön seuraavassa käynnistyksessä.';
      $('updateBar').hidden = false;
    }
  }

  // Resolves with "yes" only for "Palauta", which has the focus.
  function askRestore(path) {
    const name = path ? path.split(/[\\/]/).pop() : '';
    const text = 'Edellinen istunto päättyi ilman tallennusta.' + (name ? ' Tallentamaton työ: ' + name + '.' : '');
    const buttons = [
      { label: 'Hylkää', value: 'no' },
      { label: 'Palauta', value: 'yes', primary: true },
    ];
    return E.ask(text, buttons, { focus: 'yes', cancel: 'no', kind: 'restore' });
  }

  // Offers the stored copy back; true when the work was restored.
  async function offerRestore(text, picked) {
    let stored = null;
    let broken = null;
    try {
      stored = readAutosave(text);
    } catch (err) {
      broken = err;
    }
    const answer = await askRestore(stored ? stored.path : '');
    let restored = false;
    if (answer === 'yes') {
      try {
        if (broken) throw broken;
        // The work comes back under its own file, dirty until saved.
        // A path given on the command line is one the host writes to; any
        // other is chosen again at the first save.
        const given = !!picked && picked.path === stored.path;
        await E.adoptProject(stored.record, stored.path, { restored: !given });
        restored = true;
      } catch (err) {
        await E.fail(err);
      }
    }
    held = false;
    await callHost('nevoAutosave', '').catch(ignore);
    if (restored) E.store.markRestored();
    return restored;
  }

  async function openStartupFile(picked) {
    try {
      const bytes = await E.host.read(picked);
      const record = root.NCourse.parseProject(new TextDecoder('utf-8').decode(bytes));
      await E.adoptProject(record, picked.path);
    } catch (err) {
      const why = err && err.message ? err.message : String(err);
      await E.fail(MSG.startFailed(picked.name || picked.path, why));
    }
  }

  // Offers unsaved work from a crash first, whichever way the program was
  // started; then opens the project it was started with, unless the work
  // from the crash was taken back instead.
  async function startupProject() {
    let picked = null;
    let text = '';
    try {
      picked = await callHost('nevoStartupFile');
    } catch {
      picked = null;
    }
    try {
      text = String((await callHost('nevoLoadAutosave')) || '');
    } catch {
      text = '';
    }
    try {
      if (text && (await offerRestore(text, picked))) return;
    } finally {
      held = false;
    }
    if (picked && picked.path) await openStartupFile(picked);
  }

  function publishHook() {
    const hook = {
      loadMapFrom: (...a) => E.loadMapFrom(...a),
      fitView: (...a) => E.fitView(...a),
      refresh: (...a) => E.refresh(...a),
      drawOverlay: (...a) => E.drawOverlay(...a),
      doPrint: (...a) => E.doPrint(...a),
      openPrint: (...a) => E.openPrint(...a),
      pageSvg: (...a) => E.pageSvg(...a),
      printLayout: (...a) => E.printLayout(...a),
      printCourses: (...a) => E.printCourses(...a),
      screenPxPerMm: (...a) => E.screenPxPerMm(...a),
      // The project text exactly as a save writes it.
      saved: () => E.serialize(),
      // Stage CSS pixels [x, y] of a map point, for tests that click the map.
      toScreen: (x, y) => E.toScreen(x, y),
      // The loaded map's drawing scene (null without a map), read-only, for
      // benchmarks that time drawing it.
      scene: () => E.store.state.scene,
    };
    root.__nevo = hook;
  }

  async function startup() {
    publishHook();
    if (!E.native) {
      held = false;
      $('about').textContent = 'Nevo, selaintesti';
      return;
    }
    E.store.startAutosave({ write: writeAutosave, everyMs: AUTOSAVE_EVERY_MS });
    pollUpdate();
    setInterval(pollUpdate, UPDATE_POLL_MS);
    if (typeof root.nevoReady === 'function') callHost('nevoReady').catch(ignore);
    await startupProject();
  }

  Object.assign(E, {
    restart,
    startup,
    pollUpdate,
    writeAutosave,
    autosaveText,
    readAutosave,
    discardAutosave,
    autosaveHeld: () => held,
  });
})(globalThis);
