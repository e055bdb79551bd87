"""Measurements of the page as it is drawn, made in the browser from the
page's own computed styles."""

# Every run of text the reader can see (text nodes, the fields' values and
# placeholders), each as {text, kind, color, background, ratio, size}: the
# WCAG contrast of its colour on the background that is really behind it,
# the layers of half-transparent backgrounds put together.
TEXT_RUNS = """
function parse(color) {
  const numbers = color.match(/[\\d.]+/g).map(Number);
  return {r: numbers[0], g: numbers[1], b: numbers[2],
          a: numbers.length > 3 ? numbers[3] : 1};
}
function over(top, bottom) {
  const a = top.a + bottom.a * (1 - top.a);
  const mix = key => (top[key] * top.a + bottom[key] * bottom.a * (1 - top.a)) / a;
  return {r: mix('r'), g: mix('g'), b: mix('b'), a};
}
function backgroundBehind(element) {
  const layers = [];
  for (let at = element; at; at = at.parentElement) {
    const layer = parse(getComputedStyle(at).backgroundColor);
    if (layer.a > 0) layers.push(layer);
    if (layer.a >= 1) break;
  }
  let color = {r: 255, g: 255, b: 255, a: 1};
  if (layers.length && layers.at(-1).a < 1) {
    throw new Error('no opaque background behind ' + element.outerHTML.slice(0, 80));
  }
  for (const layer of layers.reverse()) color = over(layer, color);
  return color;
}
function luminance({r, g, b}) {
  const linear = v => {
    v /= 255;
    return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}
function ratio(foreground, background) {
  const [light, dark] = [luminance(foreground), luminance(background)]
      .sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}
function shown(element) {
  if (!element.checkVisibility({opacityProperty: true, visibilityProperty: true})) {
    return false;
  }
  const box = element.getBoundingClientRect();
  return box.width > 1 && box.height > 1;
}
function measure(element, text, kind, color) {
  const background = backgroundBehind(element);
  const foreground = over(parse(color), background);
  const style = getComputedStyle(element);
  return {text: text.slice(0, 60), kind, color,
          background: `rgb(${background.r}, ${background.g}, ${background.b})`,
          ratio: ratio(foreground, background),
          size: parseFloat(style.fontSize),
          className: element.className && String(element.className)};
}
const runs = [];
const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
for (let node = walker.nextNode(); node; node = walker.nextNode()) {
  const parent = node.parentElement;
  if (!node.textContent.trim() || !shown(parent)) continue;
  runs.push(measure(parent, node.textContent.trim(), 'text',
                    getComputedStyle(parent).color));
}
for (const field of document.querySelectorAll('input')) {
  if (!shown(field)) continue;
  if (field.value) {
    runs.push(measure(field, field.value, 'value', getComputedStyle(field).color));
  } else if (field.placeholder) {
    runs.push(measure(field, field.placeholder, 'placeholder',
                      getComputedStyle(field, '::placeholder').color));
  }
}
return runs;
"""

# Injects axe-core (its source as the first argument) and runs it on the
# whole document: the serious and critical violations, each as
# [rule, impact, [the elements' selectors]].
AXE_RUN = """
const done = arguments[arguments.length - 1];
if (!window.axe) (0, eval)(arguments[0]);
axe.run(document, {resultTypes: ['violations']}).then(result => done(
    result.violations
        .filter(violation => ['serious', 'critical'].includes(violation.impact))
        .map(violation => [violation.id, violation.impact,
                           violation.nodes.map(node => node.target.join(' '))])))
  .catch(error => done([['axe failed', String(error), []]]));
"""


def low_contrast(driver, least=4.5):
    """The runs of text drawn below the contrast ratio least, and all runs."""
    runs = driver.execute_script(TEXT_RUNS)
    return [run for run in runs if run["ratio"] < least], runs
