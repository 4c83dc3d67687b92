// Driving the designer page as a person does, and reading what its canvas holds.
import { BASE_URL } from './harness.mjs';

// Opens the designer on a blank 40 x 30 mm label: the browser keeps the last design.
export async function openDesigner(page) {
  await page.goto(`${BASE_URL}/`);
  await page.evaluate(() => localStorage.clear());
  await page.reload();
  await page.waitForFunction(() => globalThis.Konva?.stages?.length === 1);
}

// Each element node as the canvas holds it, in paint order, with the box it covers.
export function canvasNodes(page) {
  return page.evaluate(() => {
    const layer = Konva.stages[0].getLayers()[1];
    return layer.getChildren().map((node) => ({
      type: node.getAttr('labelType'),
      x: node.x(), y: node.y(), width: node.width(), height: node.height(),
      scaleX: node.scaleX(), scaleY: node.scaleY(), rotation: node.rotation(),
      box: node.getClientRect({ relativeTo: layer }),
    }));
  });
}

// Page coordinates of a point of the stage (container pixels).
export async function onPage(page, point) {
  const frame = await page.locator('#stage .konvajs-content').boundingBox();
  return { x: frame.x + point.x, y: frame.y + point.y };
}

export async function centreOfElement(page, index) {
  const point = await page.evaluate((i) => {
    const rect = Konva.stages[0].getLayers()[1].getChildren()[i].getClientRect();
    return { x: rect.x + rect.width / 2, y: rect.y + rect.height / 2 };
  }, index);
  return onPage(page, point);
}

// The middle of a selection handle where it is drawn (the frame may hold it off the corner).
export async function handle(page, name) {
  const point = await page.evaluate((anchor) => {
    const rect = Konva.stages[0].findOne('Transformer').findOne(`.${anchor}`).getClientRect();
    return { x: rect.x + rect.width / 2, y: rect.y + rect.height / 2 };
  }, name);
  return onPage(page, point);
}

// Presses the mouse at from, moves it by `by` in small steps and lets go; whileHeld(), when
// given, runs before the button is released.
export async function drag(page, from, by, whileHeld = null) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (let step = 1; step <= 8; step += 1) await page.mouse.move(from.x + (by.x * step) / 8, from.y + (by.y * step) / 8);
  if (whileHeld) await whileHeld();
  await page.mouse.up();
}

// Turns the selected element with the rotation handle to `degrees` clockwise from upright,
// calling whileHeld() before letting go.
export async function turnWithHandle(page, degrees, whileHeld = null) {
  const rotater = await handle(page, 'rotater');
  const centre = await page.evaluate(() => {
    const rect = Konva.stages[0].findOne('Transformer').nodes()[0].getClientRect();
    return { x: rect.x + rect.width / 2, y: rect.y + rect.height / 2 };
  });
  const { x, y } = await onPage(page, centre);
  const radius = Math.hypot(rotater.x - x, rotater.y - y);
  const angle = (degrees * Math.PI) / 180;
  const target = { x: x + radius * Math.sin(angle), y: y - radius * Math.cos(angle) };
  await page.mouse.move(rotater.x, rotater.y);
  await page.mouse.down();
  // Round the circle, not across it, so the turn goes the way a hand would.
  for (let step = 1; step <= 12; step += 1) {
    const a = (angle * step) / 12;
    await page.mouse.move(x + radius * Math.sin(a), y - radius * Math.cos(a));
  }
  await page.mouse.move(target.x, target.y);
  if (whileHeld) await whileHeld();
  await page.mouse.up();
}

export async function printAndCapture(page) {
  const [request] = await Promise.all([page.waitForRequest('**/print_label_wysiwyg'), page.click('#print')]);
  return request;
}

export async function statusOf(page) {
  await page.waitForFunction(() => document.querySelector('#print-status').dataset.kind !== 'busy');
  return page.$eval('#print-status', (p) => ({ kind: p.dataset.kind, text: p.textContent }));
}

// Taps the middle of an element where the screen shows it now, without scrolling first as
// Playwright's own tap does (which moves the page under a control that stays put on screen).
export async function tapWhereShown(page, selector) {
  const box = await page.locator(selector).boundingBox();
  await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
}

// The box of what the canvas shows of the elements (their pixels more than half covered), in
// design pixels of the label; null when nothing shows.
export async function canvasInk(page) {
  await nextFrames(page);
  return page.evaluate(() => {
    const stage = Konva.stages[0];
    const layer = stage.getLayers()[1];
    const ratio = layer.getCanvas().getPixelRatio();
    const canvas = layer.getCanvas()._canvas;
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let box = null;
    for (let y = 0; y < canvas.height; y += 1) {
      for (let x = 0; x < canvas.width; x += 1) {
        if (data[(y * canvas.width + x) * 4 + 3] < 128) continue;
        if (box === null) box = { left: x, top: y, right: x + 1, bottom: y + 1 };
        box.left = Math.min(box.left, x);
        box.right = Math.max(box.right, x + 1);
        box.top = Math.min(box.top, y);
        box.bottom = Math.max(box.bottom, y + 1);
      }
    }
    if (box === null) return null;
    const zoom = stage.scaleX();
    const toLabelX = (v) => (v / ratio - stage.x()) / zoom;
    const toLabelY = (v) => (v / ratio - stage.y()) / zoom;
    return { left: toLabelX(box.left), right: toLabelX(box.right), top: toLabelY(box.top), bottom: toLabelY(box.bottom) };
  });
}

// The dots that 打印效果 shows, once it has caught up: { width, height, grey } with 0 for a dot.
export async function dotPreviewImage(page) {
  await nextFrames(page);
  await page.waitForFunction(() => document.querySelector('#stage').getAttribute('aria-busy') !== 'true'
    && Konva.stages[0].getLayers()[2].findOne('Image').image());
  const { width, height, grey } = await page.evaluate(async () => {
    const view = Konva.stages[0].getLayers()[2];
    const image = view.findOne('Image').image();
    const canvas = document.createElement('canvas');
    canvas.width = image.width;
    canvas.height = image.height;
    const ctx = canvas.getContext('2d');
    ctx.drawImage(image, 0, 0);
    const data = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
    // One character a pixel: a large label's millions of pixels cross over quickly that way.
    const values = new Uint8Array(data.length / 4);
    for (let i = 0; i < values.length; i += 1) values[i] = data[i * 4];
    let text = '';
    for (let i = 0; i < values.length; i += 8192) text += String.fromCharCode(...values.subarray(i, i + 8192));
    return { width: canvas.width, height: canvas.height, grey: text };
  });
  return { width, height, grey: Uint8Array.from(Buffer.from(grey, 'latin1')) };
}

function nextFrames(page) {
  return page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

// Waits until the page has loaded all it asks for (the printer's font among it) and drawn.
export async function printerFontLoaded(page) {
  await page.waitForLoadState('networkidle');
  await nextFrames(page);
}
