// Turns a run's output into display lines, one line of text at a time.
//
// The rules are those the output panel has always followed when it rendered the whole output
// with ansi-to-react (which runs Jupyter's backspace rule, then escape-carriage, then anser):
//
// 1. Backspaces: every character but a line feed that stands before a backspace goes, together
//    with the backspace, pass after pass until none is left ("abcd\b\b\bX" gives "abcX").
// 2. Carriage returns: before a line feed they vanish; elsewhere each piece of the line is
//    written over the line from its start ("loading...\rdone" gives "doneing..."). Carriage
//    returns at the end of the line that is still open wait for more text and stay.
// 3. Escape sequences: the text is cut at every "ESC [". The piece after a cut may begin with
//    a sequence (private marker, numbers, intermediates, final byte). If it ends in "m" it
//    changes the colours and attributes, which then hold for the text after it and for every
//    later line until changed again; any other sequence vanishes and its text shows without
//    colours. The sequence may also begin right after a line break further on: what comes
//    before it is then dropped, line feeds included, so one malformed "ESC [" can join lines.
//    A piece with no sequence at all shows as it is, without colours.
//
// 1 and 2 only ever look at one line, so a line that has its line feed is final: they are in
// carriageReturns.ts (`cookLine`). 3 is read here; it carries the colours (colours.ts) and a
// sequence still being looked for from line to line in `ParserState`.

import { applySgr, NO_COLOUR, styleKey, styleNumber, styleOf, type Colours } from './colours';
import type { Span } from './line';

export const CSI = '\x1b[';

// A sequence is a private marker ("!" or "<" to "?"), parameters (digits and ";"), then
// intermediates (" " to ",") and the final byte ("@" to "~"). Nothing here matches a line break
// or ESC, so a sequence never reaches past the end of its piece or line. The classes do not
// overlap where it matters, so reading each run greedily finds what a regular expression would.
const isMarker = (c: number) => c === 0x21 || (c >= 0x3c && c <= 0x3f);
const isParameter = (c: number) => (c >= 0x30 && c <= 0x39) || c === 0x3b;
const isIntermediate = (c: number) => c >= 0x20 && c <= 0x2c;
const isFinal = (c: number) => c >= 0x40 && c <= 0x7e;

/** The sequence found last (one at a time: the parser is not re-entered). */
const found = {
  /** A colour change: no private marker, no intermediates, and the final byte "m". */
  sgr: false,
  paramsFrom: 0,
  paramsTo: 0,
  /** Where the text after the sequence begins. */
  end: 0,
};

/** Reads a sequence starting at `at` and ending before `to` into `found`; false if none starts there. */
function sequenceAt(text: string, at: number, to: number): boolean {
  let i = at;
  while (i < to && isMarker(text.charCodeAt(i))) i++;
  const marked = i > at;
  const paramsFrom = i;
  while (i < to && isParameter(text.charCodeAt(i))) i++;
  const paramsTo = i;
  while (i < to && isIntermediate(text.charCodeAt(i))) i++;
  if (i >= to || !isFinal(text.charCodeAt(i))) return false;
  found.sgr = !marked && i === paramsTo && text.charCodeAt(i) === 0x6d;
  found.paramsFrom = paramsFrom;
  found.paramsTo = paramsTo;
  found.end = i + 1;
  return true;
}

const isLineBreak = (c: number) => c === 10 || c === 13 || c === 0x2028 || c === 0x2029;

/**
 * Finds the first sequence in `text` between `start` and `end` that begins at `start` or right
 * after a line break, leaving it in `found`; false if there is none. The line ends at `lineEnd`.
 */
function findSequence(text: string, start: number, end: number, lineEnd: number): boolean {
  let at = start;
  for (;;) {
    if (sequenceAt(text, at, lineEnd)) return true;
    while (at < end && !isLineBreak(text.charCodeAt(at))) at++;
    if (at >= end) return false;
    at++;
  }
}

/** A piece after "ESC [" whose sequence has not turned up yet, looked for on the lines that follow. */
interface Search {
  /** The display line where the piece began. */
  readonly line: number;
  /** That line's spans before the piece. */
  readonly before: readonly Span[];
  /** Colour changes of that line not shown (see `MAX_LINE_SPANS`). */
  readonly merged: number;
}

/** What carries from one line to the next. Copy it (shallowly) to read the open line. */
export interface ParserState extends Colours {
  /** The style of the text that follows: that of the sequence that began the current piece. */
  style: number;
  search: Search | null;
}

