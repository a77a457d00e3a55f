// The output's complete lines, kept in little memory that is used again.
//
// A flood keeps a million lines; as JavaScript objects (a string, an array and a span object a
// line) that cost WebKit about 400 bytes a line. Here lines live in blocks: a block holds its
// lines' text back to back in one typed array (a byte a character until a character needs more,
// then UTF-16 code units), where each line begins, and one number a line for the style: the
// number of the line's only style (see `styleOf`), or, for a line of several spans, where its
// runs begin in the block's run list ([span count, colour changes not shown, then length and
// style number of each span]). A yellow number then costs its characters and twelve bytes, and
// no style object is kept: one is made (and shared) only for a line that is read.
//
// An endless flood pushes lines at the end and drops them from the top at the same pace. A
// block ends at 1,024 lines, 4 Mi code units of text or 32 Ki numbers of runs, whichever comes first (lines are found
// by their blocks' first line numbers). What the kept lines cost in memory is counted in
// `cost`, for the store's limit: their text, and for coloured lines their spans, so a
// true-colour gradient (a style for every character) is held to the limit as plain text is. A
// line keeps at most `MAX_LINE_SPANS` spans; past them its text goes on in the last one's style
// (see ../terminal/escapeSequences.ts). A block whose lines have all been dropped is emptied
// and filled again at the end, arrays and all, so the flood leaves nothing behind for the
// garbage collector: strings and arrays that lived as long as a block did would be promoted to
// the collector's old generation, which WebKit collects rarely, and the web view's memory would
// climb for as long as the flood ran.
//
// Lines are rebuilt as `Line` values when read. The rows in view are read again and again, so
// the blocks read last keep what their rows draw (`drawn`: a line, or the head of a very long
// one): a row read twice gets the same value and is not drawn again. However long the lines,
// the blocks kept hold more lines than a render reads; what they keep is small, since a row
// draws a bounded part of its line.
//
// Threads: the page's main thread.

import { clipLine, DRAWN_COLUMNS, isHighSurrogate, isLowSurrogate, type DrawnLine } from './longLines';
import type { Line, Span } from '../terminal/line';
import { styleNumber, styleOf } from '../terminal/colours';
import { MAX_LINE_SPANS, type SpanSink } from '../terminal/escapeSequences';
import { textColumns } from '../terminal/columns';

const DEFAULT_BLOCK = 1024;
/**
 * Code units of text past which a block takes no more lines, however few it holds: a block's
 * text is given back only once all its lines have gone, so a flood of very long lines would
 * otherwise keep a thousand of them (gigabytes) after the store had let them go.
 */
const DEFAULT_BLOCK_TEXT = 4 * 1024 * 1024;
/** Code units a new block's text starts with room for; it grows as lines need. */
const INITIAL_TEXT = 8 * 1024;
/** A block that grew past this (a few very long lines) is not kept for use again. */
const MAX_REUSED_TEXT = 256 * 1024;
/** Emptied blocks kept for use again: the flood needs one at a time. */
const MAX_SPARE_BLOCKS = 2;
/** Blocks whose drawn lines are kept, beyond those that keep `KEPT_DRAWN_LINES` lines. */
const DECODED_BLOCKS = 4;
/**
 * Drawn lines kept at least, whatever the number of blocks they take: more than a render reads
 * (the rows in view and those around them), also when lines so long that a block takes only a
 * few of them fill the view.
 */
const KEPT_DRAWN_LINES = 256;
/**
 * What a line's span costs in `cost`, in code units of text: its two numbers in the block's runs
 * take 16 bytes, and it costs four times that, so that output with a new colour for every
 * character keeps fewer lines (at most 4 Mi spans, 64 MiB of runs) rather than more memory.
 */
const SPAN_COST = 64;
/**
 * Numbers of runs past which a block takes no more lines (256 KiB): like its text, a block's
 * runs are given back only once all its lines have gone.
 */
const DEFAULT_BLOCK_RUNS = 32 * 1024;
/** Numbers at the start of a line's runs: its span count and its colour changes not shown. */
const RUNS_HEADER = 2;
/** Code units turned into a string per call (String.fromCharCode takes them as arguments). */
const READ_CHUNK = 8 * 1024;

class Block {
  /** Bytes while every code unit so far fits in one, then UTF-16 code units. */
  chars: Uint8Array | Uint16Array = new Uint8Array(INITIAL_TEXT);
  /** Where each line's text begins in `chars`; entry `count` is where the next one goes. */
  readonly offsets: Uint32Array;
  /** Per line: a style number (0 for none), or -(where its runs begin) - 1. */
  readonly kinds: Float64Array;
  runs = new Float64Array(64);
  runCount = 0;
  count = 0;
  /** The number of the block's first line, counted from the first line pushed. */
  start = 0;
  /** What the block's lines that were read draw, by line; null while none is kept. */
  decoded: (DrawnLine | undefined)[] | null = null;
  /** Lines in `decoded`. */
  decodedCount = 0;
  /** When a line of the block was last read (a count of reads). */
  lastRead = 0;

