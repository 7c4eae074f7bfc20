// Opening a PNG or JPEG image as the background map: its world file is looked
// for beside it (or among the files picked with it in a browser); without one
// the course setter gives the scale and the resolution it was scanned or
// exported at.
(function (root) {
  'use strict';
  /** The editor's shared record, filled by its sibling scripts. @type {Record<string, any>} */
  const E = (root.NEditor = root.NEditor || {});

  const MSG = {
    badImage: (name) => 'Kuvaa ' + name + ' ei voitu lukea.',
    ask: (name) => 'Kuvalla ' + name + ' ei ole maailmatiedostoa. Anna kartan mittakaava ja kuvan tarkkuus.',
    badScale: 'Mittakaavan pitää olla kokonaisluku väliltä 500–1000000.',
    badDpi: 'Tarkkuuden pitää olla luku väliltä 10–5000 dpi.',
  };

  /** @returns {any} */
  const $ = (id) => root.document.getElementById(id);

  // The dialog is made on first use; the page's other dialogs stay as they are.
  function dialog() {
    let dlg = /** @type {HTMLDialogElement|null} */ ($('imageDialog'));
    if (dlg) return dlg;
    const doc = root.document;
    dlg = doc.createElement('dialog');
    dlg.id = 'imageDialog';
    const form = doc.createElement('form');
    form.method = 'dialog';
    const text = doc.createElement('p');
    text.id = 'imageInfo';
    const field = (id, label, value) => {
      const row = doc.createElement('p');
      const l = doc.createElement('label');
      l.htmlFor = id;
      l.textContent = label;
      const input = doc.createElement('input');
      input.id = id;
      input.type = 'text';
      input.inputMode = 'numeric';
      input.value = value;
      row.append(l, input);
      return row;
    };
    const error = doc.createElement('p');
    error.id = 'imageError';
    error.className = 'error';
    error.setAttribute('role', 'alert');
    const buttons = doc.createElement('p');
    const cancel = doc.createElement('button');
    cancel.value = 'cancel';
    cancel.textContent = 'Peruuta';
    const ok = doc.createElement('button');
    ok.value = 'ok';
    ok.className = 'primary';
    ok.textContent = 'OK';
    buttons.append(cancel, ok);
    form.append(
      text,
      field('imageScale', 'Kartan mittakaava 1:', ''),
      field('imageDpi', 'Tarkkuus (dpi):', '300'),
      error,
      buttons
    );
    dlg.append(form);
    doc.body.append(dlg);
    return dlg;
  }

  // Whole-number fields; a blank, a fraction or letters are refused.
  function readNumber(value, lo, hi, integer) {
    const t = String(value).trim().replace(',', '.');
    if (!/^\d+(\.\d+)?$/.test(t)) return NaN;
    const n = Number(t);
    if (integer && !Number.isInteger(n)) return NaN;
    return n >= lo && n <= hi ? n : NaN;
  }

  /**
   * Asks the image's scale and resolution; resolves {scale, dpi} or null when cancelled. Bad
   * input keeps the dialog open with the reason.
   * @param {string} name
   * @param {number} scale  shown at first
   * @returns {Promise<{scale: number, dpi: number}|null>}
   */
  function askPlacement(name, scale) {
    const dlg = dialog();
    $('imageInfo').textContent = MSG.ask(name);
    $('imageScale').value = scale ? String(scale) : '';
    $('imageError').textContent = '';
    return new Promise((resolve) => {
      const form = dlg.querySelector('form');
      const onSubmit = (event) => {
        const submitter = /** @type {any} */ (event).submitter;
        if (submitter && submitter.value === 'cancel') return;
        const s = readNumber($('imageScale').value, 500, 1000000, true);
        const d = readNumber($('imageDpi').value, 10, 5000, false);
        const why = !Number.isFinite(s) ? MSG.badScale : !Number.isFinite(d) ? MSG.badDpi : '';
        if (why) {
          event.preventDefault();
          $('imageError').textContent = why;
          return;
        }
        dlg.returnValue = 'ok';
        answer = { scale: s, dpi: d };
      };
      /** @type {{scale: number, dpi: number}|null} */
      let answer = null;
      form.addEventListener('submit', onSubmit);
      dlg.addEventListener(
        'close',
        () => {
          form.removeEventListener('submit', onSubmit);
          resolve(answer);
        },
        { once: true }
      );
      dlg.showModal();
      $('imageScale').focus();
    });
  }

  // The world file's text, or '' when there is none to be had.
  async function findWorldFile(picked) {
    const names = root.NRaster.worldFileNames(picked.name || picked.path || '');
    const lower = names.map((n) => n.toLowerCase());
    for (const f of picked.others || []) {
      if (lower.includes(String(f.name).toLowerCase())) return new TextDecoder().decode(await f.arrayBuffer());
    }
    if (!picked.path || !E.host.native) return '';
    for (const name of names) {
      const path = E.siblingPath(picked.path, name);
      if (!path) continue;
      try {
        return new TextDecoder().decode(await E.host.read({ path }));
      } catch {
        // Not there: try the next name.
      }
    }
    return '';
  }

  /** @param {any} bytes @param {string} type @returns {Promise<string>} */
  async function dataAddress(bytes, type) {
    const blob = new Blob([bytes], { type });
    return new Promise((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(String(reader.result));
      reader.onerror = () => reject(reader.error);
      reader.readAsDataURL(blob);
    });
  }

  /**
   * Makes the map and scene of an image file. `known` is the project's map link when a project
   * reopens its image: its scale and resolution are used instead of asking.
   * @param {any} bytes  ArrayBuffer or Uint8Array
   * @param {{name?: string, path?: string, others?: File[]}} picked
   * @param {{scale?: number, dpi?: number}} [known]
   * @returns {Promise<{map: any, scene: any}|null>} null when the setter cancels
   */
  async function loadImageMap(bytes, picked, known) {
    const R = root.NRaster;
    const name =
      picked.name ||
      String(picked.path || '')
        .split(/[\\/]/)
        .pop() ||
      '';
    const type = R.imageType(bytes);
    let image;
    try {
      image = await root.createImageBitmap(new Blob([bytes], { type }));
    } catch {
      throw new Error(MSG.badImage(name));
    }
    const { width, height } = image;
    const worldText = await findWorldFile(picked);
    const scale = Number((known && known.scale) || E.store.state.project.map.scale) || 15000;
    let map;
    if (worldText) {
      const { m, grid } = R.fromWorldGrid(R.parseWorldFile(worldText), scale, width, height);
      map = R.imageMap({ width, height, m, scale, grid });
    } else {
      let placed = known && known.dpi > 0 && known.scale > 0 ? { scale: known.scale, dpi: known.dpi } : null;
      if (!placed) placed = await askPlacement(name, scale);
      if (!placed) {
        image.close();
        return null;
      }
      const m = R.centredAt(placed.dpi, width, height);
      map = R.imageMap({ width, height, m, scale: placed.scale, dpi: placed.dpi });
    }
    const scene = R.imageScene(image, map.image.m, width, height, await dataAddress(bytes, type));
    return { map, scene };
  }

  Object.assign(E, { loadImageMap });
})(globalThis);
