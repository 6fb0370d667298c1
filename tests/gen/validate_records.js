#!/usr/bin/env node
// Validates record parameter lists against the generated JSON Schemas with ajv's draft 2020-12
// validator in strict mode, as a collection service written in JavaScript would: the second,
// independent validator beside validate_records.py, with the same input and output.
//
// usage: validate_records.js AJV_DIR SCHEMA_DIR RECORDS.jsonl
// Every *.schema.json in SCHEMA_DIR must compile under `new Ajv2020({strict: true})`. Each line
// of RECORDS is {"label", "schema", "valid", "paraList"}; prints one line per record and exits 1
// when any record is judged otherwise than "valid" says, or when a schema does not compile.
"use strict";

const fs = require("fs");
const path = require("path");

function main() {
  const [ajvDir, schemaDir, records] = process.argv.slice(2);
  const Ajv2020 = require(path.join(path.resolve(ajvDir), "node_modules", "ajv", "dist", "2020"));
  let status = 0;
  const validators = new Map();
  for (const name of fs.readdirSync(schemaDir).filter((n) => n.endsWith(".schema.json")).sort()) {
    // One instance each: the schemas are separate documents, each with its own $id.
    const ajv = new Ajv2020({ strict: true, allErrors: true });
    try {
      validators.set(name, ajv.compile(JSON.parse(fs.readFileSync(path.join(schemaDir, name)))));
    } catch (error) {
      console.log(`WRONG ${name}: does not compile under ajv's strict mode: ${error.message}`);
      status = 1;
    }
  }
  const lines = fs.readFileSync(records, "utf8").split("\n").filter((l) => l !== "");
  for (const line of lines) {
    const record = JSON.parse(line);
    const validate = validators.get(record.schema);
    if (validate === undefined) {
      console.log(`WRONG ${record.label}: no compiled schema ${record.schema}`);
      status = 1;
      continue;
    }
    const valid = validate(record.paraList);
    const verdict = valid
      ? "valid"
      : "invalid: " + validate.errors.map((e) => `${e.instancePath} ${e.message}`).join("; ");
    const ok = valid === record.valid;
    if (!ok) status = 1;
    console.log(`${ok ? "ok" : "WRONG"} ${record.label}: ${verdict}`);
  }
  return status;
}

process.exitCode = main();
