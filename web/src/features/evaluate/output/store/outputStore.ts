// The output of the current run as display lines, kept outside React.
//
// Text is appended as it arrives. Each line that gets its line feed is parsed once (see
// ../terminal/) and kept as it is from then on; only the open last line (no line feed yet: a
// progress bar's carriage returns, a sequence cut between two payloads) is parsed again, once per
// `publish`, from a copy of the parser's state. Appending is therefore in proportion to the new
// text, however long the output already is. Complete lines are stored compactly (compactLines.ts).
//
// The store keeps the last `maxLines` lines or `maxChars` characters of text, whichever is less
// (coloured lines count their spans and styles too: see `CompactLines.cost`).
// Older lines leave from the top and `dropped` counts them; the view shows that count in their
// place.
//
// Readers: `lineCount` lines, `line(i)` for i from 0 and `drawnLine(i)`, what its row draws (the
// same value each time while the line does not change), `widest` columns; `lineText(i)` and
// `shownText()` give the text as shown, without colours (what Copy and search work on). Changes
// become visible to subscribers with `publish()`, which the page calls once per animation frame.

import { toLine, type Line } from '../terminal/line';
import { cookLine } from '../terminal/carriageReturns';
import { CSI, newParserState, OpenLineParser, parseLine, writeLine, type ParserState } from '../terminal/escapeSequences';
import { lineColumns } from '../terminal/columns';
import { CompactLines } from './compactLines';
import { clipLine, type DrawnLine } from './longLines';

export interface OutputLimits {
  maxLines: number;
  /**
   * UTF-16 code units, a line feed counting as one, and for coloured lines what their spans and
   * styles cost in memory, counted alike (`CompactLines.cost`).
   */
  maxChars: number;
  /** UTF-16 code units of the open line, past which it goes on on a row of its own (`boundOpenLine`). */
  maxOpenChars: number;
}

export const DEFAULT_LIMITS: OutputLimits = { maxLines: 1_000_000, maxChars: 256 * 1024 * 1024, maxOpenChars: 1 << 20 };

interface Tail {
  /** The open line as it shows now; null when it shows nothing. */
  line: Line | null;
  /** Its colour changes that are not shown (see `MAX_LINE_SPANS`). */
  merged: number;
  /** Kept lines at the end that the open line replaces (it ended a search that began there). */
  hide: number;
  /** What the open line's row draws, once asked. */
  drawn?: DrawnLine;
}

const NO_TAIL: Tail = { line: null, merged: 0, hide: 0 };

const LINE_SEPARATORS = /[\u2028\u2029]/;

/** An escape character this near the end of an open line that is broken may begin an unfinished sequence. */
const UNFINISHED_SEQUENCE = 32;

/** How long text is parsed at a time before the page may take input (ms). */
const PARSE_SLICE_MS = 8;
/**
 * Code units of queued text parsed in one go, and more up to the next line feed: a line is never
 * cut where its payload did not cut it (a long line that came whole stays one row).
 */
const PARSE_CHUNK = 16 * 1024;

/**
 * Runs `task` soon, after what the page has to do already (input first): a message to itself
 * in the page, which is not slowed down as nested timers are; a timer elsewhere (tests).
 */
const soon: (task: () => void) => void = (() => {
  if (typeof window === 'undefined' || typeof MessageChannel !== 'function') return (task) => void setTimeout(task, 0);
  const channel = new MessageChannel();
  const tasks: (() => void)[] = [];
  channel.port1.onmessage = () => tasks.shift()?.();
  return (task) => {
    tasks.push(task);
    channel.port2.postMessage(null);
  };
})();

export class OutputStore {
  private readonly limits: OutputLimits;
  private readonly lines: CompactLines;
  private first = 0;
  private open = '';
  private parser: ParserState = newParserState();
  /** The open line parsed; null when it must be parsed again. */
  private tail: Tail | null = NO_TAIL;
  /** The parse of the open line so far, while its text only grows (see `parsedTail`). */
  private openParse: OpenLineParser | null = null;
  private widestLine = 0;
  /** Lines (numbered from the run's first) that run on into the next: `boundOpenLine` broke them. */
  private readonly runsOn = new Set<number>();
  private runEpoch = 0;

