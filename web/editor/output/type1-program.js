// What a Type 1 font program (a PDF's FontFile: clear text, then the eexec-encrypted part) holds:
// the names of its glyphs with their advances, and its built-in encoding. A subset keeps only
// the glyphs its document shows, so a name missing here is a glyph the program cannot draw.

const EEXEC_KEY = 55665;
const CHARSTRING_KEY = 4330;
const latin1 = new TextDecoder('latin1');

function decrypt(bytes, key, skip) {
  const out = new Uint8Array(Math.max(0, bytes.length - skip));
  let r = key;
  for (let i = 0; i < bytes.length; i += 1) {
    const cipher = bytes[i];
    const plain = cipher ^ (r >> 8);
    r = ((cipher + r) * 52845 + 22719) & 0xffff;
    if (i >= skip) out[i - skip] = plain;
  }
  return out;
}

const isHexDigit = (byte) =>
  (byte >= 0x30 && byte <= 0x39) || (byte >= 0x41 && byte <= 0x46) || (byte >= 0x61 && byte <= 0x66);

// The encrypted part as bytes: binary, or written in hexadecimal digits.
function encryptedPart(bytes, start) {
  let at = start;
  while (at < bytes.length && [9, 10, 13, 32].includes(bytes[at])) at += 1;
  const head = bytes.subarray(at, at + 4);
  if (head.length < 4 || ![...head].every(isHexDigit)) return bytes.subarray(at);
  const out = [];
  let high = -1;
  for (let i = at; i < bytes.length; i += 1) {
    const byte = bytes[i];
    if (!isHexDigit(byte)) continue;
    const value = parseInt(String.fromCharCode(byte), 16);
    if (high < 0) high = value;
    else {
      out.push(high * 16 + value);
      high = -1;
    }
  }
  return Uint8Array.from(out);
}

// The advance of a glyph from its charstring's first hsbw or sbw, or 0 when it cannot be read.
export function charstringAdvance(encrypted, lenIV = 4) {
  const bytes = lenIV >= 0 ? decrypt(encrypted, CHARSTRING_KEY, lenIV) : encrypted;
  const stack = [];
  for (let i = 0; i < bytes.length;) {
    const v = bytes[i];
    if (v >= 32) {
      if (v <= 246) {
        stack.push(v - 139);
        i += 1;
      } else if (v <= 250) {
        stack.push((v - 247) * 256 + bytes[i + 1] + 108);
        i += 2;
      } else if (v <= 254) {
        stack.push(-(v - 251) * 256 - bytes[i + 1] - 108);
        i += 2;
      } else {
        stack.push(((bytes[i + 1] << 24) | (bytes[i + 2] << 16) | (bytes[i + 3] << 8) | bytes[i + 4]) >> 0);
        i += 5;
      }
      continue;
    }
    if (v === 13) return stack.length >= 2 ? stack[1] : 0;
    if (v === 12 && bytes[i + 1] === 7) return stack.length >= 3 ? stack[2] : 0;
    return 0;
  }
  return 0;
}

// { glyphs: Map name → advance (in the program's thousandths), encoding: Map code → name, or
// "standard" for the standard encoding } of a Type 1 program, or null when it is not one.
export function readType1Program(bytes) {
  const clear = latin1.decode(bytes.subarray(0, Math.min(bytes.length, 1 << 20)));
  const eexec = clear.indexOf('eexec');
  if (!clear.startsWith('%!') || eexec < 0) return null;
  const header = clear.slice(0, eexec);
  let encoding;
  if (/\/Encoding\s+StandardEncoding\s+def/.test(header)) encoding = 'standard';
  else {
    encoding = new Map();
    for (const match of header.matchAll(/dup\s+(\d+)\s*\/([^\s/[\]{}()<>%]+)\s+put/g)) {
      encoding.set(Number(match[1]), match[2]);
    }
  }
  const text = decrypt(encryptedPart(bytes, eexec + 5), EEXEC_KEY, 4);
  const privateText = latin1.decode(text);
  const lenIV = Number(/\/lenIV\s+(-?\d+)/.exec(privateText)?.[1] ?? 4);
  const from = privateText.indexOf('/CharStrings');
  if (from < 0) return null;
  const glyphs = new Map();
  const entry = /\/([^\s/[\]{}()<>%]+)\s+(\d+)\s+(\S+) /g;
  entry.lastIndex = privateText.indexOf('begin', from);
  if (entry.lastIndex < 0) return null;
  for (let match = entry.exec(privateText); match; match = entry.exec(privateText)) {
    const start = match.index + match[0].length;
    const length = Number(match[2]);
    if (start + length > text.length) break;
    glyphs.set(match[1], charstringAdvance(text.subarray(start, start + length), lenIV));
    entry.lastIndex = start + length;
  }
  return { glyphs, encoding };
}
