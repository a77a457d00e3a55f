import { describe, expect, it } from 'vitest';
import { MAX_LINE_SPANS } from '../terminal/escapeSequences';
import { OutputStore } from './outputStore';
import { storeLines, toLines, wholeTextLines, type RenderedLine, type RenderedSpan } from '../../../../testSupport/referenceRendering';

const ESC = '\u001b';

/** A store fed `payloads` one after the other, published. */
function fed(...payloads: string[]) {
  const store = new OutputStore();
  for (const payload of payloads) store.append(payload);
  store.publish();
  return store;
}

/** Lines with the spaces taken out of the styles (`color:rgb(1,2,3)`), for readable expectations. */
const compact = (lines: RenderedLine[]) => lines.map((line) => line.map(([text, style]) => [text, style.replace(/\s+/g, '')]));
const texts = (store: OutputStore) => storeLines(store).map((line) => line.map(([text]) => text).join(''));

const fg = (r: number, g: number, b: number) => `color:rgb(${r},${g},${b})`;
const bg = (r: number, g: number, b: number) => `background-color:rgb(${r},${g},${b})`;

describe('rendering rules', () => {
  // Expected as whole-text spans (line feeds inside them), the way the panel always drew them.
  it.each<[string, string, RenderedSpan[]]>([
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
    ['empty lines stay', 'a\n\n\nb\n', [['a\n\n\nb\n', '']]],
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
    ['colours hold across lines until changed', `${ESC}[32mgo\non\n${ESC}[0moff\n`, [['go\non\n', fg(0, 187, 0)], ['off\n', '']]],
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
    // Malformed sequences
    ['"ESC [" with nothing after it vanishes', `a${ESC}[`, [['a', '']]],
    ['a lone ESC stays', `a${ESC}b`, [[`a${ESC}b`, '']]],
    [
      'an unfinished sequence swallows text up to the first line that begins like a sequence',
      `a${ESC}[\n123\nhello\nworld\n`,
      [['a', ''], ['ello\nworld\n', '']],
    ],
    ['an unfinished sequence before the end shows as it is', `a${ESC}[12\n34\n`, [['a', ''], ['12\n34\n', '']]],
    ['a sequence may begin right after U+2028', `x${ESC}[5\u2028Hello`, [['x', ''], ['ello', '']]],
  ])('%s', (_, output, expected) => {
    const lines = compact(toLines(expected));
    expect(compact(storeLines(fed(output)))).toEqual(lines);
    // The table is also what the old rendering gave.
    expect(compact(wholeTextLines(output))).toEqual(lines);
  });
});

// ---- the same as the whole-text rendering, whatever the payloads --------------------------------

