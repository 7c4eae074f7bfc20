// Runs Nevo.exe under Wine as a black box: a Wine folder of its own per test
// file (copied from one made once per machine), an Xvfb display, a stand-in
// for the user's browser that writes down the addresses it was asked to open,
// and the Windows registry and files read back through Wine.
'use strict';

const { spawn, spawnSync, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..');
const exe = process.env.NEVO_WIN_EXE || path.join(root, 'build', 'windows', 'Nevo.exe');
const user = os.userInfo().username;

function haveCommand(name) {
  return spawnSync('sh', ['-c', `command -v ${name}`], { stdio: 'ignore' }).status === 0;
}

/** Why these tests cannot run here, or '' when they can. */
function skipReason() {
  for (const c of ['wine', 'Xvfb', 'xdotool']) if (!haveCommand(c)) return `${c} puuttuu`;
  if (!fs.existsSync(exe)) return `${exe} puuttuu (bash scripts/build-windows.sh)`;
  return '';
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function waitFor(fn, { timeout = 60000, step = 250 } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await fn();
    if (value) return value;
    if (Date.now() > end) return value;
    await sleep(step);
  }
}

// Wine asks to install Mono and Gecko when it makes a folder; neither is needed.
const baseEnv = {
  WINEDEBUG: '-all',
  WINEDLLOVERRIDES: 'mscoree,mshtml=',
};

// One Wine folder made per machine and Wine version; each test file copies it.
function templatePrefix() {
  const version = execFileSync('wine', ['--version'], { encoding: 'utf8' }).trim();
  const dir = path.join(os.tmpdir(), `nevo-win-e2e-${user}-${version.replace(/[^\w.-]/g, '_')}`);
  if (fs.existsSync(path.join(dir, 'valmis'))) return dir;
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  const home = path.join(dir, 'home');
  fs.mkdirSync(home);
  const prefix = path.join(dir, 'prefix');
  const made = spawnSync('wineboot', ['-i'], {
    env: { ...process.env, ...baseEnv, WINEPREFIX: prefix, HOME: home, DISPLAY: '' },
    stdio: 'ignore',
    timeout: 300000,
  });
  spawnSync('wineserver', ['-w'], { env: { ...process.env, WINEPREFIX: prefix }, timeout: 60000 });
  if (made.status !== 0) throw new Error(`wineboot epäonnistui (${made.status})`);
  fs.writeFileSync(path.join(dir, 'valmis'), version);
  return dir;
}

class WinePlace {
  constructor(name) {
    this.dir = fs.mkdtempSync(path.join(os.tmpdir(), `nevo-win-${name}-`));
    this.prefix = path.join(this.dir, 'prefix');
    this.home = path.join(this.dir, 'home');
    // Hard links keep the copy quick (the folder is hundreds of megabytes);
    // the registry files, which Wine rewrites, are real copies.
    const template = path.join(templatePrefix(), 'prefix');
    execFileSync('cp', ['-al', template, this.prefix]);
    for (const reg of fs.readdirSync(template).filter((f) => f.endsWith('.reg'))) {
      fs.rmSync(path.join(this.prefix, reg));
      fs.copyFileSync(path.join(template, reg), path.join(this.prefix, reg));
    }
    fs.mkdirSync(this.home);
    // Wine links Desktop, Documents and the like to the user's home; here
    // they are folders of this place, so nothing lands outside it.
    const users = path.join(this.prefix, 'drive_c', 'users', user);
    for (const entry of fs.readdirSync(users)) {
      const p = path.join(users, entry);
      if (fs.lstatSync(p).isSymbolicLink()) {
        fs.unlinkSync(p);
        fs.mkdirSync(p);
      }
    }
    // The user's browser: writes each address it is given on a line.
    this.bin = path.join(this.dir, 'bin');
    this.opened = path.join(this.dir, 'selain.txt');
    fs.mkdirSync(this.bin);
    fs.writeFileSync(path.join(this.bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${this.opened}'\n`, {
      mode: 0o755,
    });
    this.processes = [];
  }

  /** The Unix path of a Windows path on drive C. */
  unix(winPath) {
    const rest = winPath
      .replace(/^[Cc]:\\?/, '')
      .split('\\')
      .filter(Boolean);
    return path.join(this.prefix, 'drive_c', ...rest);
  }

  get userFolder() {
    return `C:\\users\\${user}`;
  }

  env(extra = {}) {
    return {
      ...process.env,
      ...baseEnv,
      WINEPREFIX: this.prefix,
      HOME: this.home,
      DISPLAY: this.display || '',
      PATH: `${this.bin}:${process.env.PATH}`,
      ...extra,
    };
  }

  /**
   * Starts a Windows program; resolves to a handle with its output so far,
   * its exit and a way to wait for it. WINEDEBUG traces message boxes, so
   * their texts can be read from the error output.
   */
  start(program, args = [], { cwd, env } = {}) {
    const child = spawn('wine', [program, ...args], {
      cwd: cwd || this.dir,
      env: this.env({ WINEDEBUG: 'trace+msgbox', ...env }),
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const run = { child, stdout: '', stderr: '', code: null };
    child.stdout.on('data', (d) => (run.stdout += d));
    child.stderr.on('data', (d) => (run.stderr += d));
    run.exited = new Promise((resolve) =>
      child.on('exit', (code) => {
        run.code = code;
        resolve(code);
      })
    );
    this.processes.push(child);
    return run;
  }

  /** Runs `wine reg query` and returns the value's data, or null when absent. */
  reg(key, name) {
    const args = ['reg', 'query', key];
    if (name === null) args.push('/ve');
    else if (name !== undefined) args.push('/v', name);
    const r = spawnSync('wine', args, { env: this.env(), encoding: 'utf8', timeout: 120000 });
    if (r.status !== 0) return null;
    if (name === undefined) return r.stdout;
    const line = r.stdout.split(/\r?\n/).find((l) => /\s(REG_\w+)\s/.test(l));
    if (!line) return null;
    const m = line.match(/^\s*(.*?)\s+(REG_\w+)\s+(.*)$/);
    if (!m) return null;
    return m[2] === 'REG_DWORD' ? Number(m[3]) : m[3];
  }

  /** Addresses the browser stand-in was asked to open. */
  browserOpened() {
    return fs.existsSync(this.opened) ? fs.readFileSync(this.opened, 'utf8').split('\n').filter(Boolean) : [];
  }

  async startDisplay() {
    for (let n = 120 + (process.pid % 200); n < 900; n += 7) {
      if (fs.existsSync(`/tmp/.X11-unix/X${n}`) || fs.existsSync(`/tmp/.X${n}-lock`)) continue;
      const xvfb = spawn('Xvfb', [`:${n}`, '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
      const up = await waitFor(() => fs.existsSync(`/tmp/.X11-unix/X${n}`) || xvfb.exitCode !== null, {
        timeout: 10000,
      });
      if (up && xvfb.exitCode === null) {
        this.xvfb = xvfb;
        this.display = `:${n}`;
        return;
      }
    }
    throw new Error('Xvfb ei käynnistynyt');
  }

  xdotool(args) {
    const r = spawnSync('xdotool', args, { env: { ...process.env, DISPLAY: this.display }, encoding: 'utf8' });
    return r.status === 0 ? r.stdout.trim() : '';
  }

  /** Top-level windows titled exactly "Nevo". */
  nevoWindows() {
    return this.xdotool(['search', '--name', '^Nevo$']).split('\n').filter(Boolean);
  }

  /**
   * Answers the message box titled "Nevo": its default button (OK, or Yes)
   * with Return, or "No" with Tab and Return. There is no window manager to
   * give it the keyboard, so a click on the box's corner does.
   */
  async answerBox(keys = ['Return']) {
    const box = await waitFor(() => this.nevoWindows()[0], { timeout: 90000 });
    if (!box) throw new Error('viestiruutua ei tullut');
    for (let attempt = 0; attempt < 5; attempt++) {
      const geometry = this.xdotool(['getwindowgeometry', '--shell', box]);
      const x = Number(/X=(\d+)/.exec(geometry)?.[1]);
      const y = Number(/Y=(\d+)/.exec(geometry)?.[1]);
      if (!Number.isFinite(x)) return;
      this.xdotool(['mousemove', String(x + 12), String(y + 12), 'click', '1']);
      await sleep(500);
      this.xdotool(['key', ...keys]);
      if (await waitFor(() => !this.nevoWindows().includes(box), { timeout: 4000 })) return;
    }
    throw new Error('viestiruutu ei sulkeutunut');
  }

  /** Message box texts the Wine trace shows in a run's error output. */
  static boxTexts(run) {
    const texts = [];
    for (const m of run.stderr.matchAll(/MSGBOX_OnInit L"((?:[^"\\]|\\.)*)"/g)) {
      texts.push(
        m[1]
          .replace(/\\([0-9a-f]{4})/g, (_, h) => String.fromCharCode(parseInt(h, 16)))
          .replace(/\\n/g, '\n')
          .replace(/\\"/g, '"')
          .replace(/\\\\/g, '\\')
      );
    }
    return texts;
  }

  /** Ends every Windows program of this place. */
  stopAll() {
    spawnSync('wineserver', ['-k'], { env: this.env(), timeout: 60000 });
  }

  async close() {
    spawnSync('wineserver', ['-k'], { env: this.env(), timeout: 60000 });
    for (const child of this.processes) if (child.exitCode === null) child.kill('SIGKILL');
    if (this.xvfb && this.xvfb.exitCode === null) {
      this.xvfb.kill('SIGTERM');
      await new Promise((r) => (this.xvfb.exitCode !== null ? r() : this.xvfb.once('exit', r)));
    }
    fs.rmSync(this.dir, { recursive: true, force: true });
  }
}

module.exports = { exe, skipReason, waitFor, sleep, WinePlace };
