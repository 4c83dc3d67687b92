// The label designer: a Konva stage in the label's proportions, the element tools, selecting,
// dragging and transforming elements, undo, and printing.
import { callService } from '../reply.js';
import { FitWarnings } from './fit_warnings.js';
import { elementName } from './overflow.js';
import { showMissingGlyphs } from './missing_glyphs.js';
import { PictureError, pictureFromFile } from './picture.js';
import { printedElement } from './print_geometry.js';
import { DotPreview } from './print_preview.js';
import { loadPrinterFont } from './printer_font.js';
import { applyProperty, readNumber, showNodeProperties } from './properties.js';
import {
  elementFromNode,
  freshTableId,
  isElementNode,
  keepTableScaleInSize,
  nodeFromElement,
} from './shapes.js';
import { keepReachable, snapBox } from './snapping.js';
import { UndoHistory, forgetClearedDesign, keepClearedDesign, loadClearedDesign, loadDesign, saveDesign } from './store.js';
import { usePrinterFont } from './text_layout.js';
import { COPIES_MAX, LABEL_MM_MAX, LABEL_MM_MIN, labelGeometry } from './units.js';

const Konva = globalThis.Konva;
const $ = (id) => document.getElementById(id);

// Screen pixels of grey around the label, where handles of elements at the edge stay usable.
const STAGE_MARGIN = 28;
const SNAP_SCREEN_PX = 6;
// How much of an element (design pixels) must stay on the label when it is dragged away.
const KEEP_ON_LABEL = 10;
const NUDGE = 1;
const NUDGE_LARGE = 10;
const DUPLICATE_OFFSET = 20;
// A new text is about 4 mm tall on the label.
const NEW_TEXT_FONT_SIZE = 40;
const COMMIT_DELAY_MS = 400;
const COARSE_POINTER = window.matchMedia('(pointer: coarse)').matches;
const ANCHOR_SIZE = COARSE_POINTER ? 18 : 10;
// Sides of the selection where the rotation handle may go, in order of preference.
const ROTATER_SIDES = [0, 180, 90, 270];

const dom = {
  wrap: $('stage-wrap'),
  stage: $('stage'),
  dropHint: $('drop-hint'),
  info: $('canvas-info'),
  labelWidth: $('label-width'),
  labelHeight: $('label-height'),
  copies: $('copies'),
  printButton: $('print'),
  printStatus: $('print-status'),
  fileInput: $('picture-file'),
  props: $('props'),
  propsEmpty: $('props-empty'),
  dotPreview: $('dot-preview'),
  camera: $('camera'),
  cameraPanel: $('camera-panel'),
};

let geometry = labelGeometry(40, 30);
let zoom = 1;
let selected = null;
let commitTimer = null;
const history = new UndoHistory();

