// Reading a page's content stream: bytes to tokens, tokens to operations. Every token and every
// operation keeps its byte range in the stream, so that an editor of the stream can replace one
// operation and copy every other byte as it was.
//
// Operand values: a number is a number; a name is { name }; a string is its bytes (Uint8Array);
// an array is an Array; a dictionary is a Map from key name to value; true, false and null are
// themselves. An inline image (BI … ID data EI) is one operation "BI" without operands.

const WHITE = new Set([0, 9, 10, 12, 13, 32]);
const DELIMITERS = new Set([0x28, 0x29, 0x3c, 0x3e, 0x5b, 0x5d, 0x7b, 0x7d, 0x2f, 0x25]);

function isRegular(byte) {
  return !WHITE.has(byte) && !DELIMITERS.has(byte);
}

function hexValue(byte) {
  if (byte >= 0x30 && byte <= 0x39) return byte - 0x30;
  if (byte >= 0x41 && byte <= 0x46) return byte - 0x37;
  if (byte >= 0x61 && byte <= 0x66) return byte - 0x57;
  return -1;
}

const ESCAPES = { 0x6e: 10, 0x72: 13, 0x74: 9, 0x62: 8, 0x66: 12 };

// A literal string starting at the "(" at `at`: its bytes and the position after its ")". An
// unterminated string runs to the end of the stream.
function literalString(bytes, at) {
  const out = [];
  let depth = 1;
  let i = at + 1;
  while (i < bytes.length) {
    const byte = bytes[i];
    if (byte === 0x5c) {
      const next = bytes[i + 1];
      i += 2;
      if (next === undefined) break;
      if (Object.hasOwn(ESCAPES, next)) out.push(ESCAPES[next]);
      else if (next >= 0x30 && next <= 0x37) {
        let value = next - 0x30;
        for (let k = 0; k < 2 && bytes[i] >= 0x30 && bytes[i] <= 0x37; k += 1, i += 1)
          value = value * 8 + bytes[i] - 0x30;
        out.push(value & 255);
      } else if (next === 13) {
        if (bytes[i] === 10) i += 1;
      } else if (next !== 10) out.push(next);
      continue;
    }
    i += 1;
    if (byte === 0x28) depth += 1;
    else if (byte === 0x29) {
      depth -= 1;
      if (depth === 0) break;
    }
    out.push(byte);
  }
  return { value: Uint8Array.from(out), end: i };
}

function hexString(bytes, at) {
  const out = [];
  let high = -1;
  let i = at + 1;
  for (; i < bytes.length && bytes[i] !== 0x3e; i += 1) {
    const value = hexValue(bytes[i]);
    if (value < 0) continue;
    if (high < 0) high = value;
    else {
      out.push(high * 16 + value);
      high = -1;
    }
  }
  if (high >= 0) out.push(high * 16);
  return { value: Uint8Array.from(out), end: Math.min(bytes.length, i + 1) };
}

