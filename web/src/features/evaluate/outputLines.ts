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
const REVERSE_FG = BASIC[0][7];
const REVERSE_BG = BASIC[0][0];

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

/** The colour state between sequences. Never changed in place: the open line is read from a copy. */
export interface Colours {
  readonly fg: string | null;
  readonly bg: string | null;
  /** Attributes in the order they were turned on, each once. */
  readonly decorations: readonly string[];
}

const NO_COLOURS: Colours = { fg: null, bg: null, decorations: [] };

/** Applies the numbers of an "m" sequence, exactly as anser reads them. */
function applySgr(colours: Colours, params: string): Colours {
  let { fg, bg, decorations } = colours;
  const add = (d: string) => {
    if (!decorations.includes(d)) decorations = [...decorations, d];
  };
  const remove = (...ds: string[]) => {
    if (ds.some((d) => decorations.includes(d))) decorations = decorations.filter((d) => !ds.includes(d));
  };
  const nums = params.split(';');
  let i = 0;
  while (i < nums.length) {
    const num = parseInt(nums[i++]);
    if (isNaN(num) || num === 0) {
      fg = bg = null;
      decorations = [];
    } else if (num === 1) add('bold');
    else if (num === 2) add('dim');
    else if (num === 3) add('italic');
    else if (num === 4) add('underline');
    else if (num === 5) add('blink');
    else if (num === 7) add('reverse');
    else if (num === 8) add('hidden');
    else if (num === 9) add('strikethrough');
    else if (num === 21) remove('bold');
    else if (num === 22) remove('bold', 'dim');
    else if (num === 23) remove('italic');
    else if (num === 24) remove('underline');
    else if (num === 25) remove('blink');
    else if (num === 27) remove('reverse');
    else if (num === 28) remove('hidden');
    else if (num === 29) remove('strikethrough');
    else if (num === 39) fg = null;
    else if (num === 49) bg = null;
    else if (num >= 30 && num < 38) fg = BASIC[0][num % 10];
    else if (num >= 90 && num < 98) fg = BASIC[1][num % 10];
    else if (num >= 40 && num < 48) bg = BASIC[0][num % 10];
    else if (num >= 100 && num < 108) bg = BASIC[1][num % 10];
    else if ((num === 38 || num === 48) && i < nums.length) {
      let colour: string | null = null;
      const mode = nums[i++];
      if (mode === '5' && i < nums.length) {
        const index = parseInt(nums[i++]);
        if (index >= 0 && index <= 255) colour = paletteColour(index);
      } else if (mode === '2' && nums.length - i >= 3) {
        const [r, g, b] = [parseInt(nums[i]), parseInt(nums[i + 1]), parseInt(nums[i + 2])];
        i += 3;
        if ([r, g, b].every((c) => c >= 0 && c <= 255)) colour = `${r}, ${g}, ${b}`;
      }
      if (colour !== null) {
        if (num === 38) fg = colour;
        else bg = colour;
      }
    }
  }
  return { fg, bg, decorations };
}

const styles = new Map<string, SpanStyle>();

function makeStyle(bg: string | null, fg: string | null, decoration: string | null): SpanStyle {
  const key = `${bg}|${fg}|${decoration}`;
  let style = styles.get(key);
  if (style) return style;
  const s: Record<string, string> = {};
  if (bg) s.backgroundColor = `rgb(${bg})`;
  if (fg) s.color = `rgb(${fg})`;
  switch (decoration) {
    case 'bold':
      s.fontWeight = 'bold';
      break;
    case 'dim':
      s.opacity = '0.5';
      break;
    case 'italic':
      s.fontStyle = 'italic';
      break;
    case 'hidden':
      s.visibility = 'hidden';
      break;
    case 'strikethrough':
      s.textDecoration = 'line-through';
      break;
    case 'underline':
      s.textDecoration = 'underline';
      break;
    case 'blink':
      s.textDecoration = 'blink';
      break;
  }
  style = Object.freeze(s) as SpanStyle;
  // Sharing only saves memory; a true-colour gradient must not make the table grow for ever.
  if (styles.size >= 4096) styles.clear();
  styles.set(key, style);
  return style;
}

/**
 * The style of text under these colours. Only the last attribute turned on gives a style;
 * reverse swaps the colours, a missing one counting as white text on black.
 */
function styleOf({ fg, bg, decorations }: Colours): SpanStyle {
  if (fg === null && bg === null && decorations.length === 0) return PLAIN;
  if (decorations.includes('reverse')) [fg, bg] = [bg || REVERSE_BG, fg || REVERSE_FG];
  return makeStyle(bg, fg, decorations.at(-1) ?? null);
}