const stage = new Konva.Stage({ container: dom.stage, width: 10, height: 10 });
const paperLayer = new Konva.Layer({ listening: false });
const paper = new Konva.Rect({ x: 0, y: 0, fill: '#fff', shadowColor: '#000', shadowOpacity: 0.18, shadowBlur: 10, shadowOffsetY: 2 });
paperLayer.add(paper);
const contentLayer = new Konva.Layer();
// The black-and-white print view lies over the elements and under the handles; its dots are
// enlarged without smoothing so that each one shows.
const dotLayer = new Konva.Layer({ listening: false, visible: false, imageSmoothingEnabled: false });
const dotImage = new Konva.Image({ x: 0, y: 0 });
dotLayer.add(dotImage);
const uiLayer = new Konva.Layer();
const guideStyle = { stroke: '#e0458b', strokeWidth: 1, strokeScaleEnabled: false, dash: [4, 4], visible: false, listening: false };
const verticalGuide = new Konva.Line(guideStyle);
const horizontalGuide = new Konva.Line(guideStyle);
const transformer = new Konva.Transformer({
  rotateEnabled: true,
  flipEnabled: false,
  keepRatio: true,
  ignoreStroke: true,
  rotationSnaps: [0, 45, 90, 135, 180, 225, 270, 315],
  rotationSnapTolerance: 4,
  anchorSize: ANCHOR_SIZE,
  // The handles sit just outside the element, so on a small text they neither cover its
  // glyphs nor each other; a finger gets the four corners only.
  padding: ANCHOR_SIZE / 2 + 1,
  enabledAnchors: COARSE_POINTER ? ['top-left', 'top-right', 'bottom-left', 'bottom-right'] : undefined,
  rotateAnchorOffset: COARSE_POINTER ? 34 : 26,
  anchorCornerRadius: 3,
  anchorStroke: '#2f6fde',
  borderStroke: '#2f6fde',
  // A node may not collapse or turn inside out: the service draws a negative scale as a
  // one-dot sliver, not as a mirror image.
  boundBoxFunc: (oldBox, newBox) => (Math.abs(newBox.width) < 3 || Math.abs(newBox.height) < 3 ? oldBox : newBox),
});
uiLayer.add(verticalGuide, horizontalGuide, transformer);
stage.add(paperLayer, contentLayer, dotLayer, uiLayer);
const fitWarnings = new FitWarnings({ overlay: uiLayer, propsNote: $('props-overflow'), printWarning: $('print-warning') });
const dotPreview = new DotPreview(contentLayer, dotImage, dom.stage);

function elementNodes() {
  return contentLayer.getChildren().filter(isElementNode);
}

// The rotation handle goes above the selection, or on another side where above it would be cut
// off by the stage's edge (an element at the label's top), so that it can always be grabbed.
function placeRotater() {
  if (!selected || transformer.isTransforming()) return;
  const half = ANCHOR_SIZE / 2;
  for (const side of ROTATER_SIDES) {
    transformer.rotateAnchorAngle(side);
    transformer.forceUpdate();
    const p = transformer.findOne('.rotater').getAbsolutePosition();
    if (p.x >= half && p.y >= half && p.x <= stage.width() - half && p.y <= stage.height() - half) return;
  }
  transformer.rotateAnchorAngle(ROTATER_SIDES[0]);
  transformer.forceUpdate();
}

function showFit() {
  placeRotater();
  fitWarnings.update(elementNodes(), selected, geometry.canvasWidth, geometry.canvasHeight);
  showMissingGlyphs(elementNodes(), selected, $('print-glyphs'), $('props-glyphs'));
}

function redraw() {
  showFit();
  contentLayer.batchDraw();
  uiLayer.batchDraw();
  scheduleDotPreview();
}

// ---- label size and zoom ----

function labelSizeErrors() {
  const errors = [];
  for (const [input, name] of [[dom.labelWidth, '宽度'], [dom.labelHeight, '高度']]) {
    const value = readNumber(input);
    const bad = !(value >= LABEL_MM_MIN && value <= LABEL_MM_MAX);
    input.setAttribute('aria-invalid', String(bad));
    if (bad) errors.push(`标签${name}应在 ${LABEL_MM_MIN} 到 ${LABEL_MM_MAX} mm 之间。`);
  }
  return errors;
}

function copiesError() {
  const value = readNumber(dom.copies);
  const bad = !(Number.isInteger(value) && value >= 1 && value <= COPIES_MAX);
  dom.copies.setAttribute('aria-invalid', String(bad));
  return bad ? `份数应为 1 到 ${COPIES_MAX} 之间的整数。` : null;
}

function applyLabelSize() {
  if (labelSizeErrors().length > 0) return false;
  geometry = labelGeometry(readNumber(dom.labelWidth), readNumber(dom.labelHeight));
  paper.size({ width: geometry.canvasWidth, height: geometry.canvasHeight });
  contentLayer.clip({ x: 0, y: 0, width: geometry.canvasWidth, height: geometry.canvasHeight });
  verticalGuide.points([0, 0, 0, geometry.canvasHeight]);
  horizontalGuide.points([0, 0, geometry.canvasWidth, 0]);
  dom.info.textContent = `${geometry.widthMm} × ${geometry.heightMm} mm · 打印 ${geometry.dotsWide} × ${geometry.dotsHigh} 点`;
  fitStage();
  return true;
}

