#!/usr/bin/env node
// docs/kelbo_package.ksy as a second reader of the package: compiled to JavaScript with the
// pinned Kaitai Struct compiler, it reads each package and every field it describes is held
// against `kelbo --json` of the same package.
//
//   node check_description.js --kelbo KELBO --generator MAKE_DEMO_PACKAGE --ksy KSY
//        [--regressions DIR]...
//
// The packages: the demo package (small and of 1 MiB) and its next firmware versions, the
// regression packages of each DIR, and, made here from the demo package, packages cut short at
// several places, one whose firmware image's count only works by 32-bit wrapping and one with a
// wrong magic. Where kelbo reports missingBytes above 0 or an fseek Error, the reader must fail
// at exactly the pieces (or the segment record) that kelbo marks so and read every other one;
// where kelbo rejects the package, the reader must fail in the header. Prints one line for each
// package and 'N passed, N failed'; exits with 1 when one failed.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync, spawnSync } = require('child_process');

function usage(message) {
  process.stderr.write(`check_description.js: ${message}\n`);
  process.exit(2);
}

const options = { regressions: [] };
const argv = process.argv.slice(2);
for (let i = 0; i < argv.length; i += 2) {
  const value = argv[i + 1];
  if (value === undefined) usage(`option '${argv[i]}' needs a value`);
  switch (argv[i]) {
    case '--kelbo': options.kelbo = value; break;
    case '--generator': options.generator = value; break;
    case '--ksy': options.ksy = value; break;
    case '--tools': options.tools = value; break;
    case '--regressions': options.regressions.push(path.resolve(value)); break;
    default: usage(`unknown option '${argv[i]}'`);
  }
}
for (const name of ['kelbo', 'generator', 'ksy', 'tools']) {
  if (!options[name]) usage(`option '--${name}' is missing`);
  options[name] = path.resolve(options[name]);
}
const { readKsy, loadParser, offsetsOf, withOffsets, KaitaiStream } = require(
  path.resolve(options.tools, 'compile_ksy.js'),
);
const description = readKsy(options.ksy);

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'kelbo-kaitai-'));
process.on('exit', () => fs.rmSync(scratch, { recursive: true, force: true }));

// kelbo --json PACKAGE [/old], run in a fresh folder.
function kelboJson(file, old) {
  const folder = fs.mkdtempSync(path.join(scratch, 'run-'));
  const args = ['--json', file].concat(old ? ['/old'] : []);
  const run = spawnSync(options.kelbo, args, { cwd: folder, maxBuffer: 1 << 28 });
  if (run.error) throw run.error;
  return JSON.parse(run.stdout.toString('utf8'));
}

// The reader's parameters: the offsets that only kelbo's search finds (-1 for null), in the
// order of the description's params.
function parameters(doc) {
  const offsets = offsetsOf(doc);
  return description.params.map((param) => offsets[param.id]);
}

const u32 = (v) => ((v % 4294967296) + 4294967296) % 4294967296;

class Mismatch extends Error {}

// Compares every field; `where` names the place for the message.
function same(where, reader, kelbo) {
  if (reader !== kelbo) {
    throw new Mismatch(`${where}: the description reads ${JSON.stringify(reader)}, kelbo ${JSON.stringify(kelbo)}`);
  }
}

// Runs `read`; when `mustFail`, it must throw a Kaitai read error (and only then).
function readsOrFails(where, mustFail, read) {
  let failure = null;
  try {
    read();
  } catch (error) {
    if (error instanceof Mismatch) throw error;
    failure = error;
  }
  if (mustFail && !failure) throw new Mismatch(`${where}: kelbo finds bytes missing, the description reads it whole`);
  if (!mustFail && failure) throw new Mismatch(`${where}: the description fails: ${failure.message || failure}`);
  return failure;
}

function checkRecord(where, record, kelbo, offset) {
  same(`${where}.offset`, offset, kelbo.offset);
  same(`${where}.blockSize`, record.blockSize, kelbo.blockSize);
  same(`${where}.payloadSize`, record.payloadSize, kelbo.payloadSize);
}