// A flood of coloured output repeats a handful of sequences millions of times ("yellow, then
// back"). Colour states are interned, and what a sequence makes of a state is remembered, so a
// known sequence costs two map lookups and allocates nothing; working it out every time made a
// coloured flood allocate a kilobyte a line, and the web view's memory swing with its
// collections. Both tables start afresh once they hold `MAX_REMEMBERED` entries (a true-colour
// gradient is endless).

interface ColourStep {
  readonly colours: Colours;
  readonly style: SpanStyle;
}

const MAX_REMEMBERED = 4096;
const internedColours = new Map<string, Colours>();
const colourSteps = new Map<Colours, Map<string | number, ColourStep>>();
let rememberedSteps = 0;

const colourKey = (colours: Colours) => `${colours.fg}|${colours.bg}|${colours.decorations.join(',')}`;

function intern(colours: Colours): Colours {
  const key = colourKey(colours);
  const known = internedColours.get(key);
  if (known) return known;
  internedColours.set(key, colours);
  return colours;
}

function forgetColourSteps() {
  colourSteps.clear();
  internedColours.clear();
  internedColours.set(colourKey(NO_COLOURS), NO_COLOURS);
  rememberedSteps = 0;
}
forgetColourSteps();

/** Parameters of up to this many characters are looked up by a number, not a string. */
const MAX_NUMBERED_PARAMS = 14;

/**
 * A number that stands for the parameters from `from` to `to` (digits and ";"), so that looking
 * up a known sequence makes no string: each character is a digit from 1 to 11 in base 12, which
 * stays exact within a double for 14 characters. Longer parameters are their own string.
 */
function paramsKey(text: string, from: number, to: number): string | number {
  if (to - from > MAX_NUMBERED_PARAMS) return text.slice(from, to);
  let key = 0;
  for (let i = from; i < to; i++) {
    const c = text.charCodeAt(i);
    key = key * 12 + (c === 0x3b ? 11 : c - 0x2f);
  }
  return key;
}

/** What the "m" sequence whose parameters are the text from `from` to `to` makes of `colours`. */
function colourStep(colours: Colours, text: string, from: number, to: number): ColourStep {
  let steps = colourSteps.get(colours);
  const key = paramsKey(text, from, to);
  const known = steps?.get(key);
  if (known) return known;
  if (rememberedSteps >= MAX_REMEMBERED || internedColours.size >= MAX_REMEMBERED) {
    forgetColourSteps();
    steps = undefined;
  }
  const next = intern(applySgr(colours, text.slice(from, to)));
  const step = { colours: next, style: styleOf(next) };
  if (!steps) colourSteps.set(colours, (steps = new Map()));
  steps.set(key, step);
  rememberedSteps++;
  return step;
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
}

/** What carries from one line to the next. Copy it (shallowly) to read the open line. */
export interface ParserState {
  colours: Colours;
  /** The style of the text that follows: that of the sequence that began the current piece. */
  style: SpanStyle;
  search: Search | null;
}

export const newParserState = (): ParserState => ({ colours: NO_COLOURS, style: PLAIN, search: null });

export interface ParsedLine {
  spans: Span[];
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
    return { spans: sink.spans, line: lineNo, carried: 0 };
  }
  let line = lineNo;
  let carried = 0;
  const cut = text.indexOf(CSI);
  const end = cut < 0 ? text.length : cut;
  if (findSequence(text, 0, end, text.length)) {
    line = state.search.line;
    sink.spans.push(...state.search.before);
    carried = sink.spans.length;
    state.search = null;
    state.style = take(state, text);
    sink.span(text, found.end, end, state.style);
  } else {
    sink.span(text, 0, end, PLAIN);
    // Cut again before its sequence turned up: the whole piece shows as it is.
    if (cut >= 0) state.search = null;
  }
  parsePieces(state, text, cut, text.length, line, sink);
  return { spans: sink.spans, line, carried };
}

/**
 * Where a parsed line's spans go: a span is the text from `from` to `to` in one style (empty
 * ones are left out). `spansSoFar` gives the line's spans until now as values, for a search
 * that begins on the line.
 */
export interface SpanSink {
  span(text: string, from: number, to: number, style: SpanStyle): void;
  spansSoFar(): Span[];
}

class SpanList implements SpanSink {
  readonly spans: Span[] = [];
  span(text: string, from: number, to: number, style: SpanStyle) {
    if (to > from) this.spans.push({ text: text.slice(from, to), style });
  }
  spansSoFar() {
    return this.spans.slice();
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
      if (cut < 0) state.search = { line, before: sink.spansSoFar() };
      sink.span(text, start, end, PLAIN);
    }
  }
}

/** Applies the sequence in `found`; answers the style of the text after it. */
function take(state: ParserState, text: string): SpanStyle {
  if (!found.sgr) return PLAIN;
  const step = colourStep(state.colours, text, found.paramsFrom, found.paramsTo);
  state.colours = step.colours;
  return step.style;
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