function fitStage() {
  const room = dom.wrap.getBoundingClientRect();
  const availableWidth = Math.max(60, room.width - 2 * STAGE_MARGIN);
  const availableHeight = Math.max(60, room.height - 2 * STAGE_MARGIN);
  zoom = Math.min(availableWidth / geometry.canvasWidth, availableHeight / geometry.canvasHeight);
  stage.size({
    width: Math.round(geometry.canvasWidth * zoom + 2 * STAGE_MARGIN),
    height: Math.round(geometry.canvasHeight * zoom + 2 * STAGE_MARGIN),
  });
  stage.scale({ x: zoom, y: zoom });
  stage.position({ x: STAGE_MARGIN, y: STAGE_MARGIN });
  transformer.forceUpdate();
  stage.batchDraw();
  scheduleDotPreview();
}

// ---- the design as data ----

function currentDesign() {
  return {
    label_width_mm: geometry.widthMm,
    label_height_mm: geometry.heightMm,
    copies: Number.isInteger(readNumber(dom.copies)) ? readNumber(dom.copies) : 1,
    elements: elementNodes().map(elementFromNode),
  };
}

function restoreDesign(design) {
  select(null);
  contentLayer.destroyChildren();
  const sizeOk = (value) => typeof value === 'number' && value >= LABEL_MM_MIN && value <= LABEL_MM_MAX;
  if (sizeOk(design.label_width_mm) && sizeOk(design.label_height_mm)) {
    dom.labelWidth.value = String(design.label_width_mm);
    dom.labelHeight.value = String(design.label_height_mm);
  }
  if (Number.isInteger(design.copies) && design.copies >= 1 && design.copies <= COPIES_MAX) dom.copies.value = String(design.copies);
  applyLabelSize();
  for (const element of design.elements) {
    const node = nodeFromElement(element, () => geometry, redraw);
    if (node !== null) contentLayer.add(node);
  }
  redraw();
}

let storageWarned = false;

function commit() {
  clearTimeout(commitTimer);
  commitTimer = null;
  const design = currentDesign();
  history.record(design);
  if (design.elements.length > 0) forgetClearedDesign();
  if (!saveDesign(design) && !storageWarned) {
    storageWarned = true;
    showStatus('浏览器存储空间不足，设计未能保存；刷新页面前请先打印。', 'error');
  }
  updateToolbar();
  scheduleDotPreview();
}

function commitSoon() {
  clearTimeout(commitTimer);
  commitTimer = setTimeout(commit, COMMIT_DELAY_MS);
}

// An edit still waiting out its delay is recorded now, before anything that must not merge
// into it.
function commitPending() {
  if (commitTimer !== null) commit();
}

function undo() {
  commitPending();
  const design = history.undo();
  if (design) restoreAfterHistory(design);
}

function redo() {
  const design = history.redo();
  if (design) restoreAfterHistory(design);
}

function restoreAfterHistory(design) {
  restoreDesign(design);
  saveDesign(design);
  updateToolbar();
}

// ---- selection and properties ----

function select(node) {
  selected = node;
  transformer.nodes(node ? [node] : []);
  showFit();
  uiLayer.batchDraw();
  updateToolbar();
  showProperties();
}

function updateToolbar() {
  const has = selected !== null;
  for (const id of ['duplicate', 'delete', 'raise', 'lower']) $(id).disabled = !has;
  if (has) {
    const siblings = elementNodes();
    const index = siblings.indexOf(selected);
    $('raise').disabled = index === siblings.length - 1;
    $('lower').disabled = index === 0;
  }
  $('undo').disabled = !history.canUndo;
  $('redo').disabled = !history.canRedo;
  $('clear').disabled = elementNodes().length === 0;
}

