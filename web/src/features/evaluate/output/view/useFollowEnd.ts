// Where the output view's rows are: at the end of the output while the user is there (see
// `Follower`), held in place when lines leave the top, and which rows a render draws.
import { useEffect, useLayoutEffect, useRef, useState, type RefObject, type WheelEvent } from 'react';
import { flushSync } from 'react-dom';
import type { OutputStore } from '../store/outputStore';
import { BOX_HEIGHT, Follower, OVERSCAN, RowKeys, endScrollTop, rowAt, rowsToRender } from './outputScroll';

/** How long a followed flood must rest before the rows above the view are drawn (ms). */
const RESTED_MS = 150;

export function hasSelectionIn(element: HTMLElement) {
  const selection = document.getSelection();
  if (!selection || selection.isCollapsed || selection.rangeCount === 0) return false;
  return element.contains(selection.getRangeAt(0).commonAncestorContainer);
}

/**
 * The rows of `store` that the box draws this render, from `start` to `end` of `rows` (a notice
 * of dropped lines first when there are any, then the lines), and the handlers that let the
 * user move the box away from the end and back.
 */
export function useFollowEnd(store: OutputStore, box: RefObject<HTMLPreElement | null>) {
  const [follower] = useState(() => new Follower());
  const [rowKeys] = useState(() => new RowKeys());
  const [topRow, setTopRow] = useState(0);
  const [height, setHeight] = useState(BOX_HEIGHT);

  // The rows to draw follow from where the last render put them, kept in refs and read here
  // during render: state would take a second render for every frame of a flood.
  /* eslint-disable react-hooks/refs */
  const epoch = useRef(store.epoch);
  if (epoch.current !== store.epoch) {
    epoch.current = store.epoch;
    follower.restart();
  }

  const dropped = store.dropped;
  const notice = dropped > 0 ? 1 : 0;
  const rows = notice + store.lineCount;

  // Where the rows were at the last render, to keep them in place when lines leave the top: the
  // box is then scrolled by as many rows as they moved. While the page is hidden the box has no
  // layout (the browser gives its scroll position back when it shows again), so moves wait.
  const placed = useRef({ epoch: store.epoch, dropped, notice, pendingShift: 0 });
  const last = placed.current;
  const shift = last.pendingShift + (last.epoch === store.epoch ? notice - last.notice - (dropped - last.dropped) : 0);

  const selecting = box.current !== null && hasSelectionIn(box.current);
  const following = follower.movesToEnd(selecting);
  const top = following ? rowAt(endScrollTop(rows, height)) : Math.max(0, topRow + shift);
  // While the box follows a flood, the rows above the view are new at every frame and only pass
  // by: drawing them would double the frame's work (heavy with a colour per character). They are
  // drawn once the output rests, and before anything the user does that may scroll the box.
  /** What the last render drew: its epoch and top row, and whether it left the rows above out. */
  const lastDrawn = useRef({ epoch: store.epoch, top, trimmed: false });
  const passing = following && lastDrawn.current.epoch === store.epoch && top - lastDrawn.current.top >= OVERSCAN;
  const [start, end] = rowsToRender(top, height, rows, passing ? 0 : OVERSCAN);
  /* eslint-enable react-hooks/refs */
  const [, setRested] = useState(0);
  const drawAbove = () => setRested((count) => count + 1);
  useEffect(() => {
    lastDrawn.current = { epoch: store.epoch, top, trimmed: passing };
    if (!passing) return;
    let timer: ReturnType<typeof setTimeout>;
    // Not while more output waits to be shown (a stopped run's backlog): it would only pass by.
    const rest = () => (timer = setTimeout(() => (store.unpublished ? rest() : drawAbove()), RESTED_MS));
    rest();
    return () => clearTimeout(timer);
  });
  /**
   * Before the user scrolls: the rows above the view are drawn first, if they were left out,
   * where the box is now (a paused box renders from `topRow`, which may lag a frame behind).
   */
  const beforeScrolling = () => {
    if (!lastDrawn.current.trimmed) return;
    const element = box.current!;
    flushSync(() => {
      setTopRow(rowAt(element.scrollTop));
      drawAbove();
    });
  };

  /** Moves the box as the follower decides, once it has a layout. */
  const settle = (element: HTMLElement) => {
    if (element.clientHeight === 0) return;
    const moved = placed.current.pendingShift;
    placed.current.pendingShift = 0;
    follower.keep(element, moved, hasSelectionIn(element));
    // Rendered for the moved position already; this only spares waiting for the scroll event.
    if (moved !== 0) setTopRow(rowAt(element.scrollTop));
  };

  useLayoutEffect(() => {
    placed.current = { epoch: store.epoch, dropped, notice, pendingShift: shift };
    settle(box.current!);
  });

  useEffect(() => {
    const element = box.current!;
    const observer = new ResizeObserver(() => {
      if (element.clientHeight === 0) return;
      setHeight(element.clientHeight);
      settle(element);
    });
    observer.observe(element);
    return () => observer.disconnect();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- one observer for the box's life: `settle` reads refs and the follower only
  }, [follower]);

  const onScroll = () => {
    const element = box.current!;
    follower.scrolled(element);
    setTopRow(rowAt(element.scrollTop));
  };

  const onWheel = (event: WheelEvent) => {
    // Paused first: drawn while following, the box would be moved to the end again and the
    // wheel's own scroll cut short.
    follower.wheeled(box.current!, event.deltaY);
    beforeScrolling();
  };

  /** The pointer went down in the box: the box holds still until it is released. */
  const holdUntilReleased = () => {
    follower.hold();
    const release = () => {
      window.removeEventListener('pointerup', release);
      window.removeEventListener('pointercancel', release);
      const element = box.current;
      if (element) follower.release(element, hasSelectionIn(element));
    };
    window.addEventListener('pointerup', release);
    window.addEventListener('pointercancel', release);
  };

  /** Stops following and scrolls the box to `scrollTop`, drawing the rows there. */
  const stopFollowingAt = (scrollTop: number) => {
    const element = box.current!;
    // eslint-disable-next-line react-hooks/immutability -- the follower is a plain object the view keeps and changes
    follower.following = false;
    // eslint-disable-next-line react-hooks/immutability -- the box is the DOM element this scrolls
    element.scrollTop = scrollTop;
    setTopRow(rowAt(element.scrollTop));
  };

  return { rows, notice, dropped, start, end, rowKeys, beforeScrolling, onScroll, onWheel, holdUntilReleased, stopFollowingAt };
}
