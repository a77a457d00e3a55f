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
// 1 and 2 only ever look at one line, so a line that has its line feed is final. 3 carries the
// colours (and a sequence still being looked for) from line to line in `ParserState`.
//
// One deliberate difference: a carriage return right before U+2028 or U+2029 is treated the way
// the whole-text rendering treated it only when some other line of the output had a carriage
// return followed by ordinary text (that made it take more passes over the whole text), which
// no line-by-line reading can know. Here each line is taken on its own.

import type { CSSProperties } from 'react';

/** An inline style as ansi-to-react gave it: colours first, then the last attribute's property. */
export type SpanStyle = Readonly<
  Pick<CSSProperties, 'backgroundColor' | 'color' | 'fontWeight' | 'opacity' | 'fontStyle' | 'visibility' | 'textDecoration'>
>;

export interface Span {
  readonly text: string;
  readonly style: SpanStyle;
}

/** A display line: a plain string when it is one span without style (the usual case), else its spans. */
export type Line = string | readonly Span[];

/** No colours and no attributes. Shared, so that styles compare by identity. */
export const PLAIN: SpanStyle = Object.freeze({});

// ---- backspaces and carriage returns ------------------------------------------------------------

const BACKSPACE_PAIR = /[^\n]\x08/g;

/** Jupyter's backspace rule on one line. */
export function applyBackspaces(line: string): string {
  if (!line.includes('\b')) return line;
  let text = line;
  for (;;) {
    const next = text.replace(BACKSPACE_PAIR, '');
    if (next.length === text.length) return text;
    text = next;
  }
}

/**
 * Carriage returns on one line. `complete`: the line has its line feed, so carriage returns at
 * its end vanish; on the open line they stay, since the next text may still overwrite it.
 */
export function applyCarriageReturns(line: string, complete: boolean): string {
  if (!line.includes('\r')) return line;
  let end = line.length;
  while (end > 0 && line.charCodeAt(end - 1) === 13) end--;
  if (SEPARATOR.test(line)) return carriageReturnPasses(complete ? line.slice(0, end) : line);
  const trailing = complete ? '' : line.slice(end);
  // Each piece is written over the line from its start, so a column shows the last piece that
  // reaches it. Walking from the last piece back, each longer one adds its remaining columns.
  const pieces = line.slice(0, end).split(/\r+/);
  let text = '';
  for (let i = pieces.length - 1; i >= 0; i--) {
    if (pieces[i].length > text.length) text += pieces[i].slice(text.length);
  }
  return text + trailing;
}

const SEPARATOR = /[\u2028\u2029]/;

/**
 * escape-carriage's own passes. Its regular expression has the m flag, so right after U+2028 or
 * U+2029 a carriage return begins a line of its own and what follows it is not written over the
 * start; slow, but such lines are rare.
 */
function carriageReturnPasses(line: string): string {
  let text = line;
  while (/\r./.test(text)) {
    text = text.replace(/^([^\r\n]*)\r+([^\r\n]+)/gm, (_, base: string, insert: string) => insert + base.slice(insert.length));
  }
  return text;
}

/** A line as escape-sequence parsing sees it. */
export const cookLine = (raw: string, complete: boolean) => applyCarriageReturns(applyBackspaces(raw), complete);

// ---- colours ------------------------------------------------------------------------------------

// anser's tables, strings included: they end up in the style attribute as they are.
const BASIC = [
  ['0, 0, 0', '187, 0, 0', '0, 187, 0', '187, 187, 0', '0, 0, 187', '187, 0, 187', '0, 187, 187', '255,255,255'],
  ['85, 85, 85', '255, 85, 85', '0, 255, 0', '255, 255, 85', '85, 85, 255', '255, 85, 255', '85, 255, 255', '255, 255, 255'],
];

let palette: string[] | null = null;

/** The 256-colour palette: the 16 basic colours, a 6×6×6 cube and 24 greys. */
function paletteColour(index: number): string {
  if (!palette) {
    palette = [...BASIC[0], ...BASIC[1]];
    const levels = [0, 95, 135, 175, 215, 255];
    for (const r of levels) for (const g of levels) for (const b of levels) palette.push(`${r}, ${g}, ${b}`);
    for (let level = 8; palette.length < 256; level += 10) palette.push(`${level}, ${level}, ${level}`);
  }
  return palette[index];
}

// Colours are numbers, so that reading output with a new true colour for every character makes
// no string or object a character: 0 is none, 1 + n the palette entry n (the basic colours are
// its first 16), and TRUE_COLOUR + 0xRRGGBB a colour given directly. The text of the style
// attribute is made only for what is drawn.
const NO_COLOUR = 0;
const TRUE_COLOUR = 257;
/** How many colour numbers there are. */
const COLOURS = TRUE_COLOUR + 0x1000000;
const paletteCode = (index: number) => 1 + index;
const REVERSE_FG = paletteCode(7);
const REVERSE_BG = paletteCode(0);

