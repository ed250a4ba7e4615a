// A worker that answers numbered requests, started on first use. A worker that fails gives its
// unanswered requests to `failed`; one that fails before it ever answered could not start here
// at all, and from then on every request runs on the page's thread instead (`onPage`).
//
// `start()` makes the worker; `name` names it in the console.
export function createWorkerClient({ start, name }) {
  let worker = null;
  let answered = false;
  let unavailable = false;
  let count = 0;
  const pending = new Map();

  function launch() {
    const started = start();
    started.addEventListener('message', ({ data }) => {
      answered = true;
      const entry = pending.get(data.id);
      if (entry?.answer(data)) pending.delete(data.id);
    });
    started.addEventListener('error', (event) => {
      event.preventDefault();
      console.warn(`The ${name} worker failed`, event.message);
      started.terminate();
      worker = null;
      if (!answered) unavailable = true;
      const entries = [...pending.values()];
      pending.clear();
      for (const entry of entries) entry.failed(unavailable, event.message);
    });
    return started;
  }

  // Sends one request: `send(worker, id)` posts it. `answer(data, resolve, reject)` takes each
  // message the worker sends for it and gives whether the request is settled;
  // `failed(unavailable, message, resolve, reject)` takes it when the worker failed first;
  // `onPage()` does the same work on the page's thread.
  function request({ send, answer, failed, onPage }) {
    return new Promise((resolve, reject) => {
      const here = () => onPage().then(resolve, reject);
      if (unavailable || typeof Worker !== 'function') {
        here();
        return;
      }
      try {
        worker ??= launch();
      } catch (error) {
        console.warn(`The ${name} worker could not start`, error);
        unavailable = true;
        here();
        return;
      }
      const id = ++count;
      pending.set(id, {
        answer: (data) => answer(data, resolve, reject),
        failed: (gone, message) => failed(gone, message, resolve, reject),
      });
      send(worker, id);
    });
  }

  return { request };
}