function showProperties(force = false) {
  showNodeProperties(dom.props, dom.propsEmpty, selected, force);
}

dom.props.addEventListener('input', (event) => {
  const input = event.target;
  if (!selected || !input.dataset.prop) return;
  const ok = applyProperty(selected, input.dataset.prop, input);
  input.setAttribute('aria-invalid', String(!ok));
  if (!ok) return;
  transformer.forceUpdate();
  redraw();
  showProperties();
  commitSoon();
});
dom.props.addEventListener('change', (event) => {
  event.target.removeAttribute('aria-invalid');
  showProperties(true);
  commitPending();
});
dom.props.addEventListener('submit', (event) => event.preventDefault());

// ---- adding, removing and ordering elements ----

function addNode(node, { focusContent = false } = {}) {
  contentLayer.add(node);
  select(node);
  redraw();
  commit();
  if (focusContent) {
    const content = $('prop-content');
    content.focus();
    content.select();
  }
}

function centreOf(width, height) {
  return { x: (geometry.canvasWidth - width) / 2, y: (geometry.canvasHeight - height) / 2 };
}

function addText() {
  const node = nodeFromElement({ type: 'text', content: '新文本', fontSize: NEW_TEXT_FONT_SIZE }, () => geometry, redraw);
  node.position(centreOf(node.width(), node.height()));
  // With a keyboard at hand the new text is ready to be typed over; on a touch screen the
  // on-screen keyboard would cover the label, so the person taps the field when ready.
  addNode(node, { focusContent: !COARSE_POINTER });
}

function addTable() {
  const width = Math.round(geometry.canvasWidth * 0.6);
  const height = Math.round(geometry.canvasHeight * 0.5);
  const node = nodeFromElement({ type: 'table', ...centreOf(width, height), width, height, rows: 3, cols: 3, id: freshTableId() }, () => geometry, redraw);
  addNode(node);
}

async function addPicture(file, at = null) {
  showStatus('正在处理图片…', 'busy');
  let picture;
  try {
    picture = await pictureFromFile(file, geometry);
  } catch (error) {
    showStatus(error instanceof PictureError ? error.message : `图片处理失败：${error.message}`, 'error');
    return;
  }
  // Centred on the drop point, but wholly on the label, handles and all.
  const position = at
    ? {
      x: Math.min(Math.max(0, at.x - picture.width / 2), geometry.canvasWidth - picture.width),
      y: Math.min(Math.max(0, at.y - picture.height / 2), geometry.canvasHeight - picture.height),
    }
    : centreOf(picture.width, picture.height);
  const node = nodeFromElement({ type: 'image', ...position, width: picture.width, height: picture.height, src: picture.src }, () => geometry, redraw);
  addNode(node);
  showStatus('图片已添加。', 'ok');
}

function duplicateSelected() {
  if (!selected) return;
  const element = elementFromNode(selected);
  element.x += DUPLICATE_OFFSET;
  element.y += DUPLICATE_OFFSET;
  if (element.type === 'table') element.id = freshTableId();
  const copy = nodeFromElement(element, () => geometry, redraw);
  const index = selected.zIndex();
  contentLayer.add(copy);
  copy.zIndex(index + 1);
  select(copy);
  redraw();
  commit();
}

function deleteSelected() {
  if (!selected) return;
  const node = selected;
  select(null);
  node.destroy();
  redraw();
  commit();
}

function restack(up) {
  if (!selected) return;
  if (up) selected.moveUp();
  else selected.moveDown();
  redraw();
  commit();
  updateToolbar();
}