export const newParserState = (): ParserState => ({ fg: NO_COLOUR, bg: NO_COLOUR, attributes: 0, style: 0, search: null });

/**
 * Spans a line keeps at most. Output can change its colour at every character, and each span
 * costs the page a styled element to lay out and draw: a line of 200,000 true colours held the
 * page up for tens of seconds. Past this many, a line's text goes on in the style of its last
 * kept span, and the row says how many colour changes it does not show (`merged`); the text
 * itself is all kept.
 */
export const MAX_LINE_SPANS = 250;

export interface ParsedLine {
  spans: Span[];
  /** Colour changes not shown: spans past `MAX_LINE_SPANS` in another style than the one before. */
  merged: number;
  /**
   * The display line this one is: normally the one it was fed as, but an earlier one when it
   * ended a search. That line and all after it are then replaced by this one.
   */
  line: number;
  /** How many of `spans` were carried over from that earlier line. */
  carried: number;
}

/**
 * Parses one cooked line (see `cookLine`; no line feed in it) as display line `lineNo`, updating
 * `state` for the line after it.
 */
export function parseLine(state: ParserState, text: string, lineNo: number): ParsedLine {
  const sink = new SpanList();
  if (!state.search) {
    writeLine(state, text, lineNo, sink);
    return { spans: sink.spans, merged: sink.merged, line: lineNo, carried: 0 };
  }
  let line = lineNo;
  let carried = 0;
  const cut = text.indexOf(CSI);
  const end = cut < 0 ? text.length : cut;
  if (findSequence(text, 0, end, text.length)) {
    line = state.search.line;
    sink.carry(state.search.before, state.search.merged);
    carried = sink.spans.length;
    state.search = null;
    state.style = take(state, text);
    sink.span(text, found.end, end, state.style);
  } else {
    sink.span(text, 0, end, 0);
    // Cut again before its sequence turned up: the whole piece shows as it is.
    if (cut >= 0) state.search = null;
  }
  parsePieces(state, text, cut, text.length, line, sink);
  return { spans: sink.spans, merged: sink.merged, line, carried };
}

/**
 * Where a parsed line's spans go: a span is the text from `from` to `to` in one style, given by
 * its number (see `styleOf`; empty spans are left out). A sink keeps at most `MAX_LINE_SPANS`
 * spans a line and counts in `merged` the colour changes it did not keep. `spansSoFar` gives
 * the line's spans until now as values, for a search that begins on the line.
 */
export interface SpanSink {
  span(text: string, from: number, to: number, style: number): void;
  spansSoFar(): Span[];
  /** Colour changes of the line so far that are not shown. */
  readonly merged: number;
}

class SpanList implements SpanSink {
  readonly spans: Span[] = [];
  merged = 0;
  /** The style of the last span given, kept or not. */
  private lastStyle = 0;

  span(text: string, from: number, to: number, style: number) {
    if (to <= from) return;
    const count = this.spans.length;
    if (count < MAX_LINE_SPANS) this.spans.push({ text: text.slice(from, to), style: styleOf(style) });
    else {
      const last = this.spans[count - 1];
      this.spans[count - 1] = { text: last.text + text.slice(from, to), style: last.style };
      if (style !== this.lastStyle) this.merged++;
    }
    this.lastStyle = style;
  }

  /** Spans of an earlier line this one goes on from. */
  carry(spans: readonly Span[], merged: number) {
    this.spans.push(...spans);
    this.merged = merged;
    if (spans.length > 0) this.lastStyle = styleNumber(spans[spans.length - 1].style);
  }

  spansSoFar() {
    return this.spans.slice();
  }

  /** A list of its own with the same spans, to go on from. */
  copy(): SpanList {
    const list = new SpanList();
    list.spans.push(...this.spans);
    list.merged = this.merged;
    list.lastStyle = this.lastStyle;
    return list;
  }
}

/**
 * Parses the open line again and again as its text grows, in proportion to what is new: a line
 * of a colour for every character that comes in batches for seconds (a megabyte before it is
 * cut into a row) took a whole parse of itself at every frame. A piece of the line (see
 * `parsePieces`) that another "ESC [" follows is final, so it is parsed once and kept; only the
 * last piece, which more text may still change, is parsed again each time. For a line with no
 * carriage return and no backspace (which rewrite it from its start) and no search under way.
 *
 * Threads: the page's main thread.
 */
