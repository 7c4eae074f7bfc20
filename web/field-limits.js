// Text fields with a length limit (maxlength). The browser cuts a longer paste or typing at the
// limit without a word; this tells the user, right under the field, how much fits and what was
// left out, so a name is never shortened behind their back. The note goes at the next edit
// that fits, or when the field loses focus.
(function (root) {
  'use strict';

  const NOTE_CLASS = 'fieldNote';
  // Long cut-off texts are shown by their start only.
  const SHOWN_CUT = 40;

  function noteText(max, cut) {
    const shown = cut.length > SHOWN_CUT ? cut.slice(0, SHOWN_CUT) + '…' : cut;
    return `Kenttään mahtuu enintään ${max} merkkiä: “${shown}” jäi pois.`;
  }

  function limited(el) {
    return (
      (el instanceof root.HTMLTextAreaElement || (el instanceof root.HTMLInputElement && el.type === 'text')) &&
      el.maxLength > 0
    );
  }

  function noteOf(el) {
    const next = el.nextElementSibling;
    return next && next.classList.contains(NOTE_CLASS) ? next : null;
  }

  function clear(el) {
    const note = noteOf(el);
    if (note) note.remove();
  }

  function show(el, text) {
    let note = noteOf(el);
    if (!note) {
      note = el.ownerDocument.createElement('p');
      note.className = NOTE_CLASS;
      note.setAttribute('role', 'status');
      el.after(note);
    }
    note.textContent = text;
  }

  // Typed or pasted text beyond the room left in the field (the selection is replaced).
  function overflow(el, event) {
    if (!event.inputType || !event.inputType.startsWith('insert')) return '';
    let data = event.data;
    if (data == null && event.dataTransfer) data = event.dataTransfer.getData('text/plain');
    if (!data) return '';
    if (el instanceof root.HTMLInputElement) data = data.replace(/[\r\n]+/g, '');
    const start = el.selectionStart == null ? el.value.length : el.selectionStart;
    const end = el.selectionEnd == null ? start : el.selectionEnd;
    const room = Math.max(0, el.maxLength - (el.value.length - (end - start)));
    return data.length > room ? data.slice(room) : '';
  }

  function install(doc) {
    doc.addEventListener(
      'beforeinput',
      (event) => {
        const el = event.target;
        if (!limited(el)) return;
        const cut = overflow(el, event);
        if (cut) show(el, noteText(el.maxLength, cut));
        else clear(el);
      },
      true
    );
    doc.addEventListener(
      'focusout',
      (event) => {
        if (limited(event.target)) clear(event.target);
      },
      true
    );
  }

  const NFieldLimits = { install, noteText };
  if (typeof module === 'object' && module.exports) module.exports = NFieldLimits;
  else {
    root.NFieldLimits = NFieldLimits;
    if (root.document) install(root.document);
  }
})(globalThis);