function clearAll() {
  if (elementNodes().length === 0) return;
  commitPending();
  // Kept apart from the undo steps, which live only as long as the page, so that 撤销 brings
  // the label back after a reload too.
  keepClearedDesign(currentDesign());
  select(null);
  contentLayer.destroyChildren();
  redraw();
  commit();
  showStatus('已清空标签。可以用“撤销”恢复，刷新页面后也可以。', 'ok');
}

// ---- dragging, snapping, transforming ----

function showGuides(snap) {
  verticalGuide.visible(snap.vertical !== null);
  horizontalGuide.visible(snap.horizontal !== null);
  if (snap.vertical !== null) verticalGuide.x(snap.vertical);
  if (snap.horizontal !== null) horizontalGuide.y(snap.horizontal);
}

contentLayer.on('dragstart', (event) => {
  commitPending();
  if (isElementNode(event.target)) select(event.target);
});
contentLayer.on('dragmove', (event) => {
  const node = event.target;
  const box = node.getClientRect({ relativeTo: contentLayer });
  const snap = snapBox(box, geometry.canvasWidth, geometry.canvasHeight, SNAP_SCREEN_PX / zoom);
  const moved = { ...box, x: box.x + snap.dx, y: box.y + snap.dy };
  const keep = keepReachable(moved, geometry.canvasWidth, geometry.canvasHeight, KEEP_ON_LABEL);
  node.position({ x: node.x() + snap.dx + keep.dx, y: node.y() + snap.dy + keep.dy });
  showGuides(snap);
  showFit();
  showProperties();
  scheduleDotPreview();
});
contentLayer.on('dragend', () => {
  showGuides({ vertical: null, horizontal: null });
  uiLayer.batchDraw();
  commit();
});
// The Transformer fires its events on itself and on the node; neither reaches the layer.
// A pending edit is recorded first, so that one undo takes back exactly one handle edit.
transformer.on('transformstart', () => {
  commitPending();
});
transformer.on('transform', (event) => {
  // A handle's scale goes into a table's size as it is dragged.
  keepTableScaleInSize(event.target);
  showProperties();
  redraw();
});
transformer.on('transformend', () => {
  redraw();
  showProperties();
  commit();
});
contentLayer.on('dblclick dbltap', (event) => {
  if (event.target.getAttr('labelType') !== 'text') return;
  const content = $('prop-content');
  content.scrollIntoView({ block: 'nearest' });
  content.focus();
});

stage.on('mousedown touchstart', (event) => {
  if (event.target === stage || event.target.getLayer() === paperLayer) select(null);
  else if (isElementNode(event.target)) select(event.target);
  announceSelection();
  dom.stage.focus({ preventScroll: true });
});

// ---- keyboard ----

// Tab and Shift+Tab on the canvas step through the elements in paint order; past the last (or
// before the first) the focus moves on out of the canvas. Returns whether an element was chosen.
function selectNextElement(backwards) {
  const nodes = elementNodes();
  const index = nodes.indexOf(selected);
  let next;
  if (index < 0) next = backwards ? nodes.length - 1 : 0;
  else next = backwards ? index - 1 : index + 1;
  if (next < 0 || next >= nodes.length) return false;
  select(nodes[next]);
  announceSelection();
  return true;
}

function announceSelection() {
  $('canvas-selection').textContent = selected ? `已选中${elementName(selected, elementNodes())}` : '';
}

function typingInField(target) {
  return target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement || target.isContentEditable;
}

