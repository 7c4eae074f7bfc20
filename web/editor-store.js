// The editor's state and its only writer. Views read `store.state`, call the
// named transitions below and hear about every change through `subscribe`.
// Every change of the project passes through `change`: one undo step, one
// dirty mark, one autosave schedule. The page has one autosave timer, here.
(function (root) {
  'use strict';

  const UNDO_LIMIT = 100;
  // A change is written to the stored copy this long after the last one.
  const AUTOSAVE_AFTER_MS = 2000;

  /**
   * What is selected: one control or one map object, never both.
   * @typedef {{kind: 'control' | 'object', id: number}} Selection
   */
  /**
   * Centre of the stage in map units and zoom in CSS pixels per map unit.
   * @typedef {{cx: number, cy: number, z: number}} View
   */
  /**
   * A line or area being drawn: its type and the points clicked so far (map units).
   * @typedef {{type: string, pts: number[][]}} Drawing
   */
  /**
   * The fork branch whose controls the next map clicks append to.
   * @typedef {{courseId: number, forkId: number, branch: number}} ForkEdit
   */
  /**
   * @typedef {object} EditorState
   * @property {any} project the project record; changed in place only inside `change`
   * @property {string} path the file the project was opened from or saved to, '' for none
   * @property {any} map the parsed background map, or null
   * @property {string} mapName the file name the loaded map was read from, '' for none;
   *   the project's map reference may name another after an undo
   * @property {any} scene the map's drawing scene, or null
   * @property {View} view
   * @property {string} tool 'select', 'start', 'control', 'finish' or 'obj:<type>'
   * @property {number | null} courseId the course shown, null for all controls
   * @property {Selection | null} selection
   * @property {Drawing | null} drawing
   * @property {{x: number, y: number} | null} hover pointer on the stage, CSS pixels
   * @property {boolean} showPage whether the print area is outlined
   * @property {Object<string, string>} variants course id → the fork variation shown
   * @property {ForkEdit | null} forkEdit
   * @property {boolean} dirty the project differs from its file
   * @property {string[]} undo JSON texts of earlier projects, oldest first
   * @property {string[]} redo JSON texts of undone projects
   */
  /**
   * What a listener hears: which part changed and, for project edits, the
   * change's label. `light` edits (a drag in progress) need only the drawing.
   * @typedef {{what: string, label?: string, light?: boolean, parts?: Array<any>}} StoreEvent
   */
  /**
   * @typedef {object} AutosaveHooks
   * @property {() => any} write writes the stored copy now
   * @property {number} [everyMs] a dirty project is written again this often
   */

  /**
   * @param {{newProject: () => any, variationCodes?: (course: any) => string[], setTimer?: Function,
   *   clearTimer?: Function, now?: () => number}} deps
   */
  function createStore(deps) {
    const setTimer = deps.setTimer || ((fn, ms) => setTimeout(fn, ms));
    const clearTimer = deps.clearTimer || ((t) => clearTimeout(t));
    const now = deps.now || (() => Date.now());
    // The fork variation codes a course makes; without it, no variation is kept.
    const variationCodes = deps.variationCodes || (() => []);

    /** @type {EditorState} */
    const state = {
      project: deps.newProject(),
      path: '',
      map: null,
      mapName: '',
      scene: null,
      view: { cx: 0, cy: 0, z: 0.05 },
      tool: 'select',
      courseId: null,
      selection: null,
      drawing: null,
      hover: null,
      showPage: false,
      variants: {},
      forkEdit: null,
      dirty: false,
      undo: [],
      redo: [],
    };

    /** @type {Array<(e: StoreEvent) => void>} */
    const listeners = [];
    /** @type {StoreEvent[] | null} events held back by `batch` */
    let held = null;
    /** @param {StoreEvent} event */
    function notify(event) {
      if (held) held.push(event);
      else for (const fn of listeners.slice()) fn(event);
    }

    /**
     * Runs transitions that belong together; listeners hear of them once, as
     * one event `{what: 'many', parts}`, when they are all done.
     * @param {() => void} run
     */
    function batch(run) {
      if (held) return run();
      held = [];
      let parts;
      try {
        run();
      } finally {
        parts = held;
        held = null;
      }
      if (parts.length === 1) notify(parts[0]);
      else if (parts.length) notify({ what: 'many', parts });
    }

    /**
     * @param {(e: StoreEvent) => void} listener
     * @returns {() => void} ends the subscription
     */
    function subscribe(listener) {
      listeners.push(listener);
      return () => {
        const at = listeners.indexOf(listener);
        if (at >= 0) listeners.splice(at, 1);
      };
    }

    // ---- lookups --------------------------------------------------------------

    /** @param {number | null} id */
    function controlById(id) {
      return state.project.controls.find((c) => c.id === id) || null;
    }

    /** @param {number | null} id */
    function objectById(id) {
      return state.project.objects.find((o) => o.id === id) || null;
    }

    function activeCourse() {
      if (state.courseId == null) return null;
      return state.project.courses.find((c) => c.id === state.courseId) || null;
    }

    /** The selected control, or null. */
    function selectedControl() {
      const s = state.selection;
      return s && s.kind === 'control' ? controlById(s.id) : null;
    }

    /** The selected map object, or null. */
    function selectedObject() {
      const s = state.selection;
      return s && s.kind === 'object' ? objectById(s.id) : null;
    }

    // What no longer exists cannot stay chosen.
    function prune() {
      const p = state.project;
      if (state.courseId != null && !p.courses.some((c) => c.id === state.courseId)) state.courseId = null;
      const sel = state.selection;
      if (sel && !(sel.kind === 'control' ? controlById(sel.id) : objectById(sel.id))) state.selection = null;
      const fe = state.forkEdit;
      if (fe && !p.courses.some((c) => c.id === fe.courseId)) state.forkEdit = null;
      // A variation shown of a course is forgotten once the course no longer makes it.
      for (const id of Object.keys(state.variants)) {
        const course = p.courses.find((c) => String(c.id) === id);
        if (!course || !variationCodes(course).includes(state.variants[id])) delete state.variants[id];
      }
    }

    // ---- autosave: one timer for the write after a change and the periodic one

    /** @type {AutosaveHooks | null} */
    let autosave = null;
    let timer = null;
    let dueAfterChange = 0; // time of the write after a change, 0 for none
    let duePeriodic = 0; // time of the next periodic write, 0 when not running

    function arm() {
      clearTimer(timer);
      timer = null;
      const due = [dueAfterChange, duePeriodic].filter((t) => t > 0);
      if (!autosave || !due.length) return;
      timer = setTimer(fire, Math.max(0, Math.min(...due) - now()));
    }

    function fire() {
      timer = null;
      const t = now();
      let write = false;
      if (dueAfterChange && dueAfterChange <= t) {
        dueAfterChange = 0;
        write = true;
      }
      if (duePeriodic && duePeriodic <= t) {
        while (duePeriodic <= t) duePeriodic += autosave.everyMs;
        if (state.dirty) write = true;
      }
      arm();
      if (write) autosave.write();
    }

    /**
     * Starts writing the stored copy: 2 s after the last change and, when
     * `everyMs` is given, that often while the project is dirty.
     * @param {AutosaveHooks} hooks
     */
    function startAutosave(hooks) {
      autosave = hooks;
      duePeriodic = hooks.everyMs ? now() + hooks.everyMs : 0;
      arm();
    }

    function scheduleAutosave() {
      if (!autosave) return;
      dueAfterChange = now() + AUTOSAVE_AFTER_MS;
      arm();
    }

    /** Drops the pending write after a change; the periodic one goes on. */
    function cancelAutosave() {
      dueAfterChange = 0;
      arm();
    }

    // ---- the project ----------------------------------------------------------

    // The group of the last undo step: edits of the same group (one drag, one
    // focus period of a field) add to it instead of taking a new step.
    let openGroup = null;

    function markDirty() {
      state.dirty = true;
      scheduleAutosave();
    }

    /**
     * Changes the project: one undo step, one dirty mark, one autosave schedule.
     * A change that leaves the project as it was takes no step.
     * @param {string} label what the change is, for the listeners
     * @param {(project: any) => void} mutate changes the project in place
     * @param {{group?: any, light?: boolean}} [options] `group`: later changes
     *   of the same group join this undo step; `light`: only the drawing needs redoing
     * @returns {boolean} whether the project changed
     */
    function change(label, mutate, options = {}) {
      const group = options.group == null ? null : options.group;
      if (group !== null && group === openGroup) {
        mutate(state.project);
      } else {
        const before = JSON.stringify(state.project);
        mutate(state.project);
        if (JSON.stringify(state.project) === before) return false;
        state.undo.push(before);
        while (state.undo.length > UNDO_LIMIT) state.undo.shift();
        state.redo = [];
        openGroup = group;
      }
      prune();
      markDirty();
      notify({ what: 'project', label, light: !!options.light });
      return true;
    }

    /**
     * @param {string[]} from
     * @param {string[]} to
     */
    function travel(from, to) {
      if (!from.length) return;
      to.push(JSON.stringify(state.project));
      state.project = JSON.parse(from.pop());
      openGroup = null;
      prune();
      markDirty();
      notify({ what: 'project', label: 'undo' });
    }

    function undo() {
      travel(state.undo, state.redo);
    }

    function redo() {
      travel(state.redo, state.undo);
    }

    /**
     * The one document reset: a new, opened, restored or imported project
     * starts here with no history, nothing selected and nothing drawn.
     * @param {any} project a validated project record
     * @param {{path?: string, dirty?: boolean}} [options]
     *   `dirty` for restored work, which also schedules its stored copy
     */
    function openDocument(project, options = {}) {
      state.project = project;
      state.path = options.path || '';
      state.map = null;
      state.mapName = '';
      state.scene = null;
      state.undo = [];
      state.redo = [];
      openGroup = null;
      state.selection = null;
      state.drawing = null;
      state.forkEdit = null;
      state.variants = {};
      state.courseId = project.courses.length ? project.courses[0].id : null;
      state.dirty = !!options.dirty;
      if (state.dirty) scheduleAutosave();
      else cancelAutosave();
      notify({ what: 'document' });
    }

    /**
     * The project was written to `path`. It is clean only when the text
     * written is still the project: edits made while the save dialog was
     * open keep it dirty, with its stored copy.
     * @param {string} path
     * @param {boolean} clean
     */
    function markSaved(path, clean) {
      state.path = path;
      if (clean) {
        state.dirty = false;
        cancelAutosave();
      }
      notify({ what: 'title' });
    }

    /** Restored work stays dirty until saved; its stored copy is rewritten soon. */
    function markRestored() {
      markDirty();
      notify({ what: 'title' });
    }

    // ---- map, view, tools, selection -----------------------------------------

    /**
     * @param {any} map
     * @param {any} scene
     * @param {string} [from] the file's name or path
     */
    function setMap(map, scene, from = '') {
      state.map = map || null;
      state.mapName = map ? String(from).split(/[\\/]/).pop() || '' : '';
      state.scene = map ? scene || null : null;
      notify({ what: 'map' });
    }

    /** @param {Partial<View>} view */
    function setView(view) {
      Object.assign(state.view, view);
      notify({ what: 'view' });
    }

    /** @param {Selection | null} sel */
    function select(sel) {
      state.selection = sel ? { kind: sel.kind, id: sel.id } : null;
      notify({ what: 'selection' });
    }

    /** @param {number | null} id */
    function selectCourse(id) {
      state.courseId = id != null && state.project.courses.some((c) => c.id === id) ? id : null;
      notify({ what: 'course' });
    }

    /**
     * A new tool ends a drawing in progress; only the control tool keeps a fork branch open.
     * @param {string} tool
     */
    function setTool(tool) {
      state.tool = tool;
      state.drawing = null;
      if (tool !== 'control') state.forkEdit = null;
      notify({ what: 'tool' });
    }

    /** @param {ForkEdit | null} forkEdit */
    function setForkEdit(forkEdit) {
      state.forkEdit = forkEdit;
      notify({ what: 'tool' });
    }

    /** @param {Drawing | null} drawing */
    function setDrawing(drawing) {
      state.drawing = drawing;
      notify({ what: 'drawing' });
    }

    /** @param {{x: number, y: number} | null} hover */
    function setHover(hover) {
      state.hover = hover;
      notify({ what: 'hover' });
    }

    /** @param {boolean} on */
    function setShowPage(on) {
      state.showPage = !!on;
      notify({ what: 'page' });
    }

    /**
     * The fork variation shown for a course; '' shows all branches.
     * @param {number} courseId
     * @param {string} code
     */
    function setVariant(courseId, code) {
      if (code) state.variants[courseId] = code;
      else delete state.variants[courseId];
      notify({ what: 'course' });
    }

    return {
      state,
      subscribe,
      batch,
      controlById,
      objectById,
      activeCourse,
      selectedControl,
      selectedObject,
      change,
      undo,
      redo,
      openDocument,
      markSaved,
      markRestored,
      setMap,
      setView,
      select,
      selectCourse,
      setTool,
      setForkEdit,
      setDrawing,
      setHover,
      setShowPage,
      setVariant,
      startAutosave,
      cancelAutosave,
    };
  }

  const NEditorStore = { createStore, UNDO_LIMIT, AUTOSAVE_AFTER_MS };
  if (typeof module === 'object' && module.exports) module.exports = NEditorStore;
  else root.NEditorStore = NEditorStore;
})(globalThis);