function colourText(code: number): string {
  if (code < TRUE_COLOUR) return paletteColour(code - 1);
  const rgb = code - TRUE_COLOUR;
  return `${rgb >> 16}, ${(rgb >> 8) & 255}, ${rgb & 255}`;
}

// Attributes, numbered 1 to 8. The ones turned on are a list in the order they were turned on,
// each once, kept in one number as base-16 digits, the newest lowest.
const BOLD = 1;
const DIM = 2;
const ITALIC = 3;
const UNDERLINE = 4;
const BLINK = 5;
const REVERSE = 6;
const HIDDEN = 7;
const STRIKETHROUGH = 8;
/** Attributes by the number of the "m" sequence parameter that turns them on (0: none). */
const ATTRIBUTE_ON = [0, BOLD, DIM, ITALIC, UNDERLINE, BLINK, 0, REVERSE, HIDDEN, STRIKETHROUGH];
/** Attributes by the number of the parameter that turns them off, less 20 (0: none). */
const ATTRIBUTE_OFF = [0, BOLD, 0, ITALIC, UNDERLINE, BLINK, 0, REVERSE, HIDDEN, STRIKETHROUGH];

function hasAttribute(list: number, attribute: number) {
  for (; list > 0; list = Math.floor(list / 16)) if (list % 16 === attribute) return true;
  return false;
}

function withAttribute(list: number, attribute: number) {
  return hasAttribute(list, attribute) ? list : list * 16 + attribute;
}

function withoutAttribute(list: number, attribute: number) {
  if (!hasAttribute(list, attribute)) return list;
  let kept = 0;
  let place = 1;
  for (; list > 0; list = Math.floor(list / 16)) {
    if (list % 16 === attribute) continue;
    kept += (list % 16) * place;
    place *= 16;
  }
  return kept;
}

/** Parameters of the sequence being applied: each one's number (NaN when empty) and length. */
const paramValues: number[] = [];
const paramLengths: number[] = [];

/** Reads the parameters from `from` to `to` (digits and ";") into `paramValues`; answers how many. */
function readParams(text: string, from: number, to: number): number {
  let count = 0;
  let value = NaN;
  let length = 0;
  for (let i = from; i <= to; i++) {
    const c = i < to ? text.charCodeAt(i) : 0x3b;
    if (c === 0x3b) {
      paramValues[count] = value;
      paramLengths[count++] = length;
      value = NaN;
      length = 0;
    } else {
      value = length === 0 ? c - 0x30 : value * 10 + (c - 0x30);
      length++;
    }
  }
  return count;
}

const isByte = (n: number) => n >= 0 && n <= 255;

/**
 * Applies the "m" sequence whose parameters are the text from `from` to `to` to the colours in
 * `state`, exactly as anser reads them, without making a value.
 */
function applySgr(state: ParserState, text: string, from: number, to: number) {
  let { fg, bg, attributes } = state;
  const count = readParams(text, from, to);
  let i = 0;
  while (i < count) {
    const num = paramValues[i++];
    if (isNaN(num) || num === 0) {
      fg = bg = NO_COLOUR;
      attributes = 0;
    } else if (num < 10 && ATTRIBUTE_ON[num]) attributes = withAttribute(attributes, ATTRIBUTE_ON[num]);
    else if (num > 20 && num < 30 && ATTRIBUTE_OFF[num - 20]) attributes = withoutAttribute(attributes, ATTRIBUTE_OFF[num - 20]);
    else if (num === 22) attributes = withoutAttribute(withoutAttribute(attributes, BOLD), DIM);
    else if (num === 39) fg = NO_COLOUR;
    else if (num === 49) bg = NO_COLOUR;
    else if (num >= 30 && num < 38) fg = paletteCode(num - 30);
    else if (num >= 90 && num < 98) fg = paletteCode(num - 90 + 8);
    else if (num >= 40 && num < 48) bg = paletteCode(num - 40);
    else if (num >= 100 && num < 108) bg = paletteCode(num - 100 + 8);
    else if ((num === 38 || num === 48) && i < count) {
      let colour = -1;
      // The mode is compared as text: "05" is not 5.
      const mode = paramLengths[i] === 1 ? paramValues[i] : -1;
      i++;
      if (mode === 5 && i < count) {
        const index = paramValues[i++];
        if (isByte(index)) colour = paletteCode(index);
      } else if (mode === 2 && count - i >= 3) {
        const r = paramValues[i++];
        const g = paramValues[i++];
        const b = paramValues[i++];
        if (isByte(r) && isByte(g) && isByte(b)) colour = TRUE_COLOUR + r * 65536 + g * 256 + b;
      }
      if (colour >= 0) {
        if (num === 38) fg = colour;
        else bg = colour;
      }
    }
  }
  state.fg = fg;
  state.bg = bg;
  state.attributes = attributes;
}

// A style is known by a number too, `styleKey`: background, foreground (reverse applied) and the
// attribute that gives a style. 0 is no style (PLAIN).
const STYLED_ATTRIBUTES = 9;

