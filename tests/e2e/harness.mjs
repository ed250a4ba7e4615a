// Starts the real engines for end-to-end tests: the shell's automation build through WebKit's
// WebDriver, and Debian's Chromium through chromedriver, both driven by selenium-webdriver.
import { execFile, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { Socket, createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { Builder, By } from 'selenium-webdriver';
import chrome from 'selenium-webdriver/chrome.js';

export const projectRoot = resolve(import.meta.dirname, '../..');
export const buildDir = resolve(projectRoot, process.env.FOLVO_BUILD_DIR || 'build');
export const shellBinary = join(buildDir, 'folvopdf');
export const automationBinary = join(buildDir, 'folvopdf-automation');
export const webOutput = join(buildDir, 'web');
export const appOrigin = 'folvopdf://app';

// The real PDFs the tests open live beside the project, in ../shared/corpus (with MANIFEST.tsv);
// they are never copied in. A checkout of the project alone has none: the tests that need them
// are skipped, saying why.
export const corpusDir = resolve(projectRoot, '../shared/corpus');
export const corpusPresent = existsSync(join(corpusDir, 'MANIFEST.tsv'));
export const corpusPath = (name) => join(corpusDir, name);
// Options of a test or describe that needs the corpus.
export const needsCorpus = corpusPresent ? {} : { skip: `needs the shared corpus of real PDFs in ${corpusDir}` };

export function requireDisplay() {
  if (!process.env.DISPLAY) throw new Error('DISPLAY is not set: run the end-to-end tests under Xvfb');
}

export async function freePort() {
  const server = createServer();
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  const { port } = server.address();
  await new Promise((done) => server.close(done));
  return port;
}

async function waitForPort(port, child, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`driver exited with ${child.exitCode}`);
    const open = await new Promise((done) => {
      const socket = new Socket();
      socket.once('connect', () => {
        socket.destroy();
        done(true);
      });
      socket.once('error', () => done(false));
      socket.connect(port, '127.0.0.1');
    });
    if (open) return;
    await delay(50);
  }
  throw new Error(`driver did not listen on ${port}`);
}

