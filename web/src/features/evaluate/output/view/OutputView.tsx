import { memo, useRef, useSyncExternalStore, type KeyboardEvent, type ReactNode } from 'react';
import { drawnWidth, type DrawnLine } from '../store/longLines';
import { PLAIN, type Line } from '../terminal/line';
import type { OutputStore } from '../store/outputStore';
import { ROW_HEIGHT } from './outputScroll';
import { markSpans, type Match } from '../search/outputSearch';
import { OutputSearchBar } from '../search/OutputSearchBar';
import { useOutputSearch } from '../search/useOutputSearch';
import { useFollowEnd } from './useFollowEnd';
import { useSelectAllCopy } from './useSelectAllCopy';

/** A search match within one row; `current` is the one the search bar is at. */
interface RowMark {
  from: number;
  to: number;
  current: boolean;
}

/** Text the search found; the current match stands out from the others. */
function SearchMark({ current, children }: { current: boolean; children: ReactNode }) {
  return current ? (
    <mark data-current="" className="rounded-sm bg-amber-400 text-black">
      {children}
    </mark>
  ) : (
    <mark className="rounded-sm bg-amber-300/35 text-inherit">{children}</mark>
  );
}

/** The spans of one line. */
export function LineContent({ line, marks }: { line: Line; marks?: readonly RowMark[] }) {
  if (marks) {
    const spans = typeof line === 'string' ? [{ text: line, style: PLAIN }] : line;
    return markSpans(spans, marks).map((piece, i) => {
      const text = <span style={piece.style === PLAIN ? undefined : piece.style}>{piece.text}</span>;
      if (piece.mark === 0) return <span key={i}>{text}</span>;
      return (
        <SearchMark key={i} current={piece.mark === 2}>
          {text}
        </SearchMark>
      );
    });
  }
  if (typeof line === 'string') return line === '' ? null : <span>{line}</span>;
  return line.map((span, i) => (
    <span key={i} style={span.style}>
      {span.text}
    </span>
  ));
}

/**
 * What follows a line drawn in part: how many characters are not drawn. It is marked as a match
 * when the search has one there, so that the search can show where its match went.
 */
function RestOfLine({ count, mark }: { count: number; mark: 0 | 1 | 2 }) {
  const text = `\u2026 ${count.toLocaleString('en-US')} more ${count === 1 ? 'character' : 'characters'}`;
  const note = (
    <span className="ml-2 select-none italic text-neutral-400" title="Kept but not drawn: copying the output takes the whole line">
      {text}
    </span>
  );
  return mark === 0 ? note : <SearchMark current={mark === 2}>{note}</SearchMark>;
}

/**
 * What follows a line with more colour changes than a row shows: how many are not shown (the
 * text after the last one shown keeps its colour).
 */
function UnshownColours({ count }: { count: number }) {
  const text = `${count.toLocaleString('en-US')} more colour ${count === 1 ? 'change' : 'changes'} not shown`;
  return (
    <span
      className="ml-2 select-none italic text-neutral-400"
      title="The rest of the line keeps the colour of the last change shown: copying the output takes all of its text"
    >
      {text}
    </span>
  );
}

const Row = memo(function Row({ drawn, marks }: { drawn: DrawnLine; marks?: readonly RowMark[] }) {
  const hiddenMarks = drawn.hidden > 0 && marks ? marks.filter((mark) => mark.to > drawn.drawnLength) : [];
  const restMark = hiddenMarks.some((mark) => mark.current) ? 2 : hiddenMarks.length > 0 ? 1 : 0;
  return (
    <div className="h-5">
      <LineContent line={drawn.line} marks={marks} />
      {drawn.hidden > 0 && <RestOfLine count={drawn.hidden} mark={restMark} />}
      {drawn.merged !== undefined && <UnshownColours count={drawn.merged} />}
    </div>
  );
});

/** The marks of each row from `first` to `last` (lines counted from the oldest kept one). */
function rowMarks(matches: Match[], current: number, first: number, last: number): Map<number, RowMark[]> {
  const marks = new Map<number, RowMark[]>();
  let lo = 0;
  let hi = matches.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (matches[mid].line < first) lo = mid + 1;
    else hi = mid;
  }
  for (let i = lo; i < matches.length && matches[i].line < last; i++) {
    const { line, from, to } = matches[i];
    let list = marks.get(line);
    if (!list) marks.set(line, (list = []));
    list.push({ from, to, current: i === current });
  }
  return marks;
}

