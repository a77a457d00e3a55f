// Test support. The output panel's former rendering, the whole output at once through
// ansi-to-react at its defaults (Jupyter's backspace rule, escape-carriage, anser), is the
// reference that the line-by-line rendering must match span for span. Both are compared as
// lines of [text, style attribute] spans, as React writes them into the page.
import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import AnsiExports from 'ansi-to-react';
import { LineContent } from '../features/evaluate/output/view/OutputView';
import type { OutputStore } from '../features/evaluate/output/store/outputStore';

// ansi-to-react is CommonJS that sets `exports.default`; depending on the interop the default
// import is the component itself or the whole exports object.
const Ansi = (AnsiExports as unknown as { default?: typeof AnsiExports }).default ?? AnsiExports;

export type RenderedSpan = [text: string, style: string];
export type RenderedLine = RenderedSpan[];

const unescape = (html: string) =>
  html.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&#x27;/g, "'").replace(/&amp;/g, '&');

const SPAN = /<span(?: style="([^"]*)")?>([^<]*)<\/span>/g;

/** The spans of some markup; throws on anything else in it (links, stray elements). */
function spansOf(html: string): RenderedSpan[] {
  const spans: RenderedSpan[] = [];
  for (const m of html.matchAll(SPAN)) spans.push([unescape(m[2]), m[1] ?? '']);
  const rest = html.replace(SPAN, '');
  if (rest !== '') throw new Error(`unexpected markup: ${rest}`);
  return spans;
}

/**
 * Spans cut into display lines at their line feeds, without empty pieces. A last line with
 * nothing in it is not one: text that ends in a line feed shows no row after it.
 */
export function toLines(spans: RenderedSpan[]): RenderedLine[] {
  const lines: RenderedLine[] = [[]];
  for (const [text, style] of spans) {
    text.split('\n').forEach((piece, i) => {
      if (i > 0) lines.push([]);
      if (piece !== '') lines[lines.length - 1].push([piece, style]);
    });
  }
  if (lines[lines.length - 1].length === 0) lines.pop();
  return lines;
}

/** The whole output rendered the old way, as display lines. */
export function wholeTextLines(output: string): RenderedLine[] {
  const html = renderToStaticMarkup(createElement(Ansi, null, output));
  const code = /^<code>(.*)<\/code>$/s.exec(html);
  if (!code) throw new Error(`unexpected markup: ${html}`);
  return toLines(spansOf(code[1]));
}

/** The store's lines as the output view renders them. */
export function storeLines(store: OutputStore): RenderedLine[] {
  return Array.from({ length: store.lineCount }, (_, i) =>
    spansOf(renderToStaticMarkup(createElement(LineContent, { line: store.line(i) }))),
  );
}
