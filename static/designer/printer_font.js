// The printer's own font, read from the very file the print service draws with. Browsers do not
// load a TrueType collection (.ttc) as a web font, so the page reads the first face itself:
// character map, advances and glyph outlines. Text is then drawn glyph by glyph exactly as the
// service lays it out (advances, no kerning), and a character the font lacks shows as the
// font's missing-glyph shape, which is what prints.

function tag(view, offset) {
  return String.fromCharCode(view.getUint8(offset), view.getUint8(offset + 1), view.getUint8(offset + 2), view.getUint8(offset + 3));
}

function tablesOf(view) {
  let face = 0;
  if (tag(view, 0) === 'ttcf') face = view.getUint32(12);
  const count = view.getUint16(face + 4);
  const tables = {};
  for (let i = 0; i < count; i += 1) {
    const record = face + 12 + i * 16;
    tables[tag(view, record)] = view.getUint32(record + 8);
  }
  for (const needed of ['cmap', 'head', 'hhea', 'hmtx', 'loca', 'glyf', 'maxp']) {
    if (tables[needed] === undefined) throw new Error(`the font has no ${needed} table`);
  }
  return tables;
}

// A lookup from code point to glyph index over the Unicode character map, the full-range one
// when the font has it, as the service's font library chooses.
function characterMap(view, cmap) {
  const count = view.getUint16(cmap + 2);
  let format4 = null;
  let format12 = null;
  for (let i = 0; i < count; i += 1) {
    const platform = view.getUint16(cmap + 4 + i * 8);
    const encoding = view.getUint16(cmap + 6 + i * 8);
    const table = cmap + view.getUint32(cmap + 8 + i * 8);
    const format = view.getUint16(table);
    const unicode = platform === 0 || (platform === 3 && (encoding === 1 || encoding === 10));
    if (!unicode) continue;
    if (format === 12 && format12 === null) format12 = table;
    if (format === 4 && format4 === null) format4 = table;
  }
  if (format12 !== null) {
    const groups = view.getUint32(format12 + 12);
    return (codePoint) => {
      let low = 0;
      let high = groups - 1;
      while (low <= high) {
        const mid = (low + high) >> 1;
        const group = format12 + 16 + mid * 12;
        if (codePoint < view.getUint32(group)) high = mid - 1;
        else if (codePoint > view.getUint32(group + 4)) low = mid + 1;
        else return view.getUint32(group + 8) + codePoint - view.getUint32(group);
      }
      return 0;
    };
  }
  if (format4 === null) throw new Error('the font has no Unicode character map');
  const segments = view.getUint16(format4 + 6) / 2;
  const ends = format4 + 14;
  const starts = ends + segments * 2 + 2;
  const deltas = starts + segments * 2;
  const rangeOffsets = deltas + segments * 2;
  return (codePoint) => {
    if (codePoint > 0xffff) return 0;
    let low = 0;
    let high = segments - 1;
    while (low < high) {
      const mid = (low + high) >> 1;
      if (view.getUint16(ends + mid * 2) < codePoint) low = mid + 1;
      else high = mid;
    }
    const start = view.getUint16(starts + low * 2);
    if (codePoint < start || codePoint > view.getUint16(ends + low * 2)) return 0;
    const delta = view.getInt16(deltas + low * 2);
    const rangeOffset = view.getUint16(rangeOffsets + low * 2);
    if (rangeOffset === 0) return (codePoint + delta) & 0xffff;
    const glyph = view.getUint16(rangeOffsets + low * 2 + rangeOffset + (codePoint - start) * 2);
    return glyph === 0 ? 0 : (glyph + delta) & 0xffff;
  };
}

const ON_CURVE = 1;
const X_SHORT = 2;
const Y_SHORT = 4;
const REPEAT = 8;
const X_SAME_OR_POSITIVE = 16;
const Y_SAME_OR_POSITIVE = 32;

const ARGS_ARE_WORDS = 1;
const ARGS_ARE_XY = 2;
const HAVE_SCALE = 8;
const MORE_COMPONENTS = 32;
const HAVE_XY_SCALE = 64;
const HAVE_TWO_BY_TWO = 128;

