import { describe, expect, it } from 'vitest';
import { Follower, ROW_HEIGHT, RowKeys, endScrollTop, rowAt, rowsToRender, type ScrollBox } from './outputScroll';

/** A scrolling box as the browser keeps it: the scroll position stays within the content. */
class Box implements ScrollBox {
  clientHeight = 180;
  private top = 0;
  private rows = 0;

  get scrollHeight() {
    return Math.max(this.clientHeight, this.rows * ROW_HEIGHT + 32);
  }
  get scrollTop() {
    return this.top;
  }
  set scrollTop(value: number) {
    this.top = Math.max(0, Math.min(value, this.scrollHeight - this.clientHeight));
  }
  get atEnd() {
    return this.top === this.scrollHeight - this.clientHeight;
  }

  /** Sets the number of rows; a shorter content clamps the position, as a browser does. */
  resize(rows: number) {
    this.rows = rows;
    this.scrollTop = this.top;
    return this;
  }
}

/** A page with a box and its follower: output grows, the user scrolls. */
function page(rows = 0) {
  const box = new Box().resize(rows);
  const follower = new Follower();
  follower.keep(box, 0, false);
  return {
    box,
    follower,
    /** `rows` rows now, `shift` of them having left the top, then a render. */
    output(rows: number, shift = 0, selecting = false) {
      box.resize(rows);
      follower.keep(box, shift, selecting);
    },
    userScrollsTo(top: number) {
      box.scrollTop = top;
      follower.scrolled(box);
    },
  };
}

describe('following the end', () => {
  it('keeps to the end as output grows', () => {
    const p = page();
    for (const rows of [1, 8, 9, 50, 5000]) {
      p.output(rows);
      expect(p.box.atEnd, `${rows} rows`).toBe(true);
    }
    expect(p.box.scrollTop).toBe(5000 * 20 + 32 - 180);
  });

  it('pauses when the user scrolls up and stays put; resumes at the end', () => {
    const p = page(100);
    p.userScrollsTo(400);
    p.output(200);
    p.output(300);
    expect(p.box.scrollTop).toBe(400);
    expect(p.follower.following).toBe(false);

    p.userScrollsTo(p.box.scrollHeight);
    expect(p.follower.following).toBe(true);
    p.output(400);
    expect(p.box.atEnd).toBe(true);
  });

  it('pauses on the wheel turning up, before the scroll it causes, but not where there is nothing above', () => {
    const p = page(3);
    p.follower.wheeled(p.box, -100);
    p.output(100);
    expect(p.box.atEnd).toBe(true);

    p.follower.wheeled(p.box, 100);
    p.output(200);
    expect(p.box.atEnd).toBe(true);

    const end = p.box.scrollTop;
    p.follower.wheeled(p.box, -100);
    p.output(300);
    expect(p.box.scrollTop).toBe(end);
  });

  it('scroll events from its own moves and from clamping keep it following', () => {
    const p = page(100);
    p.follower.scrolled(p.box);
    p.output(10);
    p.follower.scrolled(p.box);
    expect(p.follower.following).toBe(true);
  });

  it('while paused, keeps the same lines in view as lines leave the top', () => {
    const p = page(1000);
    p.userScrollsTo(5000);
    // 50 lines dropped, the notice row appearing: the rows in view moved up by 49.
    p.output(1000 - 49, -49);
    expect(p.box.scrollTop).toBe(5000 - 49 * 20);
  });

  it('does not move the box while the pointer is held or text is selected', () => {
    const p = page(100);
    const end = p.box.scrollTop;
    expect([p.follower.movesToEnd(false), p.follower.movesToEnd(true)]).toEqual([true, false]);
    p.follower.hold();
    expect(p.follower.movesToEnd(false)).toBe(false);
    p.output(200);
    expect(p.box.scrollTop).toBe(end);
    p.follower.release(p.box, false);
    expect(p.box.atEnd).toBe(true);

    const top = p.box.scrollTop;
    p.output(300, 0, true);
    expect(p.box.scrollTop).toBe(top);
    p.output(300);
    expect(p.box.atEnd).toBe(true);
  });

  it('a scroll bar dragged up while held pauses it', () => {
    const p = page(100);
    p.follower.hold();
    p.userScrollsTo(100);
    p.follower.release(p.box, false);
    p.output(200);
    expect([p.follower.following, p.box.scrollTop]).toEqual([false, 100]);
  });

  it('follows a new run again', () => {
    const p = page(100);
    p.userScrollsTo(0);
    p.follower.restart();
    p.output(20);
    expect(p.box.atEnd).toBe(true);
  });
});

describe('rows to render', () => {
  it.each<[string, number, number, [number, number]]>([
    ['no rows', 0, 0, [0, 0]],
    ['fewer rows than fit', 0, 5, [0, 5]],
    ['at the top: the visible ones and 10 below', 0, 1000, [0, 20]],
    ['in the middle: 10 more on each side', 500, 1000, [490, 520]],
    ['at the end', 993, 1000, [983, 1000]],
  ])('%s', (_, topRow, rows, range) => {
    expect(rowsToRender(topRow, 180, rows)).toEqual(range);
  });

  it('covers every row the box shows, wherever it is scrolled', () => {
    for (const rows of [1, 8, 9, 10, 1000]) {
      const max = endScrollTop(rows, 180);
      for (const top of [...Array.from({ length: Math.ceil(max / 7) }, (_, i) => i * 7), max]) {
        const [start, end] = rowsToRender(rowAt(top), 180, rows);
        const firstShown = Math.max(0, Math.floor((top - 16) / 20));
        const lastShown = Math.min(rows - 1, Math.floor((top + 180 - 16 - 1) / 20));
        expect([start <= firstShown, lastShown < end], `${rows} rows at ${top}`).toEqual([true, true]);
      }
    }
  });

});

describe('row keys', () => {
  it('stay with their lines while drawn and pass from lines that left to lines that came', () => {
    const rowKeys = new RowKeys();
    const first = rowKeys.assign(0, 5);
    expect(new Set(first).size).toBe(5);
    // Two lines came at the end, two left at the top: the three in both keep theirs.
    const second = rowKeys.assign(2, 7);
    expect(second.slice(0, 3)).toEqual(first.slice(2));
    expect(new Set(second)).toEqual(new Set(first));
    // A jump far ahead (a frame of a flood) uses the same keys again.
    expect(new Set(rowKeys.assign(5000, 5005))).toEqual(new Set(first));
    // More lines drawn (the user scrolled up, or the box grew) take new keys only for the extra ones.
    const wider = rowKeys.assign(4990, 5005);
    expect(wider.slice(10)).toEqual(rowKeys.assign(4990, 5005).slice(10));
    expect(new Set(wider).size).toBe(15);
    expect(Math.max(...wider)).toBe(14);
  });

  it('are unique among the drawn rows, wherever they are drawn', () => {
    const rowKeys = new RowKeys();
    let seed = 7;
    const next = () => (seed = (seed * 48271) % 2147483647) / 2147483647;
    let first = 0;
    for (let i = 0; i < 500; i++) {
      first = Math.max(0, first + Math.floor((next() - 0.3) * 40));
      const count = Math.floor(next() * 40);
      const keys = rowKeys.assign(first, first + count);
      expect(new Set(keys).size).toBe(count);
      expect(Math.max(-1, ...keys)).toBeLessThan(40);
    }
  });
});
