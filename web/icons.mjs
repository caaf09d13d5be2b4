// Makes the page's icons: the village at dusk (a low sun over a roof line
// against a warm sky), drawn here pixel by pixel and written as PNG files.
//
//   node web/icons.mjs OUT_DIR       # writes icon-192.png, icon-512.png
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = crcTable[(c ^ b) & 255] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'ascii');
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}
function png(size, rgb) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(size, 0);
  ihdr.writeUInt32BE(size, 4);
  ihdr[8] = 8; ihdr[9] = 2;  // 8-bit RGB
  const raw = Buffer.alloc(size * (size * 3 + 1));
  for (let y = 0; y < size; ++y) rgb.copy(raw, y * (size * 3 + 1) + 1, y * size * 3, (y + 1) * size * 3);
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', ihdr),
                        chunk('IDAT', deflateSync(raw, { level: 9 })), chunk('IEND', Buffer.alloc(0))]);
}

const mix = (a, b, t) => a.map((v, i) => v + (b[i] - v) * t);
const clamp01 = (t) => Math.min(1, Math.max(0, t));
function draw(size) {
  const rgb = Buffer.alloc(size * size * 3);
  const sky = [[0x2b, 0x1c, 0x2e], [0xe8, 0x9a, 0x3c], [0xf6, 0xd0, 0x8a]];
  const ground = [0x1b, 0x14, 0x10];
  const ss = 4;  // samples per pixel side, for smooth edges
  for (let y = 0; y < size; ++y)
    for (let x = 0; x < size; ++x) {
      let acc = [0, 0, 0];
      for (let sy = 0; sy < ss; ++sy)
        for (let sx = 0; sx < ss; ++sx) {
          const u = (x + (sx + 0.5) / ss) / size, v = (y + (sy + 0.5) / ss) / size;  // v down
          let c = v < 0.62 ? mix(sky[0], sky[1], clamp01(v / 0.62)) : sky[1];
          c = mix(c, sky[2], clamp01(1 - Math.abs(v - 0.6) / 0.12) * 0.6);
          const d = Math.hypot(u - 0.62, v - 0.5);
          if (d < 0.16) c = [0xff, 0xe2, 0xa0];
          // The roof line: two houses with flat roofs and a tank, a gabled hut, the ground.
          const roof = u < 0.18 ? 0.70 : u < 0.34 ? 0.60 : u < 0.40 ? 0.52 : u < 0.52 ? 0.66
                     : u < 0.78 ? 0.72 - 0.12 * (1 - Math.abs(u - 0.65) / 0.13) : 0.76;
          if (v > roof) c = ground;
          acc = acc.map((a, i) => a + c[i]);
        }
      const at = (y * size + x) * 3;
      for (let i = 0; i < 3; ++i) rgb[at + i] = Math.round(acc[i] / (ss * ss));
    }
  return png(size, rgb);
}

const out = process.argv[2];
if (!out) {
  console.error('usage: node web/icons.mjs OUT_DIR');
  process.exit(2);
}
mkdirSync(out, { recursive: true });
for (const size of [192, 512]) writeFileSync(join(out, `icon-${size}.png`), draw(size));
