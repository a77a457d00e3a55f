// Geometry of the output box and the rule for following its end, apart from the DOM.

/** Every row is one line of 14 px text on a 20 px line. */
export const ROW_HEIGHT = 20;
/** The box's padding (p-4), which scrolls with the rows. */
export const PADDING = 16;
/** The box's height (h-45), until it has been measured. */
export const BOX_HEIGHT = 180;
/** Rows rendered above and below the visible ones, so that a quick scroll shows no gap. */
export const OVERSCAN = 10;

/** What the follower needs of the scrolling box. */
export interface ScrollBox {
  scrollTop: number;
  readonly scrollHeight: number;
  readonly clientHeight: number;
}

export const isAtEnd = (box: ScrollBox) => box.scrollHeight - box.clientHeight - box.scrollTop <= 1;

/** The scroll position that shows the end of `rows` rows in a box `height` high. */
export const endScrollTop = (rows: number, height: number) => Math.max(0, rows * ROW_HEIGHT + 2 * PADDING - height);

/** The row at the top of the box when it is scrolled to `scrollTop`. */
export const rowAt = (scrollTop: number) => Math.max(0, Math.floor((scrollTop - PADDING) / ROW_HEIGHT));

/**
 * React keys for the drawn rows. A line keeps its key while it stays drawn (a selection in it
 * stays put), and the key of a line that is no longer drawn goes to one that came, so following
 * a stream moves and refills the same elements instead of making and dropping a screenful of
 * them every frame.
 *
 * Threads: the page's main thread (the output view's render).
 */
export class RowKeys {
  private keys = new Map<number, number>();
  private spare = new Map<number, number>();
  /** Keys no drawn line has. */
  private readonly free: number[] = [];
  private count = 0;

  /** The keys of lines `first` to `end` (exclusive), lines being numbered for good, from the run's first. */
  assign(first: number, end: number): number[] {
    const free = this.free;
    for (const [line, key] of this.keys) if (line < first || line >= end) free.push(key);
    const next = this.spare;
    next.clear();
    const keys: number[] = [];
    for (let line = first; line < end; line++) {
      const key = this.keys.get(line) ?? free.pop() ?? this.count++;
      next.set(line, key);
      keys.push(key);
    }
    this.spare = this.keys;
    this.keys = next;
    return keys;
  }
}

/**
 * The rows to render, [start, end), when `topRow` is at the top of a box `height` high, with
 * `above` rows drawn above the visible ones.
 */
export function rowsToRender(topRow: number, height: number, rows: number, above = OVERSCAN): [number, number] {
  const start = Math.max(0, Math.min(topRow, rows) - above);
  const end = Math.min(rows, topRow + Math.ceil(height / ROW_HEIGHT) + 1 + OVERSCAN);
  return [start, Math.max(start, end)];
}

/**
 * Decides whether the box keeps to the end of the output.
 *
 * It follows while the user is at the end: after a render it scrolls there at once (smooth
 * scrolling of every frame would lag behind a stream). A scroll away from the end pauses it; so
 * does turning the wheel upwards, before the scroll it causes, which a following frame would
 * otherwise undo. A scroll back to the end resumes it. While paused, rows that leave the top of
 * the output move the scroll position with them, so the lines in view stay where they are.
 *
 * While the pointer is held down in the box (a drag of the scroll bar, a selection being made)
 * or text in it is selected, the box is not moved, so as not to fight the user; following
 * itself still goes by where the box is scrolled to.
 */
export class Follower {
  following = true;
  private held = false;

  /** A scroll event, the user's or the browser's. */
  scrolled(box: ScrollBox) {
    this.following = isAtEnd(box);
  }

  wheeled(box: ScrollBox, deltaY: number) {
    if (deltaY < 0 && box.scrollTop > 0) this.following = false;
  }

  hold() {
    this.held = true;
  }

  release(box: ScrollBox, selecting: boolean) {
    this.held = false;
    this.keep(box, 0, selecting);
  }

  /** A new run: its output is followed from the start. */
  restart() {
    this.following = true;
  }

  /** Whether the next render moves the box to the end. */
  movesToEnd(selecting: boolean) {
    return this.following && !this.held && !selecting;
  }

  /**
   * After a render. `shiftRows`: how far the rows moved down (negative: up) because lines left
   * the top. `selecting`: text in the box is selected.
   */
  keep(box: ScrollBox, shiftRows: number, selecting: boolean) {
    if (this.following) {
      if (this.movesToEnd(selecting)) box.scrollTop = box.scrollHeight;
    } else if (shiftRows !== 0) {
      box.scrollTop += shiftRows * ROW_HEIGHT;
    }
  }
}
