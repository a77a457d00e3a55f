import { StrictMode } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import './index.css';
import { App } from './app/App';

// Rendered at once, while the entry script runs, instead of in a task of its own: the web view
// would otherwise paint an empty frame in between, and the page's first real frame would come
// one frame later.
const root = createRoot(document.getElementById('root')!);
flushSync(() =>
  root.render(
    <StrictMode>
      <App />
    </StrictMode>,
  ),
);
