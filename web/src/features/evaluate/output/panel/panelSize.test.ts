import { describe, expect, it } from 'vitest';
import { DEFAULT_PANEL_HEIGHT, MIN_EDITOR_HEIGHT, MIN_PANEL_HEIGHT, clampPanelHeight, draggedHeight } from './panelSize';

describe('the output panel height', () => {
  it('leaves the editor four lines of 22.4 px and its padding', () => {
    expect(MIN_EDITOR_HEIGHT).toBe(98);
  });

  it.each([
    ['the default in a tall page', DEFAULT_PANEL_HEIGHT, 700, 250],
    ['the default, less where the editor would get fewer than four lines', DEFAULT_PANEL_HEIGHT, 300, 300 - 98],
    ['a height that fits', 400, 700, 400],
    ['more than leaves the editor its lines', 680, 700, 700 - 98],
    ['less than the header needs', 20, 700, MIN_PANEL_HEIGHT],
    ['a page too small for both: the header wins', 250, 150, MIN_PANEL_HEIGHT],
    ['fractions from a pointer are rounded', 300.6, 700, 301],
  ])('%s', (_, wanted, page, shown) => {
    expect(clampPanelHeight(wanted, page)).toBe(shown);
  });

  it('keeps a height chosen in a big window and gives it back when the window grows again', () => {
    const chosen = clampPanelHeight(500, 900);
    expect(chosen).toBe(500);
    expect(clampPanelHeight(chosen, 400)).toBe(302);
    expect(clampPanelHeight(chosen, 900)).toBe(500);
  });

  it('grows when the edge is dragged up and shrinks when it is dragged down', () => {
    expect(draggedHeight(250, 450, 350)).toBe(350);
    expect(draggedHeight(250, 450, 500)).toBe(200);
  });
});