function checkPiece(reader, piece, index, counters) {
  const where = `piece ${index} (${piece.name})`;
  const mustFail = piece.paddedWithFF || piece.seekFailure !== null;
  const inside = (read) => readsOrFails(where, mustFail, read);
  switch (piece.name) {
    case 'header.bin':
      same(`${where} count`, reader.headerSize, piece.count);
      same(`${where} offset`, 0, piece.offset);
      return;
    case 'loader.bin':
      same(`${where} offset`, reader.loaderOffset, piece.offset);
      same(`${where} count`, reader.loaderSize, piece.count);
      inside(() => reader.loader);
      return;
    case 'bootseg.bin':
      same(`${where} offset`, reader.bootsegOffset, piece.offset);
      same(`${where} count`, 0x4000, piece.count);
      inside(() => reader.bootseg);
      return;
    case 'fw_all.bin':
      same(`${where} offset`, reader.fwStart, piece.offset);
      same(`${where} count`, reader.fwSize, piece.count);
      inside(() => {
        same(`${where} length`, reader.firmware.length, piece.count);
        same(`${where} checksum.stored`, reader.checksum, piece.checksum.stored);
      });
      return;
    default:
      break;
  }
  if (piece.address !== null) {
    same(`${where} address`, u32(piece.offset - reader.addrDelta), piece.address);
  }
  if (piece.role === 'language') {
    const entry = reader.languageTable[counters.languages++];
    same(`${where} is a language`, entry.isLanguage, true);
    same(`${where} number`, `lang_${String(entry.number).padStart(3, '0')}.txt`, piece.name);
    same(`${where} offset`, entry.start, piece.offset);
    same(`${where} count`, entry.size, piece.count);
    same(`${where} language.tableOffset`, entry.tableOffset, piece.language.tableOffset);
    same(`${where} language.tableWord`, entry.tableWord, piece.language.tableWord);
    inside(() => {
      same(`${where} language.bytes`, entry.body._io.size, piece.language.bytes);
      same(`${where} language.strings`, entry.body.strings.length, piece.language.strings);
    });
  } else if (piece.role === 'image') {
    const entry = reader.imageTable[counters.images++];
    same(`${where} is an image`, entry.isImage, true);
    const image = piece.image;
    same(`${where} image.tableOffset`, entry.tableOffset, image.tableOffset);
    same(`${where} image.descriptorOffset`, entry.descriptorOffset, image.descriptorOffset);
    same(`${where} image.dataOffset`, entry.dataOffset, image.dataOffset);
    same(`${where} offset`, entry.dataOffset, piece.offset);
    same(`${where} image.pixelBytes`, entry.pixelBytes, image.pixelBytes);
    same(`${where} count`, entry.pixelBytes + 12, piece.count);
    const d = entry.descriptor;
    for (const field of ['pixelAddress', 'width', 'height', 'depth']) {
      same(`${where} image.descriptor.${field}`, d[field], image.descriptor[field]);
    }
    same(`${where} image.descriptor.rest`, JSON.stringify(Array.from(d.rest)), JSON.stringify(image.descriptor.rest));
    inside(() => same(`${where} pixels`, entry.pixels.length, image.pixelBytes));
  } else if (piece.role === 'font') {
    const font = reader.fonts[counters.fonts++];
    same(`${where} font.headerOffset`, font.headerOffset, piece.font.headerOffset);
    same(`${where} offset`, font.headerOffset, piece.offset);
    const h = font.header;
    same(`${where} font.layout`, h.isOld ? 'old' : 'new', piece.font.layout);
    for (const field of ['layoutTag', 'fontFlags', 'vector', 'totalLength', 'layoutCheck', 'codePage', 'fontMagic', 'fontLen']) {
      same(`${where} font.${field}`, h[field], piece.font[field]);
    }
    same(`${where} count`, h.totalLength, piece.count);
    inside(() => same(`${where} length`, font.body.length, piece.count));
  } else {
    throw new Mismatch(`${where}: a piece the description does not know`);
  }
}

