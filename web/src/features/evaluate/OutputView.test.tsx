import { describe, expect, it } from 'vitest';
import { renderToStaticMarkup } from 'react-dom/server';
import { OutputView } from './OutputView';
import { initialRunState, step, type RunEvent } from './runMachine';

const ESC = '\u001b';

const unescape = (html: string) =>
  html.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&#x27;/g, "'").replace(/&amp;/g, '&');

/** Renders the view and lists its spans as [text, style], style without spaces (`color:rgb(1,2,3)`). */
function spans(output: string): Array<[string, string]> {
  const html = renderToStaticMarkup(<OutputView output={output} />);
  const code = /<code>(.*)<\/code>/s.exec(html);
  expect(code, html).not.toBeNull();
  const found: Array<[string, string]> = [];
  const span = /<span(?: style="([^"]*)")?>([^<]*)<\/span>/g;
  let rest = code![1];
  for (let m = span.exec(rest); m; m = span.exec(rest)) {
    found.push([unescape(m[2]), (m[1] ?? '').replace(/\s+/g, '')]);
  }
  // Nothing outside the spans: no links, no stray markup.
  rest = rest.replace(span, '');
  expect(rest).toBe('');
  return found;
}

const fg = (r: number, g: number, b: number) => `color:rgb(${r},${g},${b})`;
const bg = (r: number, g: number, b: number) => `background-color:rgb(${r},${g},${b})`;