  constructor(size: number) {
    this.offsets = new Uint32Array(size + 1);
    this.kinds = new Float64Array(size);
  }

  /** Empties the block for use again. */
  reset() {
    this.count = 0;
    this.runCount = 0;
    this.decoded = null;
    this.decodedCount = 0;
  }

  /** Writes `text` from `from` to `to` into the block's text at `at`; answers where it ends. */
  write(at: number, text: string, from: number, to: number): number {
    const length = to - from;
    if (at + length > this.chars.length) this.widen(at, Math.max(this.chars.length * 2, at + length), false);
    let chars = this.chars;
    for (let i = from; i < to; i++) {
      const c = text.charCodeAt(i);
      if (c > 0xff && chars instanceof Uint8Array) chars = this.widen(at, chars.length, true);
      chars[at++] = c;
    }
    return at;
  }

  /** Moves the first `used` code units to new room of `size`, as 16-bit units if `wide`. */
  private widen(used: number, size: number, wide: boolean) {
    const grown = wide || this.chars instanceof Uint16Array ? new Uint16Array(size) : new Uint8Array(size);
    grown.set(this.chars.subarray(0, used));
    return (this.chars = grown);
  }

  addRun(value: number) {
    if (this.runCount === this.runs.length) {
      const grown = new Float64Array(this.runs.length * 2);
      grown.set(this.runs);
      this.runs = grown;
    }
    this.runs[this.runCount++] = value;
  }

  lineText(k: number) {
    return readText(this.chars, this.offsets[k], this.offsets[k + 1]);
  }
}

function readText(chars: Uint8Array | Uint16Array, from: number, to: number): string {
  if (to - from <= READ_CHUNK) return String.fromCharCode.apply(null, chars.subarray(from, to) as unknown as number[]);
  let text = '';
  for (let at = from; at < to; at += READ_CHUNK) {
    text += String.fromCharCode.apply(null, chars.subarray(at, Math.min(to, at + READ_CHUNK)) as unknown as number[]);
  }
  return text;
}

export class CompactLines implements SpanSink {
  private blocks: Block[] = [];
  private spare: Block[] = [];
  /** Lines of the first block already gone. */
  private head = 0;
  private decodedBlocks: Block[] = [];
  /** Lines kept in the decoded blocks. */
  private decodedLines = 0;
  private reads = 0;
  length = 0;
  /**
   * What the kept lines cost, in code units of text: each line its code units and one for its
   * line feed, and a line of several spans `SPAN_COST` a span more.
   */
  cost = 0;

  constructor(
    private readonly blockSize = DEFAULT_BLOCK,
    private readonly blockText = DEFAULT_BLOCK_TEXT,
  ) {}

