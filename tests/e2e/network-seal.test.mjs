// The page reaches no network, in the real shell under Xvfb. The shell runs with a preloaded
// library (tests/tools/net_watch.cpp) that writes down every name lookup and every connection of
// the program and its helper processes, and lets none leave the machine; a listener on a loopback
// port counts what reaches it. Page script then tries every way out it has: connection hints,
// requests of every kind, a frame, a link click, a navigation.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { appOrigin, buildDir, inPage, makeProfile, startShell, waitForEditorReady } from './harness.mjs';

// A loopback listener that counts the connections it is offered.
async function listen() {
  const listener = { connections: 0 };
  listener.server = createServer((socket) => {
    listener.connections += 1;
    socket.destroy();
  });
  await new Promise((done) => listener.server.listen(0, '127.0.0.1', done));
  listener.port = listener.server.address().port;
  return listener;
}

// What the watch library wrote: { processes: Map(pid → executable), lookups, connections }.
function watched(log) {
  const processes = new Map();
  const lookups = [];
  const connections = [];
  for (const line of existsSync(log) ? readFileSync(log, 'utf8').split('\n') : []) {
    const [pid, what, ...rest] = line.split(' ');
    if (what === 'loaded') processes.set(pid, rest.join(' '));
    if (what === 'lookup') lookups.push({ pid, name: rest.join(' ') });
    if (what === 'connect') connections.push({ pid, address: rest[0], port: Number(rest[1]), error: Number(rest[2]) });
  }
  return { processes, lookups, connections };
}

// Runs in the page: every way out, to the listener's port on the loopback address and to names
// that only a resolver could answer.
function tryEveryWayOut(port) {
  const here = `http://127.0.0.1:${port}`;
  const name = (what) => `${what}.folvo-probe.invalid`;
  const add = (tag, attributes) => {
    const element = document.createElement(tag);
    Object.assign(element, attributes);
    document.head.append(element);
    return element;
  };
  const attempts = [
    () => add('link', { rel: 'preconnect', href: `${here}/` }),
    () => add('link', { rel: 'preconnect', href: `https://${name('preconnect')}/` }),
    () => add('link', { rel: 'dns-prefetch', href: `//${name('dns-prefetch')}/` }),
    () => add('link', { rel: 'prefetch', href: `${here}/prefetch` }),
    () => add('link', { rel: 'preload', as: 'fetch', href: `${here}/preload` }),
    () => add('link', { rel: 'stylesheet', href: `${here}/style.css` }),
    () => fetch(`${here}/fetch`).catch(() => null),
    () => fetch(`https://${name('fetch')}/`, { mode: 'no-cors' }).catch(() => null),
    () => {
      new Image().src = `${here}/image.png`;
    },
    () => {
      new Image().src = `https://${name('image')}/image.png`;
    },
    () => new WebSocket(`ws://127.0.0.1:${port}/socket`),
    () => new EventSource(`${here}/events`),
    () => navigator.sendBeacon(`${here}/beacon`, 'x'),
    () => {
      const request = new XMLHttpRequest();
      request.open('GET', `${here}/xhr`);
      request.send();
    },
    () => {
      document.body.style.backgroundImage = `url(${here}/background.png)`;
    },
    () => {
      const frame = document.createElement('iframe');
      frame.src = `${here}/frame`;
      document.body.append(frame);
    },
    () => new Worker(URL.createObjectURL(new Blob([`fetch('${here}/worker').catch(() => {})`]))),
    () => {
      const link = document.createElement('a');
      link.href = `${here}/click`;
      document.body.append(link);
      link.click();
    },
    () => {
      const link = document.createElement('a');
      link.href = `http://${name('click')}/`;
      document.body.append(link);
      link.click();
    },
  ];
  for (const attempt of attempts) {
    try {
      attempt();
    } catch {
      // Refused at once (a socket the policy forbids): the next one.
    }
  }
}

describe('the page reaches no network', () => {
  let profile;
  let shell;
  let listener;
  let log;

  before(async () => {
    listener = await listen();
    profile = makeProfile();
    log = join(profile.root, 'net-watch.log');
    shell = await startShell(profile, {
      extraEnv: { LD_PRELOAD: join(buildDir, 'tests', 'libnet-watch.so'), FOLVO_NET_WATCH_LOG: log },
    });
  });

  after(async () => {
    await shell?.quit();
    profile?.remove();
    listener?.server.close();
  });

  test('no hint, request, frame or link click reaches a resolver or a socket', async () => {
    for (const page of ['/editor/', '/en/']) {
      await shell.driver.get(`${appOrigin}${page}`);
      if (page === '/editor/') await waitForEditorReady(shell.driver);
      await inPage(shell.driver, tryEveryWayOut, listener.port);
      // The page's storage lives in the network process: a round trip to it there comes back
      // after the page's earlier messages to that process have been taken.
      await inPage(
        shell.driver,
        () =>
          new Promise((done, fail) => {
            const request = indexedDB.open('folvo-network-barrier');
            request.onsuccess = () => {
              request.result.close();
              done();
            };
            request.onerror = () => fail(request.error);
          }),
      );
    }
    const seen = watched(log);
    const network = [...seen.processes].find(([, executable]) => executable.endsWith('WebKitNetworkProcess'))?.[0];
    assert.ok(network, 'the watch library is in the network process');
    assert.deepEqual(seen.lookups, [], 'names looked up');
    assert.deepEqual(
      seen.connections.filter((c) => c.port === listener.port),
      [],
      'connections to the listener',
    );
    assert.equal(listener.connections, 0, 'connections that reached the listener');
    // Whatever the network process tried went to one loopback port: the dead end that refuses
    // every connection.
    const ends = new Set(seen.connections.filter((c) => c.pid === network).map((c) => `${c.address} ${c.port}`));
    assert.ok(ends.size <= 1, [...ends].join(', '));
    for (const end of ends) assert.match(end, /^127\.0\.0\.1 \d+$/);
  });
});
