// What only the host has: the periodic autosave, the start-up project or
// the offer to restore unsaved work, the version line and the update bar,
// and the restart into a staged update. Also the automation hook __nevo.
(function (root) {
  'use strict';
  const E = (root.NEditor = root.NEditor || {});
  const $ = (id) => root.document.getElementById(id);
  const st = () => E.state;

  const AUTOSAVE_EVERY_MS = 30000;
  const UPDATE_POLL_MS = 60000;

  const ignore = () => {};
  // Calls a host binding; a binding that throws at once rejects like one that fails later.
  const callHost = (name, ...args) => Promise.resolve().then(() => root[name](...args));

  function autosaveTick() {
    if (st().dirty) callHost('nevoAutosave', E.serialize()).catch(ignore);
  }

  async function restart() {
    if (!E.native) return;
    if (st().dirty) {
      try {
        await callHost('nevoAutosave', E.serialize());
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

  // Resolves with the dialog's result: "yes" only for "Palauta".
  function askRestore() {
    const dlg = $('restoreDialog');
    return new Promise((resolve) => {
      dlg.addEventListener('close', () => resolve(dlg.returnValue), { once: true });
      dlg.returnValue = '';
      dlg.showModal();
    });
  }

  async function offerRestore(text) {
    const answer = await askRestore();
    if (answer === 'yes') {
      try {
        // The restored work has no path; it is dirty until saved.
        await E.adoptProject(JSON.parse(text), '');
        E.markDirty();
      } catch (err) {
        E.fail(err);
      }
    }
    callHost('nevoAutosave', '').catch(ignore);
  }

  // Opens the project the program was started with, or offers the autosave.
  async function startupProject() {
    let text;
    try {
      const picked = await callHost('nevoStartupFile');
      if (picked && picked.path) {
        const bytes = await E.host.read(picked);
        const record = JSON.parse(new TextDecoder('utf-8').decode(bytes));
        await E.adoptProject(record, picked.path);
        st().dirty = false;
        E.updateTitle();
        return;
      }
      text = await callHost('nevoLoadAutosave');
    } catch {
      // An unreadable start-up project ends the flow without a word.
      return;
    }
    if (text) await offerRestore(String(text));
  }

  function publishHook() {
    const hook = {
      C: root.NCourse,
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
    };
    Object.defineProperty(hook, 'state', { get: () => E.state, enumerable: true });
    Object.defineProperty(hook, 'manager', { get: () => E.manager, enumerable: true });
    root.__nevo = hook;
  }

  async function startup() {
    publishHook();
    if (!E.native) {
      $('about').textContent = 'Nevo, selaintesti';
      return;
    }
    setInterval(autosaveTick, AUTOSAVE_EVERY_MS);
    pollUpdate();
    setInterval(pollUpdate, UPDATE_POLL_MS);
    if (typeof root.nevoReady === 'function') callHost('nevoReady').catch(ignore);
    await startupProject();
  }

  Object.assign(E, { restart, startup, pollUpdate });
})(globalThis);