describe('OutputView', () => {
  it('is a box holding a code element and the end marker, also when empty', () => {
    expect(renderToStaticMarkup(<OutputView output="" />)).toBe(
      '<pre class="bg-neutral-800 p-4 rounded h-45 overflow-auto text-sm"><code></code><div></div></pre>',
    );
  });

  it.each<[string, string, Array<[string, string]>]>([
    // Backspaces and carriage returns
    ['backspace removes the character before it', 'abc\bd', [['abd', '']]],
    ['backspaces apply one after the other', 'abc\bd\be', [['abe', '']]],
    // Each pass removes "any character but a line feed" before a backspace, backspaces included.
    ['a backspace before a backspace removes only that one', 'abcd\b\b\bX', [['abcX', '']]],
    ['a backspace after a line feed stays', 'a\n\bb', [['a\n\bb', '']]],
    ['carriage return overwrites the line', '50%\r60%', [['60%', '']]],
    ['a shorter rewrite keeps the rest of the line', 'loading...\rdone', [['doneing...', '']]],
    ['CR LF is an ordinary line break', 'a\r\nb\r\n', [['a\nb\n', '']]],
    ['only the current line is rewritten', 'one\ntwo\rTW', [['one\nTWo', '']]],
    ['a trailing carriage return waits for more text', 'abc\r', [['abc\r', '']]],
    // Colours
    ['red, then reset', `${ESC}[31merror${ESC}[0m ok`, [['error', fg(187, 0, 0)], [' ok', '']]],
    [
      'the normal palette',
      `${ESC}[30ma${ESC}[32mb${ESC}[33mc${ESC}[34md${ESC}[35me${ESC}[36mf${ESC}[37mg`,
      [
        ['a', fg(0, 0, 0)], ['b', fg(0, 187, 0)], ['c', fg(187, 187, 0)], ['d', fg(0, 0, 187)],
        ['e', fg(187, 0, 187)], ['f', fg(0, 187, 187)], ['g', fg(255, 255, 255)],
      ],
    ],
    [
      'the bright palette, with bright green 0,255,0',
      `${ESC}[90ma${ESC}[91mb${ESC}[92mc${ESC}[93md${ESC}[94me${ESC}[95mf${ESC}[96mg${ESC}[97mh`,
      [
        ['a', fg(85, 85, 85)], ['b', fg(255, 85, 85)], ['c', fg(0, 255, 0)], ['d', fg(255, 255, 85)],
        ['e', fg(85, 85, 255)], ['f', fg(255, 85, 255)], ['g', fg(85, 255, 255)], ['h', fg(255, 255, 255)],
      ],
    ],
    ['backgrounds, normal and bright', `${ESC}[44ma${ESC}[103mb`, [['a', bg(0, 0, 187)], ['b', bg(255, 255, 85)]]],
    ['39 and 49 clear one colour each', `${ESC}[31;42ma${ESC}[39mb${ESC}[49mc`, [['a', `${bg(0, 187, 0)};${fg(187, 0, 0)}`], ['b', bg(0, 187, 0)], ['c', '']]],
    [
      '256 colours: palette, cube and greys',
      `${ESC}[38;5;9ma${ESC}[38;5;196mb${ESC}[38;5;110mc${ESC}[38;5;232md${ESC}[38;5;255me${ESC}[48;5;21mf`,
      [
        ['a', fg(255, 85, 85)], ['b', fg(255, 0, 0)], ['c', fg(135, 175, 215)],
        ['d', fg(8, 8, 8)], ['e', fg(238, 238, 238)], ['f', `${bg(0, 0, 255)};${fg(238, 238, 238)}`],
      ],
    ],
    ['a 256-colour index out of range is ignored', `${ESC}[31m${ESC}[38;5;256mx`, [['x', fg(187, 0, 0)]]],
    ['true colour', `${ESC}[38;2;10;20;30ma${ESC}[48;2;1;2;3mb`, [['a', fg(10, 20, 30)], ['b', `${bg(1, 2, 3)};${fg(10, 20, 30)}`]]],
    ['a true-colour component out of range is ignored', `${ESC}[38;2;300;0;0mx`, [['x', '']]],
    // Attributes
    ['only the last attribute gives a style', `${ESC}[1;4mx`, [['x', 'text-decoration:underline']]],
    ['bold', `${ESC}[1mx`, [['x', 'font-weight:bold']]],
    ['dim', `${ESC}[2mx`, [['x', 'opacity:0.5']]],
    ['italic', `${ESC}[3mx`, [['x', 'font-style:italic']]],
    ['strikethrough', `${ESC}[9mx`, [['x', 'text-decoration:line-through']]],
    ['hidden', `${ESC}[8mx`, [['x', 'visibility:hidden']]],
    ['22 removes bold and dim', `${ESC}[1;2;22mx`, [['x', '']]],
    ['reverse on plain text is black on white', `${ESC}[7mx`, [['x', `${bg(255, 255, 255)};${fg(0, 0, 0)}`]]],
    ['reverse swaps set colours', `${ESC}[31;44;7mx`, [['x', `${bg(187, 0, 0)};${fg(0, 0, 187)}`]]],
    // Sequences that are not colour changes
    [
      'a sequence not ending in "m" vanishes; colours come back after the next "m"',
      `${ESC}[31ma${ESC}[2Jb${ESC}[1mc`,
      [['a', fg(187, 0, 0)], ['b', ''], ['c', `${fg(187, 0, 0)};font-weight:bold`]],
    ],
    ['cursor movement vanishes', `x${ESC}[2Ay${ESC}[?25lz`, [['x', ''], ['y', ''], ['z', '']]],
    ['links stay plain text', 'see https://example.com <b>', [['see https://example.com <b>', '']]],
  ])('%s', (_, output, expected) => {
    expect(spans(output)).toEqual(expected);
  });

  it('renders a sequence split across two payloads once both have arrived', () => {
    const events: RunEvent[] = [
      { type: 'run' },
      { type: 'started', pid: 1 },
      { type: 'output', text: `ok ${ESC}[3` },
      { type: 'output', text: `1mred${ESC}[0m\n` },
    ];
    const outputs = events.reduce<string[]>((seen, _, i) => {
      const state = events.slice(0, i + 1).reduce((s, e) => step(s, e).state, initialRunState);
      return [...seen, state.output];
    }, []);
    expect(spans(outputs[2])).not.toContainEqual(['red', fg(187, 0, 0)]);
    expect(spans(outputs[3])).toEqual([['ok ', ''], ['red', fg(187, 0, 0)], ['\n', '']]);
  });
});
