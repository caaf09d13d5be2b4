// Splits the page's assets into what the first place needs and what can come
// a moment later. The pictures of every material slot that the start scene
// never uses (the bazaar's shop signs, its shutters and tube lights...) go to
// a second file, fetched once the first data has arrived; in the first data
// each stays as its header alone (signature and size), which is all the
// material set reads when it loads. The game's scene loads wait until the
// second file is unpacked (the page says when), and its first scene is built
// early only when the address names no other place.
//
//   node web/split_data.mjs ASSETS OUT_ASSETS OUT_DIR DUMP...
//
// ASSETS: the page's assets folder (sets/, characters/); OUT_ASSETS: made as a
// copy with the later pictures cut to their headers; OUT_DIR/tavro.more.data:
// the later pictures one after another, OUT_DIR/more.json: their paths in
// the game's file system with where each starts and ends. DUMP: scene dumps
// of the start scene (several seeds), whose material names say which slots it
// draws from: a slot used at all is kept whole, as another seed may pick any
// material of it.
import { copyFileSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const [assets, outAssets, outDir, ...dumps] = process.argv.slice(2);
if (!assets || !outAssets || !outDir || dumps.length === 0) {
  console.error('usage: node web/split_data.mjs ASSETS OUT_ASSETS OUT_DIR DUMP...');
  process.exit(2);
}
const say = (line) => console.log(`split: ${line}`);

const materials = JSON.parse(readFileSync(join(assets, 'sets', 'materials.json'), 'utf8')).materials;
const byName = new Map(materials.map((m) => [m.name, m]));
const usedSlots = new Set();
for (const dump of dumps) {
  const text = readFileSync(dump, 'utf8');
  if (!text.startsWith('# scene ')) {
    console.error(`split: ${dump} is not a scene dump`);
    process.exit(1);
  }
  for (const line of text.split('\n'))
    for (const word of line.split('\t')) if (byName.has(word)) usedSlots.add(byName.get(word).slot);
}
if (usedSlots.size === 0) {
  console.error('split: the dumps name no material of the set');
  process.exit(1);
}
// A picture goes later only when no material that uses it is in a used slot.
const needed = new Set(), later = new Set();
for (const m of materials) {
  if (!m.texture) continue;
  (usedSlots.has(m.slot) ? needed : later).add(m.texture);
}
for (const t of needed) later.delete(t);

rmSync(outAssets, { recursive: true, force: true });
mkdirSync(outDir, { recursive: true });
const copy = (from, to) => {
  mkdirSync(to, { recursive: true });
  for (const name of readdirSync(from)) {
    const f = join(from, name), t = join(to, name);
    if (statSync(f).isDirectory()) copy(f, t);
    else copyFileSync(f, t);
  }
};
copy(assets, outAssets);

const parts = [], index = [];
let at = 0;
for (const texture of [...later].sort()) {
  const file = join(outAssets, 'sets', texture);
  const bytes = readFileSync(file);
  // What says the picture's size, no pixels: a PNG's signature (8 bytes) and
  // IHDR chunk (25); a WebP's RIFF header (12) and its first chunk's header
  // with the size in it (18: the whole VP8X chunk, or VP8L's signature and size).
  const png = bytes.length >= 33 && bytes.toString('latin1', 12, 16) === 'IHDR';
  const webp = bytes.length >= 30 && bytes.toString('latin1', 0, 4) === 'RIFF' && bytes.toString('latin1', 8, 12) === 'WEBP';
  if (!png && !webp) {
    console.error(`split: ${file} starts as neither a PNG nor a WebP picture`);
    process.exit(1);
  }
  writeFileSync(file, bytes.subarray(0, png ? 33 : 30));
  parts.push(bytes);
  index.push([`/assets/sets/${texture}`, at, at + bytes.length]);
  at += bytes.length;
}
writeFileSync(join(outDir, 'tavro.more.data'), Buffer.concat(parts));
writeFileSync(join(outDir, 'more.json'), JSON.stringify(index) + '\n');
say(`${needed.size} pictures in the first data, ${later.size} (${(at / 1048576).toFixed(2)} MB) later`);
