// How a line's time is shown: HH:MM beside it, the whole date and time on
// hover, and the exact instant for machines and screen readers.
function twoDigits(number) {
  return String(number).padStart(2, '0');
}

export function clockTime(date) {
  return `${twoDigits(date.getHours())}:${twoDigits(date.getMinutes())}`;
}

export function fullTime(date) {
  return date.toLocaleString(
      undefined, {dateStyle: 'full', timeStyle: 'medium'});
}

export function timeElement(date) {
  const element = document.createElement('time');
  element.dateTime = date.toISOString();
  element.title = fullTime(date);
  element.textContent = clockTime(date);
  return element;
}