/** A small seeded generator (mulberry32), so that a failure can be run again. */
function random(seed: number) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const PIECES = [
  // text, with characters that need escaping; U+2028 and U+2029 never come right after a carriage
  // return, where the old rendering depended on other lines (see ../terminal/carriageReturns.ts)
  'word', 'x', ' ', '12', '7', ';', 'm', 'A', '!', '?', '[', 'é', '😀', '界', '\t', '<b>&"\'', 'a\u2028b',
  // carriage returns and backspaces
  '\r', '\r', '\r\r', '\b', '\b', '\b\b\b',
  // colours and attributes
  `${ESC}[31m`, `${ESC}[0m`, `${ESC}[m`, `${ESC}[1;4m`, `${ESC}[2m`, `${ESC}[3m`, `${ESC}[5m`, `${ESC}[8m`,
  `${ESC}[9m`, `${ESC}[21m`, `${ESC}[22m`, `${ESC}[23m`, `${ESC}[24m`, `${ESC}[25m`, `${ESC}[28m`, `${ESC}[29m`,
  `${ESC}[7m`, `${ESC}[27m`, `${ESC}[39m`, `${ESC}[49m`, `${ESC}[44m`, `${ESC}[103m`, `${ESC}[92m`, `${ESC}[37m`,
  `${ESC}[38;5;196m`, `${ESC}[48;5;21m`, `${ESC}[38;5;9m`, `${ESC}[38;5;240m`, `${ESC}[38;5;256m`,
  `${ESC}[38;2;10;20;30m`, `${ESC}[48;2;1;2;3m`, `${ESC}[38;2;300;0;0m`, `${ESC}[38;5m`, `${ESC}[48m`,
  `${ESC}[38;2;1m`, `${ESC}[38;7;1m`, `${ESC}[31;m`, `${ESC}[;32m`, `${ESC}[0031m`, `${ESC}[1;2;22m`,
  // other sequences
  `${ESC}[2J`, `${ESC}[K`, `${ESC}[?25l`, `${ESC}[2A`, `${ESC}[!p`, `${ESC}[ q`, `${ESC}[=5h`, `${ESC}[>c`,
  `${ESC}[1 m`, `${ESC}[?1m`,
  // malformed and unfinished
  ESC, `${ESC}[`, `${ESC}[`, `${ESC}[3`, `${ESC}[12;`, `${ESC}[?`, `${ESC}[!`, `${ESC}[${ESC}[`, `${ESC}${ESC}[`,
  // unfinished, then a line break where a sequence may begin
  `${ESC}[\t\u2028Hi`, `${ESC}[é\u2029`,
];
// Lines that cannot begin a sequence, so that an unfinished one goes on looking past them.
const QUIET_LINES = ['', '', '42', '1;2', '!', '??', ' ', '\r'];

function corpus(next: () => number): string {
  const pick = <T,>(items: T[]) => items[Math.floor(next() * items.length)];
  let text = '';
  const lines = 10 + Math.floor(next() * 30);
  for (let i = 0; i < lines; i++) {
    if (next() < 0.25) text += pick(QUIET_LINES);
    else for (let n = 1 + Math.floor(next() * 8); n > 0; n--) text += pick(PIECES);
    text += next() < 0.15 ? '\r\n' : '\n';
  }
  // Sometimes the output stops in the middle of a line.
  if (next() < 0.5) for (let n = 1 + Math.floor(next() * 4); n > 0; n--) text += pick(PIECES);
  return text;
}

/** Cuts text into payloads anywhere: inside sequences, between CR and LF, in surrogate pairs. */
function cut(text: string, next: () => number): string[] {
  const payloads: string[] = [];
  for (let at = 0; at < text.length; ) {
    const feed = text.indexOf('\n', at);
    const size = next() < 0.3 && feed >= 0 ? feed + 1 - at : 1 + Math.floor(next() * 24);
    payloads.push(text.slice(at, at + size));
    at += size;
  }
  return payloads;
}

describe('incremental and whole-text rendering', () => {
  it('agree on every prefix of random output cut at random places', () => {
    for (let seed = 1; seed <= 60; seed++) {
      const next = random(seed);
      const text = corpus(next);
      // Small storage blocks, so that lines are sealed into blocks and taken back out of them.
      const store = new OutputStore({}, 1 + (seed % 4));
      let sent = '';
      for (const payload of cut(text, next)) {
        store.append(payload);
        sent += payload;
        // Not published every time: reading must not depend on it.
        if (next() < 0.5) store.publish();
        expect(storeLines(store), `seed ${seed}, after ${JSON.stringify(sent)}`).toEqual(wholeTextLines(sent));
      }
      // All at once: each line is parsed where it lies in the one payload.
      expect(storeLines(fed(text)), `seed ${seed}, in one payload`).toEqual(wholeTextLines(text));
    }
  }, 30_000);
});

