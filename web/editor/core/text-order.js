// Pieces of a page's text in reading order, and the line boxes of a selection: pure geometry over
// boxes, no DOM.

// Groups boxes into lines: sorted by their middles from the top down, a box joins the line above
// while its middle lies within that line's first box. `top` grows downwards.
function intoLines(boxes, { top, height }) {
  const sorted = [...boxes].sort((a, b) => top(a) + height(a) / 2 - (top(b) + height(b) / 2));
  const lines = [];
  for (const box of sorted) {
    const line = lines.at(-1);
    const middle = top(box) + height(box) / 2;
    if (line && middle >= top(line[0]) && middle <= top(line[0]) + height(line[0])) line.push(box);
    else lines.push([box]);
  }
  return lines;
}

// `boxes`: [{ left, top, height, … }] (top growing downwards). Gives them in lines from the top,
// each line left to right.
export function readingLines(boxes) {
  const lines = intoLines(boxes, { top: (box) => box.top, height: (box) => box.height });
  for (const line of lines) line.sort((a, b) => a.left - b.left);
  return lines;
}

// `pieces`: [{ text, left, top, width, height }] in screen units (top grows downwards). Gives
// their text in reading order: lines from the top, pieces left to right within a line, a space
// between pieces of a line that stand apart (unless one of them brings its own), a line break
// between lines.
export function readingOrderText(pieces) {
  return readingLines(pieces.filter((piece) => piece.text !== ''))
    .map((line) => {
      let text = '';
      let previous = null;
      for (const piece of line) {
        const gap = previous ? piece.left - (previous.left + previous.width) : 0;
        const spaced = /\s$/u.test(text) || /^\s/u.test(piece.text);
        if (previous && !spaced && gap > 0.15 * Math.min(previous.height, piece.height)) text += ' ';
        text += piece.text;
        previous = piece;
      }
      return text.trim();
    })
    .filter((line) => line !== '')
    .join('\n');
}

// `boxes`: [{ x, y, width, height }] in page units (y the lower edge, growing upwards), the parts
// of a selection. Gives one box per line: the union of the boxes whose middles lie within the
// line's first box, lines from the top down. Boxes narrower or lower than `minimum` are left out.
export function lineBoxes(boxes, minimum = 0.5) {
  const kept = boxes.filter((box) => box.width >= minimum && box.height >= minimum);
  const lines = intoLines(kept, { top: (box) => -(box.y + box.height), height: (box) => box.height });
  return lines.map((line) => {
    const left = Math.min(...line.map((box) => box.x));
    const right = Math.max(...line.map((box) => box.x + box.width));
    const bottom = Math.min(...line.map((box) => box.y));
    const top = Math.max(...line.map((box) => box.y + box.height));
    return { x: left, y: bottom, width: right - left, height: top - bottom };
  });
}

// The box around boxes.
export function boundingBox(boxes) {
  const left = Math.min(...boxes.map((box) => box.x));
  const right = Math.max(...boxes.map((box) => box.x + box.width));
  const bottom = Math.min(...boxes.map((box) => box.y));
  const top = Math.max(...boxes.map((box) => box.y + box.height));
  return { x: left, y: bottom, width: right - left, height: top - bottom };
}
