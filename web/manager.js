// The course manager window: a table of all courses, the forks and relay
// settings of one course, the control-code change and usage statistics.
// Every change is one undo step: snapshot, change the project, refresh.
(function (root) {
  'use strict';

  const KINDS = [
    ['normal', 'Rata'],
    ['score', 'Pistesuunnistus'],
    ['relay', 'Viesti'],
  ];
  const ORDERS = [
    ['code', 'Nykyisen koodin mukaan'],
    ['course', 'Ratojen järjestyksessä'],
    ['map', 'Lännestä itään'],
  ];
  const MAX_BRANCHES = 26;
  // Course names print in the title and the head of the description sheet; the side panel's
  // name field holds the same number of characters.
  const MAX_NAME = 60;
  // Relay settings: [key, label, min, max]
  const RELAY_FIELDS = [
    ['legs', 'Osuuksia', 1, 20],
    ['teams', 'Joukkueita', 1, 500],
    ['first', 'Ensimmäinen numero', 1, 99999],
  ];

  // Halves round upwards everywhere in the page (2.5 → 3, −2.5 → −2).
  const roundHalfUp = (x) => Math.floor(x + 0.5);

  // A code's numeric value, or null when it is not plain digits.
  function codeNumber(code) {
    const s = String(code);
    return /^\d+$/.test(s) ? Number(s) : null;
  }

  // Keeps letters and digits of any script and the given extra characters.
  function cleanName(text, extra) {
    const re = new RegExp('[^\\p{L}\\p{N}' + extra + ']', 'gu');
    return String(text).replace(re, '');
  }

  // The forking table of a relay course as CSV: BOM, ";" between fields,
  // CR LF after every line. Fields go out unquoted.
  function forkingCsv(C, course) {
    const table = C.relayTable(course);
    const legs = course.relay.legs;
    const head = ['Joukkue'];
    for (let l = 1; l <= legs; l++) head.push('Osuus ' + l);
    const lines = [head.join(';')];
    for (const row of table) {
      const fields = [String(row.bib)];
      for (const code of row.legs) fields.push(code ? course.name + ' ' + code : course.name);
      lines.push(fields.join(';'));
    }
    return '\uFEFF' + lines.map((l) => l + '\r\n').join('');
  }

  function csvName(course) {
    return cleanName(course.name + ' hajonnat.csv', ' ._-');
  }

  function NManager(ctx) {
    const doc = root.document;
    const dlg = doc.getElementById('managerDialog');
    const body = doc.getElementById('managerBody');
    const C = ctx.C;
    const state = ctx.state;

    let view = 'courses';
    let forkCourseId = null;
    const opt = { mode: 'number', from: 31, step: 1, offset: 100, order: 'code', skipConfusable: true };
    let planned = null; // Map control id → code text, or null to recompute
    const leftOut = new Set();

    // ---- small DOM helpers -------------------------------------------------
    function h(tag, props, ...kids) {
      const e = doc.createElement(tag);
      for (const [k, v] of Object.entries(props || {})) {
        if (v === undefined || v === null) continue;
        if (k === 'class') e.className = v;
        else if (k === 'style') e.style.cssText = v;
        else if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
        else if (k === 'disabled' || k === 'checked' || k === 'hidden') e[k] = !!v;
        else if (k === 'value') e.value = v;
        else e.setAttribute(k, v);
      }
      for (const kid of kids.flat()) {
        if (kid === null || kid === undefined || kid === false) continue;
        e.append(typeof kid === 'string' || typeof kid === 'number' ? String(kid) : kid);
      }
      return e;
    }

    // A grid table: cols are [title, num?]; rows are arrays of cell contents.
    function grid(cols, rows) {
      const head = h(
        'tr',
        null,
        cols.map(([t, num]) => h('th', { class: num ? 'num' : null }, t))
      );
      const trs = rows.map((cells) =>
        h(
          'tr',
          null,
          cells.map((c, i) => h('td', { class: cols[i] && cols[i][1] ? 'num' : null }, c))
        )
      );
      return h('table', { class: 'grid' }, h('thead', null, head), h('tbody', null, trs));
    }

    const muted = (text) => h('p', { class: 'muted' }, text);
    const note = (text) => h('div', { class: 'mgrNote', hidden: !text }, text || '');
    const button = (label, title, onclick, extra) =>
      h('button', Object.assign({ type: 'button', title, onclick }, extra || {}), label);
    const field = (cls, label, input) => h('label', { class: cls }, label, input);

    // ---- the one road of every change ------------------------------------
    function change(fn, rerender) {
      ctx.snapshot();
      fn(state.project);
      ctx.refresh();
      if (rerender) render();
    }

    const courseById = (id) => state.project.courses.find((c) => c.id === id) || null;

    function close() {
      if (dlg.open) dlg.close();
    }

    // ---- rendering ---------------------------------------------------------
    function render() {
      for (const tab of dlg.querySelectorAll('[data-tab]')) {
        tab.classList.toggle('on', tab.dataset.tab === view);
      }
      let content;
      if (view === 'courses') content = coursesView();
      else if (view === 'forks') content = forksView();
      else if (view === 'codes') content = codesView();
      else content = statsView();
      body.replaceChildren(...content);
      if (view === 'codes') checkCodes();
    }

    // Number field that stores a value of at least 0 (0 when not a number).
    function countField(course, key) {
      const input = h('input', {
        type: 'number',
        min: '0',
        style: 'width:72px',
        value: course[key] ? String(course[key]) : '',
      });
      input.addEventListener('change', () => {
        const n = Number(input.value);
        const v = input.value.trim() === '' || !Number.isFinite(n) ? 0 : Math.max(0, n);
        change(() => {
          const c = courseById(course.id);
          if (c) c[key] = v;
        });
        input.value = v ? String(v) : '';
      });
      return input;
    }

    function textField(course, key, cls, maxlength) {
      const input = h('input', { type: 'text', class: cls, value: course[key] || '', maxlength });
      input.addEventListener('change', () => {
        const v = input.value.trim();
        change(() => {
          const c = courseById(course.id);
          if (c) c[key] = v;
        });
        input.value = v;
      });
      return input;
    }

    function lengthText(p, course) {
      if (course.kind === 'score') return '–';
      const codes = C.variationCodes(course);
      if (course.forks && course.forks.length && codes.length > 1) {
        const lens = codes.map((code) => C.courseLength(p, C.variation(course, code)));
        return ctx.fmtLen(Math.min(...lens)) + '–' + ctx.fmtLen(Math.max(...lens));
      }
      return ctx.fmtLen(C.courseLength(p, course));
    }

    function coursesView() {
      const p = state.project;
      const out = [];
      const cols = [
        ['Nimi'],
        ['Tyyppi'],
        ['Sarjat (pilkulla)'],
        ['Juoksijat'],
        ['Nousu m'],
        ['Mittakaava'],
        ['Rastit', true],
        ['Pituus', true],
        ['', true],
      ];
      const n = p.courses.length;
      const rows = p.courses.map((course, i) => {
        const kind = h(
          'select',
          {
            onchange: () => {
              change(() => {
                const c = courseById(course.id);
                if (c) c.kind = kind.value;
              }, true);
            },
          },
          KINDS.map(([v, t]) => h('option', { value: v }, t))
        );
        kind.value = course.kind;
        const id = course.id;
        const buttons = h(
          'span',
          { class: 'rowButtons' },
          button('Avaa', 'Näytä kartalla', () => {
            state.courseId = id;
            close();
            ctx.refresh();
          }),
          button(
            '↑',
            'Siirrä ylös',
            () =>
              change(
                (pr) =>
                  swap(
                    pr.courses,
                    pr.courses.findIndex((c) => c.id === id),
                    -1
                  ),
                true
              ),
            { disabled: i === 0 }
          ),
          button(
            '↓',
            'Siirrä alas',
            () =>
              change(
                (pr) =>
                  swap(
                    pr.courses,
                    pr.courses.findIndex((c) => c.id === id),
                    1
                  ),
                true
              ),
            { disabled: i === n - 1 }
          ),
          button('Kopioi', 'Tee radasta kopio', () => change((pr) => C.copyCourse(pr, courseById(id)), true)),
          button('Poista', 'Poista rata', async () => {
            const c = courseById(id);
            if (!c) return;
            if (!(await ctx.confirmAsk('Poistetaanko rata ' + c.name + '? Rastit säilyvät.', 'Poista'))) return;
            if (!courseById(id)) return;
            change((pr) => {
              C.removeCourse(pr, id);
              if (state.courseId === id) state.courseId = null;
            }, true);
          })
        );
        return [
          textField(course, 'name', null, String(MAX_NAME)),
          kind,
          textField(course, 'classes'),
          countField(course, 'runners'),
          countField(course, 'climb'),
          countField(course, 'printScale'),
          String(C.controlCount(p, course)),
          lengthText(p, course),
          buttons,
        ];
      });
      out.push(n ? grid(cols, rows) : muted('Ei ratoja.'));
      out.push(
        h(
          'p',
          null,
          button('Uusi rata', null, () => change((pr) => C.addCourse(pr), true))
        )
      );
      out.push(
        muted('Sarjat ja juoksijamäärät viedään IOF XML -tiedostoon, ja juoksijamäärästä lasketaan rastien kuormitus.')
      );
      return out;
    }

    function swap(list, i, dir) {
      const j = i + dir;
      if (i < 0 || j < 0 || j >= list.length) return;
      [list[i], list[j]] = [list[j], list[i]];
    }

    // ---- forks and relay ---------------------------------------------------
    function activeForks(course) {
      const out = [];
      for (const id of course.legs) {
        const f = course.forks.find((fk) => fk.id === id);
        if (f && !out.includes(f)) out.push(f);
      }
      return out;
    }

    function forksView() {
      const p = state.project;
      let course = courseById(forkCourseId);
      if (!course) course = courseById(state.courseId) || p.courses[0] || null;
      if (!course) {
        forkCourseId = null;
        return [muted('Tee ensin rata.')];
      }
      forkCourseId = course.id;
      const cid = course.id;
      const out = [];

      const pick = h(
        'select',
        {
          onchange: () => {
            forkCourseId = Number(pick.value);
            render();
          },
        },
        p.courses.map((c) => h('option', { value: String(c.id) }, c.name))
      );
      pick.value = String(cid);
      const relayBox = h('input', {
        type: 'checkbox',
        checked: course.kind === 'relay',
        onchange: () =>
          change(() => {
            const c = courseById(cid);
            if (c) c.kind = relayBox.checked ? 'relay' : 'normal';
          }, true),
      });
      out.push(
        h(
          'div',
          { class: 'mgrRow' },
          field('mid', 'Rata', pick),
          h('label', { class: 'check' }, relayBox, ' Viesti'),
          button('Lisää hajonta', null, () => change((pr) => C.addFork(pr, courseById(cid), 2), true))
        )
      );

      const forkProblems = C.problems(p, course).filter((s) => s.includes('Hajonnassa') || s.includes('Viestiradalla'));
      out.push(note(forkProblems.join(' ')));

      const forks = activeForks(course);
      if (!forks.length) {
        out.push(
          muted('Radalla ei ole hajontoja. Hajonnan paikkaa radalla voi siirtää sivupaneelin rastilistassa nuolilla.')
        );
      }
      const byId = C.byId(p);
      forks.forEach((fork, n) => out.push(forkBox(course, fork, n + 1, byId)));

      if (forks.length) {
        out.push(h('h3', null, 'Hajonnat'));
        const rows = [];
        for (const code of C.variationCodes(course)) {
          if (!code) continue;
          const v = C.variation(course, code);
          const codes = v.legs
            .map((id) => byId.get(id))
            .filter((c) => c && c.type === 'control')
            .map((c) => c.code)
            .join(' ');
          rows.push([code, codes, String(C.controlCount(p, v)), ctx.fmtLen(C.courseLength(p, v))]);
        }
        out.push(grid([['Hajonta'], ['Rastit'], ['Määrä', true], ['Pituus', true]], rows));
      }

      if (course.kind === 'relay') out.push(...relaySection(course));
      return out;
    }

    function forkBox(course, fork, n, byId) {
      const cid = course.id;
      const fid = fork.id;
      const lines = fork.branches.map((branch, b) => {
        const msg = h('span', { class: 'muted mgrMsg' });
        const input = h('input', {
          type: 'text',
          placeholder: 'rastikoodit välilyönnillä, esim. 33 41 52',
          value: branch
            .map((id) => byId.get(id))
            .filter(Boolean)
            .map((c) => c.code)
            .join(' '),
        });
        input.addEventListener('change', () => {
          const pieces = input.value.split(/[\s,;]+/).filter((s) => s !== '');
          // One lookup table, so a pasted list of any length costs its length.
          const byCode = new Map();
          for (const c of state.project.controls) {
            if (c.type === 'control' && !byCode.has(c.code)) byCode.set(c.code, c);
          }
          const ids = [];
          const missing = [];
          for (const piece of pieces) {
            const c = byCode.get(piece);
            if (c) ids.push(c.id);
            else missing.push(piece);
          }
          const refuse = (text) => {
            input.classList.add('bad');
            msg.textContent = text;
          };
          if (missing.length) {
            refuse('Ei rastia: ' + missing.slice(0, 10).join(', ') + (missing.length > 10 ? ' …' : ''));
            return;
          }
          const now = courseById(cid);
          if (!now) return;
          const trial = Object.assign({}, now, {
            forks: now.forks.map((f) =>
              f.id === fid ? { id: f.id, branches: f.branches.map((br, i) => (i === b ? ids : br)) } : f
            ),
          });
          try {
            C.checkCourseSize(trial);
          } catch (err) {
            refuse(err.message);
            return;
          }
          change(() => {
            const f = findFork(cid, fid);
            if (f && f.branches[b]) f.branches[b] = ids;
          }, true);
        });
        return h(
          'div',
          { class: 'branch' },
          h('span', { class: 'letter' }, String.fromCharCode(65 + b)),
          input,
          button('Kartalta', 'Napsauta rastit kartalla', () => {
            state.courseId = cid;
            close();
            ctx.setTool('control');
            state.forkEdit = { courseId: cid, forkId: fid, branch: b };
            ctx.refresh();
          }),
          button(
            '✕',
            'Poista haara',
            () =>
              change(() => {
                const f = findFork(cid, fid);
                if (f && f.branches.length > 1) f.branches.splice(b, 1);
              }, true),
            { disabled: fork.branches.length <= 1 }
          ),
          msg
        );
      });
      return h(
        'div',
        { class: 'fork' },
        h('h4', null, 'Hajonta ' + n),
        placeField(course, fork),
        lines,
        h(
          'div',
          { class: 'mgrRow' },
          button(
            'Lisää haara',
            null,
            () =>
              change(() => {
                const f = findFork(cid, fid);
                if (f && f.branches.length < MAX_BRANCHES) f.branches.push([]);
              }, true),
            { disabled: fork.branches.length >= MAX_BRANCHES }
          ),
          button(
            'Poista hajonta',
            null,
            () =>
              change(() => {
                const c = courseById(cid);
                if (c) C.removeFork(c, fid);
              }, true),
            { class: 'danger' }
          )
        )
      );
    }

    // The fork's place in the course as one choice: after which entry of the run it stands.
    // A new fork comes before the finish; from here it goes anywhere in one step.
    function placeField(course, fork) {
      const cid = course.id;
      const fid = fork.id;
      const others = course.legs.filter((id) => id !== fid);
      const byId = C.byId(state.project);
      const forkNumber = new Map(activeForks(course).map((f, i) => [f.id, i + 1]));
      const after = (id) => {
        const c = byId.get(id);
        if (c && c.type === 'start') return 'Lähdön ' + c.code + ' jälkeen';
        if (c && c.type === 'finish') return 'Maalin ' + c.code + ' jälkeen';
        if (c) return 'Rastin ' + c.code + ' jälkeen';
        return 'Hajonnan ' + (forkNumber.get(id) || '') + ' jälkeen';
      };
      const options = [h('option', { value: '0' }, 'Radan alussa')];
      others.forEach((id, i) => options.push(h('option', { value: String(i + 1) }, after(id))));
      const pick = h('select', null, options);
      pick.value = String(Math.max(0, course.legs.indexOf(fid)));
      pick.addEventListener('change', () => {
        const at = Number(pick.value);
        change(() => {
          const c = courseById(cid);
          if (!c) return;
          const from = c.legs.indexOf(fid);
          if (from < 0) return;
          c.legs.splice(from, 1);
          c.legs.splice(at, 0, fid);
        }, true);
      });
      return h('div', { class: 'mgrRow' }, field('mid', 'Paikka radalla', pick));
    }

    function findFork(cid, fid) {
      const c = courseById(cid);
      return c ? c.forks.find((f) => f.id === fid) || null : null;
    }

    function relaySection(course) {
      const cid = course.id;
      const out = [h('h3', null, 'Viesti')];
      const fields = RELAY_FIELDS.map(([key, label, min, max]) => {
        const input = h('input', {
          type: 'number',
          min: String(min),
          max: String(max),
          value: String(course.relay[key]),
        });
        input.addEventListener('change', () => {
          let v = roundHalfUp(Number(input.value));
          if (!Number.isFinite(v) || v === 0 || input.value.trim() === '') v = min;
          v = Math.min(max, Math.max(min, v));
          change(() => {
            const c = courseById(cid);
            if (c) c.relay[key] = v;
          }, true);
        });
        return field('short', label, input);
      });
      out.push(h('div', { class: 'mgrRow' }, fields));
      const cols = [['Joukkue']];
      for (let l = 1; l <= course.relay.legs; l++) cols.push(['Osuus ' + l]);
      const rows = C.relayTable(course).map((row) => [String(row.bib), ...row.legs.map((code) => code || '–')]);
      out.push(grid(cols, rows));
      out.push(
        h(
          'p',
          null,
          button('Vie taulukko (CSV)…', null, () => exportCsv(cid))
        )
      );
      return out;
    }

    async function exportCsv(cid) {
      const course = courseById(cid);
      if (!course) return;
      try {
        const path = await ctx.host.saveAs('csv', csvName(course), forkingCsv(C, course));
        if (path) ctx.toast('Hajontataulukko tallennettu.');
      } catch (err) {
        ctx.fail(err);
      }
    }

    // ---- control codes -----------------------------------------------------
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

    function codesView() {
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

    // ---- statistics --------------------------------------------------------
    function statsView() {
      const p = state.project;
      const out = [h('h3', null, 'Radat')];
      const m = (x) => roundHalfUp(x) + ' m';
      if (p.courses.length) {
        const rows = p.courses.map((course) => {
          const runners = course.kind === 'relay' ? course.relay.teams * course.relay.legs : course.runners;
          const legs = C.legs(p, course);
          const meters = legs.map((l) => l.meters);
          const len = C.courseLength(p, course);
          return [
            course.name,
            course.classes,
            runners ? String(runners) : '',
            String(C.controlCount(p, course)),
            course.kind === 'score' ? '–' : ctx.fmtLen(len),
            course.climb ? course.climb + ' m' : '',
            meters.length ? m(Math.min(...meters)) : '',
            meters.length ? m(Math.max(...meters)) : '',
            meters.length ? m(len / meters.length) : '',
          ];
        });
        out.push(
          grid(
            [
              ['Rata'],
              ['Sarjat'],
              ['Juoksijat', true],
              ['Rastit', true],
              ['Pituus', true],
              ['Nousu', true],
              ['Lyhin väli', true],
              ['Pisin väli', true],
              ['Keskim.', true],
            ],
            rows
          )
        );
      } else {
        out.push(muted('Ei ratoja.'));
      }

      out.push(h('h3', null, 'Rastien kuormitus'));
      const stats = C.controlStats(p)
        .map((s, i) => [s, i])
        .filter(([s]) => s.control.type === 'control');
      const unused = stats.filter(([s]) => s.visits === 0).map(([s]) => s.control.code);
      out.push(note(unused.length ? 'Ei millään radalla: ' + unused.join(', ') + '.' : ''));
      if (stats.length) {
        stats.sort(([a, i], [b, j]) => b.runners - a.runners || b.visits - a.visits || i - j);
        const rows = stats.map(([s]) => {
          const r = roundHalfUp(s.runners);
          return [
            s.control.code,
            String(s.courses.size ?? s.courses.length),
            String(s.visits),
            r ? String(r) : '',
            [...s.courses].join(', '),
          ];
        });
        out.push(grid([['Koodi'], ['Ratoja', true], ['Käyntejä', true], ['Juoksijoita', true], ['Radat']], rows));
      } else {
        out.push(muted('Ei rasteja.'));
      }
      out.push(
        muted(
          'Juoksijoiden määrä lasketaan Radat-välilehdellä annetuista määristä. Hajonnan haara saa tasan oman osuutensa radan juoksijoista.'
        )
      );
      return out;
    }

    // ---- wiring ------------------------------------------------------------
    for (const tab of dlg.querySelectorAll('[data-tab]')) {
      tab.addEventListener('click', () => {
        view = tab.dataset.tab;
        planned = null;
        render();
      });
    }
    const closeButton = doc.getElementById('managerClose');
    if (closeButton) closeButton.addEventListener('click', close);

    function open(which, courseId) {
      if (which) view = which;
      if (courseId !== undefined && courseId !== null) forkCourseId = courseId;
      else if (which === 'forks' && state.courseId !== null && state.courseId !== undefined) {
        forkCourseId = state.courseId;
      }
      planned = null;
      leftOut.clear();
      render();
      if (!dlg.open) dlg.showModal();
    }

    return { open };
  }

  NManager.forkingCsv = forkingCsv;
  NManager.csvName = csvName;
  if (typeof module === 'object' && module.exports) module.exports = NManager;
  else root.NManager = NManager;
})(globalThis);
