'use strict';
// The event date picked from the window's own calendar, with real pointer
// clicks under X: after a day is picked, one click on "Valmis" closes the
// event settings.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const { skipReason, startDisplay, openWindow, waitFor, sleep } = require('./driver.js');

const SKIP = skipReason();
let display;
test.before(async () => {
  if (!SKIP) display = await startDisplay();
});
test.after(async () => display && display.stop());

const xdo = (...args) =>
  execFileSync('xdotool', args, {
    env: { ...process.env, DISPLAY: display.display },
    stdio: ['ignore', 'pipe', 'ignore'],
  }).toString();

// A click where a person would click: screen position of a page point.
function clickAt(origin, x, y) {
  xdo('mousemove', '--sync', String(Math.round(origin.x + x)), String(Math.round(origin.y + y)));
  xdo('click', '1');
}

test('a day picked from the calendar, then one click on "Valmis" closes the settings', { skip: SKIP }, async () => {
  const w = await openWindow({ display: display.display });
  const pids = w.hostPids();
  try {
    // Opened from its menu, as a person does.
    await w.run(`
      const top = [...document.querySelectorAll('.menuTop')].find((b) => b.textContent.trim() === 'Ratasuunnittelu');
      top.click();
      document.getElementById('btnSettings').click();
      return true;`);
    await waitFor(() => w.run('return document.getElementById("settingsDialog").open'), { what: 'the settings' });
    const box = await w.run(`
      const r = (id) => document.getElementById(id).getBoundingClientRect();
      const d = r('evDate'), v = r('settingsClose');
      return { dx: d.right - 15, dy: d.top + d.height / 2, bottom: d.bottom, left: d.left, vx: v.left + v.width / 2, vy: v.top + v.height / 2 };`);
    const [id] = xdo('search', '--onlyvisible', '--name', 'Nevo').split('\n').filter(Boolean);
    const geo = xdo('getwindowgeometry', id);
    const [, wx, wy] = /Position: (-?\d+),(-?\d+)/.exec(geo).map(Number);
    const origin = { x: wx, y: wy };

    // The calendar opens below the field; the middle of its grid is a day.
    clickAt(origin, box.dx, box.dy);
    await sleep(1000);
    clickAt(origin, box.left + 150, box.bottom + 105);
    await waitFor(() => w.run('return document.getElementById("evDate").value !== ""'), { what: 'a picked day' });
    const picked = await w.run('return document.getElementById("evDate").value');
    assert.match(picked, /^\d{4}-\d{2}-\d{2}$/);

    clickAt(origin, box.vx, box.vy);
    await waitFor(() => w.run('return !document.getElementById("settingsDialog").open'), {
      what: 'the settings to close',
      timeoutMs: 3000,
    });
    assert.equal(await w.run('return JSON.parse(window.__nevo.saved()).event.date'), picked);
  } finally {
    await w.close();
    for (const pid of pids) {
      try {
        process.kill(pid, 'SIGTERM');
      } catch {
        // Gone already.
      }
    }
  }
});
