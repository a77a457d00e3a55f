// The output's complete lines, kept in little memory.
//
// A flood keeps a million lines; as JavaScript objects (a string, an array and a span object a
// line) that cost WebKit about 400 bytes a line. Here lines live in blocks: a full block is one
// string of its lines' text joined by line feeds (display text never holds a line feed), the
// offsets of its lines, and one number a line for the style: the index of the line's only
// style in the block's style list, or, for a line of several spans, where its runs begin in the
// block's run list ([span count, then length and style index for each span]). A yellow number
// then costs its characters and eight bytes.
//
// Lines are rebuilt as `Line` values when read; the rows in view are read again and again, so
// the blocks read last keep their rebuilt lines, and a line read twice is the same value.
//
// Threads: the page's main thread.

import { PLAIN, type Line, type Span, type SpanStyle } from './outputLines';

const DEFAULT_BLOCK = 1024;
/** Blocks whose rebuilt lines are kept: more than the rows in view ever span. */
const DECODED_BLOCKS = 4;

class Block {
  /** The lines' text while the block fills; null once sealed into `text`. */
  parts: string[] | null = [];
  text = '';
  /** Where each line begins in the joined text; entry `count` is the end plus one. */
  readonly offsets: Uint32Array;
  /** Per line: a style index (0 for none), or -(where its runs begin) - 1. */
  readonly kinds: Int32Array;
  readonly styles: SpanStyle[] = [PLAIN];
  private readonly styleIndex = new Map<SpanStyle, number>([[PLAIN, 0]]);
  readonly runs: number[] = [];
  count = 0;
  decoded: (Line | undefined)[] | null = null;

  constructor(size: number) {
    this.offsets = new Uint32Array(size + 1);
    this.kinds = new Int32Array(size);
  }

  styleId(style: SpanStyle) {
    let id = this.styleIndex.get(style);
    if (id === undefined) {
      id = this.styles.length;
      this.styles.push(style);
      this.styleIndex.set(style, id);
    }
    return id;
  }

  lineText(k: number) {
    return this.parts ? this.parts[k] : this.text.slice(this.offsets[k], this.offsets[k + 1] - 1);
  }

  seal() {
    if (!this.parts) return;
    this.text = this.parts.join('\n');
    this.parts = null;
  }

  unseal() {
    if (this.parts) return;
    const parts = [];
    for (let k = 0; k < this.count; k++) parts.push(this.lineText(k));
    this.parts = parts;
    this.text = '';
  }
}

export class CompactLines {
  private blocks: Block[] = [];
  /** Lines of the first block already gone. */
  private head = 0;
  private decodedBlocks: Block[] = [];
  length = 0;

  constructor(private readonly blockSize = DEFAULT_BLOCK) {}

  get(i: number): Line {
    const at = this.head + i;
    const block = this.blocks[Math.floor(at / this.blockSize)];
    const k = at % this.blockSize;
    if (!block.decoded) {
      block.decoded = [];
      this.decodedBlocks.push(block);
      if (this.decodedBlocks.length > DECODED_BLOCKS) this.decodedBlocks.shift()!.decoded = null;
    }
    return (block.decoded[k] ??= decode(block, k));
  }

  push(line: Line) {
    let block = this.blocks.at(-1);
    if (!block || block.count === this.blockSize) {
      block?.seal();
      block = new Block(this.blockSize);
      this.blocks.push(block);
    }
    const k = block.count++;
    let text: string;
    if (typeof line === 'string') {
      text = line;
      block.kinds[k] = 0;
    } else if (line.length === 1) {
      text = line[0].text;
      block.kinds[k] = block.styleId(line[0].style);
    } else {
      text = '';
      block.kinds[k] = -block.runs.length - 1;
      block.runs.push(line.length);
      for (let i = 0; i < line.length; i++) {
        text += line[i].text;
        block.runs.push(line[i].text.length, block.styleId(line[i].style));
      }
    }
    block.parts!.push(text);
    block.offsets[k + 1] = block.offsets[k] + text.length + 1;
    if (block.decoded) block.decoded[k] = line;
    this.length++;
  }

  /** Removes the oldest line; answers its length. */
  shift(): number {
    const block = this.blocks[0];
    const length = block.offsets[this.head + 1] - block.offsets[this.head] - 1;
    this.length--;
    if (++this.head === this.blockSize) {
      this.forget(this.blocks.shift()!);
      this.head = 0;
    }
    return length;
  }

  /** Removes the newest line; answers its length. */
  pop(): number {
    const block = this.blocks.at(-1)!;
    block.unseal();
    const k = --block.count;
    const length = block.offsets[k + 1] - block.offsets[k] - 1;
    block.parts!.pop();
    if (block.decoded) block.decoded.length = k;
    // Runs of a popped line stay in the list unused; a block fills only once more.
    this.length--;
    if (block.count === 0) {
      this.forget(this.blocks.pop()!);
      if (this.blocks.length === 0) this.head = 0;
    }
    return length;
  }

  clear() {
    this.blocks = [];
    this.decodedBlocks = [];
    this.head = 0;
    this.length = 0;
  }

  private forget(block: Block) {
    block.decoded = null;
    this.decodedBlocks = this.decodedBlocks.filter((b) => b !== block);
  }
}

function decode(block: Block, k: number): Line {
  const text = block.lineText(k);
  const kind = block.kinds[k];
  if (kind === 0) return text;
  if (kind > 0) return [{ text, style: block.styles[kind] }];
  let at = -kind - 1;
  const spans: Span[] = [];
  let from = 0;
  for (let n = block.runs[at++]; n > 0; n--) {
    const length = block.runs[at++];
    spans.push({ text: text.slice(from, from + length), style: block.styles[block.runs[at++]] });
    from += length;
  }
  return spans;
}
