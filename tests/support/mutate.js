// Seeded mutation of test inputs, and a time-guarded loop that feeds mutated
// inputs to a checker in a worker thread.
//
// Every input is made from one 32-bit seed: the same base seed and input number
// give the same bytes on every machine, so a failure names its seed and can be
// replayed (NEVO_FUZZ_SEED=<base> NEVO_FUZZ_ONLY=<number>).
//
// The whole fuzz suite gets about 60 s by default (CI has two cores); each
// file asks for its share. NEVO_FUZZ_SECONDS sets the suite's total instead,
// for example 600 for a longer local run.
'use strict';
const os = require('node:os');
const fs = require('node:fs');
const path = require('node:path');
const { Worker, isMainThread, parentPort, workerData } = require('node:worker_threads');

// ------------------------------------------------------------------ random numbers

// mulberry32: small, fast and good enough to pick mutations.
function rng(seed) {
  let s = seed >>> 0;
  const next = () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = Math.imul(s ^ (s >>> 15), 1 | s);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return (t ^ (t >>> 14)) >>> 0;
  };
  const r = {
    u32: next,
    float: () => next() / 4294967296,
    int: (n) => (n <= 0 ? 0 : Math.floor((next() / 4294967296) * n)),
    chance: (p) => next() / 4294967296 < p,
    pick: (list) => list[Math.floor((next() / 4294967296) * list.length)],
  };
  return r;
}

// Input number i of a run with base seed b: spread so neighbours differ in every bit.
function inputSeed(base, i) {
  let h = Math.imul((base ^ 0x9e3779b9) >>> 0, 0x85ebca6b) ^ Math.imul(i + 1, 0xc2b2ae35);
  h ^= h >>> 16;
  h = Math.imul(h, 0x7feb352d);
  h ^= h >>> 15;
  return h >>> 0;
}

// ------------------------------------------------------------------ bytes

const U8 = [0, 1, 0x7f, 0x80, 0xfe, 0xff];
const U16 = [0, 1, 2, 0x7fff, 0x8000, 0xfffe, 0xffff, 8, 9, 11, 12, 2018, 256, 255];
const U32 = [0, 1, 2, 0x7fffffff, 0x80000000, 0xffffffff, 0xfffffffe, 5000001, 0x1000000];

// Offsets in the first `hot` bytes (a header) are chosen more often than the rest.
function offset(r, len, hot, align) {
  const span = hot && r.chance(0.25) ? Math.min(hot, len) : len;
  const at = r.int(span);
  return at - (at % align);
}

// Returns a new buffer with 1 to `max` random changes; the original is not touched.
// Values written at aligned places include lengths and positions inside the
// file, which look like plausible pointers to a reader.
function mutateBytes(original, r, { max = 8, hot = 0 } = {}) {
  let buf = Buffer.from(original);
  const n = 1 + r.int(max);
  for (let k = 0; k < n && buf.length > 0; k++) {
    const len = buf.length;
    switch (r.int(10)) {
      case 0: {
        const at = r.int(len);
        buf[at] ^= 1 << r.int(8);
        break;
      }
      case 1:
        buf[offset(r, len, hot, 1)] = r.chance(0.5) ? r.pick(U8) : r.int(256);
        break;
      case 2: {
        const at = offset(r, len, hot, 2);
        if (at + 2 <= len) buf.writeUInt16LE(r.chance(0.7) ? r.pick(U16) : r.int(0x10000), at);
        break;
      }
      case 3:
      case 4: {
        const at = offset(r, len, hot, 4);
        if (at + 4 > len) break;
        const choices = [
          r.pick(U32),
          len,
          len - 1,
          len - 4,
          r.int(len),
          (r.int(len) >>> 2) << 2,
          buf.readUInt32LE(r.int(len - 3) & ~3),
        ];
        buf.writeUInt32LE(r.pick(choices) >>> 0, at);
        break;
      }
      case 5: {
        // Copy a chunk over another place: repeats records and index entries.
        const size = 1 + r.int(64);
        const from = r.int(len);
        const to = r.int(len);
        buf.copy(buf, to, from, Math.min(len, from + size));
        break;
      }
      case 6: {
        const at = r.int(len);
        buf.fill(r.chance(0.5) ? 0 : 0xff, at, Math.min(len, at + 1 + r.int(32)));
        break;
      }
      case 7: {
        // Negative 32-bit values (coordinates, counts read as signed).
        const at = offset(r, len, hot, 4);
        if (at + 4 <= len) buf.writeInt32LE(-1 - r.int(0x7fffffff), at);
        break;
      }
      case 8:
        if (r.chance(0.3)) buf = buf.subarray(0, r.int(len + 1));
        break;
      default: {
        // Insert or delete a few bytes: every later position shifts.
        const at = r.int(len);
        if (r.chance(0.5)) buf = Buffer.concat([buf.subarray(0, at), buf.subarray(Math.min(len, at + 1 + r.int(16)))]);
        else
          buf = Buffer.concat([
            buf.subarray(0, at),
            Buffer.from(Array.from({ length: 1 + r.int(16) }, () => r.int(256))),
            buf.subarray(at),
          ]);
      }
    }
  }
  return Buffer.from(buf);
}