  private version = 0;
  private changed = false;
  private readonly listeners = new Set<() => void>();

  /** `blockSize`: lines a storage block holds (small in tests, to cross block edges often). */
  constructor(limits: Partial<OutputLimits> = {}, blockSize?: number) {
    this.limits = { ...DEFAULT_LIMITS, ...limits };
    this.lines = new CompactLines(blockSize);
  }

  /** Text taken but not parsed yet, oldest first; the first from `queuedFrom` on. */
  private queued: string[] = [];
  private queuedFrom = 0;
  private parseScheduled = false;

  /**
   * Adds text of the current run: any number of lines, the last one possibly without its line
   * feed. The text is parsed in slices of `PARSE_SLICE_MS` in tasks of their own, so that a key
   * pressed meanwhile is not held up by a whole batch of output with a colour for every character
   * (tens of milliseconds); whatever reads the store first parses what is left (`settle`).
   */
  append(text: string) {
    if (text === '') return;
    this.changed = true;
    this.tail = null;
    this.queued.push(text);
    if (!this.parseScheduled) {
      this.parseScheduled = true;
      soon(this.parseSome);
    }
  }

  private readonly parseSome = () => {
    this.parseScheduled = false;
    const until = performance.now() + PARSE_SLICE_MS;
    while (this.queued.length > 0 && performance.now() < until) this.parseChunk();
    if (this.queued.length > 0) {
      this.parseScheduled = true;
      soon(this.parseSome);
    }
  };

  /** Parses the next `PARSE_CHUNK` of the queued text, up to the line feed at its end. */
  private parseChunk() {
    const text = this.queued[0];
    const from = this.queuedFrom;
    let cut = text.length - from <= PARSE_CHUNK ? -1 : text.lastIndexOf('\n', from + PARSE_CHUNK);
    if (cut < from && cut !== -1) cut = -1;
    if (cut < 0 && text.length - from > PARSE_CHUNK) cut = text.indexOf('\n', from + PARSE_CHUNK);
    if (cut < 0 || cut + 1 >= text.length) {
      this.queued.shift();
      this.queuedFrom = 0;
      this.take(from === 0 ? text : text.slice(from));
      return;
    }
    this.queuedFrom = cut + 1;
    this.take(text.slice(from, cut + 1));
  }

  /** Parses all the text queued. */
  private settle() {
    while (this.queued.length > 0) {
      const text = this.queued.shift()!;
      const from = this.queuedFrom;
      this.queuedFrom = 0;
      this.take(from === 0 ? text : text.slice(from));
    }
  }

  /** Parses text of the current run (see `append`). */
  private take(text: string) {
    // Where the next carriage return, backspace and "ESC [" are: a line without the first two is
    // parsed where it lies in `text`, so a flood of lines makes no string a line for the
    // collector.
    let cr = text.indexOf('\r');
    let bs = text.indexOf('\b');
    let csi = text.indexOf(CSI);
    let start = 0;
    for (let feed = text.indexOf('\n'); feed >= 0; feed = text.indexOf('\n', start)) {
      if (cr >= 0 && cr < start) cr = text.indexOf('\r', start);
      if (bs >= 0 && bs < start) bs = text.indexOf('\b', start);
      if (csi >= 0 && csi < start) csi = text.indexOf(CSI, start);
      if (this.open === '' && (cr < 0 || cr > feed) && (bs < 0 || bs > feed)) {
        this.addLine(text, start, feed, csi);
      } else {
        const raw = this.open + text.slice(start, feed);
        this.open = '';
        this.openParse = null;
        const cooked = cookLine(raw, true);
        this.addLine(cooked, 0, cooked.length, cooked.indexOf(CSI));
      }
      start = feed + 1;
    }
    // The open line is kept until more text comes. A slice of `text` would keep all of `text`
    // alive with it (a substring shares its base string) for as long as the line stays open;
    // joined to a character and sliced again, it is a copy of its own.
    if (start < text.length) this.open += start === 0 ? text : ` ${text.slice(start)}`.slice(1);
    if (this.open.length > this.limits.maxOpenChars) this.boundOpenLine();
  }

