// Sizes on the designer canvas. Node geometry is kept in design pixels, a fixed tenth of a
// millimetre, so an element keeps its physical size when the label size changes and the
// on-screen zoom never leaks into what is sent to the printer.
export const PX_PER_MM = 10;
export const PRINTER_DPI = 203;

export const LABEL_MM_MIN = 5;
export const LABEL_MM_MAX = 300;
export const COPIES_MAX = 999;

// The printer's label size in dots, truncated the way the service truncates it.
export function mmToDots(mm) {
  return Math.trunc((mm * PRINTER_DPI) / 25.4);
}

export function labelGeometry(widthMm, heightMm) {
  const canvasWidth = widthMm * PX_PER_MM;
  const canvasHeight = heightMm * PX_PER_MM;
  const dotsWide = mmToDots(widthMm);
  const dotsHigh = mmToDots(heightMm);
  return {
    widthMm,
    heightMm,
    canvasWidth,
    canvasHeight,
    dotsWide,
    dotsHigh,
    dotsPerPxX: dotsWide / canvasWidth,
    dotsPerPxY: dotsHigh / canvasHeight,
  };
}

// Rounds half to even, as the service does when it places table lines.
export function roundHalfEven(value) {
  const floor = Math.floor(value);
  const diff = value - floor;
  if (diff > 0.5) return floor + 1;
  if (diff < 0.5) return floor;
  return floor % 2 === 0 ? floor : floor + 1;
}

export function round2(value) {
  return Math.round(value * 100) / 100;
}