describe('parsing in slices', () => {
  it('gives what parsing all at once gives, and cuts no line its payload did not cut', async () => {
    const colours = Array.from({ length: 3000 }, (_, i) => `${ESC}[38;2;${i % 256};7;${i >> 8}m#`).join('');
    const text =
      `${Array.from({ length: 2000 }, (_, i) => `${ESC}[3${i % 8}mline ${i}\n`).join('')}` +
      `${colours}\n` +
      // No line feed for longer than a slice parses at once: still one line.
      `x${'\u{1F600}'.repeat(20_000)}\n${colours}`;
    const store = new OutputStore();
    store.append(text);
    // The page's tasks go on: the text is parsed in slices meanwhile.
    for (let i = 0; i < 200 && (store as unknown as { queued: string[] }).queued.length > 0; i++) {
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    expect((store as unknown as { queued: string[] }).queued).toEqual([]);
    store.publish();
    const whole = new OutputStore();
    whole.append(text);
    whole.publish();
    expect(storeLines(store)).toEqual(storeLines(whole));
    expect(store.lineText(2001)).toBe(`x${'\u{1F600}'.repeat(20_000)}`);
    expect(store.lineCount).toBe(2003);
  });
});

describe('colour sequences met again and again', () => {
  it('give the same colours however many different ones came between', () => {
    // More distinct colours than the parser remembers, between yellow lines, then yellow again.
    let text = '';
    for (let i = 0; i < 6000; i++) {
      text += `${ESC}[38;2;${i % 256};${Math.floor(i / 256)};7m${i}${ESC}[39m\n`;
      if (i % 1000 === 0) text += `${ESC}[33m${i}${ESC}[39m\n`;
    }
    text += `${ESC}[1;33mlast${ESC}[22;39m plain\n`;
    const store = fed(text);
    expect(storeLines(store)).toEqual(wholeTextLines(text));
  });
});

describe('a line with more colour changes than a row shows', () => {
  /** `count` characters, each in a true colour of its own, the last `same` in one colour. */
  const rainbow = (count: number, same = 0) =>
    Array.from({ length: count }, (_, i) => {
      const j = Math.min(i, count - same);
      return `${ESC}[38;2;${j % 256};${(j >> 8) % 256};${j % 7}m${String.fromCharCode(97 + (i % 26))}`;
    }).join('');
  const letters = (count: number) => Array.from({ length: count }, (_, i) => String.fromCharCode(97 + (i % 26))).join('');

  it.each<[string, string[], number, number]>([
    // what is fed, then the characters of the line, and the colour changes not shown
    ['complete, in one payload', [`${rainbow(MAX_LINE_SPANS + 1500)}\n`], MAX_LINE_SPANS + 1500, 1500],
    ['complete, cut into payloads inside sequences', (() => {
      const text = `${rainbow(MAX_LINE_SPANS + 1500)}\n`;
      return [text.slice(0, 9999), text.slice(9999, 30001), text.slice(30001)];
    })(), MAX_LINE_SPANS + 1500, 1500],
    ['still open', [rainbow(MAX_LINE_SPANS + 800)], MAX_LINE_SPANS + 800, 800],
    ['one colour held past the last change shown is no change', [`${rainbow(MAX_LINE_SPANS + 500, 501)}\n`], MAX_LINE_SPANS + 500, 0],
    ['after a search for a sequence begun lines above', [`x${ESC}[\n`, `1;2\n`, `${rainbow(MAX_LINE_SPANS + 200)}\n`], MAX_LINE_SPANS + 200, 200],
  ])('%s: keeps at most so many spans, the rest of its text in the last style, and says so', (_, payloads, characters, unshown) => {
    const store = fed(...payloads);
    const whole = wholeTextLines(payloads.join('')).at(-1)!;
    const [line] = storeLines(store).slice(-1);
    expect(line.length).toBe(Math.min(whole.length, MAX_LINE_SPANS));
    // The spans kept are those of the whole-text rendering; the last takes the text after it.
    expect(line.slice(0, -1)).toEqual(whole.slice(0, line.length - 1));
    expect(line.at(-1)![1]).toBe(whole[line.length - 1][1]);
    expect(line.map(([text]) => text).join('')).toBe(whole.map(([text]) => text).join(''));
    expect(line.map(([text]) => text).join('').length).toBe(characters);
    expect(store.drawnLine(store.lineCount - 1).merged).toBe(unshown || undefined);
    // Copy takes every character.
    expect(store.shownText().split('\n').at(-1)).toBe(whole.map(([text]) => text).join(''));
  });

  it('is read the same while it comes in, payload by payload, as once it has all come', () => {
    // Colours, sequences that are not colours, a malformed one and one cut between payloads.
    const text = `${rainbow(1400)}${ESC}[2Jx${ESC}[?25ly${ESC}[zz${ESC}[1;31mbold red${rainbow(900)}${ESC}[0m plain ${rainbow(300)}`;
    const store = new OutputStore();
    let sent = '';
    for (let at = 0; at < text.length; at += 997) {
      const payload = text.slice(at, at + 997);
      store.append(payload);
      sent += payload;
      store.publish();
      // The same text as a complete line, parsed once into storage.
      const complete = fed(`${sent}\n`);
      expect(storeLines(store)).toEqual(storeLines(complete));
      expect(store.drawnLine(0).merged).toBe(complete.drawnLine(0).merged);
    }
    expect(store.drawnLine(0).merged).toBeGreaterThan(1000);
  });

  it('keeps a line of 200,000 true colours to so many spans and all its text, also past the open line limit', () => {
    const text = `${rainbow(200_000)}\n`;
    const store = new OutputStore();
    for (let at = 0; at < text.length; at += 1 << 20) {
      store.append(text.slice(at, at + (1 << 20)));
      store.publish();
      for (let i = 0; i < store.lineCount; i++) expect(store.drawnLine(i).line.length).toBeLessThanOrEqual(MAX_LINE_SPANS);
    }
    expect(store.lineCount).toBeGreaterThan(1); // broken as a terminal wraps, past the open line limit
    expect(store.shownText()).toBe(letters(200_000));
    for (let i = 0; i < store.lineCount; i++) expect(store.drawnLine(i).merged).toBeGreaterThan(0);
  }, 30_000);
});

// ---- the open line ------------------------------------------------------------------------------

describe('the open line', () => {
  it('is parsed again as its text grows; a sequence cut between payloads applies once whole', () => {
    const store = fed(`ok ${ESC}[3`);
    expect(storeLines(store)).toEqual([[['ok ', ''], ['3', '']]]);
    store.append(`1mred${ESC}[0m\n`);
    expect(compact(storeLines(store))).toEqual([[['ok ', ''], ['red', fg(187, 0, 0)]]]);
  });

  it('keeps its carriage returns until the line feed; then only the last rewrite is left', () => {
    const store = fed('building\n');
    const shown: string[][] = [];
    for (const payload of ['10%\r', '50%\r', '99%\r', 'done\n']) {
      store.append(payload);
      shown.push(texts(store));
    }
    expect(shown).toEqual([
      ['building', '10%\r'],
      ['building', '50%\r'],
      ['building', '99%\r'],
      ['building', 'done'],
    ]);
  });

  it('leaves complete lines as they were parsed', () => {
    const store = fed(`${ESC}[31mred\n`, 'open');
    const red = store.line(0);
    expect(typeof red).not.toBe('string');
    store.append(' line\n\rmore\b');
    store.publish();
    expect(store.line(0)).toBe(red);
    expect(texts(store)).toEqual(['red', 'open line', 'mor']);
  });

  it('may complete a sequence left unfinished lines above, joining them, and part them again when rewritten', () => {
    const store = fed(`a${ESC}[\n`, '12\n', 'hello');
    expect(texts(store)).toEqual(['aello']);
    store.append('\r12345');
    expect(texts(store)).toEqual(['a', '12', '12345']);
    store.append('\nbye\n');
    expect(texts(store)).toEqual(['aye']);
  });
});

describe('an open line that never ends', () => {
  it('goes on on a new row past the limit, and Copy joins the rows again', () => {
    const store = new OutputStore({ maxOpenChars: 10 });
    let written = '';
    for (let i = 0; i < 20; i++) {
      const piece = `${i}abcdef`.slice(0, 7);
      written += piece;
      store.append(piece);
    }
    store.publish();
    const rows = texts(store);
    expect(rows.length).toBeGreaterThan(5);
    for (const row of rows) expect(row.length).toBeLessThanOrEqual(17);
    expect(store.shownText()).toBe(written);
    store.append('\nnext\n');
    expect(store.shownText()).toBe(`${written}\nnext`);
  });

  it.each<[string, number, boolean]>([
    ['read after every payload', 997, true],
    ['read after every payload, payloads longer than a row', 3000, true],
    ['read only at the end', 997, false],
  ])('keeps the colour of every character across the rows it goes on on: %s', (_, size, readEach) => {
    // Colours, an attribute, sequences that are not colours and a malformed one, lines above.
    const rainbow = Array.from({ length: 3000 }, (_, i) => `${ESC}[38;2;${i % 256};${i >> 8};${i % 5}m${String.fromCharCode(97 + (i % 26))}`);
    rainbow.splice(700, 0, `${ESC}[1m`, `${ESC}[2J`, `${ESC}[zz`, `${ESC}[?25l`);
    const text = `${ESC}[44mabove\n${rainbow.join('')}${ESC}[0m done`;
    const store = new OutputStore({ maxOpenChars: 2000 });
    for (let at = 0; at < text.length; at += size) {
      store.append(text.slice(at, at + size));
      if (readEach) storeLines(store);
    }
    store.publish();
    expect(store.lineCount).toBeGreaterThan(10);
    const characters = (lines: RenderedLine[]) => lines.flatMap((line) => line.flatMap(([chars, style]) => [...chars].map((c) => `${c} ${style}`)));
    const whole = wholeTextLines(text);
    expect(characters(storeLines(store).slice(1))).toEqual(characters(whole.slice(1)));
    expect(store.shownText()).toBe(whole.map((line) => line.map(([chars]) => chars).join('')).join('\n'));
  });

  it('keeps a progress bar drawn with carriage returns one line, as it shows', () => {
    const store = new OutputStore({ maxOpenChars: 100 });
    store.append('progress:\n');
    for (let i = 0; i <= 100; i++) store.append(`\r${'#'.repeat(i % 10)}${i}%`);
    store.publish();
    expect(texts(store)).toEqual(['progress:', '100%#####99%']);
    // What a whole-text rendering shows of the same text.
    store.append('\n');
    expect(texts(store)).toEqual(wholeTextLines(`progress:\n${Array.from({ length: 101 }, (_, i) => `\r${'#'.repeat(i % 10)}${i}%`).join('')}\n`).map((line) => line.map(([text]) => text).join('')));
  });

  it('is not broken inside an escape sequence still coming', () => {
    const store = new OutputStore({ maxOpenChars: 10 });
    store.append(`aaaaaaaa${ESC}[3`);
    store.append('1mred');
    store.publish();
    expect(compact(storeLines(store))).toEqual([[['aaaaaaaa', '']], [['red', fg(187, 0, 0)]]]);
    expect(store.shownText()).toBe('aaaaaaaared');
  });

  it('stays within the text limit however long the output runs', () => {
    const store = new OutputStore({ maxOpenChars: 4096, maxChars: 100_000 });
    const piece = 'x'.repeat(1000);
    for (let i = 0; i < 1000; i++) store.append(piece);
    store.publish();
    expect(store.dropped).toBeGreaterThan(0);
    expect(store.shownText().length).toBeLessThanOrEqual(100_000 + 4096);
  });
});

// ---- limits -------------------------------------------------------------------------------------

describe('limits', () => {
  const numbered = (count: number, from = 0) => Array.from({ length: count }, (_, i) => `l${from + i}\n`);

  it('keeps the last lines within the line limit and counts the ones dropped', () => {
    const store = new OutputStore({ maxLines: 5 }, 3);
    store.append(`${ESC}[31mred from the first line\n`);
    for (const line of numbered(11)) store.append(line);
    store.append('open');
    store.publish();
    expect(store.dropped).toBe(7);
    expect(texts(store)).toEqual(['l6', 'l7', 'l8', 'l9', 'l10', 'open']);
    // The colour set on a dropped line still holds.
    expect(compact(storeLines(store))[0]).toEqual([['l6', fg(187, 0, 0)]]);
  });

  it('keeps the last lines within the text limit, line feeds counted, and always the last line', () => {
    const store = new OutputStore({ maxChars: 35 });
    for (const line of ['aaaaaaaaa\n', 'bbbbbbbbb\n', 'ccccccccc\n', 'ddddddddd\n']) store.append(line);
    expect([store.dropped, texts(store)]).toEqual([1, ['bbbbbbbbb', 'ccccccccc', 'ddddddddd']]);
    store.append(`${'e'.repeat(50)}\n`);
    expect([store.dropped, texts(store)]).toEqual([4, ['e'.repeat(50)]]);
  });

  it('hold a true-colour gradient (a colour for every character) to the text limit as they hold plain text', () => {
    const limit = 1_000_000;
    const store = new OutputStore({ maxChars: limit });
    for (let i = 0; i < 2000; i++) {
      let line = '';
      for (let j = 0; j < 300; j++) line += `${ESC}[38;2;${(i + j) % 256};${j % 256};${(i * 7) % 256}m#`;
      store.append(`${line}${ESC}[0m\n`);
    }
    store.publish();
    // 2,000 lines of 300 characters are far less text than the limit, but each of their 300
    // spans has a style: they cost more than their text.
    expect(store.dropped).toBeGreaterThan(0);
    const lines = (store as unknown as { lines: { cost: number; blocks: { runs: Float64Array }[] } }).lines;
    expect(lines.cost).toBeLessThanOrEqual(limit);
    // What the blocks' runs take (16 bytes a span) stays near what the kept lines need: a block
    // takes no more lines once its runs fill 256 KiB, so the lines of the first block that have
    // gone, and the room the last has grown, keep little.
    const runBytes = lines.blocks.reduce((n, block) => n + block.runs.byteLength, 0);
    expect(runBytes).toBeLessThanOrEqual(limit + 2 * 256 * 1024);
    expect(texts(store).at(-1)).toBe('#'.repeat(300));
   }, 30_000);

  it('are a million lines by default', () => {
    const store = new OutputStore();
    store.append(numbered(1_000_000).join(''));
    expect([store.dropped, store.lineCount]).toEqual([0, 1_000_000]);
    store.append('last\n');
    expect([store.dropped, store.lineCount, store.line(0), store.line(999_999)]).toEqual([1, 1_000_000, 'l1', 'last']);
   }, 30_000);

  it('a sequence completed after the line it was begun on has been dropped leaves only what follows it', () => {
    const store = new OutputStore({ maxLines: 2 }, 3);
    for (const line of [`a${ESC}[\n`, '1\n', '2\n', '3\n', 'xyz\n']) store.append(line);
    expect(texts(store)).toEqual(['yz']);
  });

  it('start again with a new run', () => {
    const store = new OutputStore({ maxLines: 2 }, 3);
    store.append(`${'wide'.repeat(20)}\na\nb\n${ESC}[31m`);
    const epoch = store.epoch;
    store.clear();
    store.append('plain\n');
    expect([store.dropped, store.widest, store.epoch, storeLines(store)]).toEqual([0, 5, epoch + 1, [[['plain', '']]]]);
  });
});

describe('widest line', () => {
  it.each<[string, string[], number]>([
    ['the longest line seen, also once it is dropped', ['x'.repeat(30) + '\n', 'short\n', 'a\n', 'b\n'], 30],
    ['a tab reaches the next multiple of 8', ['ab\tc\n'], 9],
    ['wide characters take two columns', ['界界x\n'], 5],
    ['the open line counts', ['a\n', 'the open line'], 13],
    ['sequences take no columns', [`${ESC}[31mabc${ESC}[0m\n`], 3],
    ['after carriage returns', ['abcdef\rxy\n'], 6],
  ])('%s', (_, payloads, columns) => {
    const store = new OutputStore({ maxLines: 2 }, 3);
    for (const payload of payloads) store.append(payload);
    expect(store.widest).toBe(columns);
  });
});

describe('publishing', () => {
  it('tells subscribers once per publish that has news, and only them', () => {
    const store = new OutputStore();
    const calls: number[] = [];
    const unsubscribe = store.subscribe(() => calls.push(store.getVersion()));
    store.append('a\n');
    store.append('b\n');
    store.publish();
    store.publish();
    store.clear();
    store.publish();
    unsubscribe();
    store.append('c\n');
    store.publish();
    expect(calls).toEqual([1, 2]);
    expect(store.getVersion()).toBe(3);
  });
});

describe('the shown text', () => {
  it('is every kept line as shown: carriage returns and backspaces applied, sequences gone', () => {
    const store = fed(
      `${ESC}[31mred${ESC}[0m and ${ESC}[1mbold${ESC}[0m\n`,
      'loading...\rdone\n',
      'abc\bd\n',
      `${ESC}[2Kcleared\n`,
      '\n',
      'open 50%\r60%',
    );
    expect([...store.shownLines()]).toEqual(['red and bold', 'doneing...', 'abd', 'cleared', '', '60%n 50%']);
    expect(store.shownText()).toBe('red and bold\ndoneing...\nabd\ncleared\n\n60%n 50%');
  });

  it('is the kept lines only, however many, across storage blocks', () => {
    const store = new OutputStore({ maxLines: 2_500 }, 64);
    for (let i = 0; i < 3_000; i++) store.append(`${i % 7 === 0 ? `${ESC}[33m` : ''}line ${i}${ESC}[0m\n`);
    store.publish();
    const text = store.shownText().split('\n');
    expect(text).toHaveLength(2_500);
    expect(text[0]).toBe('line 500');
    expect(text.at(-1)).toBe('line 2999');
    // A row that has been drawn (rebuilt and cached) gives the same text as one never drawn.
    store.line(2_000);
    expect(store.lineText(2_000)).toBe('line 2500');
    expect(store.lineText(1_999)).toBe('line 2499');
  });

  it('is empty for an empty output', () => {
    expect(fed().shownText()).toBe('');
  });
});

describe('clearing during a run', () => {
  it('empties the output; later lines show, in the colours in effect', () => {
    const store = fed(`${ESC}[32mgreen\n`, 'still green\n', 'half a li');
    store.clearKept();
    store.publish();
    expect(store.lineCount).toBe(0);
    expect(store.shownText()).toBe('');
    store.append('ne\nnext\n');
    store.publish();
    expect(texts(store)).toEqual(['ne', 'next']);
    expect(compact(storeLines(store))).toEqual([[['ne', fg(0, 187, 0)]], [['next', fg(0, 187, 0)]]]);
  });

  it('drops a sequence still being looked for with the lines it began on', () => {
    const store = fed(`x${ESC}[1\n`, 'y\n');
    store.clearKept();
    store.append(`${ESC}[31mz\n`);
    store.publish();
    expect(texts(store)).toEqual(['z']);
    expect(store.dropped).toBe(0);
  });
});
