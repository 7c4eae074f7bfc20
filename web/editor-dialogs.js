// The page's own questions and messages, shown in one modal dialog of the
// page. The browser's alert and confirm boxes would carry the page address
// (with its token) as their title and offer only OK and Cancel. Also what
// every view shares of the page's fields and dialogs: binding a field to the
// project, the map dialog and the course manager's window.
(function (root) {
  'use strict';
  /** The editor's shared record, filled by its sibling scripts. @type {Record<string, any>} */
  const E = (root.NEditor = root.NEditor || {});
  // Elements by id; each caller knows the kind of field it asks for.
  /** @type {(id: string) => any} */
  const $ = (id) => root.document.getElementById(id);
  const st = () => E.store.state;

  // One question at a time: a second waits until the first is answered.
  let queue = Promise.resolve();

  // The page's question dialogs, built here: the general one, and the
  // question about work left from a crash, which has a heading of its own.
  const KINDS = {
    ask: { id: 'askDialog', text: 'askText', buttons: 'askButtons', title: '' },
    restore: { id: 'restoreDialog', text: 'restoreInfo', buttons: 'restoreButtons', title: 'Palautetaanko työ?' },
  };

  function dialogOf(kind) {
    const k = KINDS[kind];
    const found = $(k.id);
    if (found) return found;
    const doc = root.document;
    const make = (tag, props) => Object.assign(doc.createElement(tag), props);
    const form = make('form', { method: 'dialog' });
    if (k.title) form.append(make('h2', { textContent: k.title }));
    form.append(make('p', { id: k.text }), make('div', { id: k.buttons, className: 'buttons end' }));
    const dlg = make('dialog', { id: k.id });
    dlg.append(form);
    doc.body.append(dlg);
    return dlg;
  }

  // Shows `text` with `buttons` ({label, value, primary}) and resolves with
  // the value of the button chosen. The button whose value is `focus` has the
  // focus, so Enter chooses it; Escape answers `cancel`. `kind` names the
  // dialog: 'ask', or 'restore' for the question about a crash's work.
  /**
   * @param {string} text
   * @param {Array<{label: string, value: string, primary?: boolean}>} buttons
   * @param {{focus?: string, cancel?: string, kind?: 'ask' | 'restore'}} [options]
   * @returns {Promise<string>}
   */
  function ask(text, buttons, { focus, cancel, kind = 'ask' } = {}) {
    const show = () =>
      new Promise((resolve) => {
        const dlg = dialogOf(kind);
        $(KINDS[kind].text).textContent = text;
        const row = $(KINDS[kind].buttons);
        row.replaceChildren();
        let focused = null;
        for (const b of buttons) {
          const el = root.document.createElement('button');
          el.value = b.value;
          el.textContent = b.label;
          if (b.primary) el.className = 'primary';
          if (b.value === focus) focused = el;
          row.appendChild(el);
        }
        dlg.returnValue = '';
        dlg.addEventListener(
          'close',
          () => {
            const v = dlg.returnValue;
            resolve(buttons.some((b) => b.value === v) ? v : cancel);
          },
          { once: true }
        );
        dlg.showModal();
        if (focused) focused.focus();
      });
    const answer = queue.then(show);
    queue = answer.catch(() => {});
    return answer;
  }

  // A yes-or-no question whose safe answer, "Peruuta", has the focus.
  async function confirmAsk(text, yesLabel) {
    const buttons = [
      { label: 'Peruuta', value: 'no' },
      { label: yesLabel, value: 'yes' },
    ];
    return (await ask(text, buttons, { focus: 'no', cancel: 'no' })) === 'yes';
  }

  // A message with one button; resolves when it is closed.
  async function alertMsg(text) {
    await ask(text, [{ label: 'OK', value: 'ok', primary: true }], { focus: 'ok', cancel: 'ok' });
  }

  // Present from the start, closed, as the rest of the page's dialogs are.
  for (const kind of Object.keys(KINDS)) dialogOf(kind);

  function anyDialogOpen() {
    return !!root.document.querySelector('dialog[open]');
  }

  // ---- fields ----

  // A field being typed in keeps its text.
  function setField(el, value) {
    if (root.document.activeElement !== el) el.value = value;
  }

  // One focus period of a field is one undo step, however many characters are typed.
  function bindField(id, apply) {
    const el = $(id);
    let period = {};
    const isCheck = el.type === 'checkbox';
    el.addEventListener('focus', () => {
      period = {};
    });
    el.addEventListener(isCheck || el.tagName === 'SELECT' ? 'change' : 'input', () => {
      const group = isCheck || root.document.activeElement !== el ? {} : period;
      E.store.change('field', () => apply(isCheck ? el.checked : el.value, el), { group });
    });
  }

  // ---- the map dialog and the course manager ----

  function mapInfoText() {
    const s = st();
    const m = s.map;
    const name = s.project.map.name;
    if (m) {
      // The loaded map by its own file: after an undo the project may name another, or none.
      const objects = new Intl.NumberFormat('fi-FI').format(m.objects.length);
      const symbols = m.symbols instanceof Map ? m.symbols.size : Object.keys(m.symbols || {}).length;
      const format =
        m.format === 'omap' ? 'OpenOrienteering Mapper' : m.format === 'image' ? 'kuva' : `OCAD ${m.version}`;
      let text = `${s.mapName || name}, ${format}. ${objects} objektia, ${symbols} symbolia.`;
      if (m.warnings && m.warnings.length) text += ' ' + m.warnings.join(' ');
      return text + ' ' + root.NGeo.describe(root.NGeo.fromMap(m)) + '.';
    }
    if (name) return `Karttaa ${name} ei ole avattu.`;
    return 'Ei karttaa.';
  }

  function openMapDialog() {
    $('mapInfo').textContent = mapInfoText();
    $('mapScale').value = st().project.map.scale;
    $('mapDialog').showModal();
  }

  // The course manager's window, on one of its views ('courses', 'codes',
  // 'forks', 'stats'), made by the page's start.
  function openManager(which, courseId) {
    if (E.manager && typeof E.manager.open === 'function') E.manager.open(which, courseId);
  }

  Object.assign(E, {
    ask,
    confirmAsk,
    alertMsg,
    anyDialogOpen,
    setField,
    bindField,
    mapInfoText,
    openMapDialog,
    openManager,
  });
})(globalThis);