function nameValue(text) {
  return text.replace(/#([0-9a-fA-F]{2})/g, (_, hex) => String.fromCharCode(parseInt(hex, 16)));
}

const latin1 = new TextDecoder('latin1');

// The tokens of `bytes` in order: { kind, value, start, end } with kind one of "number", "name",
// "string", "keyword" (an operator, or true/false/null), "[", "]", "<<", ">>". Comments are
// skipped; a stray ")", ">", "{" or "}" is a keyword of its own.
export function* tokens(bytes, from = 0) {
  let i = from;
  const n = bytes.length;
  while (i < n) {
    const byte = bytes[i];
    if (WHITE.has(byte)) {
      i += 1;
      continue;
    }
    const start = i;
    if (byte === 0x25) {
      while (i < n && bytes[i] !== 10 && bytes[i] !== 13) i += 1;
      continue;
    }
    if (byte === 0x28) {
      const { value, end } = literalString(bytes, i);
      i = end;
      yield { kind: 'string', value, start, end };
    } else if (byte === 0x3c && bytes[i + 1] === 0x3c) {
      i += 2;
      yield { kind: '<<', start, end: i };
    } else if (byte === 0x3e && bytes[i + 1] === 0x3e) {
      i += 2;
      yield { kind: '>>', start, end: i };
    } else if (byte === 0x3c) {
      const { value, end } = hexString(bytes, i);
      i = end;
      yield { kind: 'string', value, start, end };
    } else if (byte === 0x5b || byte === 0x5d) {
      i += 1;
      yield { kind: byte === 0x5b ? '[' : ']', start, end: i };
    } else if (byte === 0x2f) {
      i += 1;
      while (i < n && isRegular(bytes[i])) i += 1;
      yield { kind: 'name', value: nameValue(latin1.decode(bytes.subarray(start + 1, i))), start, end: i };
    } else if (!isRegular(byte)) {
      i += 1;
      yield { kind: 'keyword', value: String.fromCharCode(byte), start, end: i };
    } else {
      while (i < n && isRegular(bytes[i])) i += 1;
      const text = latin1.decode(bytes.subarray(start, i));
      if (/^[+-]?(\d+\.?\d*|\.\d+)$/.test(text)) yield { kind: 'number', value: Number(text), start, end: i };
      else if (/^[+-]?[\d.]+$/.test(text)) yield { kind: 'number', value: Number.parseFloat(text) || 0, start, end: i };
      else yield { kind: 'keyword', value: text, start, end: i };
    }
  }
}

const CONSTANTS = { true: true, false: false, null: null };

// The end of an inline image's data that starts at `at`: the first "EI" between white space (or
// at the end of the stream). Gives the position after "EI".
function inlineImageEnd(bytes, at) {
  for (let i = at; i + 1 < bytes.length; i += 1) {
    if (
      bytes[i] === 0x45 &&
      bytes[i + 1] === 0x49 &&
      (i === at || WHITE.has(bytes[i - 1])) &&
      (i + 2 >= bytes.length || WHITE.has(bytes[i + 2]))
    ) {
      return i + 2;
    }
  }
  return bytes.length;
}

// The operations of a content stream in order: { op, operands, start, end }, where start is the
// first byte of the first operand (or of the operator) and end the byte after the operator.
// Operands left without an operator at the end are dropped.
export function* operations(bytes) {
  const stack = [];
  // Open arrays and dictionaries: { kind, items }.
  const open = [];
  let first = -1;
  const put = (value, token) => {
    if (open.length > 0) open.at(-1).items.push(value);
    else {
      if (stack.length === 0) first = token.start;
      stack.push(value);
    }
  };
  let iterator = tokens(bytes);
  for (let step = iterator.next(); !step.done; step = iterator.next()) {
    const token = step.value;
    switch (token.kind) {
      case 'number':
      case 'string':
        put(token.value, token);
        break;
      case 'name':
        put({ name: token.value }, token);
        break;
      case '[':
      case '<<':
        if (open.length === 0 && stack.length === 0) first = token.start;
        open.push({ kind: token.kind, items: [] });
        break;
      case ']':
      case '>>': {
        const closed = open.pop();
        if (!closed) break;
        let value = closed.items;
        if (closed.kind === '<<') {
          value = new Map();
          for (let k = 0; k + 1 < closed.items.length; k += 2) {
            if (closed.items[k]?.name !== undefined) value.set(closed.items[k].name, closed.items[k + 1]);
          }
        }
        if (open.length > 0) open.at(-1).items.push(value);
        else stack.push(value);
        break;
      }
      default: {
        if (Object.hasOwn(CONSTANTS, token.value)) {
          put(CONSTANTS[token.value], token);
          break;
        }
        // An operator inside an open array or dictionary ends them (a damaged stream).
        open.length = 0;
        const start = stack.length > 0 ? first : token.start;
        if (token.value === 'BI') {
          // The image's dictionary runs to "ID"; one white-space byte follows, then the data.
          let end = bytes.length;
          for (let inner = iterator.next(); !inner.done; inner = iterator.next()) {
            if (inner.value.kind === 'keyword' && inner.value.value === 'ID') {
              end = inlineImageEnd(bytes, inner.value.end + 1);
              break;
            }
          }
          stack.length = 0;
          yield { op: 'BI', operands: [], start, end };
          // Carry on after the image's data.
          iterator = tokens(bytes, end);
          break;
        }
        const operands = stack.splice(0);
        yield { op: token.value, operands, start, end: token.end };
      }
    }
  }
}
