import { join } from 'node:path';
import { RuleTester } from 'eslint';
import { afterAll, describe, it } from 'vitest';
import { layers } from './layers.js';

RuleTester.afterAll = afterAll;
RuleTester.describe = describe;
RuleTester.it = it;
RuleTester.itOnly = it.only;

const src = join(process.cwd(), 'src');
const options = [{ src }];
const at = (path) => join(src, ...path.split('/'));
const tester = new RuleTester({ languageOptions: { ecmaVersion: 'latest', sourceType: 'module' } });

const valid = (path, code) => ({ filename: at(path), code, options });
const invalid = (path, code, messageId) => ({ filename: at(path), code, options, errors: [{ messageId }] });

tester.run('layers', layers, {
  valid: [
    valid('features/evaluate/output/view/OutputView.tsx', "import { OutputStore } from '../store/outputStore';"),
    valid('features/evaluate/run/useRunMachine.ts', "import { OutputStore } from '../output/store/outputStore';"),
    valid('features/evaluate/editor/languageClient/languageServerHost.ts', "import { invoke } from '../../../../lib/bridge';"),
    valid('features/update/UpdateWatcher.tsx', "import { cn } from '../../lib/cn'; import { NavItem } from '../../components/NavItem';"),
    valid('app/App.tsx', "import { EvaluatePage } from '../features/evaluate/EvaluatePage';"),
    valid('app/App.tsx', "const load = () => import('../features/settings/SettingsPage');"),
    valid('main.tsx', "import { App } from './app/App';"),
    valid('lib/bridge.ts', "import { cn } from './cn';"),
    valid('components/NavItem.tsx', "import { cn } from '../lib/cn';"),
    valid('testSupport/referenceRendering.ts', "import { LineContent } from '../features/evaluate/output/view/OutputView';"),
    valid('features/evaluate/output/store/outputStore.test.ts', "import { storeLines } from '../../../../testSupport/referenceRendering';"),
    valid('features/evaluate/EvaluatePage.tsx', "import toast from 'react-hot-toast';"),
  ],
  invalid: [
    invalid('features/evaluate/EvaluatePage.tsx', "import { SettingsPage } from '../settings/SettingsPage';", 'otherFeature'),
    invalid('features/evaluate/output/view/OutputView.tsx', "import { x } from '../../../../features/update/updateCommands';", 'otherFeature'),
    invalid('features/settings/SettingsPage.tsx', "const load = () => import('../evaluate/EvaluatePage');", 'otherFeature'),
    invalid('features/update/index.ts', "export * from '../settings/settingsCommands';", 'otherFeature'),
    invalid('features/update/index.ts', "export { x } from '../settings/settingsCommands';", 'otherFeature'),
    invalid('features/settings/SettingsPage.tsx', "import { App } from '../../app/App';", 'importsApp'),
    invalid('lib/workInProgress.ts', "import { useRunMachine } from '../features/evaluate/run/useRunMachine';", 'sharedImportsFeature'),
    invalid('components/NavItem.tsx', "import { App } from '../app/App';", 'sharedImportsFeature'),
    invalid('testSupport/render.ts', "import { App } from '../app/App';", 'importsApp'),
    invalid('features/evaluate/output/store/outputStore.ts', "import { storeLines } from '../../../../testSupport/referenceRendering';", 'testSupport'),
  ],
});