function readCoordinates(view, at, flags, short, sameOrPositive) {
  const values = [];
  let value = 0;
  for (const flag of flags) {
    if (flag & short) {
      const step = view.getUint8(at);
      at += 1;
      value += flag & sameOrPositive ? step : -step;
    } else if (!(flag & sameOrPositive)) {
      value += view.getInt16(at);
      at += 2;
    }
    values.push(value);
  }
  return { values, at };
}

export class PrinterFont {
  constructor(buffer) {
    const view = new DataView(buffer);
    const tables = tablesOf(view);
    this.view = view;
    this.unitsPerEm = view.getUint16(tables.head + 18);
    this.longOffsets = view.getInt16(tables.head + 50) === 1;
    this.ascender = view.getInt16(tables.hhea + 4);
    this.metricCount = view.getUint16(tables.hhea + 34);
    this.glyphCount = view.getUint16(tables.maxp + 4);
    this.tables = tables;
    this.glyphIndex = characterMap(view, tables.cmap);
    this.glyphs = new Map();
  }

  advance(index) {
    const metric = Math.min(index, this.metricCount - 1);
    return this.view.getUint16(this.tables.hmtx + metric * 4);
  }

  // The glyph's contours as lists of points { x, y, on } in font units (y up), and the box of
  // its outline, or box null when it has no ink.
  glyph(index) {
    let glyph = this.glyphs.get(index);
    if (glyph === undefined) {
      glyph = this.readGlyph(index, 0);
      this.glyphs.set(index, glyph);
    }
    return glyph;
  }

  readGlyph(index, depth) {
    const { view } = this;
    const empty = { contours: [], box: null };
    if (index >= this.glyphCount || depth > 8) return empty;
    const loca = this.tables.loca;
    const start = this.longOffsets ? view.getUint32(loca + index * 4) : view.getUint16(loca + index * 2) * 2;
    const end = this.longOffsets ? view.getUint32(loca + index * 4 + 4) : view.getUint16(loca + index * 2 + 2) * 2;
    if (end <= start) return empty;
    const at = this.tables.glyf + start;
    const contourCount = view.getInt16(at);
    const box = { xMin: view.getInt16(at + 2), yMin: view.getInt16(at + 4), xMax: view.getInt16(at + 6), yMax: view.getInt16(at + 8) };
    const contours = contourCount >= 0 ? this.simpleContours(at + 10, contourCount) : this.compositeContours(at + 10, depth);
    return { contours, box: contours.length > 0 ? box : null };
  }

  simpleContours(at, contourCount) {
    const { view } = this;
    const ends = [];
    for (let i = 0; i < contourCount; i += 1) ends.push(view.getUint16(at + i * 2));
    const pointCount = contourCount > 0 ? ends[contourCount - 1] + 1 : 0;
    at += contourCount * 2;
    at += 2 + view.getUint16(at);
    const flags = [];
    while (flags.length < pointCount) {
      const flag = view.getUint8(at);
      at += 1;
      flags.push(flag);
      if (flag & REPEAT) {
        const repeats = view.getUint8(at);
        at += 1;
        for (let r = 0; r < repeats; r += 1) flags.push(flag);
      }
    }
    const xs = readCoordinates(view, at, flags, X_SHORT, X_SAME_OR_POSITIVE);
    const ys = readCoordinates(view, xs.at, flags, Y_SHORT, Y_SAME_OR_POSITIVE);
    const contours = [];
    let first = 0;
    for (const last of ends) {
      const contour = [];
      for (let p = first; p <= last; p += 1) contour.push({ x: xs.values[p], y: ys.values[p], on: (flags[p] & ON_CURVE) !== 0 });
      if (contour.length > 0) contours.push(contour);
      first = last + 1;
    }
    return contours;
  }

