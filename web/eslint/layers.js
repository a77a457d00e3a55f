// The page's layers as a lint rule: which folder of src/ may import which.
//
//   features/NAME/      one feature: it imports lib/, components/ and its own files, never
//                       another feature and never app/
//   app/                composes the features: with main.tsx the only place that imports them
//   lib/, components/   what several features share: they import no feature and not app/
//   testSupport/        code that only tests use: product code never imports it
//
// Paths are resolved, so the rule holds however deep the importing file is; static imports,
// re-exports and import() of a literal path all count. Package imports are not looked at, nor
// files outside src/ (the benches and the bridge check page may reach into the features).
import { dirname, isAbsolute, relative, resolve, sep } from 'node:path';

const TEST_FILE = /\.test\.[cm]?[jt]sx?$/;

/** Where `file` sits in src/ (`src` itself): null outside it. */
function layerOf(src, file) {
  const path = relative(src, file);
  if (path === '' || path.startsWith('..') || isAbsolute(path)) return null;
  const parts = path.split(sep);
  if (parts.length === 1) return { kind: parts[0].startsWith('main.') ? 'main' : 'root', name: parts[0] };
  if (parts[0] === 'features') return { kind: 'feature', name: `features/${parts[1]}` };
  return { kind: parts[0], name: `${parts[0]}/` };
}

/** @type {import('eslint').Rule.RuleModule} */
export const layers = {
  meta: {
    type: 'problem',
    docs: { description: 'Keeps the imports between the folders of src/ pointing the allowed way' },
    schema: [
      {
        type: 'object',
        properties: { src: { type: 'string', description: 'The absolute path of src/' } },
        required: ['src'],
        additionalProperties: false,
      },
    ],
    messages: {
      otherFeature:
        '{{from}} imports {{to}}: a feature never imports another feature. What both need belongs in lib/ or components/; app/ composes the features.',
      sharedImportsFeature: '{{from}} imports {{to}}: lib/ and components/ serve every feature and never import one, nor app/.',
      composesFeature: '{{from}} imports {{to}}: only app/ (and main.tsx) compose the features.',
      importsApp: '{{from}} imports app/: only main.tsx does.',
      testSupport: '{{from}} imports testSupport/, which only tests may use.',
    },
  },
  create(context) {
    const src = context.options[0].src;
    const file = context.physicalFilename;
    const from = layerOf(src, file);
    if (!from) return {};
    const isTest = TEST_FILE.test(file);

    const check = (node, source) => {
      if (!source || source.type !== 'Literal' || typeof source.value !== 'string') return;
      if (!source.value.startsWith('.')) return;
      const to = layerOf(src, resolve(dirname(file), source.value));
      if (!to || to.name === from.name) return;
      const report = (messageId) => context.report({ node, messageId, data: { from: from.name, to: to.name } });
      if (to.kind === 'feature') {
        if (from.kind === 'feature') report('otherFeature');
        else if (from.kind === 'lib' || from.kind === 'components') report('sharedImportsFeature');
        else if (from.kind !== 'app' && from.kind !== 'main' && from.kind !== 'testSupport') report('composesFeature');
      } else if (to.kind === 'app') {
        if (from.kind === 'lib' || from.kind === 'components') report('sharedImportsFeature');
        else if (from.kind !== 'main') report('importsApp');
      } else if (to.kind === 'testSupport' && !isTest) {
        report('testSupport');
      }
    };

    return {
      ImportDeclaration: (node) => check(node, node.source),
      ExportNamedDeclaration: (node) => check(node, node.source),
      ExportAllDeclaration: (node) => check(node, node.source),
      ImportExpression: (node) => check(node, node.source),
    };
  },
};

/** The rule as a plugin of its own, named "page". */
export default { rules: { layers } };