document.addEventListener('keydown', (event) => {
  if (typingInField(event.target)) return;
  const command = event.ctrlKey || event.metaKey;
  const key = event.key;
  if (command && (key === 'z' || key === 'Z')) {
    if (event.shiftKey) redo();
    else undo();
  } else if (command && (key === 'y' || key === 'Y')) {
    redo();
  } else if (command && (key === 'd' || key === 'D')) {
    duplicateSelected();
  } else if (command && key === ']') {
    restack(true);
  } else if (command && key === '[') {
    restack(false);
  } else if (!command && (key === 'Delete' || key === 'Backspace')) {
    deleteSelected();
  } else if (!command && key === 'Escape') {
    select(null);
  } else if (!command && key === 'Tab' && event.target === dom.stage) {
    if (!selectNextElement(event.shiftKey)) return;
  } else if (!command && (key === 't' || key === 'T') && !event.altKey) {
    addText();
  } else if (!command && key.startsWith('Arrow') && selected) {
    const step = event.shiftKey ? NUDGE_LARGE : NUDGE;
    const dx = key === 'ArrowLeft' ? -step : key === 'ArrowRight' ? step : 0;
    const dy = key === 'ArrowUp' ? -step : key === 'ArrowDown' ? step : 0;
    selected.position({ x: selected.x() + dx, y: selected.y() + dy });
    redraw();
    showProperties();
    commitSoon();
  } else {
    return;
  }
  event.preventDefault();
});

// ---- pictures from the file picker, drag-and-drop and the clipboard ----

$('add-picture').addEventListener('click', () => dom.fileInput.click());
dom.fileInput.addEventListener('change', () => {
  const [file] = dom.fileInput.files;
  dom.fileInput.value = '';
  if (file) addPicture(file);
});

function draggingFiles(event) {
  return event.dataTransfer && Array.from(event.dataTransfer.types).includes('Files');
}

dom.wrap.addEventListener('dragover', (event) => {
  if (!draggingFiles(event)) return;
  event.preventDefault();
  event.dataTransfer.dropEffect = 'copy';
  dom.dropHint.hidden = false;
});
dom.wrap.addEventListener('dragleave', (event) => {
  if (!dom.wrap.contains(event.relatedTarget)) dom.dropHint.hidden = true;
});
dom.wrap.addEventListener('drop', (event) => {
  if (!draggingFiles(event)) return;
  event.preventDefault();
  dom.dropHint.hidden = true;
  stage.setPointersPositions(event);
  const point = stage.getRelativePointerPosition();
  const inside = point && point.x >= 0 && point.y >= 0 && point.x <= geometry.canvasWidth && point.y <= geometry.canvasHeight;
  const [file] = event.dataTransfer.files;
  if (file) addPicture(file, inside ? point : null);
});
// A file dropped beside the canvas must not replace the page.
window.addEventListener('dragover', (event) => draggingFiles(event) && event.preventDefault());
window.addEventListener('drop', (event) => draggingFiles(event) && event.preventDefault());

document.addEventListener('paste', (event) => {
  if (typingInField(event.target)) return;
  const file = Array.from(event.clipboardData?.files ?? []).find((f) => f.type.startsWith('image/'));
  if (!file) return;
  event.preventDefault();
  addPicture(file);
});

// ---- printing ----

// Whether the status line holds a complaint about the label's fields.
let statusIsProblem = false;

function showStatus(message, kind) {
  dom.printStatus.textContent = message;
  dom.printStatus.dataset.kind = kind;
  statusIsProblem = false;
}

// A complaint about the label's fields goes once they are all right again.
function dropFixedProblem() {
  if (statusIsProblem && labelSizeErrors().length === 0 && copiesError() === null) showStatus('', '');
}

function printRequest() {
  const design = currentDesign();
  return {
    label_width_mm: design.label_width_mm,
    label_height_mm: design.label_height_mm,
    canvas_width_front: geometry.canvasWidth,
    canvas_height_front: geometry.canvasHeight,
    elements: elementNodes().map((node) => printedElement(node, geometry.dotsPerPxX, geometry.dotsPerPxY)),
    copies: design.copies,
  };
}

// Whether printing would give a blank label: no element, or only texts without a mark.
function labelIsBlank() {
  return elementNodes().every((node) => node.getAttr('labelType') === 'text' && node.getAttr('content').trim() === '');
}

