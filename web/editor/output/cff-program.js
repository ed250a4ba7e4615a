// A bare CFF font program (a PDF's FontFile3 /Type1C) made readable by the font engine, which
// reads CFF only inside an OpenType file: the program is put in one with the few tables the
// engine needs to find its glyphs by name ('CFF ', 'head', 'maxp'), and its built-in encoding is
// read from the CFF itself.

// The CFF's header, its INDEX structures and the Top DICT: what the wrapper needs from them.
function readIndex(bytes, at) {
  const count = (bytes[at] << 8) | bytes[at + 1];
  if (count === 0) return { count, items: [], end: at + 2 };
  const offSize = bytes[at + 2];
  const offset = (k) => {
    let value = 0;
    for (let i = 0; i < offSize; i += 1) value = value * 256 + bytes[at + 3 + k * offSize + i];
    return value;
  };
  const base = at + 3 + (count + 1) * offSize - 1;
  const items = [];
  for (let k = 0; k < count; k += 1) items.push([base + offset(k), base + offset(k + 1)]);
  return { count, items, end: base + offset(count) };
}

// The operators of a DICT (op → operands), escaped ones as 1200 + their second byte.
function readDict(bytes, start, end) {
  const dict = new Map();
  let operands = [];
  for (let i = start; i < end;) {
    const b = bytes[i];
    if (b <= 21) {
      const op = b === 12 ? 1200 + bytes[i + 1] : b;
      i += b === 12 ? 2 : 1;
      dict.set(op, operands);
      operands = [];
    } else if (b === 28) {
      operands.push(((bytes[i + 1] << 24) | (bytes[i + 2] << 16)) >> 16);
      i += 3;
    } else if (b === 29) {
      operands.push((bytes[i + 1] << 24) | (bytes[i + 2] << 16) | (bytes[i + 3] << 8) | bytes[i + 4]);
      i += 5;
    } else if (b === 30) {
      // A real number: nibbles up to an end nibble; its value is of no use here.
      i += 1;
      while (i < end && (bytes[i] & 0x0f) !== 0x0f && bytes[i] >> 4 !== 0x0f) i += 1;
      i += 1;
      operands.push(0);
    } else if (b >= 32 && b <= 246) {
      operands.push(b - 139);
      i += 1;
    } else if (b >= 247 && b <= 250) {
      operands.push((b - 247) * 256 + bytes[i + 1] + 108);
      i += 2;
    } else if (b >= 251 && b <= 254) {
      operands.push(-(b - 251) * 256 - bytes[i + 1] - 108);
      i += 2;
    } else i += 1;
  }
  return dict;
}

// { glyphCount, encoding: "standard" | Map code → glyph id | null, cids: Map CID → glyph id for
// a CID-keyed program, else null } of a CFF program, or null when it is none.
export function readCff(bytes) {
  if (bytes.length < 4 || bytes[0] !== 1) return null;
  const names = readIndex(bytes, bytes[2]);
  const tops = readIndex(bytes, names.end);
  if (tops.count < 1) return null;
  const top = readDict(bytes, ...tops.items[0]);
  const charStrings = top.get(17)?.[0];
  if (!(charStrings > 0 && charStrings < bytes.length)) return null;
  const glyphCount = readIndex(bytes, charStrings).count;
  const at = top.get(16)?.[0] ?? 0;
  let encoding = null;
  if (top.has(1230)) encoding = null;
  else if (at === 0) encoding = 'standard';
  else if (at > 1 && at < bytes.length) {
    encoding = new Map();
    const format = bytes[at] & 0x7f;
    if (format === 0) {
      const count = bytes[at + 1];
      for (let k = 0; k < count; k += 1) encoding.set(bytes[at + 2 + k], k + 1);
    } else if (format === 1) {
      let gid = 1;
      const ranges = bytes[at + 1];
      for (let k = 0; k < ranges; k += 1) {
        const first = bytes[at + 2 + 2 * k];
        const left = bytes[at + 3 + 2 * k];
        for (let code = first; code <= first + left; code += 1) encoding.set(code, gid++);
      }
    }
  }
  return { glyphCount, encoding, cids: top.has(1230) ? cidsOf(bytes, top.get(15)?.[0], glyphCount) : null };
}

// A CID-keyed program's glyph of each CID, from its charset (which names the CID of each glyph
// after the first): Map CID → glyph id.
function cidsOf(bytes, at, glyphCount) {
  const cids = new Map([[0, 0]]);
  if (!(at > 2 && at < bytes.length)) return cids;
  const card16 = (i) => (bytes[i] << 8) | bytes[i + 1];
  const format = bytes[at];
  let gid = 1;
  let i = at + 1;
  while (gid < glyphCount && i < bytes.length) {
    if (format === 0) {
      cids.set(card16(i), gid++);
      i += 2;
    } else if (format === 1 || format === 2) {
      const first = card16(i);
      const left = format === 1 ? bytes[i + 2] : card16(i + 2);
      i += format === 1 ? 3 : 4;
      for (let k = 0; k <= left && gid < glyphCount; k += 1) cids.set(first + k, gid++);
    } else break;
  }
  return cids;
}

function u16(value) {
  return [(value >> 8) & 255, value & 255];
}

function u32(value) {
  return [(value >>> 24) & 255, (value >>> 16) & 255, (value >>> 8) & 255, value & 255];
}

// An OpenType file that holds `cff` and says it has `glyphCount` glyphs in 1000 units an em.
export function wrapCff(cff, glyphCount) {
  const head = new Uint8Array(54);
  head.set([0, 1, 0, 0], 0);
  head.set(u32(0x5f0f3cf5), 12);
  head.set(u16(1000), 18);
  // The engine reads a maxp table of the TrueType length whatever its version says.
  const maxp = new Uint8Array(32);
  maxp.set([...u32(0x00005000), ...u16(glyphCount)], 0);
  const tables = [
    ['CFF ', cff],
    ['head', head],
    ['maxp', maxp],
  ];
  const headerLength = 12 + 16 * tables.length;
  let offset = headerLength;
  const records = [];
  for (const [tag, data] of tables) {
    records.push([tag, offset, data.length]);
    offset += Math.ceil(data.length / 4) * 4;
  }
  const out = new Uint8Array(offset);
  out.set([0x4f, 0x54, 0x54, 0x4f, ...u16(tables.length), ...u16(32), ...u16(1), ...u16(0)], 0);
  records.forEach(([tag, at, length], k) => {
    out.set([...[...tag].map((ch) => ch.charCodeAt(0)), 0, 0, 0, 0, ...u32(at), ...u32(length)], 12 + 16 * k);
  });
  tables.forEach(([, data], k) => out.set(data, records[k][1]));
  return out;
}
