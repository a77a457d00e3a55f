import { useEffect, useState } from 'react';
import MavlinLogo from '../../assets/MavlinLogo.svg';
import { appVersion as queryAppVersion } from './settingsCommands';

export function SettingsPage() {
  const [appVersion, setAppVersion] = useState('');

  useEffect(() => {
    let shown = true;
    // A failed query leaves the line empty; there is nothing useful to tell the user.
    queryAppVersion().then(
      (version) => {
        if (shown) setAppVersion(version);
      },
      () => {},
    );
    return () => {
      shown = false;
    };
  }, []);

  return (
    <div className="p-6 select-none">
      <h1 className="text-2xl font-semibold mb-4">Settings</h1>
      <h2 className="text-lg font-medium mb-4">About</h2>
      <div className="flex flex-row items-center gap-6">
        <img src={MavlinLogo} alt="Mavlin Logo" className="h-24" />
      </div>
      <div className="mt-4 text-neutral-400">{appVersion}</div>
    </div>
  );
}