async function print() {
  const problems = [...labelSizeErrors(), copiesError()].filter(Boolean);
  if (problems.length > 0) {
    showStatus(problems.join(' '), 'error');
    statusIsProblem = true;
    return;
  }
  if (labelIsBlank() && !window.confirm('标签上没有任何内容，打印出来是一张空白标签。仍要打印吗？')) {
    showStatus('没有打印：标签是空白的。', 'error');
    return;
  }
  commitPending();
  dom.printButton.disabled = true;
  showStatus('正在发送到打印机…', 'busy');
  try {
    const reply = await callService('/print_label_wysiwyg', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(printRequest()),
    });
    showStatus(reply.message, reply.ok ? 'ok' : 'error');
  } finally {
    dom.printButton.disabled = false;
  }
}

// ---- the black-and-white print preview ----

let previewFrame = 0;

function scheduleDotPreview() {
  if (!dom.dotPreview.checked || previewFrame) return;
  previewFrame = requestAnimationFrame(() => {
    previewFrame = 0;
    dotPreview.request({ geometry, zoom, margin: STAGE_MARGIN });
  });
}

dom.dotPreview.addEventListener('change', () => {
  dotLayer.visible(dom.dotPreview.checked);
  scheduleDotPreview();
});

// ---- the camera ----

function startCamera() {
  dom.camera.src = '/video_feed';
}

// The stream holds a connection on the printer's board for as long as it is shown, so it
// stops while the page is in the background.
function stopCamera() {
  dom.camera.removeAttribute('src');
}

dom.camera.addEventListener('load', () => {
  dom.cameraPanel.hidden = false;
});
dom.camera.addEventListener('error', () => {
  dom.cameraPanel.hidden = true;
  stopCamera();
});
document.addEventListener('visibilitychange', () => {
  if (document.hidden) {
    stopCamera();
    commitPending();
  } else {
    startCamera();
  }
});
// An edit still waiting out its delay would be lost with the page.
window.addEventListener('pagehide', commitPending);

// ---- wiring ----

$('add-text').addEventListener('click', addText);
$('add-table').addEventListener('click', addTable);
$('duplicate').addEventListener('click', duplicateSelected);
$('delete').addEventListener('click', deleteSelected);
$('raise').addEventListener('click', () => restack(true));
$('lower').addEventListener('click', () => restack(false));
$('undo').addEventListener('click', undo);
$('redo').addEventListener('click', redo);
$('clear').addEventListener('click', clearAll);
dom.printButton.addEventListener('click', print);

// On a phone the toolbar scrolls sideways; its edges fade where more buttons lie beyond.
const toolbar = document.querySelector('.toolbar');
function showToolbarOverflow() {
  const more = toolbar.scrollWidth - toolbar.clientWidth;
  toolbar.classList.toggle('more-left', more > 1 && toolbar.scrollLeft > 1);
  toolbar.classList.toggle('more-right', more > 1 && toolbar.scrollLeft < more - 1);
}
toolbar.addEventListener('scroll', showToolbarOverflow, { passive: true });
new ResizeObserver(showToolbarOverflow).observe(toolbar);

const labelForm = $('label-form');
labelForm.addEventListener('input', (event) => {
  if (event.target === dom.copies) copiesError();
  else if (applyLabelSize()) redraw();
  dropFixedProblem();
});
labelForm.addEventListener('change', commit);
labelForm.addEventListener('submit', (event) => event.preventDefault());

new ResizeObserver(() => fitStage()).observe(dom.wrap);

const saved = loadDesign();
if (saved) restoreDesign(saved);
else applyLabelSize();
const cleared = loadClearedDesign();
if (cleared && elementNodes().length === 0) history.record(cleared);
history.record(currentDesign());
updateToolbar();
showProperties();
startCamera();

loadPrinterFont('/static/fonts/wqy-zenhei.ttc').then((font) => {
  usePrinterFont(font);
  redraw();
}, () => {
  showStatus('未能载入打印机的字体：画布上的文字可能与打印出来的略有不同。', 'error');
});
