// Reading and driving the operator screens through WebDriver: elements by CSS selector, clicks,
// texts, pointer drags, and form fields by their labels.
import { until } from './driver.mjs';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

// Finds the form control labelled `label` (its aria-label, or the text of its <label>) within
// the first element matching `scope`.
const FIND_CONTROL = `
  const findControl = (label, scope) => {
    const root = scope ? document.querySelector(scope) : document;
    if (!root) return null;
    const labelled = root.querySelector('[aria-label="' + CSS.escape(label) + '"]');
    if (labelled) return labelled;
    const tag = [...root.querySelectorAll('label')].find((e) => e.textContent.trim() === label);
    return (tag && document.getElementById(tag.htmlFor)) || null;
  };`;

// Marks that control for a WebDriver command; null when there is none.
const MARK_CONTROL = `${FIND_CONTROL}
  const control = findControl(arguments[0], arguments[1]);
  if (!control) return null;
  document.querySelectorAll('[data-e2e-control]').forEach((e) => e.removeAttribute('data-e2e-control'));
  control.setAttribute('data-e2e-control', '1');
  return true;`;

// The control's value, read in one step (a re-render cannot come between finding and reading).
const CONTROL_VALUE = `${FIND_CONTROL}
  const control = findControl(arguments[0], arguments[1]);
  return control ? control.value : null;`;

export class Page {
  constructor(session) {
    this.session = session;
  }

  async find(selector) {
    const found = await this.session.request('POST', '/element', { using: 'css selector', value: selector });
    return found[ELEMENT];
  }

  async findAll(selector) {
    const found = await this.session.request('POST', '/elements', { using: 'css selector', value: selector });
    return found.map((element) => element[ELEMENT]);
  }

  async click(selector) {
    await this.session.request('POST', `/element/${await this.find(selector)}/click`, {});
  }

  // The text of the first element matching the selector, or null when there is none.
  text(selector) {
    return this.session.execute('const e = document.querySelector(arguments[0]); return e ? e.textContent : null;', selector);
  }

  texts(selector) {
    return this.session.execute('return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent);', selector);
  }

  // The button whose text or label is `name`.
  async clickButton(name) {
    const id = await this.session.execute(
      `const b = [...document.querySelectorAll('button')].find((e) => e.textContent.trim() === arguments[0] || e.getAttribute('aria-label') === arguments[0]);
       if (!b) return null; b.setAttribute('data-e2e-target', '1'); return true;`,
      name,
    );
    if (!id) throw new Error(`no button ${name}`);
    await this.click('[data-e2e-target]');
    await this.session.execute(`document.querySelector('[data-e2e-target]')?.removeAttribute('data-e2e-target');`);
  }

  async waitForText(selector, expected, what = selector) {
    return until(async () => (await this.text(selector)) === expected, { timeoutMs: 10000, what: `${what} to read ${expected}` });
  }

  // Presses the mouse at fraction `from` of the element's width, moves to `to`, and lets go.
  async drag(selector, from, to) {
    const rect = await this.session.request('GET', `/element/${await this.find(selector)}/rect`);
    const y = Math.round(rect.y + rect.height / 2);
    const at = (fraction) => Math.round(rect.x + rect.width * fraction);
    await this.session.request('POST', '/actions', {
      actions: [
        {
          type: 'pointer',
          id: 'mouse',
          parameters: { pointerType: 'mouse' },
          actions: [
            { type: 'pointerMove', duration: 0, x: at(from), y },
            { type: 'pointerDown', button: 0 },
            { type: 'pointerMove', duration: 150, x: at((from + to) / 2), y },
            { type: 'pointerMove', duration: 150, x: at(to), y },
            { type: 'pointerUp', button: 0 },
          ],
        },
      ],
    });
    await this.session.request('DELETE', '/actions');
  }

  // The selector of the form control labelled `label`, once it is on the page.
  async control(label, scope = null) {
    const found = await until(() => this.session.execute(MARK_CONTROL, label, scope), { what: `the field ${label}` });
    return found && '[data-e2e-control]';
  }

  // The value of the control labelled `label`, or null while there is none.
  valueOf(label, scope = null) {
    return this.session.execute(CONTROL_VALUE, label, scope);
  }

  // Types into a text field as the operator would: empties it, then sends the keys.
  async type(label, text, scope = null) {
    const element = await this.find(await this.control(label, scope));
    await this.session.request('POST', `/element/${element}/clear`, {});
    if (text !== '') await this.session.request('POST', `/element/${element}/value`, { text });
  }

  // Sets a choice list or a time field, whose native pickers WebDriver cannot reach, the way the
  // picker would: the new value and its input and change events.
  async pick(label, value, scope = null) {
    const selector = await this.control(label, scope);
    await this.session.execute(
      `const e = document.querySelector(arguments[0]);
       const proto = e instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
       Object.getOwnPropertyDescriptor(proto, 'value').set.call(e, arguments[1]);
       e.dispatchEvent(new Event('input', { bubbles: true }));
       e.dispatchEvent(new Event('change', { bubbles: true }));`,
      selector,
      value,
    );
  }

  // A double click on the first element matching the selector; `gapMs` apart, as a hand
  // clicks, the page has time to answer the first click before the second comes.
  async doubleClick(selector, gapMs = 0) {
    const element = await this.find(selector);
    await this.session.request('POST', '/actions', {
      actions: [
        {
          type: 'pointer',
          id: 'mouse',
          parameters: { pointerType: 'mouse' },
          actions: [
            { type: 'pointerMove', duration: 0, origin: { [ELEMENT]: element }, x: 0, y: 0 },
            { type: 'pointerDown', button: 0 },
            { type: 'pointerUp', button: 0 },
            { type: 'pause', duration: gapMs },
            { type: 'pointerDown', button: 0 },
            { type: 'pointerUp', button: 0 },
          ],
        },
      ],
    });
    await this.session.request('DELETE', '/actions');
  }
}
