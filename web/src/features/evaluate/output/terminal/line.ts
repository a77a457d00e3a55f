// A display line: one line of a run's output as the output view draws it, in spans of one
// style each. The rules that turn output into such lines are in this folder: backspaces and
// carriage returns (carriageReturns.ts), escape sequences (escapeSequences.ts) and their colours
// (colours.ts); columns.ts tells how wide a line is.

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