export class OpenLineParser {
  /** The spans of the final pieces. */
  private readonly kept = new SpanList();
  /** Where the last piece begins (its "ESC ["); -1 while the line has none. */
  private last = -1;

  /** `state`: the parser's state at the start of the line, a copy this parser may change. */
  constructor(private readonly state: ParserState) {}

  /** Parses `text`, the open line: the text given the last time with more after it. */
  parse(text: string): { spans: Span[]; merged: number } {
    // Never null: the last piece began within the text given before.
    const list = this.parseTo(text, text.length, { ...this.state }, 0)!;
    return { spans: list.spans, merged: list.merged };
  }

  /**
   * Parses the text of the open line up to `to` as a complete line, display line `lineNo`, and
   * answers it with the parser's state after it; null when `to` cuts the last piece parsed so
   * far short (before its "ESC [" is whole), which only a parse from the start can take.
   */
  complete(text: string, to: number, lineNo: number): (ParsedLine & { state: ParserState }) | null {
    const state = { ...this.state };
    const list = this.parseTo(text, to, state, lineNo);
    if (!list) return null;
    return { spans: list.spans, merged: list.merged, line: lineNo, carried: 0, state };
  }

  /**
   * Keeps the pieces that end before `to`, then parses the rest up to `to` into a copy of the
   * kept spans, with `after` (a copy of the state at the last piece) left as the state after it.
   */
  private parseTo(text: string, to: number, after: ParserState, lineNo: number): SpanList | null {
    const { state, kept } = this;
    if (this.last >= 0 && this.last + CSI.length > to) return null;
    if (this.last < 0) {
      this.last = csiBefore(text.indexOf(CSI), to);
      if (this.last < 0) {
        const list = kept.copy();
        list.span(text, 0, to, state.style);
        return list;
      }
      kept.span(text, 0, this.last, state.style);
    }
    for (;;) {
      const start = this.last + CSI.length;
      const next = csiBefore(text.indexOf(CSI, start), to);
      if (next < 0) break;
      if (findSequence(text, start, next, to)) {
        state.style = take(state, text);
        kept.span(text, found.end, next, state.style);
      } else {
        kept.span(text, start, next, 0);
      }
      this.last = next;
    }
    const list = kept.copy();
    Object.assign(after, state);
    parsePieces(after, text, this.last, to, lineNo, list);
    return list;
  }
}

/**
 * Parses one cooked line, the text from `from` to `to`, into `sink` while no search is under way
 * (`state.search` is null): the usual coloured line then becomes spans in the sink without a
 * value of its own. The line may be part of a longer text (a run's output as it arrived), so a
 * flood of lines is parsed without a string for each; `nextCsi` is then where the first "ESC ["
 * at or after `from` is in `text` (-1 for none), which the caller keeps track of, so that a line
 * without one does not search all the text after it.
 */
export function writeLine(
  state: ParserState,
  text: string,
  lineNo: number,
  sink: SpanSink,
  from = 0,
  to = text.length,
  nextCsi = text.indexOf(CSI, from),
) {
  const cut = csiBefore(nextCsi, to);
  sink.span(text, from, cut < 0 ? to : cut, state.style);
  parsePieces(state, text, cut, to, lineNo, sink);
}

/** `cut` if an "ESC [" there lies wholly before `to`; else -1. */
const csiBefore = (cut: number, to: number) => (cut < 0 || cut + CSI.length > to ? -1 : cut);

/** The pieces of a line ending at `to` from its first "ESC [" (at `cut`, or none when -1) on. */
function parsePieces(state: ParserState, text: string, cut: number, to: number, line: number, sink: SpanSink) {
  while (cut >= 0) {
    const start = cut + CSI.length;
    cut = csiBefore(text.indexOf(CSI, start), to);
    const end = cut < 0 ? to : cut;
    if (findSequence(text, start, end, to)) {
      state.style = take(state, text);
      sink.span(text, found.end, end, state.style);
    } else {
      if (cut < 0) state.search = { line, before: sink.spansSoFar(), merged: sink.merged };
      sink.span(text, start, end, 0);
    }
  }
}

/** Applies the sequence in `found`; answers the style of the text after it. */
function take(state: ParserState, text: string): number {
  if (!found.sgr) return 0;
  applySgr(state, text, found.paramsFrom, found.paramsTo);
  return styleKey(state.fg, state.bg, state.attributes);
}
