// Helpers for the site tests: Chromium with the counter's host sent to a loopback stand-in of
// the view-counter service (over TLS with a throw-away certificate), and that stand-in.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Builder } from 'selenium-webdriver';
import chrome from 'selenium-webdriver/chrome.js';

export const counterHost = 'views.folvo.example';
export const counterPath = '/api/views/folvopdf';
export const storageKey = 'orvend:views:folvopdf:last-counted-day';

function throwAwayCertificate() {
  const folder = mkdtempSync(join(tmpdir(), 'folvo-cert-'));
  try {
    execFileSync(
      'openssl',
      [
        'req',
        '-x509',
        '-newkey',
        'rsa:2048',
        '-nodes',
        '-days',
        '1',
        '-subj',
        `/CN=${counterHost}`,
        '-addext',
        `subjectAltName=DNS:${counterHost}`,
        '-keyout',
        join(folder, 'key.pem'),
        '-out',
        join(folder, 'cert.pem'),
      ],
      { stdio: 'ignore' },
    );
    return { key: readFileSync(join(folder, 'key.pem')), cert: readFileSync(join(folder, 'cert.pem')) };
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

// The stand-in answers each request with `answer` (set by the test): { status, body } or
// { fail: true } to drop the connection before any answer. It records every request.
export async function startCounterService() {
  const service = {
    requests: [],
    answer: { status: 200, body: '{}' },
  };
  const server = createServer(throwAwayCertificate(), (request, response) => {
    service.requests.push({ url: request.url, accept: request.headers.accept, method: request.method });
    const { answer } = service;
    if (answer.fail) {
      request.socket.destroy();
      return;
    }
    response.writeHead(answer.status, {
      'Content-Type': 'application/json',
      'Access-Control-Allow-Origin': '*',
      'Cache-Control': 'no-store',
    });
    response.end(answer.body);
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  service.port = server.address().port;
  service.close = () =>
    new Promise((done) => {
      server.closeAllConnections();
      server.close(() => done());
    });
  return service;
}

// Debian's Chromium, headless, with the counter's host resolved to the stand-in on loopback and
// every other outside host unresolvable (the web-font service, the maker's site).
export async function startSiteChromium({ counterPort, width = 1280, height = 900 } = {}) {
  const userDataDir = mkdtempSync(join(tmpdir(), 'folvo-chromium-'));
  const rules = [`MAP ${counterHost}:443 127.0.0.1:${counterPort ?? 9}`, 'MAP * ~NOTFOUND', 'EXCLUDE 127.0.0.1'];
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
      `--host-resolver-rules=${rules.join(', ')}`,
      '--ignore-certificate-errors',
    );
  const driver = await new Builder()
    .forBrowser('chrome')
    .setChromeOptions(options)
    .setChromeService(new chrome.ServiceBuilder('/usr/bin/chromedriver'))
    .build();
  return {
    driver,
    // Runs a DevTools command in the current tab and returns its result.
    devtools: (command, parameters = {}) => driver.sendAndGetDevToolsCommand(command, parameters),
    async quit() {
      try {
        await driver.quit();
      } finally {
        rmSync(userDataDir, { recursive: true, force: true });
      }
    },
  };
}
