// The course model: the project record and everything computed from it (legs, lengths, control
// numbers, checks, forks and relay variations, code renumbering, IOF XML course data).
// Plain functions over plain records; no document facilities, so it runs under Node as well.
(function (root) {
  'use strict';

  // Version of the project record this module reads and writes.
  const FORMAT = 1;

  // Codes that read as another code when the map is seen upside down.
  const CONFUSABLE = ['66', '99', '68', '89', '86', '98', '69', '96'];

  const TYPES = ['start', 'control', 'finish'];
  const DESC_MODES = ['symbols', 'text', 'both'];
  const DESC_LANGS = ['fi', 'en'];
  const KINDS = ['normal', 'score', 'relay'];

  // The variation list grows as a product of branch counts; past this it would be unusable anyway.
  const MAX_VARIATIONS = 500;
  // IOF course-planning minimum between two controls, metres.
  const MIN_CONTROL_GAP_M = 30;
  // Relay variations whose lengths differ by more than this share are reported.
  const MAX_RELAY_SPREAD = 0.05;
  // Far beyond any course or map object a setter makes, and small enough that a redraw, the
  // checks and an undo step stay quick. A file beyond them is refused when it is read.
  // A course's entries are its legs, its fork records and the controls of every branch. The
  // editor's own text field takes 400 characters; every undo step keeps a copy of each text.
  const LIMITS = { courseEntries: 1000, objectPoints: 10000, textChars: 10000 };
  const fiNumber = (n) => n.toLocaleString('fi-FI');

  const MSG = {
    notProject: 'Tiedosto ei ole Nevo-projekti tai sen versio ei ole tuettu.',
    badControls: 'Projektin rastitiedot ovat virheelliset.',
    codesNotUnique: 'Rastikoodien pitää olla yksilöllisiä.',
    noCourseData: 'Tiedostossa ei ole IOF XML 3.0 -ratatietoja.',
    doctype: 'Tiedostoa ei tuotu: siinä on DOCTYPE-määrittely, jota IOF XML -tiedostoissa ei ole.',
    tooDeep: 'Tiedoston tiedot ovat sisäkkäin liian monella tasolla; se ei ole Nevo-projekti.',
    badJsonAt: (line, col) =>
      'Tiedosto ei ole kelvollista JSON-tekstiä: virhe rivillä ' + line + ', sarakkeessa ' + col + '.',
    badJsonEnd: 'Tiedosto ei ole kelvollista JSON-tekstiä: se päättyy kesken.',
    tooLongCourse: (name, n) =>
      `Radalla "${name}" on ${fiNumber(n)} rastia, mutta radalla voi olla enintään ${fiNumber(LIMITS.courseEntries)}.`,
    tooManyPoints: (n) =>
      `Karttakohteessa on ${fiNumber(n)} pistettä, mutta kohteessa voi olla enintään ${fiNumber(LIMITS.objectPoints)}.`,
    tooLongText: (n) =>
      `Karttakohteen tekstissä on ${fiNumber(n)} merkkiä, mutta tekstissä voi olla enintään ${fiNumber(LIMITS.textChars)}.`,
  };

  class CourseError extends Error {}

  // Halves go upwards everywhere in the page: 2.5 → 3, −2.5 → −2.
  function round(v) {
    return Math.floor(v + 0.5);
  }

  function isRecord(v) {
    return v !== null && typeof v === 'object' && !Array.isArray(v);
  }

  function defaultDims() {
    return { circle: 5, start: 6, finishInner: 4, finishOuter: 6, line: 0.35, number: 4 };
  }
  function defaultMap() {
    return { path: '', name: '', scale: 15000 };
  }
  function defaultEvent() {
    return { name: '', date: '', organizer: '' };
  }
  function defaultStyle() {
    return { overprint: '#b4009e', desc: '#000000', cell: 6 };
  }
  function defaultFinish() {
    return { sym: '14.3', dist: '' };
  }
  function defaultRelay() {
    return { legs: 3, teams: 10, first: 1 };
  }
  function defaultGaps() {
    return { circles: {}, legs: {} };
  }

  // ---------------------------------------------------------------- gaps in circles and legs

  // A course's gaps: `circles` keyed by control id, each a list of [from, to] in degrees, counter-
  // clockwise from map east (y up) with 0 <= from < 360 and from < to <= from + 360; `legs` keyed
  // "a-b" like bends, each a list of [from, to] as shares 0…1 of the leg's centre-to-centre route.
  // Overlapping gaps are joined, so a list never holds more than these.
  const MAX_GAPS_PER_LINE = 32;
  // All gaps of one course; far beyond what a setter cuts, small enough to stay quick.
  const MAX_GAPS_PER_COURSE = 2000;
  const FULL_TURN = 360;

  // Joins overlapping [from, to] spans on the line 0…len; the result is sorted.
  function joinSpans(spans) {
    const sorted = spans.filter((g) => g[1] > g[0]).sort((a, b) => a[0] - b[0]);
    const out = [];
    for (const g of sorted) {
      const last = out[out.length - 1];
      if (last && g[0] <= last[1]) last[1] = Math.max(last[1], g[1]);
      else out.push([g[0], g[1]]);
    }
    return out;
  }

  // Tenths of a degree and millionths of a leg: well below a line's width on any print.
  const roundTo = (v, per) => Math.round(v * per) / per;

  // Circle gaps joined where they overlap, also across 0°.
  function joinArcs(arcs) {
    const flat = [];
    for (const [from, to] of arcs) {
      if (to > FULL_TURN) flat.push([from, FULL_TURN], [0, to - FULL_TURN]);
      else flat.push([from, to]);
    }
    const spans = joinSpans(flat);
    if (spans.length > 1 && spans[0][0] === 0 && spans[spans.length - 1][1] === FULL_TURN) {
      const last = spans.pop();
      spans[0] = [last[0], spans[0][1] + FULL_TURN];
    }
    return spans;
  }

  // One circle gap from a file or the tool, or null when it is no gap at all.
  function arcOf(g) {
    if (!Array.isArray(g) || g.length !== 2 || !Number.isFinite(g[0]) || !Number.isFinite(g[1])) return null;
    const span = roundTo(g[1] - g[0], 10);
    if (!(span > 0)) return null;
    const from = roundTo(((g[0] % FULL_TURN) + FULL_TURN) % FULL_TURN, 10) % FULL_TURN;
    return [from, roundTo(from + Math.min(span, FULL_TURN), 10)];
  }

  // One leg gap, clipped to the leg, or null.
  function spanOf(g) {
    if (!Array.isArray(g) || g.length !== 2 || !Number.isFinite(g[0]) || !Number.isFinite(g[1])) return null;
    const from = roundTo(Math.max(0, Math.min(1, Math.min(g[0], g[1]))), 1e6);
    const to = roundTo(Math.max(0, Math.min(1, Math.max(g[0], g[1]))), 1e6);
    return to > from ? [from, to] : null;
  }

  function cleanGapList(list, one, join) {
    if (!Array.isArray(list)) return [];
    const gaps = [];
    for (const g of list.slice(0, 4 * MAX_GAPS_PER_LINE)) {
      const clean = one(g);
      if (clean) gaps.push(clean);
    }
    return join(gaps).slice(0, MAX_GAPS_PER_LINE);
  }

  // The course's gaps as this module keeps them: keys of controls that exist, numbers that make
  // sense, overlaps joined; anything else in a file is dropped like a broken bend.
  function cleanGaps(course, controlIds) {
    const given = isRecord(course.gaps) ? course.gaps : {};
    const gaps = defaultGaps();
    let budget = MAX_GAPS_PER_COURSE;
    const take = (table, key, list) => {
      if (budget <= 0 || !list.length) return;
      table[key] = list.slice(0, budget);
      budget -= table[key].length;
    };
    if (isRecord(given.circles)) {
      for (const key of Object.keys(given.circles)) {
        if (!controlIds.has(Number(key)) || String(Number(key)) !== key) continue;
        take(gaps.circles, key, cleanGapList(given.circles[key], arcOf, joinArcs));
      }
    }
    if (isRecord(given.legs)) {
      for (const key of Object.keys(given.legs)) {
        const m = /^(-?\d+)-(-?\d+)$/.exec(key);
        if (!m || !controlIds.has(Number(m[1])) || !controlIds.has(Number(m[2]))) continue;
        take(gaps.legs, key, cleanGapList(given.legs[key], spanOf, joinSpans));
      }
    }
    // A course without gaps keeps the record it was made with.
    if (Object.keys(gaps.circles).length || Object.keys(gaps.legs).length) course.gaps = gaps;
    else delete course.gaps;
  }

  function gapTable(course, kind) {
    if (!isRecord(course.gaps)) course.gaps = defaultGaps();
    const table = course.gaps[kind];
    if (isRecord(table)) return table;
    course.gaps[kind] = {};
    return course.gaps[kind];
  }

  // Adds a gap to a control's circle (kind "circles", key the control id, from and to in degrees
  // counter-clockwise) or to a leg (kind "legs", key "a-b", from and to shares of the route).
  // Returns false when the gap is empty or the line already has as many gaps as it may.
  function addGap(course, kind, key, from, to) {
    const circle = kind === 'circles';
    const gap = circle ? arcOf([from, to]) : spanOf([from, to]);
    if (!gap) return false;
    const table = gapTable(course, kind);
    const k = String(key);
    const list = (circle ? joinArcs : joinSpans)([...(table[k] || []), gap]);
    if (list.length > MAX_GAPS_PER_LINE) return false;
    table[k] = list;
    return true;
  }

  // Removes every gap of one circle or leg; true when there were some.
  function clearGaps(course, kind, key) {
    const table = gapTable(course, kind);
    const k = String(key);
    if (!table[k]) return false;
    delete table[k];
    return true;
  }

  // ---------------------------------------------------------------- score points

  // A control's own points on score courses; beyond this nobody sets them, and the field keeps
  // within it.
  const MAX_POINTS = 1000;
  function validPoints(v) {
    return typeof v === 'number' && Number.isFinite(v) && v >= 0 && v <= MAX_POINTS;
  }

  // ---------------------------------------------------------------- project record

  function newProject() {
    return {
      format: FORMAT,
      event: defaultEvent(),
      map: defaultMap(),
      controls: [],
      courses: [],
      nextId: 1,
      dims: defaultDims(),
      style: defaultStyle(),
      allLabels: {},
      objects: [],
    };
  }

  // Controls, courses, forks and objects share this one counter, so an id is never reused.
  function takeId(p) {
    const id = p.nextId;
    p.nextId = id + 1;
    return id;
  }

  function byId(p) {
    const map = new Map();
    for (const c of p.controls) map.set(c.id, c);
    return map;
  }

  function overlay(defaults, value) {
    return isRecord(value) ? Object.assign(defaults, value) : defaults;
  }

  function isPoint(pt) {
    return Array.isArray(pt) && Number.isFinite(pt[0]) && Number.isFinite(pt[1]);
  }
  function isPointList(v) {
    return Array.isArray(v) && v.every(isPoint);
  }

  // The course window keeps relay settings within these bounds; a file from elsewhere may not,
  // and a billion teams would stall every printout and export.
  const RELAY_LIMITS = { legs: [1, 20, 3], teams: [1, 500, 10], first: [1, 99999, 1] };
  function clampRelay(relay) {
    for (const [key, [lo, hi, fallback]] of Object.entries(RELAY_LIMITS)) {
      const v = Number(relay[key]);
      relay[key] = Number.isFinite(v) ? Math.min(hi, Math.max(lo, round(v))) : fallback;
    }
  }

  function validate(p) {
    if (!isRecord(p) || p.format !== FORMAT || !Array.isArray(p.controls) || !Array.isArray(p.courses))
      throw new CourseError(MSG.notProject);
    // A course that is not a record cannot be completed; the file is not one of ours.
    if (!p.courses.every(isRecord)) throw new CourseError(MSG.notProject);
    // Controls are checked before anything is touched, so a refused record stays as it was read.
    for (const c of p.controls) {
      if (!isRecord(c) || !Number.isFinite(c.x) || !Number.isFinite(c.y) || !TYPES.includes(c.type))
        throw new CourseError(MSG.badControls);
    }
    checkLimits(p);
    const controlIds = new Set(p.controls.map((c) => c.id));

    for (const course of p.courses) {
      const forks = Array.isArray(course.forks) ? course.forks : [];
      course.forks = forks.filter(isRecord).map((f) => ({
        id: f.id,
        branches: (Array.isArray(f.branches) ? f.branches : []).map((b) =>
          Array.isArray(b) ? b.filter((id) => controlIds.has(id)) : []
        ),
      }));
    }

    for (const course of p.courses) {
      const forkIds = new Set(course.forks.map((f) => f.id));
      const legs = Array.isArray(course.legs) ? course.legs : [];
      course.legs = legs.filter((id) => controlIds.has(id) || forkIds.has(id));
    }

    p.dims = overlay(defaultDims(), p.dims);
    p.map = overlay(defaultMap(), p.map);
    p.event = overlay(defaultEvent(), p.event);
    p.style = overlay(defaultStyle(), p.style);
    // How the description sheet shows a control, and the language of its written line.
    if (!DESC_MODES.includes(p.style.descMode)) delete p.style.descMode;
    if (!DESC_LANGS.includes(p.style.descLang)) delete p.style.descLang;
    if (!isRecord(p.allLabels)) p.allLabels = {};

    const objects = Array.isArray(p.objects) ? p.objects : [];
    p.objects = objects.filter(
      (o) =>
        isRecord(o) && typeof o.type === 'string' && Array.isArray(o.pts) && o.pts.length > 0 && o.pts.every(isPoint)
    );

    for (const course of p.courses) {
      if (!isRecord(course.labels)) course.labels = {};
      if (!isRecord(course.bends)) course.bends = {};
      // A bend list that is not a list of points cannot be drawn; drop it like a broken object.
      for (const key of Object.keys(course.bends)) if (!isPointList(course.bends[key])) delete course.bends[key];
      course.finish = overlay(defaultFinish(), course.finish);
      if (!KINDS.includes(course.kind)) course.kind = 'normal';
      if (course.classes === undefined) course.classes = '';
      const runners = Number(course.runners);
      course.runners = Number.isFinite(runners) ? runners : 0;
      course.relay = overlay(defaultRelay(), course.relay);
      clampRelay(course.relay);
      cleanGaps(course, controlIds);
    }

    for (const c of p.controls) {
      if (!isRecord(c.sym)) c.sym = {};
      // Points hundredths at most: the field takes no finer step.
      if (validPoints(c.points)) c.points = Math.round(c.points * 100) / 100;
      else delete c.points;
    }

    let next = Number.isFinite(p.nextId) && p.nextId !== 0 ? p.nextId : 1;
    const seen = (id) => {
      if (Number.isFinite(id) && id + 1 > next) next = id + 1;
    };
    for (const c of p.controls) seen(c.id);
    for (const course of p.courses) {
      seen(course.id);
      for (const f of course.forks) seen(f.id);
    }
    for (const o of p.objects) seen(o.id === undefined ? 0 : o.id);
    p.nextId = Math.max(next, 1);
    return p;
  }

  // A project record nests about six levels (project, courses, course, bends, key, point). Far
  // deeper text would parse, yet overflow the stack when the record is written again.
  const MAX_NESTING = 64;

  // The deepest nesting of arrays and objects in a JSON text, brackets inside strings not counted.
  function nestingDepth(text) {
    let depth = 0;
    let deepest = 0;
    let inString = false;
    for (let i = 0; i < text.length; i++) {
      const ch = text.charCodeAt(i);
      if (inString) {
        if (ch === 0x5c)
          i++; // backslash: the next character is escaped
        else if (ch === 0x22) inString = false;
      } else if (ch === 0x22) inString = true;
      else if (ch === 0x7b || ch === 0x5b) {
        if (++depth > deepest) deepest = depth;
      } else if (ch === 0x7d || ch === 0x5d) depth--;
    }
    return deepest;
  }

  // Line and column (both from 1) of a character offset.
  function lineAndColumn(text, offset) {
    const before = text.slice(0, offset).split('\n');
    return [before.length, before[before.length - 1].length + 1];
  }

  // A JSON text as a value. Every refusal is a CourseError in Finnish: the parser's own
  // message is English and tells only an offset.
  function parseJson(text) {
    if (nestingDepth(text) > MAX_NESTING) throw new CourseError(MSG.tooDeep);
    let record;
    try {
      record = JSON.parse(text);
    } catch (err) {
      const at = /position (\d+)/.exec(String(err && err.message));
      if (!at) throw new CourseError(MSG.badJsonEnd);
      const offset = Math.min(Number(at[1]), text.length);
      // An error at the very end means the text stopped early.
      if (!text.slice(offset).trim()) throw new CourseError(MSG.badJsonEnd);
      throw new CourseError(MSG.badJsonAt(...lineAndColumn(text, offset)));
    }
    return record;
  }

  // A project file's text as a validated record.
  function parseProject(text) {
    return validate(parseJson(text));
  }

  // Entries of a course as the limit counts them; parts that are not lists count nothing.
  function courseEntries(course) {
    let n = Array.isArray(course.legs) ? course.legs.length : 0;
    if (!Array.isArray(course.forks)) return n;
    n += course.forks.length;
    for (const f of course.forks) {
      if (!isRecord(f) || !Array.isArray(f.branches)) continue;
      for (const b of f.branches) if (Array.isArray(b)) n += b.length;
    }
    return n;
  }

  // Refuses a course beyond the limit with the reason in Finnish.
  function checkCourseSize(course) {
    const n = courseEntries(course);
    if (n > LIMITS.courseEntries) throw new CourseError(MSG.tooLongCourse(course.name, n));
  }

  // Refuses a project record beyond the limits, before anything of it is touched.
  function checkLimits(p) {
    for (const course of p.courses) checkCourseSize(course);
    for (const o of Array.isArray(p.objects) ? p.objects : []) {
      if (!isRecord(o)) continue;
      if (Array.isArray(o.pts) && o.pts.length > LIMITS.objectPoints)
        throw new CourseError(MSG.tooManyPoints(o.pts.length));
      if (typeof o.text === 'string' && o.text.length > LIMITS.textChars)
        throw new CourseError(MSG.tooLongText(o.text.length));
    }
  }

  function nextCode(p, type) {
    const used = new Set(p.controls.map((c) => String(c.code)));
    if (type === 'control') {
      let n = 31;
      while (used.has(String(n))) n++;
      return String(n);
    }
    const prefix = type === 'start' ? 'S' : 'F';
    let n = 1;
    while (used.has(prefix + n)) n++;
    return prefix + n;
  }

  function addControl(p, type, x, y) {
    return placeControl(p, type, nextCode(p, type), x, y);
  }

  function placeControl(p, type, code, x, y) {
    const control = { id: 0, type, code, x: round(x), y: round(y), desc: '', sym: {} };
    control.id = takeId(p);
    p.controls.push(control);
    return control;
  }

  function removeControl(p, id) {
    const at = p.controls.findIndex((c) => c.id === id);
    if (at < 0) return;
    p.controls.splice(at, 1);
    const key = String(id);
    delete p.allLabels[key];
    for (const course of p.courses) {
      course.legs = course.legs.filter((x) => x !== id);
      delete course.labels[key];
      for (const f of course.forks) f.branches = f.branches.map((b) => b.filter((x) => x !== id));
      for (const bendKey of Object.keys(course.bends)) {
        if (bendKey.split('-').includes(key)) delete course.bends[bendKey];
      }
      if (isRecord(course.gaps)) {
        const circles = gapTable(course, 'circles');
        const legs = gapTable(course, 'legs');
        delete circles[key];
        for (const legKey of Object.keys(legs)) if (legKey.split('-').includes(key)) delete legs[legKey];
      }
    }
  }

  function newCourse(id, name) {
    return {
      id,
      name,
      climb: 0,
      printScale: 0,
      legs: [],
      labels: {},
      finish: defaultFinish(),
      kind: 'normal',
      classes: '',
      runners: 0,
      forks: [],
      bends: {},
      relay: defaultRelay(),
    };
  }

  function addCourse(p, name) {
    const given = typeof name === 'string' && name.trim() !== '';
    const course = newCourse(0, given ? name : 'Rata ' + (p.courses.length + 1));
    course.id = takeId(p);
    p.courses.push(course);
    return course;
  }

  function copyCourse(p, course) {
    const copy = JSON.parse(JSON.stringify(course));
    copy.id = takeId(p);
    copy.name = course.name + ' kopio';
    for (const f of copy.forks) {
      const id = takeId(p);
      copy.legs = copy.legs.map((x) => (x === f.id ? id : x));
      f.id = id;
    }
    let at = p.courses.indexOf(course);
    if (at < 0) at = p.courses.findIndex((c) => c.id === course.id);
    if (at < 0) p.courses.push(copy);
    else p.courses.splice(at + 1, 0, copy);
    return copy;
  }

  function removeCourse(p, id) {
    const at = p.courses.findIndex((c) => c.id === id);
    if (at < 0) return;
    p.courses.splice(at, 1);
    p.objects = p.objects.filter((o) => {
      if (o.courses === null || !Array.isArray(o.courses)) return true;
      o.courses = o.courses.filter((x) => x !== id);
      return o.courses.length > 0;
    });
  }

  function addObject(p, type, pts, props) {
    const obj = { id: 0, type, pts: pts.map((pt) => [round(pt[0]), round(pt[1])]), courses: null };
    obj.id = takeId(p);
    if (props) Object.assign(obj, props);
    p.objects.push(obj);
    return obj;
  }

  function removeObject(p, id) {
    const at = p.objects.findIndex((o) => o.id === id);
    if (at >= 0) p.objects.splice(at, 1);
  }

  // ---------------------------------------------------------------- forks and variations

  function forkMap(course) {
    const map = new Map();
    for (const f of course.forks || []) map.set(f.id, f);
    return map;
  }

  // The forks standing in the run, one entry per place, in run order.
  function activeForks(course) {
    const forks = forkMap(course);
    const out = [];
    for (const id of course.legs) if (forks.has(id)) out.push(forks.get(id));
    return out;
  }

  function letter(i) {
    return String.fromCharCode(65 + i);
  }

  function variationCodes(course) {
    let codes = [''];
    for (const f of activeForks(course)) {
      const next = [];
      for (const code of codes) {
        for (let i = 0; i < f.branches.length; i++) next.push(code + letter(i));
        if (next.length >= MAX_VARIATIONS) break;
      }
      codes = next.slice(0, MAX_VARIATIONS);
    }
    return codes;
  }

  function variation(course, code) {
    const forks = forkMap(course);
    const chosen = typeof code === 'string' ? code : '';
    if (!course.legs.some((id) => forks.has(id))) {
      return Object.assign({}, course, { legs: course.legs.slice(), forks: [], code: '' });
    }
    const legs = [];
    let at = 0;
    for (const id of course.legs) {
      const f = forks.get(id);
      if (!f) {
        legs.push(id);
        continue;
      }
      let b = at < chosen.length ? chosen.charCodeAt(at) - 65 : 0;
      if (!(b >= 0 && b < f.branches.length)) b = 0;
      // Appended one by one: spreading a long branch into push would overflow the stack.
      if (f.branches.length > 0) for (const id of f.branches[b]) legs.push(id);
      at++;
    }
    const name = chosen === '' ? course.name : (course.name + ' ' + chosen).trim();
    return Object.assign({}, course, { legs, forks: [], code: chosen, name });
  }

  function firstVariation(course) {
    const codes = variationCodes(course);
    return variation(course, codes.length ? codes[0] : '');
  }

  function allIds(course) {
    const forks = forkMap(course);
    const seen = new Set();
    const out = [];
    const add = (id) => {
      if (!seen.has(id)) {
        seen.add(id);
        out.push(id);
      }
    };
    for (const id of course.legs) {
      const f = forks.get(id);
      if (f) for (const b of f.branches) b.forEach(add);
      else add(id);
    }
    return out;
  }

  function addFork(p, course, branches) {
    const n = branches === undefined ? 2 : branches;
    const fork = { id: takeId(p), branches: [] };
    for (let i = 0; i < n; i++) fork.branches.push([]);
    course.forks.push(fork);
    const last = byId(p).get(course.legs[course.legs.length - 1]);
    if (last && last.type === 'finish') course.legs.splice(course.legs.length - 1, 0, fork.id);
    else course.legs.push(fork.id);
    return fork;
  }

  function removeFork(course, id) {
    course.legs = course.legs.filter((x) => x !== id);
    course.forks = course.forks.filter((f) => f.id !== id);
  }

  // Orders in which a team's runners take the branches of one fork, by branch number.
  function permutations(n) {
    if (n > 5) {
      const out = [];
      for (let r = 0; r < n; r++) {
        const order = [];
        for (let i = 0; i < n; i++) order.push((i + r) % n);
        out.push(order);
      }
      return out;
    }
    const out = [];
    const walk = (order, rest) => {
      if (rest.length === 0) {
        out.push(order);
        return;
      }
      for (let i = 0; i < rest.length; i++) walk([...order, rest[i]], [...rest.slice(0, i), ...rest.slice(i + 1)]);
    };
    walk(
      [],
      Array.from({ length: Math.max(0, n) }, (_, i) => i)
    );
    return out;
  }

  function relayTable(course) {
    const forks = activeForks(course).filter((f) => f.branches.length > 0);
    const orders = forks.map((f) => permutations(f.branches.length));
    const relay = course.relay || defaultRelay();
    const rows = [];
    for (let t = 0; t < relay.teams; t++) {
      let r = t;
      const chosen = orders.map((list) => {
        const order = list[r % list.length];
        r = Math.floor(r / list.length);
        return order;
      });
      const legs = [];
      for (let l = 0; l < relay.legs; l++) {
        legs.push(chosen.map((order) => letter(order[l % order.length])).join(''));
      }
      // A first number kept as text in a file must not turn bibs into joined texts.
      rows.push({ bib: Number(relay.first) + t, legs });
    }
    return rows;
  }

  // ---------------------------------------------------------------- legs, numbering, checks

  function toMeters(units, scale) {
    return (units / 100000) * scale;
  }

  function distanceMeters(p, a, b) {
    return toMeters(Math.hypot(b.x - a.x, b.y - a.y), p.map.scale);
  }

  function pairs(course) {
    if (course.kind === 'score') return [];
    const forks = forkMap(course);
    const out = [];
    const keys = new Set();
    const add = (a, b) => {
      const key = a + '-' + b;
      if (!keys.has(key)) {
        keys.add(key);
        out.push([a, b]);
      }
    };
    let ends = [];
    for (const id of course.legs) {
      const f = forks.get(id);
      if (!f) {
        for (const e of ends) add(e, id);
        ends = [id];
        continue;
      }
      const next = [];
      for (const branch of f.branches) {
        if (branch.length === 0) {
          next.push(...ends);
          continue;
        }
        for (const e of ends) add(e, branch[0]);
        for (let i = 1; i < branch.length; i++) add(branch[i - 1], branch[i]);
        next.push(branch[branch.length - 1]);
      }
      ends = [...new Set(next)];
    }
    return out;
  }

  function legs(p, course) {
    if (course.kind === 'score') return [];
    const controls = byId(p);
    const run = firstVariation(course).legs;
    const out = [];
    for (let i = 1; i < run.length; i++) {
      const from = controls.get(run[i - 1]);
      const to = controls.get(run[i]);
      if (from && to) out.push({ from, to, meters: distanceMeters(p, from, to) });
    }
    return out;
  }

  function courseLength(p, course) {
    return legs(p, course).reduce((sum, leg) => sum + leg.meters, 0);
  }

  function controlCount(p, course) {
    const controls = byId(p);
    return firstVariation(course).legs.filter((id) => {
      const c = controls.get(id);
      return c !== undefined && c.type === 'control';
    }).length;
  }

  function sequence(p, course) {
    const controls = byId(p);
    const forks = forkMap(course);
    const numbers = new Map();
    const give = (id, k) => {
      if (!numbers.has(id)) numbers.set(id, []);
      numbers.get(id).push(k);
    };
    const isControl = (id) => {
      const c = controls.get(id);
      return c !== undefined && c.type === 'control';
    };
    let n = 0;
    for (const id of course.legs) {
      const f = forks.get(id);
      if (!f) {
        if (isControl(id)) give(id, ++n);
        continue;
      }
      let longest = n;
      for (const branch of f.branches) {
        let k = n;
        for (const bid of branch) if (isControl(bid)) give(bid, ++k);
        longest = Math.max(longest, k);
      }
      n = longest;
    }
    return numbers;
  }

  // The variation codes of a course, named in a sentence: "(hajonta B)", "(hajonnat AB, BA)".
  function variationNote(codes) {
    const shown = codes.slice(0, 4).join(', ') + (codes.length > 4 ? ' ym.' : '');
    return codes.length === 1 ? ` (hajonta ${shown})` : ` (hajonnat ${shown})`;
  }

  // Pairs of controls (type "control") closer than the minimum gap that have at least one
  // control of `own` (a course's controls, in course order), each pair once, ordered by the
  // place of its first control and then of its second; `others` are the rest of the project's
  // controls. The controls are put into square cells as wide as the gap, so each control of
  // the course is measured only against the controls of its own and the eight cells around:
  // a project of a thousand controls costs a pass over them, not a thousand distances per control.
  function closePairs(p, own, others) {
    const width = (MIN_CONTROL_GAP_M * 100000) / p.map.scale;
    const size = width > 0 && Number.isFinite(width) ? width : Infinity;
    const rank = new Map();
    for (const c of [...own, ...others]) if (c.type === 'control' && !rank.has(c)) rank.set(c, rank.size);
    const cells = new Map();
    const key = (gx, gy) => gx + ',' + gy;
    for (const c of rank.keys()) {
      const k = key(Math.floor(c.x / size), Math.floor(c.y / size));
      if (!cells.has(k)) cells.set(k, []);
      cells.get(k).push(c);
    }
    const out = [];
    for (const a of own) {
      const ra = rank.get(a);
      if (ra === undefined) continue;
      const gx = Math.floor(a.x / size);
      const gy = Math.floor(a.y / size);
      for (let dx = -1; dx <= 1; dx++) {
        for (let dy = -1; dy <= 1; dy++) {
          for (const b of cells.get(key(gx + dx, gy + dy)) || []) {
            // A pair of two course controls is taken from its earlier control only.
            if (rank.get(b) <= ra) continue;
            const d = distanceMeters(p, a, b);
            if (d < MIN_CONTROL_GAP_M) out.push({ a, b, d });
          }
        }
      }
    }
    out.sort((x, y) => rank.get(x.a) - rank.get(y.a) || rank.get(x.b) - rank.get(y.b));
    return out;
  }

  // Checks every variation of the course; a sentence that holds only on some variations names
  // them. Closeness is checked between all controls of the course, branches included, and
  // between the course's controls and every other control of the project: a runner who meets
  // another course's control 10 m from their own may punch the wrong one.
  function problems(p, course) {
    const controls = byId(p);
    const codes = variationCodes(course);
    const runs = (codes.length ? codes : ['']).map((code) => ({
      code,
      list: variation(course, code)
        .legs.map((id) => controls.get(id))
        .filter((c) => c !== undefined),
    }));
    const filled = runs.filter((r) => r.list.length > 0);
    if (filled.length === 0) return ['Radalla ei ole rasteja.'];
    const out = [];
    // One sentence per finding, naming the variations only when not all of them share it.
    const perRun = (find) => {
      const found = new Map();
      for (const r of filled) {
        for (const text of find(r.list)) {
          if (!found.has(text)) found.set(text, []);
          if (!found.get(text).includes(r.code)) found.get(text).push(r.code);
        }
      }
      for (const [text, on] of found) {
        out.push(on.length === filled.length || on[0] === '' ? text : text.replace(/\.$/, variationNote(on) + '.'));
      }
    };
    perRun((list) => (list[0].type !== 'start' ? ['Rata ei ala lähdöstä.'] : []));
    perRun((list) => (list[list.length - 1].type !== 'finish' ? ['Rata ei pääty maaliin.'] : []));

    const relay = course.kind === 'relay';
    const forks = activeForks(course);
    forks.forEach((f, i) => {
      const n = i + 1;
      if (f.branches.some((b) => b.length === 0)) out.push(`Hajonnassa ${n} on tyhjä haara.`);
      const b = f.branches.length;
      const l = course.relay.legs;
      if (relay && b > 0 && l % b !== 0) {
        out.push(
          `Hajonnassa ${n} on ${b} haaraa ja viestissä ${l} osuutta: saman joukkueen juoksijat eivät kierrä haaroja tasan.`
        );
      }
    });
    if (relay && forks.length === 0) out.push('Viestiradalla ei ole hajontoja: kaikki osuudet juoksevat saman radan.');
    if (relay && filled.length > 1) {
      // Runners of different teams run different variations on the same leg; a long one
      // decides the race more than the runner does.
      const lengths = filled.map((r) => ({ code: r.code, m: courseLength(p, variation(course, r.code)) }));
      let short = lengths[0];
      let long = lengths[0];
      for (const x of lengths) {
        if (x.m < short.m) short = x;
        if (x.m > long.m) long = x;
      }
      if (short.m > 0 && long.m > short.m * (1 + MAX_RELAY_SPREAD)) {
        const spread = round(((long.m - short.m) / short.m) * 100);
        out.push(
          `Viestiradalla hajontojen pituudet eroavat ${spread} %: lyhin ${short.code} on ${round(short.m)} m, pisin ${long.code} ${round(long.m)} m.`
        );
      }
    }

    perRun((list) => {
      const found = [];
      for (let i = 1; i < list.length; i++) {
        if (list[i] === list[i - 1]) found.push(`Sama rasti (${list[i].code}) kahdesti peräkkäin.`);
      }
      return found;
    });

    const own = allIds(course)
      .map((id) => controls.get(id))
      .filter((c) => c !== undefined);
    const mine = new Set(own);
    const others = p.controls.filter((c) => !mine.has(c));
    for (const { a, b, d } of closePairs(p, own, others))
      out.push(`Rastit ${a.code} ja ${b.code} ovat vain ${round(d)} m päässä toisistaan.`);
    return out;
  }

  // ---------------------------------------------------------------- control codes and usage

  // A code of decimal digits only has a numeric value; every other code sorts after all numbers.
  function numericValue(code) {
    const text = String(code);
    return /^[0-9]+$/.test(text) ? Number(text) : Infinity;
  }

  function byNumericCode(a, b) {
    const x = numericValue(a.code);
    const y = numericValue(b.code);
    return x === y ? 0 : x < y ? -1 : 1;
  }

  function renumberPlan(p, opt) {
    const o = opt || {};
    const only = o.ids === undefined || o.ids === null ? null : o.ids instanceof Set ? o.ids : new Set(o.ids);
    const takesPart = (c) => c.type === 'control' && (only === null || only.has(c.id));
    const chosen = p.controls.filter(takesPart);

    if (o.mode === 'offset') {
      const offset = Number.isFinite(Number(o.offset)) ? Number(o.offset) : 0;
      return chosen.map((c) => {
        const text = String(c.code);
        const code = /^[0-9]+$/.test(text) ? String(Number(text) + offset) : text;
        return { id: c.id, old: c.code, code };
      });
    }

    let sorted;
    if (o.order === 'map') {
      sorted = chosen.slice().sort((a, b) => a.x - b.x || a.y - b.y);
    } else if (o.order === 'course') {
      const rank = new Map();
      for (const course of p.courses) for (const id of allIds(course)) if (!rank.has(id)) rank.set(id, rank.size);
      const at = (c) => (rank.has(c.id) ? rank.get(c.id) : Infinity);
      sorted = chosen.slice().sort((a, b) => {
        const x = at(a);
        const y = at(b);
        return x === y ? byNumericCode(a, b) : x < y ? -1 : 1;
      });
    } else {
      sorted = chosen.slice().sort((a, b) => byNumericCode(a, b) || a.id - b.id);
    }

    const taken = new Set(p.controls.filter((c) => !takesPart(c)).map((c) => String(c.code)));
    const from = Number(o.from);
    const stepValue = Number(o.step);
    let n = Number.isFinite(from) && from !== 0 ? from : 31;
    const step = Number.isFinite(stepValue) ? Math.max(1, stepValue) : 1;
    const plan = [];
    for (const c of sorted) {
      while (taken.has(String(n)) || (o.skipConfusable && CONFUSABLE.includes(String(n)))) n += step;
      plan.push({ id: c.id, old: c.code, code: String(n) });
      n += step;
    }
    return plan;
  }

  function codeConflicts(p, plan) {
    const planned = new Map();
    for (const entry of plan) planned.set(entry.id, String(entry.code).trim());
    const counts = new Map();
    for (const c of p.controls) {
      const code = planned.has(c.id) ? planned.get(c.id) : String(c.code);
      counts.set(code, (counts.get(code) || 0) + 1);
    }
    const out = [];
    for (const [code, count] of counts) if (count > 1 || code === '') out.push(code);
    return out;
  }

  function applyCodes(p, plan) {
    if (codeConflicts(p, plan).length > 0) throw new CourseError(MSG.codesNotUnique);
    const controls = byId(p);
    for (const entry of plan) {
      const c = controls.get(entry.id);
      if (c) c.code = String(entry.code).trim();
    }
  }

  function controlStats(p) {
    const list = p.controls.map((c) => ({ control: c, courses: new Set(), visits: 0, runners: 0 }));
    const records = new Map();
    for (const r of list) if (!records.has(r.control.id)) records.set(r.control.id, r);
    for (const course of p.courses) {
      const relay = course.relay || {};
      const total = course.kind === 'relay' ? relay.teams * relay.legs : course.runners;
      const share = Number.isFinite(total) ? total : 0;
      const forks = forkMap(course);
      const visit = (id, runners) => {
        const r = records.get(id);
        if (!r) return;
        r.courses.add(course.name);
        r.visits += 1;
        r.runners += runners;
      };
      for (const id of course.legs) {
        const f = forks.get(id);
        if (!f) visit(id, share);
        else for (const branch of f.branches) for (const bid of branch) visit(bid, share / f.branches.length);
      }
    }
    return list;
  }

  // ---------------------------------------------------------------- IOF XML 3.0 course data

  const IOF_NS = 'http://www.orienteering.org/datastandard/3.0';
  const IOF_TYPE = { start: 'Start', control: 'Control', finish: 'Finish' };
  const FROM_IOF_TYPE = { Start: 'start', Control: 'control', Finish: 'finish' };

  function xmlText(value) {
    if (value === undefined || value === null) return '';
    return String(value).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
  }

  // Map units are 1/100 mm; the document wants millimetres with exactly two decimals. Working on
  // the rounded integer keeps the digits exact (123.45, −6.78, −0.05).
  function mm(units) {
    const n = round(Number(units) || 0);
    const a = Math.abs(n);
    return (n < 0 ? '-' : '') + Math.floor(a / 100) + '.' + String(a % 100).padStart(2, '0');
  }

  function mapPosition(tag, x, y) {
    return `<${tag} x="${mm(x)}" y="${mm(y)}" unit="mm"/>`;
  }

  function wholeNumber(v) {
    const n = Number(v);
    return Number.isFinite(n) ? round(n) : 0;
  }

  function createTime(now) {
    const t = now === undefined || now === null ? new Date() : new Date(now);
    return (Number.isNaN(t.getTime()) ? new Date() : t).toISOString();
  }

  // The settings dialog gives year-month-day; anything else would make the document invalid.
  const ISO_DATE = /^\d{4}-\d\d-\d\d$/;

  // Points of a control on a score course: its own `points` when it has them, otherwise the
  // common rule of score events, the tens of the code (31 → 3, 105 → 10), at least 1.
  function defaultPoints(code) {
    const s = String(code);
    return /^\d+$/.test(s) ? Math.max(1, Math.floor(Number(s) / 10)) : 1;
  }
  function controlPoints(c) {
    return validPoints(c.points) ? c.points : defaultPoints(c.code);
  }

  function eventLine(event) {
    let line = `  <Event><Name>${xmlText(event.name || 'Rata')}</Name>`;
    const date = String(event.date || '').trim();
    if (ISO_DATE.test(date)) line += `<StartTime><Date>${date}</Date></StartTime>`;
    const organizer = String(event.organizer || '').trim();
    if (organizer !== '') line += `<Organiser><Name>${xmlText(organizer)}</Name></Organiser>`;
    return line + '</Event>';
  }

  // Degrees with seven decimals: about a centimetre, well past what a control's place on the map gives.
  function geoPosition(position, c) {
    const at = position ? position(c.x, c.y) : null;
    if (!at || !Number.isFinite(at.lat) || !Number.isFinite(at.lng)) return '';
    return `<Position lng="${at.lng.toFixed(7)}" lat="${at.lat.toFixed(7)}"/>`;
  }

  // `position`, when the map is georeferenced, gives a control's WGS84 { lat, lng } from its map
  // coordinates; each control then carries its Position as well.
  function iofXml(p, now, position) {
    const controls = byId(p);
    const scale = p.map.scale;
    const lines = [
      '<?xml version="1.0" encoding="UTF-8"?>',
      `<CourseData xmlns="${IOF_NS}" iofVersion="3.0" createTime="${createTime(now)}" creator="Nevo">`,
      eventLine(p.event),
      '  <RaceCourseData>',
    ];

    let left = 0;
    let right = 0;
    let top = 0;
    let bottom = 0;
    p.controls.forEach((c, i) => {
      left = i === 0 ? c.x : Math.min(left, c.x);
      right = i === 0 ? c.x : Math.max(right, c.x);
      top = i === 0 ? c.y : Math.max(top, c.y);
      bottom = i === 0 ? c.y : Math.min(bottom, c.y);
    });
    lines.push(
      `    <Map><Scale>${wholeNumber(scale)}</Scale>` +
        mapPosition('MapPositionTopLeft', left, top) +
        mapPosition('MapPositionBottomRight', right, bottom) +
        '</Map>'
    );

    for (const c of p.controls) {
      lines.push(
        `    <Control type="${IOF_TYPE[c.type]}"><Id>${xmlText(c.code)}</Id>` +
          geoPosition(position, c) +
          mapPosition('MapPosition', c.x, c.y) +
          '</Control>'
      );
    }

    const written = [];
    for (const course of p.courses) {
      const forked = activeForks(course).length > 0;
      const score = course.kind === 'score';
      // A climb of 0 (or none) means the setter has not given it; the element is optional.
      const climb = wholeNumber(course.climb);
      let any = false;
      for (const code of variationCodes(course)) {
        const v = variation(course, code);
        const run = v.legs.map((id) => controls.get(id)).filter((c) => c !== undefined);
        // The standard asks for at least two course controls.
        if (run.length < 2) continue;
        any = true;
        lines.push(
          `    <Course><Name>${xmlText(v.name)}</Name>` +
            (forked ? `<CourseFamily>${xmlText(course.name)}</CourseFamily>` : '') +
            `<Length>${round(courseLength(p, v))}</Length>` +
            (climb !== 0 ? `<Climb>${climb}</Climb>` : '')
        );
        run.forEach((c, i) => {
          const leg = i > 0 && !score ? `<LegLength>${round(distanceMeters(p, run[i - 1], c))}</LegLength>` : '';
          const points = score && c.type === 'control' ? `<Score>${controlPoints(c)}</Score>` : '';
          lines.push(
            `      <CourseControl type="${IOF_TYPE[c.type]}"><Control>${xmlText(c.code)}</Control>${leg}${points}</CourseControl>`
          );
        });
        lines.push('    </Course>');
      }
      if (any) written.push({ course, forked });
    }

    for (const { course, forked } of written) {
      const count = Number(course.runners) > 0 ? ` numberOfCompetitors="${round(Number(course.runners))}"` : '';
      const target = forked
        ? `<CourseFamily>${xmlText(course.name)}</CourseFamily>`
        : `<CourseName>${xmlText(course.name)}</CourseName>`;
      for (const name of classNames(course)) {
        lines.push(
          `    <ClassCourseAssignment${count}><ClassName>${xmlText(name)}</ClassName>${target}</ClassCourseAssignment>`
        );
      }
    }

    for (const { course } of written) {
      if (course.kind !== 'relay') continue;
      const classes = classNames(course);
      const className = classes.length ? `<ClassName>${xmlText(classes[0])}</ClassName>` : '';
      for (const row of relayTable(course)) {
        lines.push(`    <TeamCourseAssignment><BibNumber>${xmlText(row.bib)}</BibNumber>${className}`);
        row.legs.forEach((code, l) => {
          lines.push(
            `      <TeamMemberCourseAssignment><Leg>${l + 1}</Leg>` +
              `<CourseName>${xmlText(variation(course, code).name)}</CourseName></TeamMemberCourseAssignment>`
          );
        });
        lines.push('    </TeamCourseAssignment>');
      }
    }

    lines.push('  </RaceCourseData>', '</CourseData>');
    return lines.join('\n') + '\n';
  }

  function classNames(course) {
    return String(course.classes || '')
      .split(',')
      .map((s) => s.trim())
      .filter((s) => s !== '');
  }

  // A document type declaration is where entities are defined, and a few hundred bytes of nested
  // entities expand to gigabytes inside the page's XML parser. Course data never carries one, so
  // the text is refused before any parser sees it. Only the prolog needs a look: a declaration
  // after the first element is a syntax error that the parser reports on its own.
  function checkIofText(text) {
    const s = String(text);
    let at = s.charCodeAt(0) === 0xfeff ? 1 : 0;
    for (;;) {
      while (at < s.length && ' \t\r\n'.includes(s[at])) at++;
      const close = s.startsWith('<?', at) ? '?>' : s.startsWith('<!--', at) ? '-->' : null;
      if (close === null) break;
      const end = s.indexOf(close, at + 2);
      if (end < 0) return;
      at = end + close.length;
    }
    if (s.slice(at, at + 9).toUpperCase() === '<!DOCTYPE') throw new CourseError(MSG.doctype);
  }

  // Element lookups by local name in any namespace, with the few DOM calls every parser offers.
  // A plain walk in document order: the browser makes a live collection for every
  // getElementsByTagNameNS call, tens of microseconds each, which thousands of controls feel.
  function walkBelow(el, name, all) {
    const found = [];
    let n = el.firstChild;
    while (n) {
      if (n.nodeType === 1 && n.localName === name) {
        if (!all) return n;
        found.push(n);
      }
      if (n.firstChild) {
        n = n.firstChild;
        continue;
      }
      while (n !== el && !n.nextSibling) n = n.parentNode;
      if (n === el) break;
      n = n.nextSibling;
    }
    return all ? found : null;
  }
  const firstBelow = (el, name) => walkBelow(el, name, false);
  const allBelow = (el, name) => walkBelow(el, name, true);

  function textOf(el, name) {
    const found = el ? firstBelow(el, name) : null;
    return found ? String(found.textContent || '').trim() : '';
  }

  function childElements(el, name) {
    const out = [];
    for (let n = el.firstChild; n; n = n.nextSibling) if (n.nodeType === 1 && n.localName === name) out.push(n);
    return out;
  }

  function numberAttr(el, name) {
    const raw = el.getAttribute(name);
    if (raw === null || raw === undefined || String(raw).trim() === '') return NaN;
    return Number(raw);
  }

  function numberText(el, name) {
    const raw = textOf(el, name);
    return raw === '' ? NaN : Number(raw);
  }

  // The event is filled in only where the project has nothing of its own.
  function importEvent(p, doc) {
    const root = doc.documentElement;
    const event = root ? childElements(root, 'Event')[0] : undefined;
    if (!event) return;
    const name = childElements(event, 'Name')[0];
    if (!p.event.name && name) p.event.name = String(name.textContent || '').trim();
    const date = textOf(firstBelow(event, 'StartTime'), 'Date').slice(0, 10);
    if (!p.event.date && ISO_DATE.test(date)) p.event.date = date;
    const organiser = firstBelow(event, 'Organiser');
    const organizer = organiser ? String((childElements(organiser, 'Name')[0] || {}).textContent || '').trim() : '';
    if (!p.event.organizer && organizer) p.event.organizer = organizer;
  }

  // Positions in the document are millimetres on a map of its scale. A project without controls
  // and without a map takes that scale; any other project keeps its own, and positions are
  // stretched so that distances in the terrain stay what the document says.
  function importScale(p, data) {
    const map = childElements(data, 'Map')[0];
    const scale = map ? numberText(map, 'Scale') : NaN;
    if (!(Number.isFinite(scale) && scale >= 1)) return 1;
    if (p.controls.length === 0 && !p.map.path && !p.map.name) p.map.scale = round(scale);
    const own = Number(p.map.scale);
    return own > 0 ? scale / own : 1;
  }

  // Length of the common start and of the common end of two runs, the end counted only where
  // it does not overlap the start.
  function commonEnds(a, b) {
    const most = Math.min(a.length, b.length);
    let head = 0;
    while (head < most && a[head] === b[head]) head++;
    let tail = 0;
    while (tail < most && a[a.length - 1 - tail] === b[b.length - 1 - tail]) tail++;
    return { head, tail, most };
  }

  // Rebuilds the forks of a course from its variations, given as code → run of control ids.
  // Fork j is where the run of AA…A differs from the runs that change only letter j; the
  // differing stretch of each run is that fork's branch. Where neighbouring controls repeat, a
  // stretch can slide; each fork is put as early as the forks before it allow. Returns the run of
  // AA…A with each fork's stretch replaced by a record of its place and branches, or null when
  // the runs cannot be the variations of one forked course.
  function forksFromRuns(runs) {
    const codes = [...runs.keys()];
    const k = codes[0].length;
    const base = runs.get('A'.repeat(k));
    if (!base) return null;
    const places = [];
    let done = 0;
    for (let j = 0; j < k; j++) {
      let count = 0;
      for (const code of codes) count = Math.max(count, code.charCodeAt(j) - 64);
      const branchRuns = [base];
      let head = base.length;
      let tail = base.length;
      let most = base.length;
      for (let b = 1; b < count; b++) {
        const run = runs.get('A'.repeat(j) + letter(b) + 'A'.repeat(k - j - 1));
        if (!run) return null;
        const ends = commonEnds(base, run);
        head = Math.min(head, ends.head);
        tail = Math.min(tail, ends.tail);
        most = Math.min(most, ends.most);
        branchRuns.push(run);
      }
      // Every branch run shares `start` controls before the fork (at most head) and
      // kept − start after it (at most tail); together no more than the shortest run.
      const kept = count > 1 ? Math.min(head + tail, most) : base.length;
      const start = Math.max(done, kept - tail);
      if (start > head && count > 1) return null;
      const end = base.length - (kept - start);
      places.push({ start, end, branches: branchRuns.map((r) => r.slice(start, r.length - (kept - start))) });
      done = end;
    }
    const legs = [];
    let at = 0;
    for (const place of places) {
      for (; at < place.start; at++) legs.push(base[at]);
      legs.push(place);
      at = place.end;
    }
    for (; at < base.length; at++) legs.push(base[at]);
    return legs;
  }

  // More forks than this in one course are no setter's work; a name that long is read as a name.
  const MAX_READ_FORKS = 64;

  // A family written by this program names its courses "family code", one letter per fork.
  // Returns the rebuilt course, not yet in the project, or null when the family is not such.
  function forkedCourse(family, members) {
    const runs = new Map();
    for (const m of members) {
      const rest = m.name.startsWith(family) ? m.name.slice(family.length) : '';
      const code = /^\s/.test(rest) ? rest.trim() : '';
      const first = runs.size ? runs.keys().next().value : code;
      if (!/^[A-Z]+$/.test(code) || runs.has(code) || code.length !== first.length || code.length > MAX_READ_FORKS)
        return null;
      runs.set(code, m.ids);
    }
    const legs = forksFromRuns(runs);
    if (!legs) return null;
    const course = newCourse(0, family);
    // Fork ids stay negative until the course is kept, so they cannot meet a control id.
    for (const entry of legs) {
      if (typeof entry === 'number') course.legs.push(entry);
      else {
        const fork = { id: -1 - course.forks.length, branches: entry.branches };
        course.forks.push(fork);
        course.legs.push(fork.id);
      }
    }
    // Only a rebuild that gives back exactly the variations read is kept.
    const codes = variationCodes(course);
    const same =
      codes.length === runs.size &&
      codes.every((code) => {
        const run = runs.get(code);
        const legsOf = run && variation(course, code).legs;
        return run !== undefined && legsOf.length === run.length && legsOf.every((id, i) => id === run[i]);
      });
    return same ? course : null;
  }

  function keepCourse(p, course) {
    course.id = takeId(p);
    for (const fork of course.forks) {
      const id = takeId(p);
      course.legs = course.legs.map((x) => (x === fork.id ? id : x));
      fork.id = id;
    }
    p.courses.push(course);
    return course;
  }

  function importIof(p, doc) {
    const data = doc && typeof doc.getElementsByTagNameNS === 'function' ? firstBelow(doc, 'RaceCourseData') : null;
    if (!data) throw new CourseError(MSG.noCourseData);
    if (doc.doctype) throw new CourseError(MSG.doctype);
    // A course beyond the limit is refused before anything of the file is taken in.
    for (const el of childElements(data, 'Course')) {
      const n = el.getElementsByTagNameNS('*', 'CourseControl').length;
      if (n > LIMITS.courseEntries) throw new CourseError(MSG.tooLongCourse(textOf(el, 'Name'), n));
    }

    importEvent(p, doc);
    const stretch = importScale(p, data);
    const byCode = new Map();
    for (const c of p.controls) byCode.set(String(c.code), c);
    const fresh = new Set();
    let skipped = 0;

    for (const el of childElements(data, 'Control')) {
      const code = textOf(el, 'Id');
      const typeWord = el.getAttribute('type') || 'Control';
      const type = Object.prototype.hasOwnProperty.call(FROM_IOF_TYPE, typeWord) ? FROM_IOF_TYPE[typeWord] : null;
      const pos = firstBelow(el, 'MapPosition');
      const x = pos ? numberAttr(pos, 'x') * 100 * stretch : NaN;
      const y = pos ? numberAttr(pos, 'y') * 100 * stretch : NaN;
      // A position so large that it overflows in map units is as unusable as a missing one.
      if (code === '' || type === null || !Number.isFinite(x) || !Number.isFinite(y)) {
        skipped++;
        continue;
      }
      if (byCode.has(code)) continue;
      // The file's code is kept, so no free code is looked for: thousands of controls stay quick.
      const c = placeControl(p, type, code, x, y);
      byCode.set(code, c);
      fresh.add(c);
    }

    // Every course is read first; forked courses come as one course per variation in a family.
    const read = [];
    for (const el of childElements(data, 'Course')) {
      const climb = numberText(el, 'Climb');
      const entry = { name: textOf(el, 'Name'), family: textOf(el, 'CourseFamily'), ids: [], score: false };
      entry.climb = Number.isFinite(climb) ? climb : 0;
      const runs = allBelow(el, 'CourseControl');
      for (let i = 0; i < runs.length; i++) {
        const c = byCode.get(textOf(runs[i], 'Control'));
        if (!c) {
          skipped++;
          continue;
        }
        entry.ids.push(c.id);
        if (!firstBelow(runs[i], 'Score')) continue;
        entry.score = true;
        const points = numberText(runs[i], 'Score');
        if (fresh.has(c) && validPoints(points) && points !== defaultPoints(c.code)) c.points = points;
      }
      read.push(entry);
    }
    const families = new Map();
    for (const entry of read) {
      if (entry.family === '') continue;
      if (!families.has(entry.family)) families.set(entry.family, []);
      families.get(entry.family).push(entry);
    }

    const remembered = new Map();
    const byFamily = new Map();
    const notForked = new Set();
    // Course names as the assignments name them: a plain course, or a variation of a rebuilt one.
    const byRunName = new Map();
    for (const entry of read) {
      const members = entry.family === '' ? null : families.get(entry.family);
      if (members && byFamily.has(entry.family)) continue;
      const rebuilt = members && !notForked.has(entry.family) ? forkedCourse(entry.family, members) : null;
      let course;
      if (rebuilt) {
        course = keepCourse(p, rebuilt);
        byFamily.set(entry.family, course);
        for (const m of members) byRunName.set(m.name, course);
      } else {
        if (members) notForked.add(entry.family);
        course = addCourse(p, entry.name);
        for (const id of entry.ids) course.legs.push(id);
        byRunName.set(course.name, course);
      }
      course.climb = entry.climb;
      if ((rebuilt ? members : [entry]).some((m) => m.score)) course.kind = 'score';
      remembered.set(course.name, course);
    }

    const assignments = allBelow(data, 'ClassCourseAssignment');
    for (let i = 0; i < assignments.length; i++) {
      const el = assignments[i];
      const courseName = textOf(el, 'CourseName');
      const course = courseName !== '' ? remembered.get(courseName) : byFamily.get(textOf(el, 'CourseFamily'));
      const className = textOf(el, 'ClassName');
      if (!course || className === '') continue;
      course.classes = course.classes ? course.classes + ', ' + className : className;
      const count = numberAttr(el, 'numberOfCompetitors');
      course.runners = Math.max(course.runners, Number.isFinite(count) ? count : 0);
    }

    importTeams(data, byRunName);
    return { controls: fresh.size, courses: remembered.size, skipped };
  }

  // A team whose members all run variations of one course makes that course a relay: its legs
  // are the most members of a team, its teams the number of teams, its first number the lowest bib.
  function importTeams(data, byRunName) {
    const relays = new Map();
    const teams = allBelow(data, 'TeamCourseAssignment');
    for (let i = 0; i < teams.length; i++) {
      const members = allBelow(teams[i], 'TeamMemberCourseAssignment');
      const courses = new Set();
      let legs = 0;
      for (let m = 0; m < members.length; m++) {
        courses.add(byRunName.get(textOf(members[m], 'CourseName')));
        const leg = numberText(members[m], 'Leg');
        legs = Math.max(legs, Number.isInteger(leg) ? leg : m + 1);
      }
      const [course] = courses;
      if (courses.size !== 1 || course === undefined) continue;
      const relay = relays.get(course) || { legs: 0, teams: 0, first: Infinity };
      relay.legs = Math.max(relay.legs, legs);
      relay.teams++;
      const bib = numberText(teams[i], 'BibNumber');
      if (Number.isInteger(bib)) relay.first = Math.min(relay.first, bib);
      relays.set(course, relay);
    }
    for (const [course, relay] of relays) {
      course.kind = 'relay';
      course.relay = { legs: relay.legs, teams: relay.teams, first: Number.isFinite(relay.first) ? relay.first : 1 };
      clampRelay(course.relay);
    }
  }

  // One row per control visit of the first variation, for the description sheet.
  // Controls are numbered 1, 2, 3 … counting every visit; starts and finishes
  // have no number and no code.
  function descriptionRows(p, course) {
    const controls = byId(p);
    const rows = [];
    let n = 0;
    for (const id of firstVariation(course).legs) {
      const c = controls.get(id);
      if (c === undefined) continue;
      const isControl = c.type === 'control';
      if (isControl) n += 1;
      rows.push({
        no: isControl ? String(n) : '',
        kind: c.type,
        code: isControl ? String(c.code) : '',
        sym: c.sym || {},
        desc: c.desc || '',
      });
    }
    return rows;
  }

  const NCourse = {
    FORMAT,
    CONFUSABLE,
    CourseError,
    round,
    newProject,
    validate,
    parseProject,
    parseJson,
    nestingDepth,
    LIMITS,
    checkCourseSize,
    nextCode,
    addControl,
    removeControl,
    addCourse,
    copyCourse,
    removeCourse,
    addObject,
    removeObject,
    byId,
    pairs,
    legs,
    courseLength,
    controlCount,
    sequence,
    problems,
    toMeters,
    variationCodes,
    variation,
    allIds,
    addFork,
    removeFork,
    relayTable,
    renumberPlan,
    codeConflicts,
    applyCodes,
    controlStats,
    iofXml,
    importIof,
    checkIofText,
    descriptionRows,
    addGap,
    clearGaps,
    MAX_GAPS_PER_LINE,
    controlPoints,
    MAX_POINTS,
  };
  if (typeof module === 'object' && module.exports) module.exports = NCourse;
  else root.NCourse = NCourse;
})(globalThis);