  /** The block that holds line `i` (0: the oldest kept), and where in it. */
  private locate(i: number): [Block, number] {
    const at = this.blocks[0].start + this.head + i;
    let lo = 0;
    let hi = this.blocks.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (this.blocks[mid].start <= at) lo = mid;
      else hi = mid - 1;
    }
    const block = this.blocks[lo];
    return [block, at - block.start];
  }

  /** Line `i`; the same value each time while its row is kept (see `drawn`), unless it is very long. */
  get(i: number): Line {
    const drawn = this.drawn(i);
    if (drawn.hidden === 0) return drawn.line;
    const [block, k] = this.locate(i);
    return decode(block, k);
  }

  /** What the row of line `i` draws (see `clipLine`); the same value each time while it is kept. */
  drawn(i: number): DrawnLine {
    const [block, k] = this.locate(i);
    block.lastRead = ++this.reads;
    if (!block.decoded) {
      block.decoded = [];
      this.decodedBlocks.push(block);
    }
    let drawn = block.decoded[k];
    if (drawn === undefined) {
      drawn = block.decoded[k] = drawnOf(block, k);
      block.decodedCount++;
      this.decodedLines++;
      this.forgetDrawn();
    }
    return drawn;
  }

  /** Lets the least recently read blocks' drawn lines go, down to the bounds at the top. */
  private forgetDrawn() {
    while (this.decodedBlocks.length > DECODED_BLOCKS) {
      let oldest = 0;
      for (let b = 1; b < this.decodedBlocks.length; b++) {
        if (this.decodedBlocks[b].lastRead < this.decodedBlocks[oldest].lastRead) oldest = b;
      }
      const block = this.decodedBlocks[oldest];
      if (this.decodedLines - block.decodedCount < KEPT_DRAWN_LINES) return;
      this.decodedBlocks.splice(oldest, 1);
      this.decodedLines -= block.decodedCount;
      block.decoded = null;
      block.decodedCount = 0;
    }
  }

  /** The text of line `i`, without its styles; nothing is rebuilt or kept for it. */
  text(i: number): string {
    const [block, k] = this.locate(i);
    const drawn = block.decoded?.[k];
    if (drawn !== undefined && drawn.hidden === 0) return typeof drawn.line === 'string' ? drawn.line : lineTextOf(drawn.line);
    return block.lineText(k);
  }

  /** Adds a line at the end; `merged`: colour changes it does not show (see `MAX_LINE_SPANS`). */
  push(line: Line, merged = 0) {
    this.beginLine();
    if (typeof line === 'string') this.addSpan(line, 0, line.length, 0);
    else for (let i = 0; i < line.length; i++) this.addSpan(line[i].text, 0, line[i].text.length, styleNumber(line[i].style));
    this.merged += merged;
    this.endLine();
  }

  // Adding a line span by span, as the parser finds them (a SpanSink): beginLine(), span()...,
  // endLine(). Nothing but the block's own arrays is written, so a coloured line costs no value.
  private lineBlock: Block | null = null;
  private lineEnd = 0;
  private lineSpans = 0;
  /** Columns of the line being added (see `textColumns`); those of the last one once ended. */
  lineColumns = 0;
  private firstLength = 0;
  private firstStyle = 0;
  /** The style of the last span given, kept or not. */
  private lastStyle = 0;
  /** Colour changes of the line being added that are not shown. */
  merged = 0;
  /** Where the line's runs begin, once it has a second span. */
  private lineRuns = 0;

  beginLine() {
    let block = this.blocks.at(-1);
    if (
      !block ||
      block.count === this.blockSize ||
      block.offsets[block.count] >= this.blockText ||
      block.runCount >= DEFAULT_BLOCK_RUNS
    ) {
      const start = block ? block.start + block.count : 0;
      // A lone block whose lines have all gone goes before another is begun.
      if (block && this.blocks.length === 1 && this.head === block.count) {
        this.recycle(this.blocks.pop()!);
        this.head = 0;
      }
      block = this.spare.pop() ?? new Block(this.blockSize);
      block.start = start;
      this.blocks.push(block);
    }
    this.lineBlock = block;
    this.lineEnd = block.offsets[block.count];
    this.lineSpans = 0;
    this.lineColumns = 0;
    this.merged = 0;
  }

  span(text: string, from: number, to: number, style: number) {
    if (to > from) this.addSpan(text, from, to, style);
  }

  /** The spans of the line being added, so far, as values. */
  spansSoFar(): Span[] {
    const block = this.lineBlock!;
    const start = block.offsets[block.count];
    if (this.lineSpans === 0) return [];
    if (this.lineSpans === 1) return [{ text: readText(block.chars, start, this.lineEnd), style: styleOf(this.firstStyle) }];
    return spansOf(block, readText(block.chars, start, this.lineEnd), this.lineRuns + RUNS_HEADER, this.lineSpans);
  }

  /** Ends the line being added; answers its length. */
  endLine(): number {
    const block = this.lineBlock!;
    const k = block.count;
    if (this.lineSpans === 0) block.kinds[k] = 0;
    else if (this.lineSpans === 1) block.kinds[k] = this.firstStyle;
    else {
      block.runs[this.lineRuns] = this.lineSpans;
      block.runs[this.lineRuns + 1] = this.merged;
      block.kinds[k] = -this.lineRuns - 1;
    }
    block.offsets[k + 1] = this.lineEnd;
    block.count++;
    this.length++;
    this.cost += lineCost(block, k);
    this.lineBlock = null;
    return this.lineEnd - block.offsets[k];
  }

  private addSpan(text: string, from: number, to: number, style: number) {
    const block = this.lineBlock!;
    this.lineEnd = block.write(this.lineEnd, text, from, to);
    this.lineColumns = textColumns(text, from, to, this.lineColumns);
    if (this.lineSpans === MAX_LINE_SPANS) {
      // Full: the text goes on in the last span's style.
      block.runs[block.runCount - 2] += to - from;
      if (style !== this.lastStyle) this.merged++;
      this.lastStyle = style;
      return;
    }
    if (this.lineSpans === 1) {
      // A second span: the line needs runs ([count, merged, then length and style of each span]).
      this.lineRuns = block.runCount;
      block.addRun(0);
      block.addRun(0);
      block.addRun(this.firstLength);
      block.addRun(this.firstStyle);
    }
    if (this.lineSpans === 0) {
      this.firstLength = to - from;
      this.firstStyle = style;
    } else {
      block.addRun(to - from);
      block.addRun(style);
    }
    this.lastStyle = style;
    this.lineSpans++;
  }

  /** Removes the oldest line; answers its length. */
  shift(): number {
    const block = this.blocks[0];
    const length = block.offsets[this.head + 1] - block.offsets[this.head];
    this.cost -= lineCost(block, this.head);
    this.length--;
    // A block that is not the last takes no more lines: once they have all gone, it goes.
    if (++this.head === block.count && this.blocks.length > 1) {
      this.recycle(this.blocks.shift()!);
      this.head = 0;
    }
    return length;
  }

  /** Removes the newest line; answers its length. */
  pop(): number {
    const block = this.blocks.at(-1)!;
    const k = --block.count;
    const length = block.offsets[k + 1] - block.offsets[k];
    this.cost -= lineCost(block, k);
    if (block.decoded && block.decoded.length > k) {
      if (block.decoded[k] !== undefined) {
        block.decodedCount--;
        this.decodedLines--;
      }
      block.decoded.length = k;
    }
    // The newest line's runs are the last ones.
    if (block.kinds[k] < 0) block.runCount = -block.kinds[k] - 1;
    this.length--;
    if (block.count === 0) {
      this.recycle(this.blocks.pop()!);
      if (this.blocks.length === 0) this.head = 0;
    }
    return length;
  }

  clear() {
    for (const block of this.blocks) this.recycle(block);
    this.blocks = [];
    this.decodedBlocks = [];
    this.decodedLines = 0;
    this.head = 0;
    this.length = 0;
    this.cost = 0;
  }

  private recycle(block: Block) {
    if (block.decoded) {
      this.decodedBlocks = this.decodedBlocks.filter((b) => b !== block);
      this.decodedLines -= block.decodedCount;
    }
    block.reset();
    if (this.spare.length < MAX_SPARE_BLOCKS && block.chars.length <= MAX_REUSED_TEXT) this.spare.push(block);
  }
}