/**
 * The style of text under these colours, as a number. Only the last attribute turned on gives a
 * style; reverse swaps the colours, a missing one counting as white text on black.
 */
function styleKey(fg: number, bg: number, attributes: number): number {
  if (attributes !== 0 && hasAttribute(attributes, REVERSE)) {
    const swapped = bg || REVERSE_BG;
    bg = fg || REVERSE_FG;
    fg = swapped;
  }
  const last = attributes % 16;
  return (bg * COLOURS + fg) * STYLED_ATTRIBUTES + (last === REVERSE ? 0 : last);
}

/** Style numbers from here on stand for style objects that were not made from output (tests). */
const FOREIGN_STYLES = 2 ** 52;
const foreignStyles: SpanStyle[] = [];

const styleObjects = new Map<number, SpanStyle>();
const styleNumbers = new WeakMap<SpanStyle, number>([[PLAIN, 0]]);

/** The style a style number stands for; the same object each time while it is remembered. */
export function styleOf(key: number): SpanStyle {
  if (key === 0) return PLAIN;
  if (key >= FOREIGN_STYLES) return foreignStyles[key - FOREIGN_STYLES];
  let style = styleObjects.get(key);
  if (style) return style;
  const attribute = key % STYLED_ATTRIBUTES;
  const colours = (key - attribute) / STYLED_ATTRIBUTES;
  const fg = colours % COLOURS;
  const bg = (colours - fg) / COLOURS;
  const s: Record<string, string> = {};
  if (bg) s.backgroundColor = `rgb(${colourText(bg)})`;
  if (fg) s.color = `rgb(${colourText(fg)})`;
  switch (attribute) {
    case BOLD:
      s.fontWeight = 'bold';
      break;
    case DIM:
      s.opacity = '0.5';
      break;
    case ITALIC:
      s.fontStyle = 'italic';
      break;
    case HIDDEN:
      s.visibility = 'hidden';
      break;
    case STRIKETHROUGH:
      s.textDecoration = 'line-through';
      break;
    case UNDERLINE:
      s.textDecoration = 'underline';
      break;
    case BLINK:
      s.textDecoration = 'blink';
      break;
  }
  style = Object.freeze(s) as SpanStyle;
  // Sharing only saves memory; a true-colour gradient must not make the table grow for ever.
  if (styleObjects.size >= 4096) styleObjects.clear();
  styleObjects.set(key, style);
  styleNumbers.set(style, key);
  return style;
}

/**
 * The number of a style object: one that `styleOf` made, or else (a line made by hand, as tests
 * do) a number of its own, kept for good.
 */
export function styleNumber(style: SpanStyle): number {
  let key = styleNumbers.get(style);
  if (key === undefined) {
    key = FOREIGN_STYLES + foreignStyles.length;
    foreignStyles.push(style);
    styleNumbers.set(style, key);
  }
  return key;
}

// ---- escape sequences ---------------------------------------------------------------------------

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
export interface ParserState {
  /** The colours and attributes (see `applySgr`): foreground, background, attribute list. */
  fg: number;
  bg: number;
  attributes: number;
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

// ---- lines --------------------------------------------------------------------------------------

export function toLine(spans: readonly Span[]): Line {
  if (spans.length === 0) return '';
  if (spans.length === 1 && spans[0].style === PLAIN) return spans[0].text;
  return spans;
}

export function lineLength(line: Line): number {
  if (typeof line === 'string') return line.length;
  let length = 0;
  for (let i = 0; i < line.length; i++) length += line[i].text.length;
  return length;
}

/** East Asian wide characters, which take two columns. */
function isWide(c: number) {
  return (
    (c >= 0x1100 && c <= 0x115f) ||
    (c >= 0x2e80 && c <= 0xa4cf) ||
    (c >= 0xac00 && c <= 0xd7a3) ||
    (c >= 0xf900 && c <= 0xfaff) ||
    (c >= 0xfe30 && c <= 0xfe4f) ||
    (c >= 0xff00 && c <= 0xff60) ||
    (c >= 0xffe0 && c <= 0xffe6)
  );
}

/**
 * How many monospace columns a line takes: tabs reach the next multiple of 8, East Asian wide
 * characters take two. An estimate for the box's scroll width; the rows draw the text themselves.
 */
export function lineColumns(line: Line): number {
  if (typeof line === 'string') return textColumns(line, 0, line.length, 0);
  let columns = 0;
  for (let i = 0; i < line.length; i++) columns = textColumns(line[i].text, 0, line[i].text.length, columns);
  return columns;
}

/** Where the text from `from` to `to` ends when it starts at column `columns`. */
export function textColumns(text: string, from: number, to: number, columns: number): number {
  for (let i = from; i < to; i++) {
    const c = text.charCodeAt(i);
    if (c === 9) columns += 8 - (columns % 8);
    else columns += c >= 0x1100 && isWide(c) ? 2 : 1;
  }
  return columns;
}
