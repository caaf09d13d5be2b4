// Runs the Khronos glTF validator over every .gltf and .glb file below the
// folders given on the command line and prints one line per file:
//   <file>: <errors> errors, <warnings> warnings
// followed by each error and warning. Exit status 1 when any file has an error
// or a warning, 2 when the validator cannot be loaded or no file was found.
//   node validate.js <node_modules folder> <folder>...
'use strict';
const fs = require('fs');
const path = require('path');

const [modules, ...roots] = process.argv.slice(2);
let validator;
try {
  validator = require(path.resolve(modules, 'gltf-validator'));
} catch (e) {
  console.error(`[glTF] cannot load gltf-validator from ${modules}: ${e.message}`);
  process.exit(2);
}

function collect(dir, out) {
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, entry.name);
    if (entry.isDirectory()) collect(p, out);
    else if (/\.(gltf|glb)$/i.test(entry.name)) out.push(p);
  }
  return out;
}

async function validate(file) {
  const bytes = new Uint8Array(fs.readFileSync(file));
  return validator.validateBytes(bytes, {
    uri: path.basename(file),
    maxIssues: 1000,
    externalResourceFunction: (uri) =>
      new Promise((resolve, reject) => {
        fs.readFile(path.resolve(path.dirname(file), decodeURIComponent(uri)), (err, data) =>
          err ? reject(err.toString()) : resolve(new Uint8Array(data)));
      }),
  });
}

(async () => {
  const files = roots.flatMap((r) => (fs.existsSync(r) ? collect(r, []) : [])).sort();
  if (files.length === 0) {
    console.error(`[glTF] no .gltf or .glb files under ${roots.join(', ')}`);
    process.exit(2);
  }
  let bad = 0;
  for (const file of files) {
    let report;
    try {
      report = await validate(file);
    } catch (e) {
      console.log(`${file}: the validator could not read it: ${e}`);
      ++bad;
      continue;
    }
    const { numErrors, numWarnings, messages } = report.issues;
    console.log(`${file}: ${numErrors} errors, ${numWarnings} warnings`);
    for (const m of messages)
      if (m.severity <= 1) console.log(`  ${m.severity === 0 ? 'error' : 'warning'} ${m.code} at ${m.pointer}: ${m.message}`);
    if (numErrors + numWarnings > 0) ++bad;
  }
  console.log(`[glTF] ${files.length} files, ${bad} with errors or warnings`);
  process.exit(bad ? 1 : 0);
})();
