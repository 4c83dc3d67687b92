// Builds the black-and-white print preview away from the page's main thread, so that dragging
// stays smooth however large the label: the page sends each element's pixels only when they
// change, and gets back the dithered label as a bitmap.
import { compositeElement, ditherGrey } from './dither.js';

const rasters = new Map();
// Opaque black and white as whole pixels, whatever the machine's byte order.
const BLACK = new Uint32Array(new Uint8Array([0, 0, 0, 255]).buffer)[0];
const WHITE = new Uint32Array(new Uint8Array([255, 255, 255, 255]).buffer)[0];

globalThis.onmessage = ({ data }) => {
  const { width, height, elements } = data;
  const label = new Uint8Array(width * height).fill(255);
  const kept = new Set();
  for (const element of elements) {
    kept.add(element.id);
    if (element.rgba) rasters.set(element.id, element);
    const raster = rasters.get(element.id);
    compositeElement(label, width, height, raster.rgba, raster.width, raster.height, element.x, element.y);
  }
  for (const id of rasters.keys()) if (!kept.has(id)) rasters.delete(id);
  const dots = ditherGrey(label, width, height);
  const canvas = new OffscreenCanvas(width, height);
  const ctx = canvas.getContext('2d');
  const image = ctx.createImageData(width, height);
  const pixels = new Uint32Array(image.data.buffer);
  for (let i = 0; i < dots.length; i += 1) pixels[i] = dots[i] ? BLACK : WHITE;
  ctx.putImageData(image, 0, 0);
  const bitmap = canvas.transferToImageBitmap();
  globalThis.postMessage({ bitmap }, [bitmap]);
};
