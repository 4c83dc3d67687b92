// Canvas nodes for the three kinds of element, and their conversion to and from the element
// records that the print service reads (and that the browser keeps between visits).
import { currentPrinterFont, drawLayout, fitInto, layoutInkPoints, layoutText } from './text_layout.js';
import { loadImage } from './picture.js';
import { roundHalfEven } from './units.js';

const ELEMENT_NAME = 'label-element';
export const DEFAULT_FONT_SIZE = 24;
export const TABLE_LIMIT = 50;

let exporting = false;
// While a print preview is drawn, editing aids (the outline of an empty text) stay hidden.
export function setExporting(value) {
  exporting = value;
}

const textLayouts = new WeakMap();

function textLayoutOf(node) {
  const content = node.getAttr('content');
  const fontSize = node.getAttr('fontSize');
  const font = currentPrinterFont();
  const cached = textLayouts.get(node);
  if (cached && cached.content === content && cached.fontSize === fontSize && cached.font === font) return cached.layout;
  const layout = layoutText(content, fontSize);
  textLayouts.set(node, { content, fontSize, font, layout });
  return layout;
}

// Where a text's ink lands in its node: the ink box scaled into the node's box.
function inkPlacement(node, ink) {
  const inkWidth = ink.right - ink.left;
  const inkHeight = ink.bottom - ink.top;
  const place = fitInto(inkWidth, inkHeight, node.width(), node.height());
  return { x: place.x, y: place.y, scaleX: place.width / inkWidth, scaleY: place.height / inkHeight };
}

// The characters of a text that the printer's font lacks: they print as its missing-glyph box.
export function missingCharacters(node) {
  return node.getAttr('labelType') === 'text' ? textLayoutOf(node).missing : [];
}

function drawText(ctx, shape) {
  const width = shape.width();
  const height = shape.height();
  const layout = textLayoutOf(shape);
  const { ink } = layout;
  if (ink === null) {
    if (exporting) return;
    ctx.save();
    ctx.setAttr('strokeStyle', '#9aa4b2');
    ctx.setAttr('lineWidth', 1);
    ctx.setLineDash([4, 3]);
    ctx.strokeRect(0, 0, width, height);
    ctx.restore();
    return;
  }
  const place = inkPlacement(shape, ink);
  ctx.save();
  ctx.translate(place.x, place.y);
  ctx.scale(place.scaleX, place.scaleY);
  ctx.translate(-ink.left, -ink.top);
  ctx.setAttr('fillStyle', '#000');
  drawLayout(ctx._context, layout);
  ctx.restore();
}

// Each picture row's leftmost and rightmost visible pixel, as corners in the picture's pixels:
// their hull is the picture's ink.
const pictureInk = new WeakMap();

function pictureInkPoints(image) {
  let points = pictureInk.get(image);
  if (points !== undefined) return points;
  const width = image.naturalWidth;
  const height = image.naturalHeight;
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  ctx.drawImage(image, 0, 0);
  const rgba = ctx.getImageData(0, 0, width, height).data;
  points = [];
  for (let y = 0; y < height; y += 1) {
    let left = -1;
    let right = -1;
    for (let x = 0; x < width; x += 1) {
      if (rgba[(y * width + x) * 4 + 3] === 0) continue;
      if (left < 0) left = x;
      right = x;
    }
    if (left < 0) continue;
    points.push({ x: left, y }, { x: left, y: y + 1 }, { x: right + 1, y }, { x: right + 1, y: y + 1 });
  }
  pictureInk.set(image, points);
  return points;
}