/** What line `k` of a block costs in `CompactLines.cost`, but for the styles it added. */
function lineCost(block: Block, k: number): number {
  const kind = block.kinds[k];
  return block.offsets[k + 1] - block.offsets[k] + 1 + (kind < 0 ? SPAN_COST * block.runs[-kind - 1] : 0);
}

function lineTextOf(spans: readonly Span[]): string {
  let text = '';
  for (let i = 0; i < spans.length; i++) text += spans[i].text;
  return text;
}

/** Line `k` of a block, or its first `units` code units. */
function decode(block: Block, k: number, units = Infinity): Line {
  const from = block.offsets[k];
  const to = Math.min(block.offsets[k + 1], from + units);
  const text = readText(block.chars, from, to);
  const kind = block.kinds[k];
  if (kind === 0) return text;
  if (kind > 0) return [{ text, style: styleOf(kind) }];
  return spansOf(block, text, -kind - 1 + RUNS_HEADER, block.runs[-kind - 1], to < block.offsets[k + 1]);
}

/**
 * What the row of line `k` draws. Only the head of a very long line is rebuilt: the part the
 * row can draw and a code unit more (never ending between the halves of a surrogate pair), and
 * the characters after it are counted where they lie.
 */
function drawnOf(block: Block, k: number): DrawnLine {
  const from = block.offsets[k];
  const to = block.offsets[k + 1];
  let head = Math.min(to - from, DRAWN_COLUMNS + 1);
  if (head < to - from && isHighSurrogate(block.chars[from + head - 1])) head++;
  const kind = block.kinds[k];
  const merged = kind < 0 ? block.runs[-kind] : 0;
  return clipLine(decode(block, k, head), DRAWN_COLUMNS, codePointsIn(block.chars, from + head, to), merged);
}

/** Characters (code points) from `from` to `to` in a block's text. */
function codePointsIn(chars: Uint8Array | Uint16Array, from: number, to: number): number {
  if (chars instanceof Uint8Array) return to - from;
  let count = to - from;
  for (let i = from + 1; i < to; i++) if (isLowSurrogate(chars[i]) && isHighSurrogate(chars[i - 1])) count--;
  return count;
}

/**
 * The `count` spans of a line whose text is `text`, from its runs starting at `at`; those that
 * begin past the end of `text` are left out when it is only the line's head.
 */
function spansOf(block: Block, text: string, at: number, count: number, head = false): Span[] {
  const spans: Span[] = [];
  let from = 0;
  for (let n = count; n > 0 && !(head && from >= text.length); n--) {
    const length = block.runs[at++];
    spans.push({ text: text.slice(from, from + length), style: styleOf(block.runs[at++]) });
    from += length;
  }
  return spans;
}