// How kelbo rejects a package: its message, and the bytes missing when it is cut short.
function rejected(doc) {
  const why = doc.messages.join('').trim();
  return doc.missingBytes > 0 ? `cut short (missingBytes ${doc.missingBytes}; ${why})` : `rejected (${why})`;
}

// Holds the description against kelbo's document; returns what kind of package it is.
// `p`: the parameters, none for a description that holds the offsets as values.
function check(Parser, bytes, doc, p = parameters(doc)) {
  const stream = () => new KaitaiStream(bytes);
  const pkg = doc.package;
  const cut = doc.missingBytes > 0;
  const seekFailure = doc.pieces.find((piece) => piece.seekFailure !== null);
  let reader;
  // The header and the first record are read at once: a package cut short inside them, or a
  // rejected one, fails here.
  const headerFails = pkg.firstRecord === null || (doc.status === 1 && !pkg.firstRecord.consistent);
  const failure = readsOrFails('the header and the first segment record', headerFails, () => {
    reader = new Parser(stream(), null, null, ...p);
  });
  if (failure) {
    if (doc.status === 1) return `${rejected(doc)}: the reader fails in the header`;
    return `cut short in the header (missingBytes ${doc.missingBytes}): the reader fails at the first record`;
  }
  same('package.magic', 'KpGr', pkg.magic);
  checkRecord('package.firstRecord', reader.firstRecord, pkg.firstRecord, 45);
  if (pkg.secondRecord === null) {
    readsOrFails('the second segment record', true, () => reader.secondRecord);
  } else {
    checkRecord('package.secondRecord', reader.secondRecord, pkg.secondRecord, 60 + reader.p1);
  }
  if (doc.status === 1) {
    // The regions before the second record are written all the same.
    readsOrFails('the second segment record', true, () => reader.secondRecord);
    const failed = [];
    doc.pieces.forEach((piece, index) => {
      checkPiece(reader, piece, index, null);
      if (piece.paddedWithFF) failed.push(piece.name);
    });
    failed.push('the second record');
    return `${rejected(doc)}: the reader fails at ${failed.join(', ')}`;
  }
  same('package.fwStart', reader.fwStart, pkg.fwStart);
  if (pkg.checksum !== null && !cut && !seekFailure) {
    same('package.checksum.offset', reader.checksumOffset, pkg.checksum.offset);
    same('package.checksum.stored', reader.checksum, pkg.checksum.stored);
  }
  const map = doc.addressMap;
  if (map !== null) {
    same('addressMap.refStart', reader.refStart, map.refStart);
    same('addressMap.strSegAddr', reader.strSegAddr, map.strSegAddr);
    same('addressMap has addrDelta', reader.hasAddrDelta, map.addrDelta !== null);
    if (reader.hasAddrDelta) {
      reader.stringSign;
      same('addressMap.addrDelta', reader.addrDelta, map.addrDelta);
      same('addressMap.fwOffset', reader.fwOffset, map.fwOffset);
    }
  }
  const counters = { languages: 0, images: 0, fonts: 0 };
  const failed = [];
  doc.pieces.forEach((piece, index) => {
    checkPiece(reader, piece, index, counters);
    if (piece.paddedWithFF || piece.seekFailure !== null) failed.push(piece.name);
  });
  if (!seekFailure) {
    // The walks end where kelbo's do: after the last language, image and font.
    const languages = reader.languageTable ? reader.languageTable.filter((e) => e.isLanguage).length : 0;
    same('the number of languages', languages, counters.languages);
    const images = reader.imageTable ? reader.imageTable.filter((e) => e.isImage).length : 0;
    same('the number of images', images, counters.images);
    same('the number of fonts', reader.fonts.length, counters.fonts);
  }
  if (seekFailure) {
    return `32-bit wrapping (fseek Error at pos ${u32(seekFailure.seekFailure).toString(16).toUpperCase()}h): the reader fails at ${failed.join(', ')}`;
  }
  if (cut) return `cut short (missingBytes ${doc.missingBytes}): the reader fails at ${failed.join(', ') || 'the second record'}`;
  const counts = [
    [counters.languages, 'language'],
    [counters.images, 'image'],
    [counters.fonts, 'font'],
  ].map(([n, noun]) => `${n} ${noun}${n === 1 ? '' : 's'}`).join(', ');
  return `whole: every field agrees (${counts})`;
}

