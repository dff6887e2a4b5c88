#!/usr/bin/env node
// Compiles a Kaitai Struct description with the pinned compiler of this folder's package.json
// (installed by tools/install_packages.sh with npm ci).
//   As a module: compileKsy(KSY, LANGUAGE) resolves to { fileName: source }, and loadParser(KSY)
//   to the generated JavaScript reader's class.
//   withOffsets(DESCRIPTION, DOC) is the description with its parameters turned into values, the
//   offsets of kelbo's document DOC (kelbo --json), for tools that cannot pass parameters, such
//   as Kaitai's Web IDE.
//   As a command: node compile_ksy.js --graphviz KSY OUT.dot writes the compiler's diagram;
//   kelbo --json PACKAGE | node compile_ksy.js --with-offsets KSY prints that description.
'use strict';
const fs = require('fs');
const path = require('path');
const compiler = require('kaitai-struct-compiler');
const yaml = require('js-yaml');

function readKsy(ksyPath) {
  return yaml.load(fs.readFileSync(ksyPath, 'utf8'));
}

async function compileKsy(ksyPath, language) {
  return compiler.compile(language, readKsy(ksyPath), null, false);
}

// The parameters' values for a package: the offsets that only kelbo's search finds, -1 where
// its document says null or has none.
function offsetsOf(doc) {
  const map = doc.addressMap || {};
  const image = doc.pieces.find((p) => p.role === 'image');
  return {
    ref_start: map.refStart ?? 0,
    str_seg_offset: map.strSegOffset ?? -1,
    str_ref_offset: map.strRefOffset ?? -1,
    image_table_offset: image ? image.image.tableOffset : -1,
    font_offsets: doc.pieces.filter((p) => p.role === 'font').map((p) => p.font.headerOffset),
  };
}

function withOffsets(description, doc) {
  const values = offsetsOf(doc);
  const out = { ...description, instances: {} };
  delete out.params;
  for (const param of description.params) {
    const value = values[param.id];
    // An array of offsets: its elements written as 32-bit numbers, which makes it an integer
    // array (a list of small numbers alone would be taken for bytes); an empty one as one
    // element that no font reads (repeat-expr 0 below).
    const text = Array.isArray(value)
      ? `[${(value.length ? value : [0]).map((v) => `${v}.as<s4>`).join(', ')}]`
      : String(value);
    out.instances[param.id] = { value: text, doc: `${param.doc || ''}`.trim() };
  }
  Object.assign(out.instances, description.instances);
  if (values.font_offsets.length === 0) {
    out.instances.fonts = { ...out.instances.fonts, 'repeat-expr': 0 };
  }
  return out;
}

// The class of the top-level type, from the JavaScript that the compiler generates of the
// description in `ksy` (its file, or the description itself), with the pinned runtime as its
// 'kaitai-struct/KaitaiStream'.
async function loadParser(ksy) {
  const description = typeof ksy === 'string' ? readKsy(ksy) : ksy;
  const files = await compiler.compile('javascript', description, null, false);
  const names = Object.keys(files);
  if (names.length !== 1) {
    throw new Error(`expected one generated file, got ${names.join(', ')}`);
  }
  const exported = {};
  new Function('exports', 'require', files[names[0]])(exported, require);
  const classes = Object.values(exported);
  if (classes.length !== 1) {
    throw new Error('expected one exported class');
  }
  return classes[0];
}

module.exports = {
  readKsy,
  compileKsy,
  loadParser,
  offsetsOf,
  withOffsets,
  KaitaiStream: require('kaitai-struct/KaitaiStream'),
};

if (require.main === module) {
  const args = process.argv.slice(2);
  if (args.length === 2 && args[0] === '--with-offsets') {
    const doc = JSON.parse(fs.readFileSync(0, 'utf8'));
    process.stdout.write(yaml.dump(withOffsets(readKsy(args[1]), doc), { lineWidth: 100 }));
    process.exit(0);
  }
  if (args.length !== 3 || args[0] !== '--graphviz') {
    process.stderr.write('usage: node compile_ksy.js --graphviz KSY OUT.dot\n' +
                         '       kelbo --json PACKAGE | node compile_ksy.js --with-offsets KSY\n');
    process.exit(2);
  }
  compileKsy(args[1], 'graphviz')
    .then((files) => {
      const dot = Object.values(files);
      if (dot.length !== 1) {
        throw new Error('expected one diagram');
      }
      fs.writeFileSync(args[2], dot[0]);
    })
    .catch((error) => {
      process.stderr.write(`compile_ksy.js: ${path.basename(args[1])}: ${error.message || error}\n`);
      process.exit(1);
    });
}
