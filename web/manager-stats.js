// The course manager's statistics: the courses' lengths and legs, and how
// many courses, visits and runners each control gets.
(function (root) {
  'use strict';

  function statsView(kit) {
    const { store, C, h, grid, muted, note, roundHalfUp, ctx } = kit;
    const state = store.state;

    function statsRender() {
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

    return { render: statsRender };
  }

  root.NManager.views.stats = statsView;
})(globalThis);
