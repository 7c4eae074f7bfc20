// The course manager's control-code change: a plan of new codes from the
// chosen numbering, edited in place and checked, applied in one undo step.
(function (root) {
  'use strict';

  const ORDERS = [
    ['code', 'Nykyisen koodin mukaan'],
    ['course', 'Ratojen järjestyksessä'],
    ['map', 'Lännestä itään'],
  ];

  // A code's numeric value, or null when it is not plain digits.
  function codeNumber(code) {
    const s = String(code);
    return /^\d+$/.test(s) ? Number(s) : null;
  }

  function codesView(kit) {
    const { store, C, h, grid, muted, note, button, field, change, ctx } = kit;
    const state = store.state;
    const render = () => kit.render();
    const opt = { mode: 'number', from: 31, step: 1, offset: 100, order: 'code', skipConfusable: true };
    let planned = null; // Map control id → code text, or null to recompute
    const leftOut = new Set();

    let codeInputs = []; // [control id, input] of the last codes rendering
    let codeNote = null;
    let applyButton = null;

    function listedControls() {
      const list = state.project.controls.filter((c) => c.type === 'control');
      // Stable sort; codes that are not numbers count as 0.
      return list
        .map((c, i) => [c, codeNumber(c.code) ?? 0, i])
        .sort((a, b) => a[1] - b[1] || a[2] - b[2])
        .map((x) => x[0]);
    }

    function workingPlan() {
      return listedControls().map((c) => ({
        id: c.id,
        old: c.code,
        code: planned && planned.has(c.id) ? planned.get(c.id) : c.code,
      }));
    }

    function setOption(key, value) {
      opt[key] = value;
      planned = null;
      render();
    }

    function optNumber(key, min) {
      const input = h('input', { type: 'number', min: String(min), value: String(opt[key]) });
      input.addEventListener('change', () => {
        const n = Number(input.value);
        if (input.value.trim() === '' || !Number.isFinite(n)) setOption(key, opt[key]);
        else setOption(key, Math.max(min, n));
      });
      return input;
    }

    function codesRender() {
      const p = state.project;
      const out = [];
      const mode = h(
        'select',
        { onchange: () => setOption('mode', mode.value) },
        h('option', { value: 'number' }, 'Numeroi uudelleen'),
        h('option', { value: 'offset' }, 'Lisää luku nykyiseen')
      );
      mode.value = opt.mode === 'offset' ? 'offset' : 'number';
      const row = [field('mid', 'Tapa', mode)];
      if (mode.value === 'number') {
        const order = h(
          'select',
          { onchange: () => setOption('order', order.value) },
          ORDERS.map(([v, t]) => h('option', { value: v }, t))
        );
        order.value = opt.order;
        const skip = h('input', {
          type: 'checkbox',
          checked: opt.skipConfusable,
          onchange: () => setOption('skipConfusable', skip.checked),
        });
        row.push(
          field('short', 'Alkaen', optNumber('from', 1)),
          field('short', 'Väli', optNumber('step', 1)),
          field('mid', 'Järjestys', order),
          h('label', { class: 'check' }, skip, ' Ohita ylösalaisin sekoittuvat (66, 99, 68, 89, 86, 98, 69, 96)')
        );
      } else {
        row.push(field('mid', 'Lisättävä luku', optNumber('offset', -9999)));
      }
      out.push(h('div', { class: 'mgrRow' }, row));

      const listed = listedControls();
      if (!planned) {
        const ids = new Set(listed.filter((c) => !leftOut.has(c.id)).map((c) => c.id));
        const plan = C.renumberPlan(p, Object.assign({}, opt, { ids }));
        planned = new Map(plan.map((e) => [e.id, e.code]));
      }
      const plan = workingPlan();
      const names = new Map(C.controlStats(p).map((s) => [s.control.id, [...s.courses].join(', ')]));
      codeInputs = [];
      codeNote = note('');
      if (listed.length) {
        const rows = plan.map((entry) => {
          const box = h('input', {
            type: 'checkbox',
            title: 'Mukana numeroinnissa',
            checked: !leftOut.has(entry.id),
            onchange: () => {
              if (box.checked) leftOut.delete(entry.id);
              else leftOut.add(entry.id);
              planned = null;
              render();
            },
          });
          const input = h('input', {
            type: 'text',
            maxlength: '10',
            style: 'width:90px',
            value: entry.code,
            oninput: () => {
              if (!planned) planned = new Map();
              planned.set(entry.id, input.value);
              checkCodes();
            },
          });
          codeInputs.push([entry.id, input]);
          return [box, entry.old, input, names.get(entry.id) || ''];
        });
        out.push(grid([['Mukana'], ['Nyt'], ['Uusi'], ['Radat']], rows));
      } else {
        out.push(muted('Ei rasteja.'));
      }
      out.push(codeNote);
      applyButton = button('Ota koodit käyttöön', null, applyPlan, { class: 'primary' });
      out.push(
        h(
          'div',
          { class: 'mgrRow' },
          applyButton,
          button('Laske uudelleen', null, () => {
            planned = null;
            render();
          })
        )
      );
      out.push(
        muted(
          'Uudet koodit voi myös kirjoittaa suoraan sarakkeeseen. Mikään ei muutu ennen kuin painat Ota koodit käyttöön, ja muutoksen voi kumota.'
        )
      );
      return out;
    }

    function checkCodes() {
      if (!codeNote) return;
      const plan = workingPlan();
      const conflicts = C.codeConflicts(state.project, plan);
      const bad = new Set(conflicts);
      for (const [, input] of codeInputs) input.classList.toggle('bad', bad.has(input.value.trim()));
      const parts = [];
      if (conflicts.length) {
        parts.push(
          'Sama koodi useammalla rastilla tai tyhjä koodi: ' +
            conflicts.map((c) => (c === '' ? 'tyhjä' : c)).join(', ') +
            '.'
        );
      }
      const low = plan.map((e) => String(e.code).trim()).filter((c) => /^-?\d+$/.test(c) && Number(c) < 31);
      if (low.length) parts.push('IOF:n sääntöjen mukaan rastikoodin pitää olla yli 30: ' + low.join(', ') + '.');
      codeNote.textContent = parts.join(' ');
      codeNote.hidden = parts.length === 0;
      if (applyButton) applyButton.disabled = conflicts.length > 0;
    }

    function applyPlan() {
      const plan = workingPlan();
      if (plan.every((e) => String(e.code).trim() === String(e.old))) {
        ctx.toast('Koodit eivät muuttuneet.');
        return;
      }
      try {
        // A refused plan must not leave an empty undo step behind: let the
        // model refuse it (with its own message) before the snapshot.
        if (C.codeConflicts(state.project, plan).length) C.applyCodes(state.project, plan);
        change((p) => C.applyCodes(p, plan));
        planned = null;
        render();
        ctx.toast('Rastikoodit vaihdettu.');
      } catch (err) {
        ctx.fail(err);
      }
    }

    // A new plan; a fresh opening of the window also takes every control back in.
    function reset(opening) {
      planned = null;
      if (opening) leftOut.clear();
    }

    return { render: codesRender, rendered: checkCodes, reset };
  }

  root.NManager.views.codes = codesView;
})(globalThis);