function DroppedNotice({ count }: { count: number }) {
  const text = `… ${count.toLocaleString('en-US')} earlier ${count === 1 ? 'line' : 'lines'} dropped`;
  return <div className="h-5 select-none italic text-neutral-400">{text}</div>;
}

/**
 * The run's output with its ANSI colours. Only the rows in view (and a few around them) are in
 * the document: rows have a fixed height, a spacer stands for those above, and the inner box is
 * as high as all of them and as wide as the widest line seen. The box keeps to the end of the
 * output while the user is there (`useFollowEnd`).
 *
 * The box takes the focus. Ctrl+A (Cmd+A) selects its drawn rows, and a copy made while that
 * selection stands copies the whole kept output as shown (`useSelectAllCopy`). Ctrl+F (Cmd+F)
 * opens a search bar above the box that searches all of it (`useOutputSearch`); the box gives up
 * the bar's height while it is open, so the bar never hides a match. The view fills its parent's
 * height.
 */
export const OutputView = memo(function OutputView({ store }: { store: OutputStore }) {
  const version = useSyncExternalStore(store.subscribe, store.getVersion, store.getVersion);
  const box = useRef<HTMLPreElement>(null);
  const { rows, notice, dropped, start, end, rowKeys, beforeScrolling, onScroll, onWheel, holdUntilReleased, stopFollowingAt } =
    useFollowEnd(store, box);
  const { selectAll, onCopy, forgetSelectAll } = useSelectAllCopy(store, box);
  const { search, searchInput, openSearch, closeSearch, setQuery, stepSearch } = useOutputSearch(
    store,
    box,
    version,
    notice,
    stopFollowingAt,
  );

  const onKeyDown = (event: KeyboardEvent) => {
    beforeScrolling();
    const mod = event.ctrlKey || event.metaKey;
    if (mod && !event.altKey && !event.shiftKey && event.key === 'a') {
      event.preventDefault();
      selectAll();
    } else if (mod && !event.altKey && !event.shiftKey && event.key === 'f') {
      event.preventDefault();
      openSearch();
    } else if (event.key === 'Escape' && search) {
      event.preventDefault();
      closeSearch();
    }
  };

  const onPointerDown = () => {
    beforeScrolling();
    forgetSelectAll();
    holdUntilReleased();
  };

  const marks = search ? rowMarks(search.matches, search.current, start - notice, end - notice) : null;
  const items = [];
  const lineFrom = Math.max(start - notice, 0);
  const keys = rowKeys.assign(dropped + lineFrom, dropped + Math.max(end - notice, lineFrom));
  for (let row = start; row < end; row++) {
    if (row < notice) items.push(<DroppedNotice key="dropped" count={dropped} />);
    else {
      const line = row - notice;
      items.push(<Row key={keys[line - lineFrom]} drawn={store.drawnLine(line)} marks={marks?.get(line)} />);
    }
  }

  return (
    <div className="flex h-full flex-col">
      {search && (
        <OutputSearchBar
          inputRef={searchInput}
          query={search.query}
          current={search.current}
          count={search.matches.length}
          onQuery={setQuery}
          onStep={stepSearch}
          onClose={closeSearch}
          onFind={openSearch}
        />
      )}
      <pre
        ref={box}
        tabIndex={0}
        aria-label="Output"
        className="bg-neutral-800 p-4 rounded min-h-0 flex-1 overflow-auto text-sm"
        // The view moves the box itself when rows leave the top (`Follower`), also in web views
        // without scroll anchoring; the browser's own anchoring would move it a second time.
        style={{ overflowAnchor: 'none' }}
        onScroll={onScroll}
        onWheel={onWheel}
        onPointerDown={onPointerDown}
        onKeyDown={onKeyDown}
        onCopy={onCopy}
      >
        <div style={{ height: rows * ROW_HEIGHT, width: `${drawnWidth(store.widest)}ch` }}>
          <div style={{ height: start * ROW_HEIGHT }} />
          {items}
        </div>
      </pre>
    </div>
  );
});
