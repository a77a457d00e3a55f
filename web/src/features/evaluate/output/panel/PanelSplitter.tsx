// The output panel's top edge as a splitter: dragged with any pointer, or moved with the arrow
// keys (Shift for bigger steps), Home and End once it has the focus (Tab reaches it).
import { useRef, type KeyboardEvent, type PointerEvent } from 'react';
import { KEY_STEP, MIN_PANEL_HEIGHT, draggedHeight } from './panelSize';

export interface PanelSplitterProps {
  /** The panel's height as shown. */
  height: number;
  /** The most the panel may take. */
  max: number;
  /** A new height asked for; `done` once a drag or key press is over. */
  onResize: (height: number) => void;
  /** A drag begins (true) or ends (false): the panel then follows without animation. */
  onDragging: (dragging: boolean) => void;
}

export function PanelSplitter({ height, max, onResize, onDragging }: PanelSplitterProps) {
  const drag = useRef<{ pointer: number; startY: number; startHeight: number } | null>(null);

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    event.preventDefault(); // no text selection while dragging
    event.currentTarget.setPointerCapture(event.pointerId);
    drag.current = { pointer: event.pointerId, startY: event.clientY, startHeight: height };
    onDragging(true);
  };

  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    const now = drag.current;
    if (!now || now.pointer !== event.pointerId) return;
    onResize(draggedHeight(now.startHeight, now.startY, event.clientY));
  };

  const onPointerEnd = (event: PointerEvent<HTMLDivElement>) => {
    const now = drag.current;
    if (!now || now.pointer !== event.pointerId) return;
    drag.current = null;
    onDragging(false);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const step = event.shiftKey ? 5 * KEY_STEP : KEY_STEP;
    let wanted: number;
    if (event.key === 'ArrowUp') wanted = height + step;
    else if (event.key === 'ArrowDown') wanted = height - step;
    else if (event.key === 'Home') wanted = max;
    else if (event.key === 'End') wanted = MIN_PANEL_HEIGHT;
    else return;
    event.preventDefault();
    onDragging(true);
    onResize(wanted);
  };

  return (
    <div
      role="separator"
      aria-orientation="horizontal"
      aria-label="Resize output"
      aria-valuenow={Math.round(height)}
      aria-valuemin={MIN_PANEL_HEIGHT}
      aria-valuemax={Math.round(max)}
      tabIndex={0}
      className="absolute top-0 left-0 right-0 z-20 h-1.5 cursor-row-resize touch-none outline-none hover:bg-sky-500/40 focus-visible:bg-sky-500/60 active:bg-sky-500/60 transition-colors"
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerEnd}
      onPointerCancel={onPointerEnd}
      onLostPointerCapture={onPointerEnd}
      onKeyDown={onKeyDown}
      onKeyUp={() => onDragging(false)}
      onBlur={() => onDragging(false)}
    />
  );
}
