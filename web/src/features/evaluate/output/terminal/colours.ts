// The colours and attributes that "m" sequences set, read exactly as anser reads them, and the
// styles of the text under them. Colours and styles are numbers while output is read; a style
// object is made (and shared) only for what is drawn.

import { PLAIN, type SpanStyle } from './line';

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
export const NO_COLOUR = 0;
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


/** The colours and attributes (see `applySgr`): foreground, background, attribute list. */
export interface Colours {
  fg: number;
  bg: number;
  attributes: number;
}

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
export function applySgr(state: Colours, text: string, from: number, to: number) {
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
export function styleKey(fg: number, bg: number, attributes: number): number {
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