// ------------------------------------------------------------------ JSON values

const STRINGS = [
  '',
  ' ',
  '0',
  '-1',
  '31',
  'S1',
  'F1',
  '120',
  '1e400',
  'NaN',
  'x'.repeat(300),
  '__proto__',
  'constructor',
  'toString',
  '\u0000',
  '\ud800',
  '<b>&amp;',
  'ä\n"',
];
const NUMBERS = [0, -0, 1, -1, 0.5, 2.5, -2.5, 31, 1e308, -1e308, 2 ** 53, 5e-324, 4294967296, 100000000];

function scalar(r) {
  switch (r.int(6)) {
    case 0:
      return r.pick(NUMBERS);
    case 1:
      return r.pick(STRINGS);
    case 2:
      return r.pick([null, true, false]);
    case 3:
      return r.pick([[], {}, [[]], [0], [null], { id: 1 }]);
    case 4:
      return r.int(40) - 5;
    default:
      return (r.float() - 0.5) * 10 ** r.int(12);
  }
}

// Every place in a value: [container, key] pairs, the root excluded.
function places(value) {
  const out = [];
  const stack = [value];
  while (stack.length) {
    const v = stack.pop();
    if (v === null || typeof v !== 'object') continue;
    for (const k of Object.keys(v)) {
      out.push([v, Array.isArray(v) ? Number(k) : k]);
      stack.push(v[k]);
    }
  }
  return out;
}

// Returns a changed deep copy of a JSON value: values replaced by others of any
// type, keys removed, list members removed, repeated or moved, parts grafted
// from elsewhere in the same value.
function mutateJson(value, r, { max = 6 } = {}) {
  const root = JSON.parse(JSON.stringify(value));
  const n = 1 + r.int(max);
  for (let k = 0; k < n; k++) {
    const all = places(root);
    if (all.length === 0) break;
    const [obj, key] = r.pick(all);
    switch (r.int(7)) {
      case 0:
      case 1:
        obj[key] = scalar(r);
        break;
      case 2:
        if (Array.isArray(obj)) obj.splice(key, 1);
        else delete obj[key];
        break;
      case 3:
        if (Array.isArray(obj)) obj.splice(key, 0, JSON.parse(JSON.stringify(obj[key] ?? null)));
        else obj[key] = [obj[key]];
        break;
      case 4: {
        const [from, fromKey] = r.pick(all);
        obj[key] = JSON.parse(JSON.stringify(from[fromKey] ?? null));
        break;
      }
      case 5:
        if (typeof obj[key] === 'number')
          obj[key] = r.chance(0.5) ? String(obj[key]) : obj[key] + r.pick([-1, 1, 0.5, 1e9]);
        else if (typeof obj[key] === 'string')
          obj[key] = r.chance(0.5) ? Number(obj[key]) || 0 : obj[key] + r.pick(STRINGS);
        else obj[key] = scalar(r);
        break;
      default:
        if (!Array.isArray(obj))
          obj[r.pick(['__proto__', 'x', 'format', 'id', 'legs', 'pts', '0', 'type'])] = scalar(r);
        else obj.reverse();
    }
  }
  return root;
}

// ------------------------------------------------------------------ text

const TEXT_BITS = [
  '<',
  '>',
  '&',
  '"',
  "'",
  '</',
  '/>',
  '<!--',
  ']]>',
  '&amp;',
  '&#0;',
  '&#x110000;',
  '\u0000',
  '\ufeff',
  '\ud800',
  ',',
  '{',
  '}',
  '[',
  ']',
  ':',
  '1e999',
  '-',
  'ä',
];

// Small edits of a text: characters removed, inserted or repeated, a tail cut off.
function mutateText(text, r, { max = 4 } = {}) {
  let t = text;
  const n = 1 + r.int(max);
  for (let k = 0; k < n; k++) {
    const at = r.int(t.length + 1);
    switch (r.int(5)) {
      case 0:
        t = t.slice(0, at) + t.slice(at + 1 + r.int(8));
        break;
      case 1:
        t = t.slice(0, at) + r.pick(TEXT_BITS) + t.slice(at);
        break;
      case 2: {
        const from = r.int(t.length);
        t = t.slice(0, at) + t.slice(from, from + 1 + r.int(200)) + t.slice(at);
        break;
      }
      case 3:
        if (r.chance(0.3)) t = t.slice(0, at);
        break;
      default:
        t = t.slice(0, at) + String.fromCharCode(r.int(0x10000)) + t.slice(at + 1);
    }
  }
  return t;
}

