// The host commands the Settings page uses, typed.
import { invoke } from '../../lib/bridge';

/** The running application's version, e.g. "0.1.0". */
export const appVersion = () => invoke<string>('plugin:app|version');