// The packages: [label, file, old font mode].
function packages() {
  const list = [];
  const demo = path.join(scratch, 'demo.bin');
  execFileSync(options.generator, [demo]);
  list.push(['demo package', demo, false]);
  const large = path.join(scratch, 'demo-1mib.bin');
  execFileSync(options.generator, [large, '1']);
  list.push(['demo package of 1 MiB', large, false]);
  list.push(['demo package of 1 MiB, /old', large, true]);
  // The demo firmware's next versions: strings moved, two languages swapped, room behind the
  // languages, the string table moved.
  for (const release of ['2', '3']) {
    const file = path.join(scratch, `demo-release${release}.bin`);
    execFileSync(options.generator, ['--release', release, file]);
    list.push([`demo firmware release ${release}`, file, false]);
  }
  for (const dir of options.regressions) {
    if (!fs.existsSync(dir)) continue;
    for (const name of fs.readdirSync(dir).filter((n) => n.endsWith('.bin')).sort()) {
      const label = `${path.basename(path.dirname(dir))}/${path.basename(dir)}/${name}`;
      list.push([label, path.join(dir, name), false]);
      list.push([`${label}, /old`, path.join(dir, name), true]);
    }
  }
  const bytes = fs.readFileSync(demo);
  const made = (label, data) => {
    const file = path.join(scratch, `${list.length}.bin`);
    fs.writeFileSync(file, data);
    list.push([label, file, false]);
  };
  const p1 = bytes.readInt32LE(45 + 11);
  const fwStart = 75 + p1;
  const p2 = bytes.readInt32LE(60 + p1 + 11);
  // Cut short: inside the first record, the loader, the boot segment, the second record, the
  // firmware image (its last byte, and half of it).
  for (const [where, length] of [
    ['inside the first segment record', 50],
    ['inside the loader', 100],
    ['inside the boot segment', 60 + p1 - 100],
    ['inside the second segment record', 60 + p1 + 5],
    ['before the checksum byte', fwStart + p2 - 1],
    ['in the middle of the firmware image', fwStart + (p2 >> 1)],
  ]) {
    made(`demo package cut short ${where} (${length} bytes)`, bytes.subarray(0, length));
  }
  // A firmware image whose count reaches past 2^31 from fwStart: its positioning wraps.
  const wrapped = Buffer.from(bytes);
  const count = 0x7ffffff0;
  wrapped.writeUInt32LE(count + 10, 60 + p1);
  wrapped.writeInt32LE(count, 60 + p1 + 11);
  made('demo package whose firmware count wraps past 2^31', wrapped);
  const magic = Buffer.from(bytes);
  magic.write('kpGr', 0, 'latin1');
  made('demo package with the magic kpGr', magic);
  return list;
}

async function main() {
  const Parser = await loadParser(description);
  let passed = 0;
  let failed = 0;
  const verdict = async (label, read) => {
    try {
      process.stdout.write(`ok   ${label}: ${await read()}\n`);
      passed++;
    } catch (error) {
      process.stdout.write(`FAIL ${label}: ${error.message || error}\n`);
      failed++;
    }
  };
  for (const [label, file, old] of packages()) {
    const bytes = new Uint8Array(fs.readFileSync(file));
    await verdict(label, () => check(Parser, bytes, kelboJson(file, old)));
    if (label === 'demo package' || label.endsWith('old-fonts-20006.bin, /old')) {
      // The description with kelbo's offsets written in, as the README shows for the Web IDE.
      await verdict(`${label}, with its offsets written into the description`, async () => {
        const doc = kelboJson(file, old);
        return check(await loadParser(withOffsets(description, doc)), bytes, doc, []);
      });
    }
  }
  process.stdout.write(`${passed} passed, ${failed} failed\n`);
  process.exitCode = failed === 0 && passed > 0 ? 0 : 1;
}

main().catch((error) => {
  process.stderr.write(`check_description.js: ${error.stack || error}\n`);
  process.exit(1);
});