  /**
   * Output that never ends its line would grow the open line without end, and it is parsed
   * again whole at every publish. So once it is past `maxOpenChars`: what comes before its last
   * carriage return is settled first (text after a carriage return is written over the line, so
   * only the result counts: a progress bar that never ends its line stays one short line); if
   * it is still long, it becomes a complete line and its text goes on on the next row, as a
   * terminal wraps a long line. Copy and the shown text join the two again. (A line with a
   * backspace or a U+2028/U+2029 is not settled: those make the rewrites depend on what comes
   * after them.) The break is put before an escape sequence that may be unfinished (a payload
   * holds whole characters, so the end of the text is never inside a surrogate pair).
   */
  private boundOpenLine() {
    const lastReturn = this.open.lastIndexOf('\r');
    if (lastReturn > 0 && !this.open.includes('\b') && !LINE_SEPARATORS.test(this.open)) {
      const settled = cookLine(this.open.slice(0, lastReturn + 1), false) + this.open.slice(lastReturn + 1);
      if (settled.length <= this.limits.maxOpenChars / 2) {
        this.open = settled;
        this.openParse = null;
        return;
      }
    }
    let cut = this.open.length;
    const escape = this.open.lastIndexOf('\x1b');
    if (escape > 0 && cut - escape < UNFINISHED_SEQUENCE) cut = escape;
    // The row's parse goes on from the open line's (a megabyte of colours, parsed once).
    const parsed = this.canParseOn() ? this.openParser().complete(this.open, cut, this.first + this.lines.length) : null;
    if (parsed) {
      const line = toLine(parsed.spans);
      this.lines.push(line, parsed.merged);
      this.parser = parsed.state;
      this.widestLine = Math.max(this.widestLine, lineColumns(line));
      this.keepWithinLimits();
    } else {
      const line = cookLine(this.open.slice(0, cut), true);
      this.addLine(line, 0, line.length, line.indexOf(CSI));
    }
    this.open = ` ${this.open.slice(cut)}`.slice(1);
    this.openParse = null;
    this.runsOn.add(this.first + this.lines.length - 1);
  }

  /**
   * The open line is parsed on from where its last parse stopped (`OpenLineParser`) while it
   * only grows and nothing rewrites it: no carriage return, no backspace, no search for a
   * sequence begun on an earlier line.
   */
  private canParseOn() {
    return this.parser.search === null && !this.open.includes('\r') && !this.open.includes('\b');
  }

  private openParser() {
    return (this.openParse ??= new OpenLineParser({ ...this.parser }));
  }

  /** Forgets everything, for a new run. */
  clear() {
    this.queued = [];
    this.queuedFrom = 0;
    this.lines.clear();
    this.first = 0;
    this.open = '';
    this.openParse = null;
    this.parser = newParserState();
    this.tail = NO_TAIL;
    this.widestLine = 0;
    this.runsOn.clear();
    this.runEpoch++;
    this.changed = true;
  }

  /**
   * Empties the output while the run goes on (the Clear button): what comes next shows as it
   * would have, in the colours in effect. The open line goes too, and a sequence still being
   * looked for is given up, since the text it would have replaced is gone.
   */
  clearKept() {
    // What came before the Clear goes, but its colours stay in effect.
    this.settle();
    const parser = this.parser;
    this.clear();
    this.parser = { ...parser, search: null };
  }

  /** Something has changed since the last `publish`. */
  get unpublished() {
    return this.changed;
  }

  /** Tells the subscribers about everything since the last call, if anything changed. */
  publish() {
    if (!this.changed) return;
    this.settle();
    this.changed = false;
    this.version++;
    for (const listener of [...this.listeners]) listener();
  }

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  /** Changes with every `publish` that had something to tell. */
  getVersion = () => this.version;

  /** Changes with every `clear`. */
  get epoch() {
    return this.runEpoch;
  }

  /** Lines dropped from the top to stay within the limits. */
  get dropped() {
    this.settle();
    return this.first;
  }

  /** Lines shown, the open line included when it shows anything. */
  get lineCount() {
    const tail = this.parsedTail();
    return this.lines.length - tail.hide + (tail.line === null ? 0 : 1);
  }

  /** Line `i` of those shown, 0 being the oldest kept. */
  line(i: number): Line {
    const tail = this.parsedTail();
    return i < this.lines.length - tail.hide ? this.lines.get(i) : tail.line!;
  }

