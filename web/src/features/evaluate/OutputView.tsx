import { memo, useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore } from 'react';
import type { Line } from './outputLines';
import type { OutputStore } from './outputStore';
import { BOX_HEIGHT, Follower, ROW_HEIGHT, endScrollTop, rowAt, rowsToRender } from './outputScroll';

/** The spans of one line. */
export function LineContent({ line }: { line: Line }) {
  if (typeof line === 'string') return line === '' ? null : <span>{line}</span>;
  return line.map((span, i) => (
    <span key={i} style={span.style}>
      {span.text}
    </span>
  ));
}

const Row = memo(function Row({ line }: { line: Line }) {
  return (
    <div className="h-5">
      <LineContent line={line} />
    </div>
  );
});

function DroppedNotice({ count }: { count: number }) {
  const text = `… ${count.toLocaleString('en-US')} earlier ${count === 1 ? 'line' : 'lines'} dropped`;
  return <div className="h-5 select-none italic text-neutral-400">{text}</div>;
}

function hasSelectionIn(element: HTMLElement) {
  const selection = document.getSelection();
  if (!selection || selection.isCollapsed || selection.rangeCount === 0) return false;
  return element.contains(selection.getRangeAt(0).commonAncestorContainer);
}

/**
 * The run's output with its ANSI colours. Only the rows in view (and a few around them) are in
 * the document: rows have a fixed height, a spacer stands for those above, and the inner box is
 * as high as all of them and as wide as the widest line seen. The box keeps to the end of the
 * output while the user is there (see `Follower`).
 */
export const OutputView = memo(function OutputView({ store }: { store: OutputStore }) {
  useSyncExternalStore(store.subscribe, store.getVersion, store.getVersion);
  const box = useRef<HTMLPreElement>(null);
  const [follower] = useState(() => new Follower());
  const [topRow, setTopRow] = useState(0);
  const [height, setHeight] = useState(BOX_HEIGHT);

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
  const top = follower.movesToEnd(selecting) ? rowAt(endScrollTop(rows, height)) : Math.max(0, topRow + shift);
  const [start, end] = rowsToRender(top, height, rows);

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
  }, [follower]);

  const onScroll = () => {
    const element = box.current!;
    follower.scrolled(element);
    setTopRow(rowAt(element.scrollTop));
  };

  const onPointerDown = () => {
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

  const items = [];
  for (let row = start; row < end; row++) {
    if (row < notice) items.push(<DroppedNotice key="dropped" count={dropped} />);
    else items.push(<Row key={dropped + row - notice} line={store.line(row - notice)} />);
  }

  return (
    <pre
      ref={box}
      className="bg-neutral-800 p-4 rounded h-45 overflow-auto text-sm"
      // The view moves the box itself when rows leave the top (`Follower`), also in web views
      // without scroll anchoring; the browser's own anchoring would move it a second time.
      style={{ overflowAnchor: 'none' }}
      onScroll={onScroll}
      onWheel={(event) => follower.wheeled(box.current!, event.deltaY)}
      onPointerDown={onPointerDown}
    >
      <div style={{ height: rows * ROW_HEIGHT, width: `${store.widest}ch` }}>
        <div style={{ height: start * ROW_HEIGHT }} />
        {items}
      </div>
    </pre>
  );
});
