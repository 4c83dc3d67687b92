// Text is laid out the way the print service lays it out, so that the canvas shows what prints:
// lines break only at line feeds, each line starts at the same left edge, glyphs follow each
// other at their advances, lines are one font ascent (plus half a printer dot) apart, and the
// block is reduced to the box around its ink. The service then scales that ink box into the
// node's box, so a node sized to its ink prints at exactly the size it shows.
//
// Once the printer's font has arrived (printer_font.js) the glyphs are its own; until then, or
// when it cannot be loaded, the browser's nearest font stands in.

// The font the service draws with, by name, for the moments before its file has arrived.
export const TEXT_FONT_FAMILY = '"WenQuanYi Zen Hei", "DejaVu Sans", sans-serif';

// The service adds 4 pixels to the line pitch at eight times the printed size: half a dot, or
// about 0.6 design pixels.
const EXTRA_LINE_PITCH = 0.6;

let printerFont = null;

export function usePrinterFont(font) {
  printerFont = font;
}

export function currentPrinterFont() {
  return printerFont;
}

let measuringContext = null;

function context() {
  if (measuringContext === null) measuringContext = document.createElement('canvas').getContext('2d');
  return measuringContext;
}

function include(ink, box) {
  if (box.right <= box.left || box.bottom <= box.top) return ink;
  return ink === null ? box : {
    left: Math.min(ink.left, box.left),
    right: Math.max(ink.right, box.right),
    top: Math.min(ink.top, box.top),
    bottom: Math.max(ink.bottom, box.bottom),
  };
}

// Glyphs of the printer's font with their pen positions, the ink box, and the characters the
// font lacks (they print as its missing-glyph box), each once, in order of appearance.
function layoutInPrinterFont(font, content, fontSize) {
  const scale = fontSize / font.unitsPerEm;
  const ascent = font.ascender * scale;
  const capital = font.glyph(font.glyphIndex(0x41)).box;
  const pitch = ascent + (capital ? Math.max(0, -capital.yMin * scale) : 0) + EXTRA_LINE_PITCH;
  const glyphs = [];
  const missing = [];
  let ink = null;
  let baseline = ascent;
  let pen = 0;
  for (const character of content) {
    if (character === '\n') {
      baseline += pitch;
      pen = 0;
      continue;
    }
    const index = font.glyphIndex(character.codePointAt(0));
    if (index === 0 && !missing.includes(character)) missing.push(character);
    const { box } = font.glyph(index);
    if (box !== null) {
      glyphs.push({ index, x: pen, baseline });
      ink = include(ink, { left: pen + box.xMin * scale, right: pen + box.xMax * scale, top: baseline - box.yMax * scale, bottom: baseline - box.yMin * scale });
    }
    pen += font.advance(index) * scale;
  }
  return { font, scale, glyphs, ink, missing };
}

function layoutInBrowserFont(content, fontSize) {
  const ctx = context();
  ctx.font = `${fontSize}px ${TEXT_FONT_FAMILY}`;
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
    ink = include(ink, {
      left: -m.actualBoundingBoxLeft,
      right: m.actualBoundingBoxRight,
      top: baseline - m.actualBoundingBoxAscent,
      bottom: baseline + m.actualBoundingBoxDescent,
    });
  });
  return { font: null, cssFont: ctx.font, lines, ink, missing: [] };
}

// Returns the ink box (left, top, right, bottom) relative to the first line's ascender line, or
// ink null when the text leaves no mark, with what drawText needs.
export function layoutText(content, fontSize) {
  return printerFont ? layoutInPrinterFont(printerFont, content, fontSize) : layoutInBrowserFont(content, fontSize);
}

// Draws a layout on a native 2D context whose origin is the layout's anchor.
export function drawLayout(native, layout) {
  if (layout.font === null) {
    native.font = layout.cssFont;
    native.textBaseline = 'alphabetic';
    for (const line of layout.lines) native.fillText(line.text, 0, line.baseline);
    return;
  }
  for (const glyph of layout.glyphs) {
    native.save();
    native.translate(glyph.x, glyph.baseline);
    native.scale(layout.scale, -layout.scale);
    native.fill(layout.font.path(glyph.index));
    native.restore();
  }
}

// Points around the layout's ink, relative to its anchor: their hull holds the ink. Without the
// printer's font, the corners of the ink box.
export function layoutInkPoints(layout) {
  const { ink } = layout;
  if (ink === null) return [];
  if (layout.font === null) {
    return [{ x: ink.left, y: ink.top }, { x: ink.right, y: ink.top }, { x: ink.left, y: ink.bottom }, { x: ink.right, y: ink.bottom }];
  }
  const points = [];
  for (const glyph of layout.glyphs) {
    for (const p of layout.font.inkPoints(glyph.index)) points.push({ x: glyph.x + p.x * layout.scale, y: glyph.baseline - p.y * layout.scale });
  }
  return points;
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
