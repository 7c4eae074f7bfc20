// Drives the real Nevo window through WebKit's WebDriver: WebKitWebDriver
// starts the host executable with automation allowed, and the page's own
// automation hook (window.__nevo) is reached with scripts.
//
// Each session gets its own home folder, so the data folder (autosave, log)
// and the install folder are the test's alone.
'use strict';
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const net = require('node:net');

const ROOT = path.resolve(__dirname, '..', '..');
// The test build of the host: NEVO_HOST names it, else the usual build folder.
const HOST = process.env.NEVO_HOST || path.join(ROOT, 'build', 'host', 'Nevo');
// A build with a version number (1.3.0), which installs itself on its first
// start and checks for updates; scripts/test.sh makes it. NEVO_HOST_VERSIONED
// names another one.
const VERSIONED_HOST = process.env.NEVO_HOST_VERSIONED || path.join(ROOT, 'build', 'host-versioned', 'Nevo');

function haveCommand(cmd) {
  try {
    execFileSync('sh', ['-c', `command -v ${cmd}`], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

// Why the window tests cannot run here, or false.
function skipReason() {
  if (!fs.existsSync(HOST)) return `isäntäohjelmaa ei ole käännetty (${HOST})`;
  if (!haveCommand('WebKitWebDriver')) return 'WebKitWebDriver puuttuu';
  if (!process.env.DISPLAY && !haveCommand('Xvfb')) return 'ei näyttöä eikä Xvfb:tä';
  return false;
}

// Why the tests that need the versioned build cannot run here, or false.
function versionedSkipReason() {
  const common = skipReason();
  if (common) return common;
  if (!fs.existsSync(VERSIONED_HOST)) return `versioitua isäntäohjelmaa ei ole käännetty (${VERSIONED_HOST})`;
  return false;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
    s.on('error', reject);
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function waitFor(fn, { timeoutMs = 30000, stepMs = 100, what = 'condition' } = {}) {
  const until = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      last = await fn();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > until)
      throw new Error(`timed out waiting for ${what}: ${last && last.message ? last.message : last}`);
    await sleep(stepMs);
  }
}

// One X display for the whole test file, unless one is given.
async function startDisplay() {
  if (process.env.DISPLAY) return { display: process.env.DISPLAY, stop: async () => {} };
  for (let n = 90 + Math.floor(Math.random() * 100); ; n++) {
    if (fs.existsSync(`/tmp/.X${n}-lock`)) continue;
    const xvfb = spawn('Xvfb', [`:${n}`, '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
    const ok = await waitFor(() => fs.existsSync(`/tmp/.X11-unix/X${n}`) || xvfb.exitCode !== null, {
      timeoutMs: 10000,
    }).catch(() => false);
    if (ok && xvfb.exitCode === null) {
      return {
        display: `:${n}`,
        stop: async () => {
          xvfb.kill('SIGTERM');
          await new Promise((r) => (xvfb.exitCode !== null ? r() : xvfb.once('exit', r)));
        },
      };
    }
  }
}

// The child processes of a process, from /proc.
function childrenOf(pid) {
  const out = [];
  let tasks = [];
  try {
    tasks = fs.readdirSync(`/proc/${pid}/task`);
  } catch {
    return out;
  }
  for (const t of tasks) {
    try {
      const text = fs.readFileSync(`/proc/${pid}/task/${t}/children`, 'utf8').trim();
      if (text) out.push(...text.split(/\s+/).map(Number));
    } catch {
      // The task ended meanwhile.
    }
  }
  return out;
}

function exeOf(pid) {
  try {
    return fs.readlinkSync(`/proc/${pid}/exe`);
  } catch {
    return '';
  }
}

// Where the host installs itself for a user with this home folder.
const installedExe = (home) => path.join(home, '.local', 'share', 'Programs', 'Nevo', 'Nevo');

// Puts a copy of the built host (or of `from`) where an installed one lives,
// so that it takes the window road at once instead of installing itself first.
function placeInstalled(home, from = HOST) {
  const exe = installedExe(home);
  if (!fs.existsSync(exe)) {
    fs.mkdirSync(path.dirname(exe), { recursive: true });
    fs.copyFileSync(from, exe);
    fs.chmodSync(exe, 0o755);
  }
  return exe;
}

// A WebDriver session on a fresh host window. `home` is the user's home
// folder for the host (made when not given); `args` its command line. With
// `target` ("address:port" of a running host's automation server, its
// WEBKIT_INSPECTOR_SERVER) the session joins that host instead of starting one.
async function openWindow({ display, home, args = [], binary, env = {}, target }) {
  home = home || fs.mkdtempSync(path.join(os.tmpdir(), 'nevo-koti-'));
  if (!target) binary = binary || placeInstalled(home);
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`, ...(target ? [`--target=${target}`] : [])], {
    env: {
      ...process.env,
      DISPLAY: display,
      HOME: home,
      XDG_DATA_HOME: '',
      XDG_CONFIG_HOME: '',
      XDG_RUNTIME_DIR: home,
      ...env,
    },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let driverLog = '';
  driver.stderr.on('data', (d) => (driverLog += d));
  const base = `http://127.0.0.1:${port}`;
  const call = async (method, url, body) => {
    const res = await fetch(base + url, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(120000),
    });
    const json = await res.json();
    if (!res.ok) throw new Error(`${method} ${url}: ${JSON.stringify(json.value).slice(0, 400)}`);
    return json.value;
  };
  await waitFor(() => call('GET', '/status').then((v) => v.ready !== undefined), {
    what: 'WebKitWebDriver',
    timeoutMs: 15000,
  });
  let session;
  try {
    session = await call('POST', '/session', {
      capabilities: target ? { alwaysMatch: {} } : { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
    });
  } catch (e) {
    driver.kill('SIGTERM');
    throw new Error(`no window session: ${e.message}\n${driverLog.slice(-2000)}`);
  }
  const id = session.sessionId;
  const s = `/session/${id}`;
  const w = {
    home,
    dataDir: path.join(home, '.local', 'share', 'Nevo'),
    driver,
    log: () => driverLog,
    // The host processes this driver started (the window's process).
    hostPids: () => childrenOf(driver.pid).filter((pid) => exeOf(pid).endsWith('/Nevo')),
    run: (script, ...a) => call('POST', `${s}/execute/sync`, { script, args: a }),
    runAsync: (script, ...a) => call('POST', `${s}/execute/async`, { script, args: a }),
    find: (css) => call('POST', `${s}/element`, { using: 'css selector', value: css }).then((e) => Object.values(e)[0]),
    click: async (css) => call('POST', `${s}/element/${await w.find(css)}/click`, {}),
    text: async (css) => call('GET', `${s}/element/${await w.find(css)}/text`),
    title: () => call('GET', `${s}/title`),
    // What a person sees of the open work: the project text a save writes
    // (the automation hook's saved()) and the file name in the title bar
    // with its unsaved mark.
    shown: () =>
      w.run(`const t = document.getElementById('fileName').textContent;
        return { text: window.__nevo.saved(), name: t.replace(/ \\*$/, ''), dirty: t.endsWith(' *') };`),
    screenshot: () => call('GET', `${s}/screenshot`),
    setTimeouts: (t) => call('POST', `${s}/timeouts`, t),
    // Ends the session politely; the window may already be gone.
    async close() {
      await call('DELETE', s).catch(() => {});
      driver.kill('SIGTERM');
      // A driver ended by the signal has no exit code, only a signal code.
      await new Promise((r) => (driver.exitCode !== null || driver.signalCode !== null ? r() : driver.once('exit', r)));
    },
  };
  await w.setTimeouts({ script: 60000 });
  // The page is up when its automation hook is.
  await waitFor(() => w.run('return typeof window.__nevo === "object" && typeof window.__nevo.saved === "function"'), {
    what: 'the page in the window',
  });
  return w;
}

// A WebDriver session on a host that is already running, for example one
// that a restart started: see openWindow's `target`.
const attachWindow = ({ display, home, target }) => openWindow({ display, home, target });

// Ends the session and the host with it: the host outlives a deleted session otherwise.
async function closeWindow(w) {
  const pids = w.hostPids();
  await w.close();
  for (const pid of pids) {
    try {
      process.kill(pid, 'SIGTERM');
    } catch {
      // Gone already.
    }
  }
}

module.exports = {
  HOST,
  VERSIONED_HOST,
  ROOT,
  installedExe,
  placeInstalled,
  skipReason,
  versionedSkipReason,
  startDisplay,
  openWindow,
  attachWindow,
  waitFor,
  sleep,
  childrenOf,
  exeOf,
  closeWindow,
};