  compositeContours(at, depth) {
    const { view } = this;
    const contours = [];
    let flags;
    do {
      flags = view.getUint16(at);
      const component = view.getUint16(at + 2);
      at += 4;
      let dx = 0;
      let dy = 0;
      if (flags & ARGS_ARE_WORDS) {
        if (flags & ARGS_ARE_XY) [dx, dy] = [view.getInt16(at), view.getInt16(at + 2)];
        at += 4;
      } else {
        if (flags & ARGS_ARE_XY) [dx, dy] = [view.getInt8(at), view.getInt8(at + 1)];
        at += 2;
      }
      const f2dot14 = (offset) => view.getInt16(offset) / 16384;
      let [a, b, c, d] = [1, 0, 0, 1];
      if (flags & HAVE_SCALE) {
        a = d = f2dot14(at);
        at += 2;
      } else if (flags & HAVE_XY_SCALE) {
        [a, d] = [f2dot14(at), f2dot14(at + 2)];
        at += 4;
      } else if (flags & HAVE_TWO_BY_TWO) {
        [a, b, c, d] = [f2dot14(at), f2dot14(at + 2), f2dot14(at + 4), f2dot14(at + 6)];
        at += 8;
      }
      for (const contour of this.readGlyph(component, depth + 1).contours) {
        contours.push(contour.map((p) => ({ x: a * p.x + c * p.y + dx, y: b * p.x + d * p.y + dy, on: p.on })));
      }
    } while (flags & MORE_COMPONENTS);
    return contours;
  }

  // The outline as a Path2D in font units (y up), made once per glyph.
  path(index) {
    const glyph = this.glyph(index);
    if (glyph.path === undefined) glyph.path = pathOf(glyph.contours);
    return glyph.path;
  }

  // Points on the outline, curves sampled finely, whose hull is the glyph's ink.
  inkPoints(index) {
    const glyph = this.glyph(index);
    if (glyph.inkPoints === undefined) {
      glyph.inkPoints = [];
      forEachSegment(glyph.contours, (from, control, to) => {
        glyph.inkPoints.push(from);
        if (control === null) return;
        for (const t of [0.25, 0.5, 0.75]) glyph.inkPoints.push(quadraticAt(from, control, to, t));
      });
    }
    return glyph.inkPoints;
  }
}

function midpoint(p, q) {
  return { x: (p.x + q.x) / 2, y: (p.y + q.y) / 2, on: true };
}

function quadraticAt(from, control, to, t) {
  const u = 1 - t;
  return { x: u * u * from.x + 2 * u * t * control.x + t * t * to.x, y: u * u * from.y + 2 * u * t * control.y + t * t * to.y };
}

// Calls begin(start) at each closed contour and visit(from, control, to) for each of its lines
// (control null) and quadratic curves, with the implied on-curve points between two control
// points filled in.
function forEachSegment(contours, visit, begin = () => {}) {
  for (const contour of contours) {
    const n = contour.length;
    let startIndex = contour.findIndex((p) => p.on);
    let start;
    if (startIndex < 0) {
      start = midpoint(contour[0], contour[1 % n]);
      startIndex = 0;
    } else {
      start = contour[startIndex];
      startIndex += 1;
    }
    begin(start);
    let from = start;
    let control = null;
    for (let k = 0; k < n; k += 1) {
      const p = contour[(startIndex + k) % n];
      if (p === start) break;
      if (p.on) {
        visit(from, control, p);
        from = p;
        control = null;
      } else if (control === null) {
        control = p;
      } else {
        const implied = midpoint(control, p);
        visit(from, control, implied);
        from = implied;
        control = p;
      }
    }
    visit(from, control, start);
  }
}

function pathOf(contours) {
  const path = new Path2D();
  forEachSegment(contours, (from, control, to) => {
    if (control === null) path.lineTo(to.x, to.y);
    else path.quadraticCurveTo(control.x, control.y, to.x, to.y);
  }, (start) => {
    path.closePath();
    path.moveTo(start.x, start.y);
  });
  path.closePath();
  return path;
}

export async function loadPrinterFont(url) {
  const reply = await fetch(url);
  if (!reply.ok) throw new Error(`${url}: ${reply.status}`);
  return new PrinterFont(await reply.arrayBuffer());
}