// A fresh home for the web view's data, so tests never touch the user's library.
export function makeProfile() {
  const root = mkdtempSync(join(tmpdir(), 'folvo-profile-'));
  return {
    root,
    dataHome: join(root, 'data'),
    cacheHome: join(root, 'cache'),
    dataDirectory: join(root, 'data', 'app.folvo.folvopdf'),
    remove() {
      // The engine's helper processes may still be writing for a moment after the driver quits;
      // a leftover temporary folder is no reason to fail a test.
      try {
        rmSync(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
      } catch (error) {
        console.warn(`could not remove ${root}: ${error.message}`);
      }
    },
  };
}

export function shellEnvironment(profile, extra = {}) {
  return {
    ...process.env,
    XDG_DATA_HOME: profile.dataHome,
    XDG_CACHE_HOME: profile.cacheHome,
    GSETTINGS_BACKEND: 'memory',
    MESA_SHADER_CACHE_DISABLE: 'true',
    NO_AT_BRIDGE: '1',
    ...extra,
  };
}

// Starts the automation build (or `binary`, which must start it with its arguments) under
// WebKit's WebDriver. Returns { driver, quit }.
export async function startShell(profile, { extraEnv = {}, binary = automationBinary } = {}) {
  requireDisplay();
  const port = await freePort();
  const child = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: shellEnvironment(profile, extraEnv),
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  await waitForPort(port, child);
  // The driver waits for the program for good: one that fails at start must not hold the tests.
  let timer = null;
  const driver = await Promise.race([
    new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({
        browserName: 'FolvoPDF',
        'webkitgtk:browserOptions': { binary, args: ['--automation'] },
      })
      .build(),
    new Promise((_, reject) => {
      timer = setTimeout(() => {
        child.kill('SIGKILL');
        reject(new Error(`${binary} did not start under the driver within 90 s: ${stderr}`));
      }, 90000);
    }),
  ]).finally(() => clearTimeout(timer));
  return {
    driver,
    stderr: () => stderr,
    async quit() {
      try {
        await driver.quit();
      } catch {
        /* the window may be gone already */
      }
      child.kill('SIGTERM');
      await new Promise((done) => (child.exitCode !== null ? done() : child.once('exit', done)));
    },
  };
}

// Starts the automation build itself (not through the driver) with its remote inspector on a
// loopback port, and WebKit's WebDriver aimed at it. Sessions then outlive nothing but the page:
// when the web process dies the driver drops its session, and `newSession()` takes a new one on
// the same program and window. Returns { driver, pid, stderr, exited, newSession, quit }.
export async function startShellProcess(profile, { extraEnv = {}, binary = automationBinary } = {}) {
  requireDisplay();
  const inspectorPort = await freePort();
  const program = spawn(binary, ['--automation'], {
    env: shellEnvironment(profile, { ...extraEnv, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspectorPort}` }),
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  program.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const exited = new Promise((done) => program.once('exit', (code, signal) => done({ code, signal })));
  let driverProcess = null;
  const stop = async () => {
    driverProcess?.kill('SIGTERM');
    if (program.exitCode === null && program.signalCode === null) program.kill('SIGTERM');
    await exited;
  };
  try {
    await waitForPort(inspectorPort, program, 20000);
    const port = await freePort();
    driverProcess = spawn('WebKitWebDriver', [`--port=${port}`, `--target=127.0.0.1:${inspectorPort}`], {
      stdio: ['ignore', 'ignore', 'ignore'],
    });
    await waitForPort(port, driverProcess);
    const newSession = () =>
      new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities({ browserName: 'FolvoPDF' }).build();
    const shell = {
      driver: await newSession(),
      pid: program.pid,
      stderr: () => stderr,
      exited,
      async newSession() {
        try {
          await shell.driver.quit();
        } catch {
          /* dropped with its page */
        }
        shell.driver = await newSession();
        return shell.driver;
      },
      async quit() {
        try {
          await shell.driver.quit();
        } catch {
          /* the window may be gone already */
        }
        await stop();
      },
    };
    return shell;
  } catch (error) {
    await stop();
    throw error;
  }
}

// The web processes of the program `rootPid` (or of any program below it), found through /proc.
export function webProcessesUnder(rootPid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      const name = readFileSync(`/proc/${entry}/comm`, 'utf8').trim();
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push({ pid: Number(entry), name });
    } catch {
      /* gone meanwhile */
    }
  }
  const found = [];
  const walk = (pid) => {
    for (const child of children.get(pid) ?? []) {
      if (child.name.startsWith('WebKitWebProces')) found.push(child.pid);
      walk(child.pid);
    }
  };
  walk(rootPid);
  return found;
}

// Starts Debian's Chromium headless through chromedriver.
export async function startChromium({ width = 1280, height = 820 } = {}) {
  const userDataDir = mkdtempSync(join(tmpdir(), 'folvo-chromium-'));
  const options = new chrome.Options()
    .setChromeBinaryPath('/usr/bin/chromium')
    .addArguments(
      '--headless=new',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--disable-dev-shm-usage',
      `--user-data-dir=${userDataDir}`,
      `--window-size=${width},${height}`,
    );
  const service = new chrome.ServiceBuilder('/usr/bin/chromedriver');
  const driver = await new Builder().forBrowser('chrome').setChromeOptions(options).setChromeService(service).build();
  return {
    driver,
    async quit() {
      try {
        await driver.quit();
      } finally {
        rmSync(userDataDir, { recursive: true, force: true });
      }
    },
  };
}

// Runs `body` in the page and returns its awaited result.
export async function inPage(driver, body, ...args) {
  const script = `const done = arguments[arguments.length - 1];
    Promise.resolve().then(() => (${body})(...Array.from(arguments).slice(0, -1)))
      .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }));`;
  const result = await driver.executeAsyncScript(script, ...args);
  if (!result.ok) throw new Error(result.error);
  return result.value;
}

export async function waitFor(condition, { timeoutMs = 10000, stepMs = 50, what = 'condition' } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await delay(stepMs);
  }
}

// Assets held back from the page, in both engines: a request whose path `hold(path)` named is
// answered only after `release()` (the shell reads the same directory through
// FOLVO_TEST_HOLD_ASSETS). A test stops the page's work at a known point with it.
export function makeAssetHold() {
  const directory = mkdtempSync(join(tmpdir(), 'folvo-hold-'));
  return {
    directory,
    hold(path) {
      rmSync(join(directory, 'release'), { force: true });
      writeFileSync(join(directory, 'hold'), `${path}\n`);
    },
    release() {
      writeFileSync(join(directory, 'release'), '');
      rmSync(join(directory, 'hold'), { force: true });
    },
    remove() {
      rmSync(directory, { recursive: true, force: true });
    },
  };
}

async function heldBack(holdDirectory, path) {
  if (!holdDirectory) return;
  const { readFile } = await import('node:fs/promises');
  const listed = await readFile(join(holdDirectory, 'hold'), 'utf8').catch(() => '');
  if (!listed.split('\n').includes(path)) return;
  while (!existsSync(join(holdDirectory, 'release'))) await delay(20);
}

// Serves a built asset set (by default the build's web output) over plain HTTP on a loopback
// port, as an ordinary web server would: the page then runs in a browser without the shell.
// Folders answer with their index.html; anything outside the root or missing is a 404. Paths
// that a hold directory (makeAssetHold) names are answered once it releases them.
export async function serveWebOutput(root = webOutput, { holdDirectory = null } = {}) {
  const { createServer: createHttpServer } = await import('node:http');
  const { readFile, stat } = await import('node:fs/promises');
  const { extname, normalize, sep } = await import('node:path');
  const types = {
    '.html': 'text/html; charset=utf-8',
    '.css': 'text/css; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.mjs': 'text/javascript; charset=utf-8',
    '.svg': 'image/svg+xml',
    '.json': 'application/json',
    '.png': 'image/png',
    '.pdf': 'application/pdf',
  };
  const base = resolve(root);
  const server = createHttpServer(async (request, response) => {
    try {
      const path = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
      await heldBack(holdDirectory, path);
      let file = normalize(join(base, path));
      if (file !== base && !file.startsWith(base + sep)) throw Object.assign(new Error(path), { code: 'ENOENT' });
      if ((await stat(file)).isDirectory()) file = join(file, 'index.html');
      const body = await readFile(file);
      response.writeHead(200, {
        'Content-Type': types[extname(file)] ?? 'application/octet-stream',
        'Cache-Control': 'no-store',
      });
      response.end(body);
    } catch (error) {
      response.writeHead(['ENOENT', 'ENOTDIR'].includes(error.code) ? 404 : 500);
      response.end();
    }
  });
  await new Promise((done, fail) => {
    server.once('error', fail);
    server.listen(0, '127.0.0.1', done);
  });
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    url: (path) => new URL(path, origin).href,
    close: () =>
      new Promise((done) => {
        server.closeAllConnections();
        server.close(() => done());
      }),
  };
}

// Makes the page's viewport (not the outer window) width × height by resizing the window.
// Throws when the window cannot get that small (the shell's window has a minimum size).
export async function setViewport(driver, width, height) {
  const viewport = () => driver.executeScript('return [innerWidth, innerHeight]');
  await driver.manage().window().setRect({ width, height });
  for (let attempt = 0; attempt < 4; attempt += 1) {
    const [innerWidth, innerHeight] = await viewport();
    if (innerWidth === width && innerHeight === height) return;
    const rect = await driver.manage().window().getRect();
    await driver
      .manage()
      .window()
      .setRect({
        width: rect.width + width - innerWidth,
        height: rect.height + height - innerHeight,
      });
    await delay(100);
  }
  throw new Error(`viewport is ${(await viewport()).join(' × ')}, wanted ${width} × ${height}`);
}

// Starts one of the two real engines, showing nothing yet: "shell" (the automation build, in a
// fresh profile unless one is given) or "chromium" (the built assets from a plain web server, in
// a window of 1280 × 820). Returns { driver, url, profile, stderr, stop }, `url` being the editor
// page's; `stderr()` gives what the shell wrote on standard error so far (nothing for Chromium).
// Benchmarks may start another build of the shell (`binary`, started with "--automation") and
// serve another asset folder to Chromium (`webRoot`); `assetHold` (makeAssetHold) holds assets back.
export async function startEngine(
  engineName,
  { profile = null, extraEnv = {}, binary = automationBinary, webRoot = webOutput, assetHold = null } = {},
) {
  if (engineName === 'shell') {
    const own = profile === null;
    const home = profile ?? makeProfile();
    const holdEnv = assetHold ? { FOLVO_TEST_HOLD_ASSETS: assetHold.directory } : {};
    const shell = await startShell(home, { extraEnv: { ...extraEnv, ...holdEnv }, binary });
    return {
      driver: shell.driver,
      url: `${appOrigin}/editor/`,
      profile: home,
      stderr: shell.stderr,
      async stop() {
        await shell.quit();
        if (own) home.remove();
      },
    };
  }
  const server = await serveWebOutput(webRoot, { holdDirectory: assetHold?.directory ?? null });
  let browser;
  try {
    browser = await startChromium({ width: 1280, height: 820 });
  } catch (error) {
    await server.close();
    throw error;
  }
  return {
    driver: browser.driver,
    url: server.url('/editor/'),
    profile: null,
    stderr: () => '',
    async stop() {
      await browser.quit();
      await server.close();
    },
  };
}

// Whether the editor page has started and ended its start-up work (the file named on the command
// line, the stored document its address names) with nothing under way: its root element says so.
// (editor-page.mjs reads the rest of that state.)
export const editorReady = (driver) =>
  driver.executeScript(
    "const s = document.documentElement.dataset; return s.started === 'true' && s.ready === 'true';",
  );

export const waitForEditorReady = (driver, { timeoutMs = 30000 } = {}) =>
  waitFor(() => editorReady(driver), { timeoutMs, what: 'the editor page to start and be ready' });

// Starts one of the two real engines (startEngine) on the editor page and waits until its script
// has started and its start-up work has ended. Returns { driver, url, profile, stop }.
export async function startEditor(engineName, options = {}) {
  const engine = await startEngine(engineName, options);
  try {
    await engine.driver.get(engine.url);
    await waitForEditorReady(engine.driver);
  } catch (error) {
    await engine.stop();
    throw error;
  }
  return engine;
}

// Closes a dialog the way a window manager's close button does, again every second until
// `ended` (a promise) settles: a request that comes while the toolkit is still setting the
// dialog up can go unanswered. Gives what `ended` gives; fails after `timeoutMs`.
export async function closeWindowUntil(windowId, ended, { timeoutMs = 30000 } = {}) {
  const closeWindow = join(buildDir, 'tests', 'close-window');
  let settled = false;
  const outcome = ended.finally(() => {
    settled = true;
  });
  const deadline = Date.now() + timeoutMs;
  while (!settled) {
    if (Date.now() > deadline) throw new Error(`window ${windowId} still there after ${timeoutMs} ms`);
    await new Promise((done) => execFile(closeWindow, [String(windowId)], { timeout: 10000 }, () => done()));
    await Promise.race([outcome, delay(1000)]);
  }
  return outcome;
}

// The automation build on the editor page, with its dialogs answered by the test (the dialog
// seam). Gives { shell, driver, seam, requests(), answerNext(path, button), stop() }: `answerNext`
// answers the next dialog with `path` (null cancels), presses `button` (a CSS selector) and waits
// until the dialog has been shown and answered; `requests()` counts the dialogs shown so far.
export async function startEditorWithDialogs() {
  const profile = makeProfile();
  const seam = mkdtempSync(join(tmpdir(), 'folvo-dialogs-'));
  const shell = await startShell(profile, { extraEnv: { FOLVO_TEST_DIALOGS: seam } });
  await shell.driver.get(`${appOrigin}/editor/`);
  await waitForEditorReady(shell.driver);
  const requests = () =>
    existsSync(join(seam, 'requests')) ? readFileSync(join(seam, 'requests'), 'utf8').trim().split('\n').length : 0;
  return {
    shell,
    driver: shell.driver,
    seam,
    requests,
    async answerNext(path, button) {
      const shown = requests();
      writeFileSync(join(seam, 'answers'), `${JSON.stringify(path)}\n`);
      await shell.driver.findElement(By.css(button)).click();
      await waitFor(() => requests() === shown + 1, { what: 'the dialog' });
    },
    async stop() {
      await shell.quit();
      profile.remove();
      rmSync(seam, { recursive: true, force: true });
    },
  };
}