  /** What the row of line `i` draws: the line, or the head of a very long one. */
  drawnLine(i: number): DrawnLine {
    const tail = this.parsedTail();
    if (i < this.lines.length - tail.hide) return this.lines.drawn(i);
    return (tail.drawn ??= clipLine(tail.line!, undefined, undefined, tail.merged));
  }

  /** The text of line `i` as shown (carriage returns and backspaces applied, no sequences). */
  lineText(i: number): string {
    const tail = this.parsedTail();
    if (i < this.lines.length - tail.hide) return this.lines.text(i);
    return typeof tail.line === 'string' ? tail.line : tail.line!.map((span) => span.text).join('');
  }

  /** The text of every kept line, in order. */
  *shownLines(): Generator<string> {
    const count = this.lineCount;
    for (let i = 0; i < count; i++) yield this.lineText(i);
  }

  /**
   * The whole kept output as shown, lines joined with line feeds (none after the last), but for
   * a line that runs on into the next.
   */
  shownText(): string {
    const parts: string[] = [];
    const count = this.lineCount;
    const kept = this.lines.length - this.parsedTail().hide;
    for (let i = 0; i < count; i++) {
      if (i > 0 && !(i - 1 < kept && this.runsOn.has(this.first + i - 1))) parts.push('\n');
      parts.push(this.lineText(i));
    }
    return parts.join('');
  }

  /** Columns of the widest line seen in this run. */
  get widest() {
    this.parsedTail();
    return this.widestLine;
  }

  /**
   * Adds the complete line from `from` to `to` of `text`, which is cooked already (see
   * `cookLine`); `nextCsi`: where the first "ESC [" at or after `from` is (-1 for none).
   */
  private addLine(text: string, from: number, to: number, nextCsi: number) {
    if (this.parser.search === null) {
      // The usual line, with or without colours: parsed straight into storage.
      this.lines.beginLine();
      writeLine(this.parser, text, this.first + this.lines.length, this.lines, from, to, nextCsi);
      this.lines.endLine();
      this.widestLine = Math.max(this.widestLine, this.lines.lineColumns);
    } else {
      // A sequence begun on an earlier line is being looked for: this line may end the search
      // and take the place of the lines since it began.
      const own = from === 0 && to === text.length ? text : text.slice(from, to);
      const parsed = parseLine(this.parser, own, this.first + this.lines.length);
      let spans = parsed.spans;
      if (parsed.line < this.first + this.lines.length) {
        while (this.first + this.lines.length > Math.max(parsed.line, this.first)) {
          this.lines.pop();
          this.runsOn.delete(this.first + this.lines.length);
        }
        if (parsed.line < this.first) spans = spans.slice(parsed.carried);
      }
      const line = toLine(spans);
      this.lines.push(line, parsed.merged);
      this.widestLine = Math.max(this.widestLine, lineColumns(line));
    }

    this.keepWithinLimits();
  }

  private keepWithinLimits() {
    const { maxLines, maxChars } = this.limits;
    while (this.lines.length > 1 && (this.lines.length > maxLines || this.lines.cost > maxChars)) {
      this.lines.shift();
      this.runsOn.delete(this.first);
      this.first++;
    }
  }

  /**
   * The open line, parsed once a publish; while it can be (`canParseOn`), on from where the last
   * parse stopped, so a long coloured line that comes in over many frames is parsed about once
   * in all, not once a frame.
   */
  private parsedTail(): Tail {
    this.settle();
    if (this.tail) return this.tail;
    if (this.open === '') return (this.tail = NO_TAIL);
    const end = this.first + this.lines.length;
    const parsed = this.canParseOn()
      ? { ...this.openParser().parse(this.open), line: end, carried: 0 }
      : parseLine({ ...this.parser }, cookLine(this.open, false), end);
    const from = Math.max(parsed.line, this.first);
    const line = toLine(parsed.line < this.first ? parsed.spans.slice(parsed.carried) : parsed.spans);
    this.widestLine = Math.max(this.widestLine, lineColumns(line));
    return (this.tail = { line: line === '' ? null : line, merged: parsed.merged, hide: end - from });
  }
}
