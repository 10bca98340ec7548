// The guide page of pvrhost serve: ties what the person does to the page's state, and each change
// of the state to what draws it.

import { record, deleteTimer, stopRecording } from './commands.js';
import { page } from './dom.js';
import { drawFitted, drawGuide, drawNow, drawShownLegend, focusBack, focusGuide, gridKey, markChosen } from './grid.js';
import { drawPending, drawRecordings, drawTimers } from './lists.js';
import { drawDetails } from './panel.js';
import { search } from './search.js';
import {
  closeChosen, fitWidth, follow, go, listsInterval, loadGroups, loadGuide, loadLists, move, on, placeFromUrl,
  refresh, setSearch, state,
} from './state.js';
import { drawGroups, drawSpan, drawStatus, showGroup } from './status.js';
import { onDay, seconds } from './times.js';

function drawProgress() {
  page.body.dataset.loading = String(state.loading);
  page.guide.setAttribute('aria-busy', String(state.loading));
  if (!state.loading) {
    page.body.dataset.loaded = 'true';
  }
}

on('loading', drawProgress);
on('place', () => {
  page.search.value = state.search;
  showGroup();
});
on('guide', () => {
  drawGuide();
  drawSpan();
});
on('fitted', drawFitted);
on('now', () => {
  drawNow();
  drawFitted();
  drawDetails();
});
on('chosen', () => {
  drawDetails();
  markChosen();
});
on('timers', drawTimers);
on('pending', () => {
  drawDetails();
  drawPending();
});
on('recordings', drawRecordings);
on('lists-loading', () => {
  page.body.dataset.lists = state.listsLoading ? 'loading' : 'loaded';
});
on('groups', () => {
  drawGroups();
  page.body.dataset.groups = 'loaded';
});
on('status', drawStatus);

function closePanel() {
  const back = closeChosen();
  if (back) {
    focusBack(back);
  }
}

// On a narrow window the panel is a sheet over the guide's foot: Tab goes round inside it, so that
// the focus never lands on a control the sheet covers.
const sheet = window.matchMedia('(max-width: 1100px)');

function keepTabInSheet(event) {
  if (event.key !== 'Tab' || !sheet.matches || page.details.hidden) {
    return;
  }
  const controls = [...page.details.querySelectorAll('button, a[href], summary, #details-title')]
    .filter((control) => control.offsetParent !== null && !control.disabled);
  const first = controls[0];
  const last = controls[controls.length - 1];
  if (!page.details.contains(document.activeElement)) {
    return;
  }
  if ((event.shiftKey && document.activeElement === first) || (!event.shiftKey && document.activeElement === last)) {
    event.preventDefault();
    (event.shiftKey ? last : first).focus();
  }
}

function listen() {
  page.skipGuide.addEventListener('click', (event) => {
    if (focusGuide()) {
      event.preventDefault();
    }
  });
  document.addEventListener('keydown', keepTabInSheet);
  // A programme's picture that cannot be loaded leaves no gap.
  page.detailsIcon.addEventListener('error', () => {
    page.detailsIcon.hidden = true;
  });
  for (const button of page.moves) {
    button.addEventListener('click', () => move(button.dataset.move));
  }
  // Tonight as pvrhost has it.
  page.tonight.addEventListener('click', () => {
    if (state.guide) {
      go(seconds(state.guide.tonight.from));
    }
  });
  // The same time of day on the day picked.
  page.day.addEventListener('change', () => {
    const picked = onDay(page.day.value, state.guide ? seconds(state.guide.from) : Date.now() / 1000);
    if (picked !== null) {
      go(picked);
    }
  });
  page.searchForm.addEventListener('submit', (event) => {
    event.preventDefault();
    setSearch(page.search.value.trim());
    search(state.search);
  });
  page.searchClose.addEventListener('click', () => {
    page.searchResults.hidden = true;
    setSearch('');
    page.search.focus();
  });
  page.record.addEventListener('click', () => record(page.result, state.chosen.channel, state.chosen.programme));
  page.cancel.addEventListener('click', () => stopRecording(page.result, state.chosen.programme.timer));
  page.delete.addEventListener('click', () => deleteTimer(page.result, state.chosen.programme.timer));
  page.close.addEventListener('click', closePanel);
  page.rows.addEventListener('keydown', gridKey);
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && state.chosen && !page.confirm.open) {
      event.preventDefault();
      closePanel();
    }
  });
  page.listsRefresh.addEventListener('click', () => loadLists(true));
  window.addEventListener('popstate', () => {
    placeFromUrl();
    loadGuide();
    if (state.search) {
      search(state.search);
    } else {
      page.searchResults.hidden = true;
    }
  });
  let resized = null;
  window.addEventListener('resize', () => {
    clearTimeout(resized);
    resized = setTimeout(() => {
      fitWidth();
      if (state.guide) {
        drawShownLegend();
      }
    }, 150);
  });
}

placeFromUrl();
listen();
loadGroups();
refresh();
if (state.search) {
  search(state.search);
}
setInterval(follow, listsInterval);
