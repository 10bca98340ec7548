// pvrhost's search, the one its command line has: the titles and descriptions of the programmes
// on now and to come, up to a week ahead, in the group shown.

import { api } from './api.js';
import { element, page, say } from './dom.js';
import { programmeKey } from './programme.js';
import { goToProgramme, state } from './state.js';
import { dayAndClock, hourOf, seconds } from './times.js';

const searchResultsShown = 40;

// Where a search looked: the group as the line-up names it, once pvrhost has answered.
function searchedIn(answer) {
  const group = (answer && answer.group) || state.group;
  return group ? `in the group ${group}` : 'in all channels';
}

function foundItem(channel, programme) {
  const start = seconds(programme.start);
  const item = element('button', { type: 'button', className: 'found' },
    element('span', { className: 'when', textContent: dayAndClock(start) }),
    element('span', { className: 'channel-name', textContent: channel.name }),
    element('span', { className: 'title', textContent: programme.title || '(no title)' }));
  item.dataset.channelUid = channel.uniqueId;
  item.dataset.start = start;
  item.dataset.key = programmeKey(channel, programme);
  item.addEventListener('click', async () => {
    await goToProgramme(channel, programme, hourOf(start), { key: item.dataset.key, inSearch: true });
    page.rows.querySelector('.programme.selected')?.scrollIntoView({ block: 'nearest' });
    page.detailsTitle.focus();
  });
  return element('li', {}, item);
}

function matched(count, answer, text, cut) {
  const programmes = `${count} programme${count === 1 ? '' : 's'}`;
  return `${programmes} on now or to come ${searchedIn(answer)} match${count === 1 ? 'es' : ''} “${text}”${cut ? `; the first ${searchResultsShown}` : ''}:`;
}

// Shows what the search for `text` finds; an empty text hides the results.
export async function search(text) {
  page.searchAll.hidden = true;
  if (!text.trim()) {
    page.searchResults.hidden = true;
    return;
  }
  page.searchResults.hidden = false;
  page.searchHeading.textContent = `Searching for “${text}” ${searchedIn()}…`;
  page.searchList.replaceChildren();
  let answer;
  try {
    answer = await api.search(text, state.group);
  } catch (failure) {
    say(page.searchHeading, `The search could not be made. ${failure.message}`, failure.detail, true);
    return;
  }
  const found = answer.results;
  const cut = found.length > searchResultsShown;
  page.searchHeading.textContent = found.length === 0
    ? `Nothing on now or to come ${searchedIn(answer)} matches “${text}”.`
    : matched(found.length, answer, text, cut);
  const items = (list) => list.map(({ channel, programme }) => foundItem(channel, programme));
  page.searchList.replaceChildren(...items(found.slice(0, searchResultsShown)));
  if (cut) {
    page.searchAll.hidden = false;
    page.searchAll.textContent = `Show all ${found.length}`;
    page.searchAll.onclick = () => {
      page.searchList.replaceChildren(...items(found));
      page.searchHeading.textContent = matched(found.length, answer, text, false);
      page.searchAll.hidden = true;
      page.searchList.querySelector('.found')?.focus();
    };
  }
}
