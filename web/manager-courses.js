// The course manager's table of all courses: names, kinds, classes, runners,
// climb and print scale in place; moving, copying, adding and removing.
(function (root) {
  'use strict';

  const KINDS = [
    ['normal', 'Rata'],
    ['score', 'Pistesuunnistus'],
    ['relay', 'Viesti'],
  ];
  // Course names print in the title and the head of the description sheet; the side panel's
  // name field holds the same number of characters.
  const MAX_NAME = 60;

  function swap(list, i, dir) {
    const j = i + dir;
    if (i < 0 || j < 0 || j >= list.length) return;
    [list[i], list[j]] = [list[j], list[i]];
  }

  function coursesView(kit) {
    const { store, C, h, grid, muted, button, change, courseById, ctx } = kit;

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

    const move = (id, dir) =>
      change(
        (pr) =>
          swap(
            pr.courses,
            pr.courses.findIndex((c) => c.id === id),
            dir
          ),
        true
      );

    async function remove(id) {
      const c = courseById(id);
      if (!c) return;
      if (!(await ctx.confirmAsk('Poistetaanko rata ' + c.name + '? Rastit säilyvät.', 'Poista'))) return;
      if (!courseById(id)) return;
      change((pr) => C.removeCourse(pr, id), true);
    }

    function render() {
      const p = store.state.project;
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
            kit.close();
            store.selectCourse(id);
          }),
          button('↑', 'Siirrä ylös', () => move(id, -1), { disabled: i === 0 }),
          button('↓', 'Siirrä alas', () => move(id, 1), { disabled: i === n - 1 }),
          button('Kopioi', 'Tee radasta kopio', () => change((pr) => C.copyCourse(pr, courseById(id)), true)),
          button('Poista', 'Poista rata', () => remove(id))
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

    return { render };
  }

  root.NManager.views.courses = coursesView;
})(globalThis);
