// Light or dark: the system's choice until the reader picks one with the
// theme button, which this device then remembers. A classic script in the
// head, so the page is never drawn in the wrong colours first.
(() => {
  const KEY = 'oxli.theme';
  const root = document.documentElement;
  const systemDark = matchMedia('(prefers-color-scheme: dark)');

  function stored() {
    try {
      const value = localStorage.getItem(KEY);
      return value === 'light' || value === 'dark' ? value : null;
    } catch {
      // Storage can be switched off; the choice then lasts for this visit.
      return null;
    }
  }

  function current() {
    return root.dataset.theme || (systemDark.matches ? 'dark' : 'light');
  }

  function showPressed() {
    const button = document.getElementById('theme-button');
    if (button) button.setAttribute('aria-pressed', current() === 'dark');
  }

  const remembered = stored();
  if (remembered) root.dataset.theme = remembered;

  systemDark.addEventListener('change', showPressed);
  document.addEventListener('DOMContentLoaded', () => {
    showPressed();
    document.getElementById('theme-button').addEventListener('click', () => {
      const next = current() === 'dark' ? 'light' : 'dark';
      root.dataset.theme = next;
      try {
        localStorage.setItem(KEY, next);
      } catch {
        // As above: not remembered, still applied.
      }
      showPressed();
    });
  });
})();