// ------------------------------------------------------------------ XML documents

const XML_VALUES = [
  '',
  ' ',
  '0',
  '-0',
  '31',
  ' 31 ',
  'S1',
  'F1',
  '12.5',
  '12,5',
  '-1e307',
  '1e307',
  '1e400',
  'NaN',
  'Infinity',
  '0x1f',
  'Start',
  'Control',
  'Finish',
  'start',
  'CourseControl',
  'x'.repeat(500),
  'ä&<>"',
  '\ud83c\udf32',
];

function elementsOf(doc) {
  const out = [];
  const stack = [doc.documentElement];
  while (stack.length) {
    const el = stack.pop();
    if (!el) continue;
    out.push(el);
    for (let n = el.firstChild; n; n = n.nextSibling) if (n.nodeType === 1) stack.push(n);
  }
  return out;
}

// Changes a parsed document in place (a DOM of the platform or of a DOM
// library): elements removed, repeated, moved or renamed, texts and attributes
// replaced by odd values. Returns the document.
function mutateXml(doc, r, { max = 5 } = {}) {
  const n = 1 + r.int(max);
  for (let k = 0; k < n; k++) {
    const all = elementsOf(doc);
    if (all.length < 2) break;
    const el = r.pick(all.slice(1));
    const parent = el.parentNode;
    switch (r.int(8)) {
      case 0:
        parent.removeChild(el);
        break;
      case 1:
        parent.insertBefore(el.cloneNode(true), r.chance(0.5) ? el : el.nextSibling);
        break;
      case 2: {
        // Move somewhere else, unless that would put it inside itself.
        const to = r.pick(all);
        let up = to;
        while (up && up !== el) up = up.parentNode;
        if (!up) to.appendChild(el);
        break;
      }
      case 3:
      case 4:
        while (el.firstChild) el.removeChild(el.firstChild);
        el.appendChild(doc.createTextNode(r.pick(XML_VALUES)));
        break;
      case 5: {
        const names = [];
        for (let i = 0; i < el.attributes.length; i++) names.push(el.attributes[i].name);
        const name =
          names.length && r.chance(0.6) ? r.pick(names) : r.pick(['type', 'x', 'y', 'unit', 'numberOfCompetitors']);
        if (r.chance(0.2)) el.removeAttribute(name);
        else el.setAttribute(name, r.pick(XML_VALUES));
        break;
      }
      case 6: {
        // Rename: a copy under another name, in the same namespace.
        const names = [
          'Control',
          'Course',
          'CourseControl',
          'Id',
          'Name',
          'MapPosition',
          'RaceCourseData',
          'ClassCourseAssignment',
          'CourseName',
          'ClassName',
          'Climb',
          'Length',
        ];
        const copy = doc.createElementNS(el.namespaceURI, r.pick(names));
        for (let i = 0; i < el.attributes.length; i++) copy.setAttribute(el.attributes[i].name, el.attributes[i].value);
        while (el.firstChild) copy.appendChild(el.firstChild);
        parent.replaceChild(copy, el);
        break;
      }
      default: {
        const other = r.pick(all);
        if (other !== doc.documentElement) parent.insertBefore(other.cloneNode(true), el);
      }
    }
  }
  return doc;
}

// ------------------------------------------------------------------ the loop

const DEFAULT_TOTAL_S = 60;

// This file's share of the suite's time, in milliseconds.
function budgetMs(share) {
  const total = Number(process.env.NEVO_FUZZ_SECONDS) || DEFAULT_TOTAL_S;
  return Math.max(1000, Math.round(total * share * 1000));
}

function baseSeed() {
  const s = process.env.NEVO_FUZZ_SEED;
  return s === undefined || s === '' ? 20261215 : Number(s) >>> 0;
}

// Where inputs that failed are written, to be looked at and kept as fixtures.
const FAIL_DIR = path.join(os.tmpdir(), 'nevo-fuzz');

