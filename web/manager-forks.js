// The course manager's forks and relay view: the forks of one course, their
// branches and place in the course, the variations they make, and the relay
// settings with the forking table, which also leaves as a CSV file.
(function (root) {
  'use strict';

  const MAX_BRANCHES = 26;
  /** Relay settings: [key, label, min, max] @type {Array<[string, string, number, number]>} */
  const RELAY_FIELDS = [
    ['legs', 'Osuuksia', 1, 20],
    ['teams', 'Joukkueita', 1, 500],
    ['first', 'Ensimmäinen numero', 1, 99999],
  ];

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

  function forksView(kit) {
    const { store, C, h, grid, muted, note, button, field, change, courseById, roundHalfUp, ctx } = kit;
    const state = store.state;
    const render = () => kit.render();
    const close = () => kit.close();
    let forkCourseId = null;

    function activeForks(course) {
      const out = [];
      for (const id of course.legs) {
        const f = course.forks.find((fk) => fk.id === id);
        if (f && !out.includes(f)) out.push(f);
      }
      return out;
    }

    function forksRender() {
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
            close();
            store.batch(() => {
              store.selectCourse(cid);
              store.setTool('control');
              store.setForkEdit({ courseId: cid, forkId: fid, branch: b });
            });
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

    // The course to show: the one given, else the editor's course.
    function show(courseId) {
      if (courseId != null) forkCourseId = courseId;
      else if (state.courseId != null) forkCourseId = state.courseId;
    }

    return { render: forksRender, show };
  }

  root.NManager.views.forks = forksView;
  root.NManager.forkingCsv = forkingCsv;
  root.NManager.csvName = csvName;
})(globalThis);
