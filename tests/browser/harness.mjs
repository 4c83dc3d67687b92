// Runs the built service from a scratch copy of the program directory, with its own printer
// file, and opens headless Chromium on it.
import { execFileSync, spawn } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, openSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before } from 'node:test';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const BASE_URL = 'http://127.0.0.1:5000';
export const ADMIN_PASSWORD = 'browser-test-secret';
export const PRINT_SUCCESS = '标签打印任务已成功发送到队列 (TSPL Mode)。';

const CHROMIUM = '/usr/bin/chromium';
const CHROMIUM_FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

const APP_DIR = process.env.LABELD_APP_DIR;
const ARTIFACTS = process.env.LABELD_BROWSER_ARTIFACTS;
if (!APP_DIR || !ARTIFACTS) throw new Error('LABELD_APP_DIR and LABELD_BROWSER_ARTIFACTS must be set (CTest sets both)');

const COPY_PROGRAM_DIR = fileURLToPath(new URL('../support/copy_program_dir', import.meta.url));

// Anything that accepts a connection on port 5000, whether it speaks HTTP or not.
function portTaken() {
  return new Promise((resolve) => {
    const socket = net.connect(5000, '127.0.0.1');
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

async function serving() {
  try {
    return (await fetch(`${BASE_URL}/`, { method: 'OPTIONS' })).status === 200;
  } catch {
    return false;
  }
}

// The fake camera module of the camera tests and the /dev it needs to find a camera: a tmpfs
// over /dev holding the usual nodes, the printer folder and a media device.
const FAKE_CAMERA_MODULE = process.env.LABELD_FAKE_CAMERA_MODULE;
const WITH_MEDIA_DEVICE = 'mkdir -p "$1" && mount -t tmpfs tmpfs "$1" && cp -a /dev/null /dev/zero /dev/random '
  + '/dev/urandom "$1/" && mkdir "$1/usb" && mount --bind /dev/usb "$1/usb" && : > "$1/media0" && mount --rbind "$1" /dev';

export class Service {
  // camera: the service finds the fake camera, so the designer shows a live picture.
  constructor({ camera = false } = {}) {
    this.root = mkdtempSync(path.join(tmpdir(), 'labeld-browser-'));
    this.workDir = path.join(this.root, 'app');
    // Only what the build lays out: a history or uploads left by `make run` would change the pages.
    execFileSync(COPY_PROGRAM_DIR, [APP_DIR, this.workDir]);
    this.camera = camera;
    if (camera) {
      if (!FAKE_CAMERA_MODULE) throw new Error('LABELD_FAKE_CAMERA_MODULE must be set for a service with a camera');
      copyFileSync(FAKE_CAMERA_MODULE, path.join(this.workDir, 'labeld_camera_module.so'));
    }
    this.process = null;
  }

  // Starts (or starts again, keeping the history) with the given administrator password.
  async start(password = ADMIN_PASSWORD) {
    // Another program's answers would pass for the service's, and the tests would fail in puzzling ways.
    if (await portTaken()) {
      throw new Error('port 5000 is taken by another program (a `make run`?): stop it, or run the tests as root, '
        + 'where they get a network of their own');
    }
    mkdirSync('/dev/usb', { recursive: true });
    const out = openSync(path.join(this.root, 'output.log'), 'a');
    const devices = this.camera ? ` && ${WITH_MEDIA_DEVICE}` : '';
    const child = spawn('unshare', ['--mount', '--propagation', 'private', 'sh', '-c',
      `mount -t tmpfs tmpfs /dev/usb && : > /dev/usb/lp0${devices} && exec "$0"`, path.join(this.workDir, 'labeld'),
      path.join(this.root, 'dev')], {
      cwd: this.workDir,
      env: { ...process.env, LABELD_ADMIN_PASSWORD: password },
      stdio: ['ignore', out, out],
    });
    this.process = child;
    const exited = new Promise((resolve) => child.once('exit', resolve));
    this.exited = exited;
    for (const deadline = Date.now() + 20000; Date.now() < deadline;) {
      if (child.exitCode !== null) throw new Error(`the service ended before serving:\n${this.output()}`);
      if (await serving()) return;
      await sleep(50);
    }
    throw new Error(`the service did not start serving on port 5000:\n${this.output()}`);
  }

  async stop() {
    const child = this.process;
    if (!child || child.exitCode !== null) return;
    child.kill('SIGINT');
    const timer = setTimeout(() => child.kill('SIGKILL'), 10000);
    await this.exited;
    clearTimeout(timer);
    // The port is free only once the listening socket is gone.
    for (let i = 0; i < 100 && (await serving()); i += 1) await sleep(50);
  }

  async dispose() {
    await this.stop();
    rmSync(this.root, { recursive: true, force: true });
  }

  output() {
    const file = path.join(this.root, 'output.log');
    return existsSync(file) ? readFileSync(file, 'utf8') : '';
  }

  // What reached the printer device so far, or '' when it is not readable.
  printed() {
    try {
      return readFileSync(`/proc/${this.process.pid}/root/dev/usb/lp0`).toString('latin1');
    } catch {
      return '';
    }
  }

  async waitForPrinted(needle, timeoutMs = 10000) {
    for (const deadline = Date.now() + timeoutMs; Date.now() < deadline; await sleep(50)) {
      if (this.printed().includes(needle)) return;
    }
    throw new Error(`"${needle}" never reached the printer; it holds ${this.printed().length} bytes`);
  }

  uploads() {
    const folder = path.join(this.workDir, 'static', 'uploads');
    return existsSync(folder) ? readdirSync(folder).map((name) => path.join(folder, name)) : [];
  }

  // The 1-bit previews of the history tasks: the dots that went to the printer.
  previews() {
    const folder = path.join(this.workDir, 'history');
    if (!existsSync(folder)) return [];
    return readdirSync(folder).flatMap((task) => readdirSync(path.join(folder, task))
      .filter((name) => name.startsWith('label_preview__'))
      .map((name) => path.join(folder, task, name)));
  }

  // The diagnostic label image of the print request made by action().
  renderedBy(action) {
    return newestFileBy(() => this.uploads(), action, 'diagnostic image');
  }

  // The printed 1-bit preview of the print request made by action().
  previewBy(action) {
    return newestFileBy(() => this.previews(), action, 'history preview');
  }
}

// Files are named by the second, so a file of the same name may be written again; the newest
// new file, else the newest one, is the action's.
async function newestFileBy(list, action, what) {
  const before = new Set(list());
  await action();
  const made = list().filter((file) => !before.has(file));
  const candidates = made.length > 0 ? made : list();
  candidates.sort((a, b) => statSync(b).mtimeMs - statSync(a).mtimeMs);
  if (candidates.length === 0) throw new Error(`no ${what} was written`);
  return readFileSync(candidates[0]);
}

// device: Playwright's context options for the screen to imitate (viewport, isMobile, hasTouch).
export async function openBrowser(password = ADMIN_PASSWORD, device = {}) {
  const profile = mkdtempSync(path.join(tmpdir(), 'labeld-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_FLAGS,
    httpCredentials: { username: 'admin', password },
    viewport: { width: 1366, height: 860 },
    locale: 'zh-CN',
    ...device,
  });
  const pageErrors = [];
  context.on('page', (page) => page.on('pageerror', (error) => pageErrors.push(error)));
  return {
    context,
    pageErrors,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Starts the service and a browser before the tests of the enclosing describe and closes both
// after them; the browser is on `session.browser` once the tests run.
export function useServiceAndBrowser(device = {}) {
  const session = { service: new Service(), browser: undefined };
  before(async () => {
    await session.service.start();
    session.browser = await openBrowser(ADMIN_PASSWORD, device);
  });
  after(async () => {
    await session.browser?.close();
    await session.service.dispose();
  });
  return session;
}

// Runs body(page) and saves a screenshot of how the page ended, pass or fail.
export async function withPage(browser, name, body) {
  const page = await browser.context.newPage();
  try {
    await body(page);
  } finally {
    mkdirSync(ARTIFACTS, { recursive: true });
    await page.screenshot({ path: path.join(ARTIFACTS, `${name}.png`), fullPage: true }).catch(() => {});
    await page.close();
  }
}
