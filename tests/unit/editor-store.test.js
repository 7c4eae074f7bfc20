'use strict';
// The editor's state owner: undo steps, the one selection, the document
// reset and the one autosave timer, on a fake clock.
const test = require('node:test');
const assert = require('node:assert/strict');
const C = require('../../web/course.js');
const { createStore, UNDO_LIMIT } = require('../../web/editor-store.js');

// A clock whose timers run only when time is advanced; it counts the timers
// armed at once, since the page must have one autosave timer at most.
function fakeClock() {
  let now = 0;
  let seq = 0;
  const timers = new Map();
  let most = 0;
  return {
    now: () => now,
    setTimer(fn, ms) {
      const id = ++seq;
      timers.set(id, { fn, at: now + ms });
      most = Math.max(most, timers.size);
      return id;
    },
    clearTimer: (id) => timers.delete(id),
    advance(ms) {
      const end = now + ms;
      for (;;) {
        const due = [...timers].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
        if (!due) break;
        timers.delete(due[0]);
        now = due[1].at;
        due[1].fn();
      }
      now = end;
    },
    most: () => most,
  };
}

function setup() {
  const clock = fakeClock();
  const store = createStore({ newProject: C.newProject, ...clock });
  const events = [];
  store.subscribe((e) => events.push(e));
  const writes = [];
  return { clock, store, events, writes };
}

const addControl = (store, x = 0) => {
  let c;
  store.change('add', (p) => (c = C.addControl(p, 'control', x, 0)));
  return c;
};

test('a change is one undo step and one dirty mark; a change that changes nothing takes none', () => {
  const { store, events } = setup();
  addControl(store);
  assert.equal(store.state.undo.length, 1);
  assert.equal(store.state.dirty, true);
  assert.deepEqual(events, [{ what: 'project', label: 'add', light: false }]);
  store.openDocument(C.newProject());
  assert.equal(
    store.change('nothing', () => {}),
    false
  );
  assert.deepEqual([store.state.undo.length, store.state.dirty], [0, false]);
});

test('changes of one group share an undo step; another group or an undo starts a new one', () => {
  const { store } = setup();
  const c = addControl(store);
  const drag = {};
  for (const x of [10, 20, 30]) store.change('drag', () => (c.x = x), { group: drag });
  assert.equal(store.state.undo.length, 2);
  store.undo();
  assert.equal(store.controlById(c.id).x, 0, 'one undo takes back the whole drag');
  store.change('drag', (p) => (p.controls[0].x = 40), { group: drag });
  store.change('drag', (p) => (p.controls[0].x = 50), { group: {} });
  assert.equal(store.state.undo.length, 3);
  assert.equal(store.state.redo.length, 0);
});

test(`undo keeps the last ${UNDO_LIMIT} steps; redo steps forward again`, () => {
  const { store } = setup();
  for (let i = 0; i <= UNDO_LIMIT; i++) addControl(store, i);
  assert.equal(store.state.undo.length, UNDO_LIMIT);
  for (let i = 0; i < UNDO_LIMIT + 5; i++) store.undo();
  assert.equal(store.state.project.controls.length, 1);
  store.redo();
  assert.equal(store.state.project.controls.length, 2);
});

test('the selection is one field: a control or an object, and it ends with what it names', () => {
  const { store } = setup();
  const c = addControl(store);
  let o;
  store.change('object', (p) => (o = C.addObject(p, 'text', [[0, 0]], { text: 'x' })));
  store.select({ kind: 'control', id: c.id });
  assert.equal(store.selectedControl().id, c.id);
  store.select({ kind: 'object', id: o.id });
  assert.deepEqual([store.selectedControl(), store.selectedObject().id], [null, o.id]);
  // Undoing the object's creation leaves nothing selected.
  store.undo();
  assert.deepEqual(store.state.selection, null);
  store.select({ kind: 'control', id: c.id });
  store.change('remove', (p) => C.removeControl(p, c.id));
  assert.deepEqual(store.state.selection, null);
});

test('opening a document resets history, selection, drawing and course; it is clean unless restored', () => {
  const { store, events } = setup();
  const c = addControl(store);
  store.select({ kind: 'control', id: c.id });
  store.setDrawing({ type: 'line', pts: [[0, 0]] });
  const p = C.newProject();
  const course = C.addCourse(p, 'A');
  C.addCourse(p, 'B');
  store.openDocument(p, { path: '/kisat/a.nevo' });
  const s = store.state;
  assert.deepEqual(
    [s.project, s.path, s.undo, s.redo, s.selection, s.drawing, s.courseId, s.dirty, s.map],
    [p, '/kisat/a.nevo', [], [], null, null, course.id, false, null]
  );
  assert.equal(events[events.length - 1].what, 'document');
  store.openDocument(C.newProject(), { dirty: true });
  assert.equal(store.state.dirty, true);
});

test('one timer writes the stored copy 2 s after the last change and every 30 s while dirty', () => {
  const { store, clock, writes } = setup();
  store.startAutosave({ write: () => writes.push(clock.now()), everyMs: 30000 });
  clock.advance(30000);
  assert.deepEqual(writes, [], 'a clean project is not written');
  addControl(store);
  clock.advance(1500);
  addControl(store, 1);
  clock.advance(1999);
  assert.deepEqual(writes, []);
  clock.advance(1);
  assert.deepEqual(writes, [33500]);
  clock.advance(60000);
  assert.deepEqual(writes, [33500, 60000, 90000]);
  // Opening a clean document drops the pending write; the periodic one finds nothing dirty.
  addControl(store, 2);
  store.openDocument(C.newProject());
  clock.advance(60000);
  assert.deepEqual(writes, [33500, 60000, 90000]);
  assert.equal(clock.most(), 1, 'never more than one timer');
});

test('a batch of transitions is heard once', () => {
  const { store, events } = setup();
  store.batch(() => {
    const c = addControl(store);
    store.select({ kind: 'control', id: c.id });
    store.setTool('select');
  });
  assert.equal(events.length, 1);
  assert.deepEqual(
    events[0].parts.map((p) => p.what),
    ['project', 'selection', 'tool']
  );
});

test('the loaded map keeps the name of its file through undo; a new document or no map has none', () => {
  const { store } = setup();
  const map = { objects: [] };
  for (const [from, name] of [
    ['C:\\kartat\\metsä.ocd', 'metsä.ocd'],
    ['/home/a/suo.omap', 'suo.omap'],
    ['pieni.ocd', 'pieni.ocd'],
  ]) {
    store.setMap(map, null, from);
    assert.equal(store.state.mapName, name, from);
  }
  store.change('open map', (p) => (p.map.name = 'pieni.ocd'));
  store.undo();
  assert.deepEqual([store.state.project.map.name, store.state.mapName], ['', 'pieni.ocd']);
  store.setMap(null, null, 'x.ocd');
  assert.equal(store.state.mapName, '');
  store.setMap(map, null, 'y.ocd');
  store.openDocument(C.newProject());
  assert.deepEqual([store.state.map, store.state.mapName], [null, '']);
});
