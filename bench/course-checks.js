// Course-check benchmark (not a test): the checks of every course of a project
// of 1000 controls and 20 courses, against a plain version that compares every
// course control with every control of the project, measured in the same run.
// Prints the best time of each and their ratio.
//
//   node bench/course-checks.js            best of 5 runs
//   node bench/course-checks.js --runs 9
'use strict';
const C = require('../web/course.js');

const RUNS = Number((process.argv.indexOf('--runs') > 0 && process.argv[process.argv.indexOf('--runs') + 1]) || 5);

// 1000 controls spread over a 4 × 3 km area at 1:10000 (10 map units a metre), and
// 20 courses of a start, 25 controls and a finish each.
function project() {
  let seed = 11;
  const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  const p = C.newProject();
  p.map.scale = 10000;
  const controls = [];
  for (let i = 0; i < 1000; i++) {
    const c = C.addControl(p, 'control', Math.floor(random() * 40000), Math.floor(random() * 30000));
    c.code = String(100 + i);
    controls.push(c);
  }
  const start = C.addControl(p, 'start', 0, 0);
  const finish = C.addControl(p, 'finish', 40000, 30000);
  for (let k = 0; k < 20; k++) {
    const course = C.addCourse(p);
    course.legs = [start.id];
    for (let j = 0; j < 25; j++) course.legs.push(controls[Math.floor(random() * controls.length)].id);
    course.legs.push(finish.id);
  }
  return p;
}

// The closeness part done the plain way: every control of the course against every control.
function plainCloseness(p, course) {
  const byId = C.byId(p);
  const own = [...new Set(C.allIds(course))].map((id) => byId.get(id)).filter((c) => c && c.type === 'control');
  const out = [];
  for (const a of own) {
    for (const b of p.controls) {
      if (a === b || b.type !== 'control') continue;
      const d = C.toMeters(Math.hypot(a.x - b.x, a.y - b.y), p.map.scale);
      if (d < 30) out.push(`Rastit ${a.code} ja ${b.code} ovat vain ${C.round(d)} m päässä toisistaan.`);
    }
  }
  return out;
}

function best(fn) {
  let fastest = Infinity;
  for (let r = 0; r < RUNS; r++) {
    const t0 = process.hrtime.bigint();
    fn();
    fastest = Math.min(fastest, Number(process.hrtime.bigint() - t0) / 1e6);
  }
  return fastest;
}

const p = project();
let sentences = 0;
const checks = best(() => {
  sentences = 0;
  for (const course of p.courses) sentences += C.problems(p, course).length;
});
const plain = best(() => {
  for (const course of p.courses) plainCloseness(p, course);
});
console.log(`controls ${p.controls.length}, courses ${p.courses.length}, sentences ${sentences}`);
console.log(`all course checks  ${checks.toFixed(2)} ms`);
console.log(`plain closeness    ${plain.toFixed(2)} ms`);
console.log(`checks / plain     ${(checks / plain).toFixed(2)}`);
