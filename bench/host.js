// Host benchmark (not a test): start-up time of the real window to its first
// page load, GET /fs throughput for the largest real map, and requests per
// second for a static file, all over loopback. Optionally a screenshot of the
// window with that map open.
//
//   xvfb-run -a -s '-screen 0 1600x1000x24' node bench/host.js [--runs 5] [--shot out.png]
//   (NEVO_BIN=path picks another build of the executable)
//
// Needs build/host/Nevo (bash scripts/start.sh or the test script builds it),
// WebKitWebDriver (webkit2gtk-driver) and wrk. Targets: page loaded within
// 1.5 s of start; /fs at least 500 MB/s.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const net = require('node:net');
const { spawn, execFileSync } = require('node:child_process');
const { HAVE_REFDATA, refPath } = require('../tests/support/refdata.js');

const ROOT = path.resolve(__dirname, '..');
const NEVO = process.env.NEVO_BIN || path.join(ROOT, 'build', 'host', 'Nevo');
const args = process.argv.slice(2);
const RUNS = Number(args[args.indexOf('--runs') + 1]) || 5;
const SHOT = args.includes('--shot') ? path.resolve(args[args.indexOf('--shot') + 1]) : '';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

async function until(fn, ms = 20000) {
  const end = Date.now() + ms;
  for (;;) {
    try {
      const v = await fn();
      if (v) return v;
    } catch {
      // not there yet
    }
    if (Date.now() > end) throw new Error('aikaraja ylittyi');
    await sleep(20);
  }
}

// A fresh home for one start: data, config and runtime folders of its own.
function freshHome() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nevo-bench-'));
  fs.mkdirSync(path.join(dir, 'run'), { mode: 0o700 });
  return {
    dir,
    env: {
      ...process.env,
      XDG_DATA_HOME: path.join(dir, 'data'),
      XDG_CONFIG_HOME: path.join(dir, 'config'),
      XDG_RUNTIME_DIR: path.join(dir, 'run'),
    },
  };
}

// Starts Nevo with an inspector port, attaches WebKitWebDriver and returns a
// small client. started is the wall-clock time just before the spawn.
async function startNevo(home, nevoArgs = []) {
  const inspector = await freePort();
  const driverPort = await freePort();
  const env = { ...home.env, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}` };
  const started = Date.now();
  const nevo = spawn(NEVO, nevoArgs, { env, stdio: 'ignore' });
  const driver = spawn('WebKitWebDriver', [`--port=${driverPort}`, `--target=127.0.0.1:${inspector}`], {
    env: home.env,
    stdio: 'ignore',
  });
  const base = `http://127.0.0.1:${driverPort}`;
  const post = async (p, body) => {
    const r = await fetch(base + p, { method: 'POST', body: JSON.stringify(body) });
    return (await r.json()).value;
  };
  const stop = async () => {
    nevo.kill('SIGKILL');
    driver.kill('SIGKILL');
    await sleep(100);
    fs.rmSync(home.dir, { recursive: true, force: true });
  };
  let session;
  try {
    await until(() => fetch(base + '/status').then((r) => r.ok));
    session = await until(() => post('/session', { capabilities: {} }).then((v) => v.sessionId));
  } catch (err) {
    await stop();
    throw err;
  }
  const run = (script) => post(`/session/${session}/execute/sync`, { script, args: [] });
  return { started, run, stop };
}

async function startupTimes() {
  const times = [];
  for (let i = 0; i < RUNS; i++) {
    const home = freshHome();
    const n = await startNevo(home);
    // The load event's wall-clock time, as the page itself recorded it.
    const loaded = await until(() =>
      n.run(`const e = performance.getEntriesByType('navigation')[0];
             return e && e.loadEventEnd > 0 ? performance.timeOrigin + e.loadEventEnd : 0;`)
    );
    times.push(loaded - n.started);
    await n.stop();
  }
  return times.sort((a, b) => a - b);
}