// Runs in the main thread: starts `script` (the calling test file) as a worker
// and waits. The worker makes and checks inputs until the time is up, or, with
// `corpus` set to a name, checks that one kept input. If one input runs longer
// than hangMs, the worker is stopped and the input reported as a hang.
// Returns { count, failures: [{ index, seed, message, file }] }.
function fuzz({ script, name, share = 0, corpus = null, hangMs = 10000, memoryMb = 1536, maxFailures = 5 }) {
  const base = baseSeed();
  const only = process.env.NEVO_FUZZ_ONLY;
  const progress = new Int32Array(new SharedArrayBuffer(8));
  const data = {
    fuzzName: name,
    base,
    corpus,
    only: only === undefined || only === '' ? -1 : Number(only),
    untilMs: Date.now() + budgetMs(share),
    progress,
    maxFailures,
  };
  return new Promise((resolve) => {
    const failures = [];
    const worker = new Worker(script, { workerData: data, resourceLimits: { maxOldGenerationSizeMb: memoryMb } });
    let last = -1;
    let lastChange = Date.now();
    let finished = false;
    let outcomes = {};
    const where = (at) => (corpus ? { index: corpus, seed: '-' } : { index: at, seed: inputSeed(base, at) });
    const end = (count) => {
      if (finished) return;
      finished = true;
      clearInterval(watch);
      resolve({ count, failures, outcomes });
    };
    const save = (f) => {
      if (f.bytes) {
        fs.mkdirSync(FAIL_DIR, { recursive: true });
        f.file = path.join(FAIL_DIR, `${name}-${base}-${f.index}${f.ext || ''}`);
        fs.writeFileSync(f.file, Buffer.from(f.bytes));
        delete f.bytes;
      }
      failures.push(f);
    };
    const watch = setInterval(() => {
      const at = Atomics.load(progress, 0);
      if (at !== last) {
        last = at;
        lastChange = Date.now();
      } else if (Date.now() - lastChange > hangMs) {
        save({ ...where(at), message: `no answer in ${hangMs} ms (hang)` });
        worker.terminate();
        end(at);
      }
    }, 100);
    worker.on('message', (m) => {
      if (m.failure) save(m.failure);
      if (m.done) {
        outcomes = m.outcomes;
        end(m.count);
      }
    });
    worker.on('error', (e) => {
      const at = Atomics.load(progress, 0);
      save({ ...where(at), message: `worker died: ${e && e.message}` });
      end(at);
    });
    worker.on('exit', () => end(Atomics.load(progress, 0)));
  });
}

function failure(e, extra) {
  const message = e && e.stack ? e.stack.split('\n').slice(0, 6).join('\n') : String(e);
  parentPort.postMessage({ failure: { ...extra, message } });
}

// Runs in the worker: `make(r, i)` builds input i from its random source and
// returns { input, bytes, ext } (bytes: what to write if it fails); `check(input)`
// throws when the outcome is not allowed. `kept(name)` gives a kept input.
function fuzzWorker(make, check, kept) {
  const { base, only, untilMs, progress, maxFailures, corpus } = workerData;
  if (corpus) {
    Atomics.store(progress, 0, 1);
    try {
      check(kept(corpus));
    } catch (e) {
      failure(e, { index: corpus, seed: '-' });
    }
    parentPort.postMessage({ done: true, count: 1 });
    return;
  }
  let failures = 0;
  const outcomes = {};
  let i = only >= 0 ? only : 0;
  for (; ; i++) {
    if (only >= 0 ? i > only : Date.now() > untilMs || failures >= maxFailures) break;
    Atomics.store(progress, 0, i);
    const seed = inputSeed(base, i);
    const made = make(rng(seed), i);
    // A replayed input is written first: if it hangs, it is still there to look at.
    if (only >= 0 && made.bytes) {
      fs.mkdirSync(FAIL_DIR, { recursive: true });
      fs.writeFileSync(
        path.join(FAIL_DIR, `${workerData.fuzzName}-${base}-${i}${made.ext || ''}`),
        Buffer.from(made.bytes)
      );
    }
    try {
      const outcome = String(check(made.input));
      outcomes[outcome] = (outcomes[outcome] || 0) + 1;
    } catch (e) {
      failures++;
      failure(e, { index: i, seed, bytes: made.bytes, ext: made.ext });
    }
  }
  parentPort.postMessage({ done: true, count: i - (only >= 0 ? only : 0), outcomes });
}

// One line for the test log: how many inputs, and how they ended.
function summary(result) {
  const parts = Object.entries(result.outcomes || {}).map(([k, n]) => `${k} ${n}`);
  return `${result.count} inputs (seed ${baseSeed()}): ${parts.join(', ')}`;
}

function report(result) {
  return result.failures
    .map((f) => `input ${f.index} (seed ${f.seed})${f.file ? ', kept in ' + f.file : ''}:\n${f.message}`)
    .join('\n\n');
}

module.exports = {
  rng,
  inputSeed,
  mutateBytes,
  mutateJson,
  mutateText,
  mutateXml,
  fuzz,
  fuzzWorker,
  report,
  summary,
  isMainThread,
  workerData,
  FAIL_DIR,
};
