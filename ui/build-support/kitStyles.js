// A build check: every component of the kit that ends up in the script has its style sheet
// imported (src/styles/kit.js). Without it a component would render unstyled, silently.
const componentModule = /@mantine\/(core|notifications)\/esm\/(?:components\/)?(?:[^/]+\/)*([^/]+)\.module\.css\.mjs$/;
const coreSheet = /@mantine\/core\/styles\/([^/]+)\.css$/;
const notificationsSheet = /@mantine\/notifications\/styles\.css$/;

export function kitStylesCheck() {
  return {
    name: 'kit-styles-check',
    apply: 'build',
    generateBundle(_, bundle) {
      const imported = new Set();
      const used = new Map();
      for (const chunk of Object.values(bundle)) {
        if (chunk.type !== 'chunk') continue;
        for (const [id, module] of Object.entries(chunk.modules)) {
          const rendered = module.renderedLength > 0;
          const component = id.match(componentModule);
          if (component && rendered) {
            used.set(id, component[1] === 'notifications' ? 'notifications' : component[2]);
          }
        }
      }
      for (const id of this.getModuleIds()) {
        const sheet = id.match(coreSheet);
        if (sheet) imported.add(sheet[1]);
        if (notificationsSheet.test(id)) imported.add('notifications');
      }
      const missing = [...new Set(used.values())].filter((name) => !imported.has(name)).sort();
      if (missing.length > 0) {
        this.error(`kit styles not imported in src/styles/kit.js: ${missing.join(', ')}`);
      }
    },
  };
}