// Points in the node's own coordinates (before its scale and rotation) whose hull holds the ink
// it shows; null while a picture is still being decoded.
export function inkPointsOf(node) {
  const type = node.getAttr('labelType');
  if (type === 'text') {
    const layout = textLayoutOf(node);
    if (layout.ink === null) return [];
    const place = inkPlacement(node, layout.ink);
    return layoutInkPoints(layout).map((p) => ({
      x: place.x + (p.x - layout.ink.left) * place.scaleX,
      y: place.y + (p.y - layout.ink.top) * place.scaleY,
    }));
  }
  if (type === 'image') {
    const image = node.image();
    if (!image || !image.naturalWidth) return null;
    const sx = node.width() / image.naturalWidth;
    const sy = node.height() / image.naturalHeight;
    return pictureInkPoints(image).map((p) => ({ x: p.x * sx, y: p.y * sy }));
  }
  return [{ x: 0, y: 0 }, { x: node.width(), y: 0 }, { x: 0, y: node.height() }, { x: node.width(), y: node.height() }];
}

// The grid exactly as the service draws it: one-dot lines on an image of the node's unscaled
// size in dots, which the node's scale then stretches.
function drawTable(geometry) {
  return (ctx, shape) => {
    const g = geometry();
    const width = shape.width();
    const height = shape.height();
    const wide = Math.max(1, Math.trunc(width * g.dotsPerPxX));
    const high = Math.max(1, Math.trunc(height * g.dotsPerPxY));
    const rows = shape.getAttr('rows');
    const cols = shape.getAttr('cols');
    ctx.save();
    if (shape.rotation() === 0 && shape.scaleX() === 1 && shape.scaleY() === 1) {
      // Upright, the service pastes the grid dot for dot at the node's corner truncated to
      // whole dots: drawn there, each line lies on the dots it prints on.
      ctx.translate(Math.trunc(shape.x() * g.dotsPerPxX) / g.dotsPerPxX - shape.x(), Math.trunc(shape.y() * g.dotsPerPxY) / g.dotsPerPxY - shape.y());
      ctx.scale(1 / g.dotsPerPxX, 1 / g.dotsPerPxY);
    } else {
      ctx.scale(width / wide, height / high);
    }
    ctx.setAttr('fillStyle', '#000');
    ctx.fillRect(0, 0, wide, 1);
    ctx.fillRect(0, high - 1, wide, 1);
    ctx.fillRect(0, 0, 1, high);
    ctx.fillRect(wide - 1, 0, 1, high);
    for (let r = 1; r < rows; r += 1) {
      const y = roundHalfEven((r / rows) * high);
      if (y < high) ctx.fillRect(0, y, wide, 1);
    }
    for (let c = 1; c < cols; c += 1) {
      const x = roundHalfEven((c / cols) * wide);
      if (x < wide) ctx.fillRect(x, 0, 1, high);
    }
    ctx.restore();
  };
}

function hitBox(ctx, shape) {
  ctx.beginPath();
  ctx.rect(0, 0, shape.width(), shape.height());
  ctx.closePath();
  ctx.fillStrokeShape(shape);
}

// A text node is exactly as large as its ink, so the service, which fits the ink into the
// node's box, prints it at the size shown.
export function fitTextToContent(node) {
  const { ink } = textLayoutOf(node);
  const fontSize = node.getAttr('fontSize');
  node.width(ink ? ink.right - ink.left : fontSize);
  node.height(ink ? ink.bottom - ink.top : fontSize);
}