function wrk(url, seconds, connections) {
  const out = execFileSync('wrk', ['-t2', `-c${connections}`, `-d${seconds}s`, url], { encoding: 'utf8' });
  const rps = Number(/Requests\/sec:\s+([\d.]+)/.exec(out)[1]);
  const m = /Transfer\/sec:\s+([\d.]+)(\w+)/.exec(out);
  const unit = { B: 1, KB: 1024, MB: 1024 ** 2, GB: 1024 ** 3 }[m[2]];
  return { rps, bytesPerSec: Number(m[1]) * unit };
}

function projectWithMap(dir, mapPath) {
  const C = require(path.join(ROOT, 'web', 'course.js'));
  const OCD = require(path.join(ROOT, 'web', 'ocd.js'));
  const map = OCD.parseOcd(new Uint8Array(fs.readFileSync(mapPath)).buffer);
  const p = C.newProject();
  p.event.name = 'Penkkitesti';
  p.map = { path: mapPath, name: path.basename(mapPath), scale: map.scale };
  const [x0, y0, x1, y1] = map.bounds;
  const at = (fx, fy) => [x0 + (x1 - x0) * fx, y0 + (y1 - y0) * fy];
  const course = C.addCourse(p, 'A');
  const ids = [C.addControl(p, 'start', ...at(0.3, 0.3)).id];
  for (const [fx, fy] of [
    [0.45, 0.35],
    [0.6, 0.5],
    [0.5, 0.65],
    [0.35, 0.55],
  ])
    ids.push(C.addControl(p, 'control', ...at(fx, fy)).id);
  ids.push(C.addControl(p, 'finish', ...at(0.28, 0.4)).id);
  course.legs.push(...ids);
  const file = path.join(dir, 'penkki.nevo');
  fs.writeFileSync(file, JSON.stringify(p, null, 1));
  return file;
}

async function main() {
  if (!fs.existsSync(NEVO)) throw new Error(`${NEVO} puuttuu: käännä ensin (bash scripts/start.sh)`);
  if (!process.env.DISPLAY) throw new Error('näyttö puuttuu: aja xvfb-run -a node bench/host.js');
  const times = await startupTimes();
  console.log(
    `käynnistys sivun latautumiseen: mediaani ${times[times.length >> 1]} ms, ` +
      `paras ${times[0]} ms, huonoin ${times[times.length - 1]} ms (${RUNS} käynnistystä, tavoite 1500 ms)`
  );

  const home = freshHome();
  let mapPath = '';
  if (HAVE_REFDATA) {
    const dir = refPath('ocd');
    mapPath = fs
      .readdirSync(dir)
      .filter((f) => f.endsWith('.ocd'))
      .map((f) => path.join(dir, f))
      .sort((a, b) => fs.statSync(b).size - fs.statSync(a).size)[0];
  }
  const project = mapPath ? projectWithMap(home.dir, mapPath) : '';
  const n = await startNevo(home, project ? [project] : []);
  const url = new URL(await until(() => n.run('return location.href')));
  const token = url.searchParams.get('t');
  const origin = url.origin;

  const stat = wrk(`${origin}/app.js`, 5, 8);
  console.log(`staattinen /app.js: ${Math.round(stat.rps)} pyyntöä/s (wrk, 8 yhteyttä)`);
  if (mapPath) {
    const size = fs.statSync(mapPath).size;
    const fsUrl = `${origin}/fs?t=${token}&p=${encodeURIComponent(mapPath)}`;
    const one = wrk(fsUrl, 5, 2);
    const many = wrk(fsUrl, 5, 4);
    const mb = (b) => (b / 1e6).toFixed(0);
    console.log(
      `GET /fs ${path.basename(mapPath)} (${(size / 1e6).toFixed(2)} MB): ` +
        `${mb(one.bytesPerSec)} MB/s kahdella yhteydellä, ${mb(many.bytesPerSec)} MB/s neljällä (tavoite 500 MB/s)`
    );
    if (SHOT) {
      await until(() => n.run('return /objektia/.test(document.getElementById("mapInfo").textContent)'), 60000);
      await sleep(1500);
      execFileSync('import', ['-window', 'root', SHOT]);
      console.log(`kuvakaappaus: ${SHOT}`);
    }
  } else {
    console.log('GET /fs: viitekartat puuttuvat, ohitettu');
  }
  await n.stop();
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
