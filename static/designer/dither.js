// Black-and-white preview of a label: grey by luma over white paper, then Floyd-Steinberg error
// diffusion, which is how the printer's dots are chosen. Returns RGBA pixels of pure black or
// white, ready for putImageData.
export function ditherRgba(rgba, width, height) {
  const grey = new Float32Array(width * height);
  for (let i = 0, p = 0; i < grey.length; i += 1, p += 4) {
    const alpha = rgba[p + 3] / 255;
    const luma = (rgba[p] * 299 + rgba[p + 1] * 587 + rgba[p + 2] * 114) / 1000;
    grey[i] = luma * alpha + 255 * (1 - alpha);
  }
  const out = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      const i = y * width + x;
      const white = grey[i] >= 127.5;
      const error = grey[i] - (white ? 255 : 0);
      if (x + 1 < width) grey[i + 1] += (error * 7) / 16;
      if (y + 1 < height) {
        if (x > 0) grey[i + width - 1] += (error * 3) / 16;
        grey[i + width] += (error * 5) / 16;
        if (x + 1 < width) grey[i + width + 1] += error / 16;
      }
      const value = white ? 255 : 0;
      out[i * 4] = value;
      out[i * 4 + 1] = value;
      out[i * 4 + 2] = value;
      out[i * 4 + 3] = 255;
    }
  }
  return out;
}
