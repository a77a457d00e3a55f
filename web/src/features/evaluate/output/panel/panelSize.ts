// The output panel's height: how far it may be dragged, where it starts, and the size the user
// chose, which lasts as long as the app does (the page is never reloaded, and nothing is kept in
// browser storage).
//
// Threads: the page's main thread.

/** The height the panel opens at, room allowing. */
export const DEFAULT_PANEL_HEIGHT = 250;
/** The panel's header row with its margins, and one row of output in its box. */
export const MIN_PANEL_HEIGHT = 96;
/**
 * The editor keeps room for four lines: CodeMirror's 1.4 line height at the page's 16 px, and
 * the 4 px padding above and below its content.
 */
export const MIN_EDITOR_HEIGHT = Math.ceil(4 * 16 * 1.4 + 8);
/** One arrow key press on the splitter moves it by an output row; with Shift, by five. */
export const KEY_STEP = 20;

/**
 * The height to show for a wanted one, in a page `pageHeight` high: no more than leaves the
 * editor its four lines, and no less than the panel's header needs (which wins in a window too
 * small for both).
 */
export function clampPanelHeight(wanted: number, pageHeight: number): number {
  const most = pageHeight - MIN_EDITOR_HEIGHT;
  return Math.round(Math.max(MIN_PANEL_HEIGHT, Math.min(wanted, most)));
}

/** The height asked for by dragging the top edge from `startY` (at `startHeight`) to `y`. */
export const draggedHeight = (startHeight: number, startY: number, y: number) => startHeight + (startY - y);

let chosen: number | null = null;

/** The height the user last gave the panel, or the default until then. */
export const wantedPanelHeight = () => chosen ?? DEFAULT_PANEL_HEIGHT;

/** Keeps the height the user gave the panel for the rest of the app's life. */
export function choosePanelHeight(height: number) {
  chosen = height;
}
