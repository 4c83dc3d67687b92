// Just enough PNG for the browser tests: write an RGBA picture as a fixture, read the grey
// label images that the service writes and the screenshots that Chromium takes.
import { deflateSync, inflateSync } from 'node:zlib';

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

const SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

// pixel(x, y) returns [r, g, b, a].
export function encodeRgbaPng(width, height, pixel) {
  const raw = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; y += 1) {
    const row = y * (width * 4 + 1);
    for (let x = 0; x < width; x += 1) raw.set(pixel(x, y), row + 1 + x * 4);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  return Buffer.concat([SIGNATURE, chunk('IHDR', header), chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

export function pngSize(bytes) {
  if (!bytes.subarray(0, 8).equals(SIGNATURE)) throw new Error('not a PNG');
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

const CHANNELS = { 0: 1, 2: 3, 6: 4 };

// The scanlines of a non-interlaced PNG with its filters undone, one Uint8Array per row.
function scanlines(bytes) {
  const { width, height } = pngSize(bytes);
  const [depth, colourType, , , interlace] = bytes.subarray(24, 29);
  const channels = CHANNELS[colourType];
  const supported = interlace === 0 && channels !== undefined && (depth === 8 || (depth === 1 && colourType === 0));
  if (!supported) throw new Error(`unexpected PNG format ${depth}/${colourType}/${interlace}`);
  const parts = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    if (bytes.toString('ascii', at + 4, at + 8) === 'IDAT') parts.push(bytes.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(parts));
  const step = Math.max(1, (channels * depth) / 8);
  const rowBytes = Math.ceil((width * channels * depth) / 8);
  const rows = [];
  let previous = new Uint8Array(rowBytes);
  for (let y = 0; y < height; y += 1) {
    const start = y * (rowBytes + 1);
    const filter = raw[start];
    const row = new Uint8Array(rowBytes);
    for (let i = 0; i < rowBytes; i += 1) {
      const left = i >= step ? row[i - step] : 0;
      const up = previous[i];
      const upLeft = i >= step ? previous[i - step] : 0;
      const predictor = [0, left, up, (left + up) >> 1, paeth(left, up, upLeft)][filter];
      row[i] = (raw[start + 1 + i] + predictor) & 0xff;
    }
    rows.push(row);
    previous = row;
  }
  return { width, height, depth, channels, rows };
}

// Decodes a greyscale PNG (8-bit, or 1-bit as the printed previews are) into
// { width, height, grey } with 0 black and 255 white.
export function decodeGreyPng(bytes) {
  const { width, height, depth, channels, rows } = scanlines(bytes);
  if (channels !== 1) throw new Error('not a greyscale PNG');
  const grey = new Uint8Array(width * height);
  rows.forEach((row, y) => {
    for (let x = 0; x < width; x += 1) {
      grey[y * width + x] = depth === 8 ? row[x] : ((row[x >> 3] >> (7 - (x & 7))) & 1) * 255;
    }
  });
  return { width, height, grey };
}

// Decodes an 8-bit RGB or RGBA PNG, such as a screenshot, into { width, height, rgb(x, y) }.
export function decodeColourPng(bytes) {
  const { width, height, channels, rows } = scanlines(bytes);
  if (channels < 3) throw new Error('not a colour PNG');
  return { width, height, rgb: (x, y) => Array.from(rows[y].subarray(x * channels, x * channels + 3)) };
}

// The box (left, top, right, bottom; right and bottom exclusive) of the pixels darker than
// mid-grey, or null on a blank image.
export function inkBox({ width, height, grey }) {
  let box = null;
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      if (grey[y * width + x] >= 128) continue;
      if (box === null) box = { left: x, top: y, right: x + 1, bottom: y + 1 };
      box.left = Math.min(box.left, x);
      box.right = Math.max(box.right, x + 1);
      box.top = Math.min(box.top, y);
      box.bottom = Math.max(box.bottom, y + 1);
    }
  }
  return box;
}
