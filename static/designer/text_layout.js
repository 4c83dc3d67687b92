// Text is laid out the way the print service lays it out, so that the canvas shows what prints:
// lines break only at line feeds, each line starts at the same left edge, lines are one font
// ascent (plus half a printer dot) apart, and the block is reduced to the box around its ink.
// The service then scales that ink box into the node's box, so a node sized to its ink prints
// at exactly the size it shows.

// The service draws with its Chinese font when it has one and with DejaVu Sans otherwise.
export const TEXT_FONT_FAMILY = '"WenQuanYi Zen Hei", "DejaVu Sans", sans-serif';

// The service adds 4 pixels to the line pitch at eight times the printed size: half a dot, or
// about 0.6 design pixels.
const EXTRA_LINE_PITCH = 0.6;

let measuringContext = null;

function context() {
  if (measuringContext === null) measuringContext = document.createElement('canvas').getContext('2d');
  return measuringContext;
}

export function fontFor(fontSize) {
  return `${fontSize}px ${TEXT_FONT_FAMILY}`;
}

// Returns the lines with their baselines and the ink box (left, top, right, bottom) relative to
// the first line's ascender line, or ink null when the text leaves no mark.
export function layoutText(content, fontSize) {
  const ctx = context();
  ctx.font = fontFor(fontSize);
  const probe = ctx.measureText('A');
  const ascent = probe.fontBoundingBoxAscent;
  const pitch = ascent + Math.max(0, probe.actualBoundingBoxDescent) + EXTRA_LINE_PITCH;
  const lines = [];
  let ink = null;
  content.split('\n').forEach((text, index) => {
    const baseline = ascent + index * pitch;
    lines.push({ text, baseline });
    if (text.trim() === '') return;
    const m = ctx.measureText(text);
    const box = {
      left: -m.actualBoundingBoxLeft,
      right: m.actualBoundingBoxRight,
      top: baseline - m.actualBoundingBoxAscent,
      bottom: baseline + m.actualBoundingBoxDescent,
    };
    if (box.right <= box.left || box.bottom <= box.top) return;
    ink = ink === null ? box : {
      left: Math.min(ink.left, box.left),
      right: Math.max(ink.right, box.right),
      top: Math.min(ink.top, box.top),
      bottom: Math.max(ink.bottom, box.bottom),
    };
  });
  return { lines, ink, font: ctx.font };
}

// Where the ink goes inside a box of width x height: scaled with its proportions kept, centred,
// wider content taking the full width and anything else the full height, as the service fits it.
export function fitInto(contentWidth, contentHeight, width, height) {
  let drawWidth = width;
  let drawHeight = height;
  if (contentWidth / contentHeight > width / height) drawHeight = width * (contentHeight / contentWidth);
  else drawWidth = height * (contentWidth / contentHeight);
  return { x: (width - drawWidth) / 2, y: (height - drawHeight) / 2, width: drawWidth, height: drawHeight };
}
