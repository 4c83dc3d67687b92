// The history page: readable times, previews that went missing, and re-print.
import { callService } from './reply.js';

const STAMP = /^(\d{4})(\d{2})(\d{2})_(\d{2})(\d{2})(\d{2})$/;

for (const time of document.querySelectorAll('time[data-stamp]')) {
  const parts = STAMP.exec(time.dataset.stamp);
  if (!parts) continue;
  const [, year, month, day, hour, minute, second] = parts;
  time.dateTime = `${year}-${month}-${day}T${hour}:${minute}:${second}`;
  time.textContent = `${year}-${month}-${day} ${hour}:${minute}:${second}`;
}

const tasks = document.getElementById('tasks');

// A preview drawn smaller than its dots is smoothed, so that thin lines stay visible.
function markReduced(image) {
  if (!image.naturalWidth) return;
  const shown = Math.min(image.clientWidth / image.naturalWidth, image.clientHeight / image.naturalHeight);
  image.classList.toggle('reduced', shown < 1);
}

const previews = () => tasks.querySelectorAll('.task-preview img');
tasks.addEventListener('load', (event) => {
  if (event.target instanceof HTMLImageElement) markReduced(event.target);
}, true);
new ResizeObserver(() => previews().forEach(markReduced)).observe(tasks);
previews().forEach(markReduced);

function showMissing(image) {
  const note = document.createElement('p');
  note.className = 'no-preview';
  note.textContent = '预览图无法加载';
  image.replaceWith(note);
}

// Load errors do not bubble, so the list listens while they travel down; a preview that
// failed before this script ran is found by its state.
tasks.addEventListener('error', (event) => {
  if (event.target instanceof HTMLImageElement) showMissing(event.target);
}, true);
previews().forEach((image) => {
  if (image.complete && image.naturalWidth === 0) showMissing(image);
});

tasks.addEventListener('click', async (event) => {
  const button = event.target.closest('button.reprint');
  if (!button) return;
  const status = button.nextElementSibling;
  button.disabled = true;
  status.dataset.kind = 'busy';
  status.textContent = '正在发送到打印机…';
  try {
    const reply = await callService(button.dataset.url);
    status.dataset.kind = reply.ok ? 'ok' : 'error';
    status.textContent = reply.message;
  } finally {
    button.disabled = false;
  }
});
