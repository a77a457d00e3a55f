// The number of problems the language server found in the editor's text, in the editor's lower
// right corner: "1 problem", "2 problems", nothing when there are none. It counts the
// diagnostics shown as underlines (@codemirror/lint's state), so it always agrees with them.
import { EditorView, ViewPlugin, type ViewUpdate } from '@uiw/react-codemirror';
import { diagnosticCount } from '@codemirror/lint';

/** The summary's text for `count` problems; empty for none. */
export function problemsText(count: number): string {
  if (count <= 0) return '';
  return count === 1 ? '1 problem' : `${count.toLocaleString('en-US')} problems`;
}

const summaryTheme = EditorView.theme({
  '.cm-problems-summary': {
    position: 'absolute',
    right: '10px',
    bottom: '6px',
    zIndex: '10',
    pointerEvents: 'none',
    padding: '1px 8px',
    borderRadius: '4px',
    border: '1px solid #30363d',
    backgroundColor: '#0d1117',
    color: '#f97583',
    fontFamily: 'Roboto Mono, monospace',
    fontSize: '12px',
  },
});

const summaryPlugin = ViewPlugin.fromClass(
  class {
    readonly dom: HTMLElement;
    private shown = '';

    constructor(view: EditorView) {
      this.dom = document.createElement('div');
      this.dom.className = 'cm-problems-summary';
      this.dom.setAttribute('aria-live', 'polite');
      this.dom.hidden = true;
      view.dom.appendChild(this.dom);
      this.show(view);
    }

    update(update: ViewUpdate) {
      this.show(update.view);
    }

    private show(view: EditorView) {
      const text = problemsText(diagnosticCount(view.state));
      if (text === this.shown) return;
      this.shown = text;
      this.dom.textContent = text;
      this.dom.hidden = text === '';
    }

    destroy() {
      this.dom.remove();
    }
  },
);

/** The summary as an editor extension. */
export const problemsSummary = [summaryPlugin, summaryTheme];