function finiteOr(value, fallback) {
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

function clampInt(value, low, high, fallback) {
  const n = Math.trunc(finiteOr(value, fallback));
  return Math.min(high, Math.max(low, n));
}

let nextTableNumber = 1;

// Decoded pictures by data URL, so that undo, redo and duplicate show a picture at once
// instead of blinking while it decodes again.
const decodedPictures = new Map();
const DECODED_PICTURES_KEPT = 40;

function rememberPicture(src, image) {
  decodedPictures.delete(src);
  decodedPictures.set(src, image);
  if (decodedPictures.size > DECODED_PICTURES_KEPT) decodedPictures.delete(decodedPictures.keys().next().value);
}

// Builds the node for a stored or new element record; returns null for a record it cannot use.
// geometry: a function giving the current label (units.js); redraw: called once a picture has
// been decoded.
export function nodeFromElement(element, geometry, redraw) {
  const Konva = globalThis.Konva;
  if (element === null || typeof element !== 'object') return null;
  const common = {
    name: ELEMENT_NAME,
    labelType: element.type,
    x: finiteOr(element.x, 0),
    y: finiteOr(element.y, 0),
    width: Math.max(1, finiteOr(element.width, 1)),
    height: Math.max(1, finiteOr(element.height, 1)),
    scaleX: finiteOr(element.scaleX, 0) > 0 ? element.scaleX : 1,
    scaleY: finiteOr(element.scaleY, 0) > 0 ? element.scaleY : 1,
    rotation: finiteOr(element.rotation, 0),
    draggable: true,
  };
  if (element.type === 'text') {
    const node = new Konva.Shape({
      ...common,
      content: typeof element.content === 'string' ? element.content : '',
      fontSize: clampInt(element.fontSize, 1, 1000, DEFAULT_FONT_SIZE),
      fill: '#000',
      sceneFunc: drawText,
      hitFunc: hitBox,
    });
    if (!('width' in element) || !('height' in element)) fitTextToContent(node);
    return node;
  }
  if (element.type === 'table') {
    const id = typeof element.id === 'string' && element.id !== '' ? element.id : `table-${nextTableNumber}`;
    const number = Number.parseInt(id.replace(/^table-/, ''), 10);
    if (Number.isFinite(number) && number >= nextTableNumber) nextTableNumber = number + 1;
    const node = new Konva.Shape({
      ...common,
      rows: clampInt(element.rows, 1, TABLE_LIMIT, 2),
      cols: clampInt(element.cols, 1, TABLE_LIMIT, 2),
      tableId: id,
      fill: '#000',
      sceneFunc: drawTable(geometry),
      hitFunc: hitBox,
    });
    // A scale from a design kept before handle edits went into the size would print the grid
    // stretched below one dot; it goes into the size here as well.
    keepTableScaleInSize(node);
    return node;
  }
  if (element.type === 'image' && typeof element.src === 'string' && /^data:image\/(png|jpeg);base64,/.test(element.src)) {
    const known = decodedPictures.get(element.src);
    const node = new Konva.Image({ ...common, src: element.src, image: known });
    if (!known) {
      loadImage(element.src).then((image) => {
        rememberPicture(element.src, image);
        node.image(image);
        redraw();
      }, () => {});
    }
    return node;
  }
  return null;
}

// A table keeps its lines one printer dot wide at any size: the service stretches the drawn
// grid by the node's scale, so a table's scale goes into its size instead.
export function keepTableScaleInSize(node) {
  if (node.getAttr('labelType') !== 'table') return;
  node.size({ width: node.width() * node.scaleX(), height: node.height() * node.scaleY() });
  node.scale({ x: 1, y: 1 });
}

export function isElementNode(node) {
  return node.hasName(ELEMENT_NAME);
}

// The record the print service reads, keys in the order it documents them.
export function elementFromNode(node) {
  const type = node.getAttr('labelType');
  const element = {
    type,
    x: node.x(),
    y: node.y(),
    width: node.width(),
    height: node.height(),
    scaleX: node.scaleX(),
    scaleY: node.scaleY(),
    rotation: node.rotation(),
  };
  if (type === 'text') {
    element.content = node.getAttr('content');
    element.fontSize = node.getAttr('fontSize');
  } else if (type === 'image') {
    element.src = node.getAttr('src');
  } else if (type === 'table') {
    element.rows = node.getAttr('rows');
    element.cols = node.getAttr('cols');
    element.id = node.getAttr('tableId');
  }
  return element;
}

export function freshTableId() {
  const id = `table-${nextTableNumber}`;
  nextTableNumber += 1;
  return id;
}
