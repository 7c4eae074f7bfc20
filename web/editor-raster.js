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
    badPdf: (name) => 'PDF-tiedostoa ' + name + ' ei voitu lukea.',
    askPdf: (name) => 'Anna PDF-kartan ' + name + ' mittakaava.',
    askPdfPage: (name, pages) =>
      'PDF-tiedostossa ' + name + ' on ' + pages + ' sivua. Valitse kartan sivu ja anna sen mittakaava.',
    pageLabel: (pages) => 'Sivu (1–' + pages + '):',
    badPage: (pages) => 'Sivun pitää olla kokonaisluku väliltä 1–' + pages + '.',
    drawing: (pct) => 'Piirretään PDF-karttaa… ' + pct + ' %',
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
      row.id = id + 'Row';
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
      field('imagePage', '', '1'),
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
   * Asks the image's scale and resolution; resolves {scale, dpi, page} or null when cancelled.
   * Bad input keeps the dialog open with the reason. For a PDF (`pdfPages` its page count) the
   * resolution is not asked, and the page only when there are several.
   * @param {string} name
   * @param {number} scale  shown at first
   * @param {number} [pdfPages]
   * @returns {Promise<{scale: number, dpi: number, page: number}|null>}
   */
  function askPlacement(name, scale, pdfPages) {
    const dlg = dialog();
    const pdf = !!pdfPages;
    const pages = pdfPages || 1;
    $('imageInfo').textContent = !pdf ? MSG.ask(name) : pages > 1 ? MSG.askPdfPage(name, pages) : MSG.askPdf(name);
    $('imagePageRow').hidden = pages < 2;
    $('imagePageRow').querySelector('label').textContent = MSG.pageLabel(pages);
    $('imagePage').value = '1';
    $('imageDpiRow').hidden = pdf;
    $('imageScale').value = scale ? String(scale) : '';
    $('imageError').textContent = '';
    return new Promise((resolve) => {
      const form = dlg.querySelector('form');
      const onSubmit = (event) => {
        const submitter = /** @type {any} */ (event).submitter;
        if (submitter && submitter.value === 'cancel') return;
        const s = readNumber($('imageScale').value, 500, 1000000, true);
        const d = pdf ? 0 : readNumber($('imageDpi').value, 10, 5000, false);
        const p = pages > 1 ? readNumber($('imagePage').value, 1, pages, true) : 1;
        const why = !Number.isFinite(p)
          ? MSG.badPage(pages)
          : !Number.isFinite(s)
            ? MSG.badScale
            : !Number.isFinite(d)
              ? MSG.badDpi
              : '';
        if (why) {
          event.preventDefault();
          $('imageError').textContent = why;
          return;
        }
        dlg.returnValue = 'ok';
        answer = { scale: s, dpi: d, page: p };
      };
      /** @type {{scale: number, dpi: number, page: number}|null} */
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
      $(pages > 1 ? 'imagePage' : 'imageScale').focus();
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

  const fileName = (picked) =>
    picked.name ||
    String(picked.path || '')
      .split(/[\\/]/)
      .pop() ||
    '';

  /**
   * Makes the map and scene of one page of a PDF map: the page is drawn to a bitmap and placed as
   * an image whose resolution is the drawing's. A new file asks its page (when it has several)
   * and scale; `known` is the project's map link, whose page, scale and resolution are used
   * without asking when they fit the file.
   * @param {any} bytes  ArrayBuffer or Uint8Array
   * @param {{name?: string, path?: string}} picked
   * @param {{scale?: number, dpi?: number, page?: number}} [known]
   * @returns {Promise<{map: any, scene: any}|null>} null when the setter cancels
   */
  async function loadPdfMap(bytes, picked, known) {
    const R = root.NRaster;
    const P = root.NPdf;
    const name = fileName(picked);
    let doc;
    try {
      doc = await P.openDocument(bytes);
    } catch {
      throw new Error(MSG.badPdf(name));
    }
    try {
      const pages = doc.numPages;
      const k = known || {};
      const knownPage = Number.isInteger(k.page) && k.page >= 1 && k.page <= pages ? k.page : pages === 1 ? 1 : 0;
      let placed = known && knownPage && k.scale > 0 ? { scale: k.scale, page: knownPage } : null;
      if (!placed) {
        const scale = Number(k.scale || E.store.state.project.map.scale) || 15000;
        placed = await askPlacement(name, scale, pages);
        if (!placed) return null;
      }
      let canvas;
      let dpi;
      let size;
      try {
        size = await P.pageSize(doc, placed.page);
        // A project keeps its drawing's resolution so that the map lies where it did.
        dpi = known && k.dpi > 0 && k.dpi <= 5000 ? k.dpi : P.renderDpi(size.w, size.h);
        canvas = await P.renderPage(doc, placed.page, dpi, (done) => E.toast(MSG.drawing(Math.round(done * 100))));
      } catch {
        throw new Error(MSG.badPdf(name));
      }
      const { width, height } = canvas;
      const png = await P.pngBytes(canvas);
      const image = await root.createImageBitmap(canvas);
      // The bitmap's whole pixels round the page's size; the page itself keeps its paper size
      // (2540 map units an inch, 72 points an inch), centred on the map origin.
      const pw = (size.w / 72) * 2540;
      const ph = (size.h / 72) * 2540;
      const m = [pw / width, 0, 0, -ph / height, -pw / 2, ph / 2];
      const map = R.imageMap({ width, height, m, scale: placed.scale, dpi });
      map.page = placed.page;
      const scene = R.imageScene(image, m, width, height, await dataAddress(png, 'image/png'));
      return { map, scene };
    } finally {
      doc.destroy();
    }
  }

  Object.assign(E, { loadImageMap, loadPdfMap });
})(globalThis);
