// The page's way to files and to the host. In the host window the bindings
// (nevoDialog and friends) are installed before any script runs; in a plain
// browser files come from file inputs and leave as downloads.
(function (root) {
  'use strict';
  /** The editor's shared record, filled by its sibling scripts. @type {Record<string, any>} */
  const E = (root.NEditor = root.NEditor || {});

  const native = typeof root.nevoDialog === 'function';
  const dialogs = new Map();
  let dialogSeq = 1;

  function pageToken() {
    try {
      return new URL(root.location.href).searchParams.get('t') || '';
    } catch {
      return '';
    }
  }
  const token = pageToken();

  function fsUrl(p) {
    return '/fs?t=' + encodeURIComponent(token) + '&p=' + encodeURIComponent(p);
  }

  // Only host paths hold separators ("\\" on Windows, "/" on Linux): a
  // browser's file has a bare name, so it never passes a directory.
  function dirOf(path) {
    const at = Math.max(path.lastIndexOf('\\'), path.lastIndexOf('/'));
    if (at < 0) return '';
    return at === 0 ? '/' : path.slice(0, at);
  }

  // The file `name` in the folder of `path`, joined with the separator that
  // path itself uses ("\\" for a Windows path, "/" for a Linux one); "" when
  // the path has no folder.
  function siblingPath(path, name) {
    const at = Math.max(path.lastIndexOf('\\'), path.lastIndexOf('/'));
    const base = String(name || '')
      .split(/[\\/]/)
      .pop();
    if (at < 0 || !base) return '';
    return path.slice(0, at + 1) + base;
  }

  function workDir() {
    const st = (E.store && E.store.state) || {};
    const project = st.project || {};
    const mapPath = (project.map && project.map.path) || '';
    return dirOf(st.path || mapPath);
  }

  function nativeDialog(kind, suggested, save) {
    const id = dialogSeq++;
    return new Promise((resolve, reject) => {
      dialogs.set(id, { resolve, reject });
      const refused = (reason) => {
        dialogs.delete(id);
        reject(reason);
      };
      try {
        Promise.resolve(root.nevoDialog(id, kind, suggested, workDir(), save)).catch(refused);
      } catch (err) {
        refused(err);
      }
    });
  }

  // Called by the host when a file dialog ends; an unknown id is ignored.
  function nevoDialogDone(id, res) {
    const waiting = dialogs.get(id);
    if (!waiting) return;
    dialogs.delete(id);
    if (res && res.error) waiting.reject(new Error(res.error));
    else waiting.resolve(res && res.path ? res : null);
  }
  root.nevoDialogDone = nevoDialogDone;

  // The window prints its own page to a PDF file with no dialog: the page
  // asks with an id, the host answers through nevoPrintPdfDone when the file
  // is written (or not).
  const pdfJobs = new Map();
  function printPdf(path, paper) {
    const id = dialogSeq++;
    return new Promise((resolve, reject) => {
      pdfJobs.set(id, { resolve, reject });
      const refused = (reason) => {
        pdfJobs.delete(id);
        reject(reason instanceof Error ? reason : new Error(String(reason)));
      };
      try {
        Promise.resolve(root.nevoPrintPdf(id, path, paper)).catch(refused);
      } catch (err) {
        refused(err);
      }
    });
  }
  function nevoPrintPdfDone(id, res) {
    const waiting = pdfJobs.get(id);
    if (!waiting) return;
    pdfJobs.delete(id);
    if (!res || res.error) waiting.reject(new Error((res && res.error) || 'PDF-tiedoston kirjoitus epäonnistui.'));
    else waiting.resolve(res.path);
  }
  root.nevoPrintPdfDone = nevoPrintPdfDone;

  const ACCEPT = { map: '.ocd,.omap,.xmap,.pdf,.png,.jpg,.jpeg,.pgw,.jgw,.pngw,.jpgw,.jpegw,.wld', xml: '.xml' };

  function browserPick(kind) {
    return new Promise((resolve) => {
      const input = document.createElement('input');
      input.type = 'file';
      input.accept = ACCEPT[kind] || '.nevo';
      input.hidden = true;
      input.dataset.kind = kind;
      // An image map may be chosen together with its world file.
      input.multiple = kind === 'map';
      input.addEventListener('change', () => {
        const files = [...(input.files || [])];
        const file = files.find((f) => /\.(png|jpe?g)$/i.test(f.name)) || files[0];
        input.remove();
        resolve(file ? { name: file.name, file, others: files } : null);
      });
      input.addEventListener('cancel', () => {
        input.remove();
        resolve(null);
      });
      document.body.appendChild(input);
      input.click();
    });
  }

  async function read(picked) {
    if (picked.file) return picked.file.arrayBuffer();
    const reply = await fetch(fsUrl(picked.path));
    if (!reply.ok) throw new Error('Tiedostoa ei voitu lukea: ' + picked.path);
    return reply.arrayBuffer();
  }

  async function write(path, text) {
    const reply = await fetch(fsUrl(path), { method: 'POST', body: text });
    if (!reply.ok) {
      const why = await reply.text().catch(() => '');
      throw new Error(why || 'Tallennus epäonnistui.');
    }
  }

  function download(name, text) {
    const url = URL.createObjectURL(new Blob([text], { type: 'text/plain' }));
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    link.hidden = true;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  }

  const host = {
    native,
    pick(kind) {
      return native ? nativeDialog(kind, '', false) : browserPick(kind);
    },
    read,
    async saveAs(kind, suggested, text) {
      if (!native) {
        download(suggested, text);
        return suggested;
      }
      const picked = await nativeDialog(kind, suggested, true);
      if (!picked) return null;
      await write(picked.path, text);
      return picked.path;
    },
    write,
    // Asked when needed: only a window that writes PDF files binds it.
    get canPrintPdf() {
      return native && typeof root.nevoPrintPdf === 'function';
    },
    printPdf,
  };

  E.native = native;
  E.host = host;
  E.fsUrl = fsUrl;
  E.workDir = workDir;
  E.siblingPath = siblingPath;
  E.nativeDialog = nativeDialog;
})(globalThis);
