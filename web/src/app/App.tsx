import { useEffect, useState } from 'react';
import { Toaster } from 'react-hot-toast';
import { NotepadText, Settings2 } from 'lucide-react';
import { NavItem } from '../components/NavItem';
import { EvaluatePage } from '../features/evaluate/EvaluatePage';
import { once, useDeferredModule } from '../lib/deferredModule';

// What the first paint does not need comes in chunks of its own, loaded once the page has
// painted: the Settings page, and the update watcher, whose check would otherwise compete with
// the start-up for the machine.
const loadSettings = once(() => import('../features/settings/SettingsPage'));
const loadUpdateWatcher = once(() => import('../features/update/UpdateWatcher'));

const EVALUATE = 0;
const SETTINGS = 1;

const toastOptions = {
  style: {
    fontSize: '0.9rem',
    color: '#f0f0f0',
    backgroundColor: '#212121',
    border: '1px solid #30363d',
    borderRadius: '5px',
    padding: '12px 8px',
    userSelect: 'none',
  },
} as const;

/**
 * A reload would throw away the editor text and restart the update check, so the keys that
 * reload a browser page (F5, Ctrl/Cmd+R with or without Shift) never reach the web view. What
 * Ctrl/Cmd+R does instead is up to the Evaluate page, and only while it is shown.
 */
function useReloadGuard() {
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const reloadChord = (event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'r';
      if (reloadChord || event.key === 'F5') event.preventDefault();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, []);
}

export function App() {
  const [activePage, setActivePage] = useState(EVALUATE);
  useReloadGuard();
  const SettingsPage = useDeferredModule(loadSettings, activePage === SETTINGS)?.SettingsPage;
  const UpdateWatcher = useDeferredModule(loadUpdateWatcher)?.UpdateWatcher;

  return (
    <>
      <Toaster position="bottom-right" toastOptions={toastOptions} />
      {UpdateWatcher && <UpdateWatcher />}
      <div className="grid grid-cols-[170px_1fr] h-screen">
        <aside>
          <nav className="bg-neutral-900 h-full min-h-screen border-r border-neutral-800 flex flex-col">
            <NavItem isActive={activePage === EVALUATE} onSelect={() => setActivePage(EVALUATE)}>
              <NotepadText className="w-4 h-4" />
              Evaluate
            </NavItem>
            <div className="flex-1" />
            <NavItem isActive={activePage === SETTINGS} onSelect={() => setActivePage(SETTINGS)} small>
              <Settings2 className="w-4 h-4" />
              Settings
            </NavItem>
          </nav>
        </aside>
        <main className="bg-neutral-950 h-screen min-h-screen max-h-screen max-w-full overflow-auto">
          {/* The Evaluate page lives for the whole session, so that its code, undo history,
              output and run are all still there after a look at Settings. */}
          <div hidden={activePage !== EVALUATE}>
            <EvaluatePage isActive={activePage === EVALUATE} />
          </div>
          {activePage === SETTINGS && SettingsPage && <SettingsPage />}
        </main>
      </div>
    </>
  );
}
