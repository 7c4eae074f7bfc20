// The page's own questions and messages, shown in one modal dialog of the
// page. The browser's alert and confirm boxes would carry the page address
// (with its token) as their title and offer only OK and Cancel.
(function (root) {
  'use strict';
  const E = (root.NEditor = root.NEditor || {});
  const $ = (id) => root.document.getElementById(id);

  // One question at a time: a second waits until the first is answered.
  let queue = Promise.resolve();

  // Shows `text` with `buttons` ({label, value, primary}) and resolves with
  // the value of the button chosen. The button whose value is `focus` has the
  // focus, so Enter chooses it; Escape answers `cancel`.
  function ask(text, buttons, { focus, cancel } = {}) {
    const show = () =>
      new Promise((resolve) => {
        const dlg = $('askDialog');
        $('askText').textContent = text;
        const row = $('askButtons');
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

  Object.assign(E, { ask, confirmAsk, alertMsg });
})(globalThis);
