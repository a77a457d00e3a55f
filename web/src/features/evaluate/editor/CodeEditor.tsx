import { useEffect, useMemo, useRef } from 'react';
import CodeMirror, { EditorView, placeholder as placeholderText, type ReactCodeMirrorRef } from '@uiw/react-codemirror';
import { githubDarkInit } from '@uiw/codemirror-theme-github';
import { typescriptLanguage } from './editorLanguage';
import { languageServer } from './languageClient/languageServer';

const theme = githubDarkInit({ settings: { fontFamily: 'Roboto Mono' } });

// Lets the main area's background show through, and gives tooltips (completion, hover) the
// editor's font and colours instead of the browser defaults.
const extraEditorTheme = EditorView.theme({
  '&': {
    backgroundColor: 'transparent !important',
  },
  '.cm-tooltip': {
    fontFamily: 'Roboto Mono, monospace !important',
    fontSize: '14px',
    backgroundColor: '#0d1117 !important',
    border: '1px solid #30363d !important',
    color: '#c9d1d9 !important',
  },
  '.cm-tooltip-autocomplete > ul > li[aria-selected]': {
    backgroundColor: '#1f6feb !important',
    color: '#ffffff !important',
  },
  // The rest of the tooltips' parts: the arrow, completion details and documentation.
  '.cm-tooltip .cm-tooltip-arrow:before': {
    borderTopColor: '#30363d !important',
    borderBottomColor: '#30363d !important',
  },
  '.cm-tooltip .cm-tooltip-arrow:after': {
    borderTopColor: '#0d1117 !important',
    borderBottomColor: '#0d1117 !important',
  },
  '.cm-tooltip .cm-completionDetail': { color: '#8b949e' },
  '.cm-tooltip .cm-completionMatchedText': { color: '#58a6ff', textDecoration: 'none' },
  '.cm-tooltip.cm-completionInfo': { backgroundColor: '#161b22 !important' },
});

// CodeMirror's panels (the search panel of Ctrl+F, go to line) in the colours of GitHub Dark:
// its own look has light inputs and grey gradient buttons.
const panelTheme = EditorView.theme({
  '.cm-panels': {
    backgroundColor: '#161b22 !important',
    color: '#c9d1d9 !important',
    fontFamily: 'Roboto Mono, monospace',
  },
  '.cm-panels.cm-panels-top': { borderBottom: '1px solid #30363d !important' },
  '.cm-panels.cm-panels-bottom': { borderTop: '1px solid #30363d !important' },
  '.cm-panel label': { color: '#c9d1d9', fontSize: '12px' },
  '.cm-panel input[type=checkbox]': { accentColor: '#1f6feb' },
  '.cm-textfield': {
    backgroundColor: '#0d1117 !important',
    color: '#c9d1d9 !important',
    border: '1px solid #30363d !important',
    borderRadius: '4px',
    outline: 'none',
  },
  '.cm-textfield:focus': { borderColor: '#1f6feb !important' },
  '.cm-textfield::placeholder': { color: '#8b949e' },
  '.cm-button': {
    backgroundImage: 'none !important',
    backgroundColor: '#21262d !important',
    color: '#c9d1d9 !important',
    border: '1px solid #30363d !important',
    borderRadius: '4px',
  },
  '.cm-button:hover': { backgroundColor: '#30363d !important' },
  '.cm-button:active': { backgroundColor: '#1f6feb !important', color: '#ffffff !important' },
  '.cm-panel button[name=close]': { color: '#8b949e !important' },
  '.cm-panel button[name=close]:hover': { color: '#c9d1d9 !important' },
  '.cm-searchMatch': { backgroundColor: '#9e6a0366', outline: '1px solid #9e6a03' },
  '.cm-searchMatch.cm-searchMatch-selected': { backgroundColor: '#1f6feb80' },
});

const basicSetup = { lineNumbers: false, foldGutter: false };

export interface CodeEditorProps {
  value: string;
  setValue: (value: string) => void;
  /** Shown while the document is empty; empty for none. */
  placeholder: string;
  /** False while the editor's page is hidden. Coming back gives the editor the focus again. */
  active: boolean;
}

export function CodeEditor({ value, setValue, placeholder, active }: CodeEditorProps) {
  const editor = useRef<ReactCodeMirrorRef>(null);
  // The language and the theme rules first; what depends on the properties after them.
  const extensions = useMemo(
    () => [typescriptLanguage, languageServer, extraEditorTheme, panelTheme, placeholder ? placeholderText(placeholder) : []],
    [placeholder],
  );

  // The browser keeps the scroll position of a hidden element, and the editor measures itself
  // anew when it becomes visible; only the focus, taken by whatever was clicked to leave, is lost.
  const wasActive = useRef(active);
  useEffect(() => {
    if (active && !wasActive.current) editor.current?.view?.focus();
    wasActive.current = active;
  }, [active]);

  return (
    <CodeMirror
      ref={editor}
      value={value}
      theme={theme}
      extensions={extensions}
      onChange={(text) => setValue(text)}
      height="100%"
      className="h-full min-h-full"
      basicSetup={basicSetup}
    />
  );
}
