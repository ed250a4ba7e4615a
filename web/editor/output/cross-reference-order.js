// The writer's cross-reference stream keeps its entries in object-number order by searching the
// whole list for the place of each new entry, so writing a file of n objects costs n² steps:
// 65,000 objects (a file of many small objects) took 30–45 s to write and over two minutes in
// the shell's worker. The entries nearly always come in order, so the place is found from the
// end, and by halving where one does not: the same order in the same list, in n log n at worst.
import { PDFCrossRefStream } from '@cantoo/pdf-lib';

// Where `entry` goes among `entries` (sorted by object number): after every entry whose number is
// not greater, as the writer's own search puts it.
export function insertionIndex(entries, entry) {
  const number = entry.ref.objectNumber;
  const count = entries.length;
  if (count === 0 || entries[count - 1].ref.objectNumber <= number) return count;
  let low = 0;
  let high = count - 1;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (entries[middle].ref.objectNumber > number) high = middle;
    else low = middle + 1;
  }
  return low;
}

export function appendInOrder(entry) {
  const at = insertionIndex(this.entries, entry);
  if (at === this.entries.length) this.entries.push(entry);
  else this.entries.splice(at, 0, entry);
}

PDFCrossRefStream.prototype.appendEntry = appendInOrder;
