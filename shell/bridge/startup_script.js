// Injected by the shell at the start of every document of the app origin, before the page's own
// scripts. Defines the read-only bridge global whose `invoke` carries one call to the shell as
// requests on the "ipc:" scheme. The shell fills in the names in @…@ when it starts.
(() => {
  'use strict';
  const globalName = '@GLOBAL@';
  if (Object.prototype.hasOwnProperty.call(window, globalName)) return;
  // A sandboxed frame of an app page has an opaque origin: it gets no bridge (and no key).
  if (window.origin !== '@ORIGIN@') return;
  const key = '@KEY@';
  const pieceSize = @PIECE_SIZE@;
  // The file named on the program's command line, or null: the page opens it at start.
  const startupFile = @STARTUP_FILE@;
  const base = 'ipc://localhost/';

  // The page's scripts run later and may replace any of these, or plant getters on the
  // prototypes that the engine consults: the bridge keeps the originals and calls methods without
  // looking up `call` again. The key travels only in header records with no prototype, which the
  // engine reads as plain own properties: no iterator, `Headers` or `Array` method that the page
  // can replace ever holds it.
  const uncurry = Function.prototype.call.bind.bind(Function.prototype.call);
  const createObject = Object.create;
  const ownKeys = Object.keys;
  const fetchOriginal = window.fetch.bind(window);
  const headerGet = uncurry(window.Headers.prototype.get);
  const responseArrayBuffer = uncurry(Response.prototype.arrayBuffer);
  const responseText = uncurry(Response.prototype.text);
  const parseJson = JSON.parse;
  const stringify = JSON.stringify;
  const Bytes = Uint8Array;
  const isView = ArrayBuffer.isView;
  const blobArrayBuffer = uncurry(Blob.prototype.arrayBuffer);
  const randomUUID = crypto.randomUUID.bind(crypto);
  const toText = String;

  // The caller's headers (a map of text to text) as a record with no prototype.
  function headerRecord(options) {
    const record = createObject(null);
    const given = options && options.headers;
    if (given && typeof given === 'object') {
      const names = ownKeys(given);
      for (let index = 0; index < names.length; index += 1) {
        record[toText(names[index])] = toText(given[names[index]]);
      }
    }
    return record;
  }

  function post(path, body, headers) {
    headers['Folvo-Invoke-Key'] = key;
    const init = createObject(null);
    init.method = 'POST';
    init.body = body;
    init.headers = headers;
    init.cache = 'no-store';
    return fetchOriginal(base + path, init);
  }

  function bytesOf(payload) {
    if (payload instanceof ArrayBuffer) return new Bytes(payload);
    if (isView(payload)) return new Bytes(payload.buffer, payload.byteOffset, payload.byteLength);
    if (Array.isArray(payload)) return Bytes.from(payload);
    return null;
  }

  // A Blob or a FormData body would take the engine down: only JSON text and plain bytes travel.
  async function encode(payload) {
    if (payload instanceof Blob) payload = await blobArrayBuffer(payload);
    const bytes = bytesOf(payload);
    if (bytes) return { bytes };
    return { json: stringify(payload === undefined || payload === null ? {} : payload) };
  }

  async function readReply(response) {
    const type = (headerGet(response.headers, 'Content-Type') || '').split(';')[0].trim();
    if (type === 'application/octet-stream') {
      const id = headerGet(response.headers, 'Folvo-Reply-Id');
      const first = await responseArrayBuffer(response);
      if (!id) return first;
      const size = Number(headerGet(response.headers, 'Folvo-Reply-Size'));
      const whole = new Bytes(size);
      whole.set(new Bytes(first), 0);
      // One piece at a time: requests in parallel only compete for the same two threads.
      for (let index = 1; index < Math.ceil(size / pieceSize); index += 1) {
        const piece = await post(`~reply/${id}/${index}`, '', createObject(null));
        if (piece.status !== 200) throw await responseText(piece);
        whole.set(new Bytes(await responseArrayBuffer(piece)), index * pieceSize);
      }
      return whole.buffer;
    }
    const text = await responseText(response);
    return type === 'application/json' ? parseJson(text) : text;
  }

  async function invoke(cmd, payload, options) {
    const headers = headerRecord(options);
    const body = await encode(payload);
    let response;
    if (body.bytes) {
      headers['Content-Type'] = 'application/octet-stream';
      const { bytes } = body;
      const count = Math.max(1, Math.ceil(bytes.byteLength / pieceSize));
      let last = bytes;
      if (count > 1) {
        const id = randomUUID();
        for (let index = 0; index < count - 1; index += 1) {
          // Each piece names its command and carries its headers: the shell refuses a piece
          // before reading it when it would refuse the command.
          const pieceHeaders = headerRecord(options);
          pieceHeaders['Content-Type'] = 'application/octet-stream';
          pieceHeaders['Folvo-Body-Command'] = String(cmd);
          const piece = await post(`~body/${id}/${index}`, bytes.subarray(index * pieceSize, (index + 1) * pieceSize),
            pieceHeaders);
          if (piece.status !== 200) throw await responseText(piece);
        }
        last = bytes.subarray((count - 1) * pieceSize);
        headers['Folvo-Body-Id'] = id;
        headers['Folvo-Body-Pieces'] = String(count);
      }
      response = await post(encodeURIComponent(String(cmd)), last, headers);
    } else {
      headers['Content-Type'] = 'application/json';
      response = await post(encodeURIComponent(String(cmd)), body.json, headers);
    }
    const value = await readReply(response);
    if (response.status !== 200) throw value;
    return value;
  }

  Object.defineProperty(window, globalName, {
    value: Object.freeze({ invoke, startupFile }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
