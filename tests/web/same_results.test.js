// The WebAssembly build gives the native simulator's results: every scenario
// in scenarios/ run through the site's module under node, its log byte for
// byte the log of `playlimit-sim run` for the same scenario and image, its
// failure (if any) the native one, and each screenshot's pixels those of the
// native PNG.
//
//   node same_results.test.js SITE_DIR PLAYLIMIT_SIM IMAGE SCENARIO_DIR
"use strict";

const assert = require("assert");
const childProcess = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");
const { readPng } = require("./png_reader");

const [siteDir, simulator, image, scenarioDir] = process.argv.slice(2);
if (!scenarioDir) {
  console.error("usage: node same_results.test.js SITE_DIR PLAYLIMIT_SIM IMAGE SCENARIO_DIR");
  process.exit(2);
}

function native(scenario, out) {
  const run = childProcess.spawnSync(simulator, ["run", image, "--scenario", scenario, "--out", out],
                                     { encoding: "latin1", maxBuffer: 1 << 28 });
  if (run.error) throw run.error;
  return { status: run.status, log: run.stdout, errors: run.stderr };
}

// The RGB of a screenshot as the page gets it (RGBA, alpha 255) and as the
// native PNG holds it.
function rgbOfRgba(rgba) {
  const rgb = Buffer.alloc(rgba.length / 4 * 3);
  for (let i = 0, o = 0; i < rgba.length; i += 4) {
    assert.strictEqual(rgba[i + 3], 255, "an opaque screen");
    rgb[o++] = rgba[i]; rgb[o++] = rgba[i + 1]; rgb[o++] = rgba[i + 2];
  }
  return rgb;
}
function rgbOfPng(file) {
  const picture = readPng(fs.readFileSync(file), file);
  assert.deepStrictEqual([picture.width, picture.height], [480, 272], file);
  return picture.rgb;
}

async function main() {
  const createPlaylimit = require(path.resolve(siteDir, "playlimit-sim.js"));
  const module = await createPlaylimit({ wasmBinary: fs.readFileSync(path.join(siteDir, "playlimit-sim.wasm")) });
  const runScenario = module.cwrap("pl_run_scenario", "number", ["string", "string", "string"]);
  const log = module.cwrap("pl_scenario_log", "string", []);
  const failure = module.cwrap("pl_scenario_failure", "string", []);
  const shotCount = module.cwrap("pl_shot_count", "number", []);
  const shotName = module.cwrap("pl_shot_name", "string", ["number"]);
  const shotPixels = module.cwrap("pl_shot_pixels", "number", ["number"]);
  const loadImage = module.cwrap("pl_load_image", "string", ["number", "number"]);

  const bytes = fs.readFileSync(image);
  const at = module._malloc(bytes.length);
  module.HEAPU8.set(bytes, at);
  assert.strictEqual(loadImage(at, bytes.length), "", "the image loads");
  module._free(at);

  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "playlimit-web-"));
  const scenarios = fs.readdirSync(scenarioDir).filter((name) => name.endsWith(".txt")).sort();
  assert.ok(scenarios.length > 0, "scenarios to run in " + scenarioDir);
  let failures = 0;
  try {
    for (const name of scenarios) {
      const file = path.join(scenarioDir, name);
      const out = path.join(scratch, path.basename(name, ".txt"));
      const expected = native(file, out);
      // Bytes above 0x7F travel as Latin-1 both ways: the log is compared byte for byte.
      const ok = runScenario(fs.readFileSync(file, "latin1"), file, out);
      try {
        assert.strictEqual(log(), expected.log, "the log");
        assert.strictEqual(ok ? 0 : 1, expected.status, "the outcome");
        assert.strictEqual(ok ? "" : "playlimit-sim: " + failure() + "\n", expected.errors, "the failure");
        const shots = [];
        for (let i = 0; i < shotCount(); ++i) shots.push(shotName(i));
        const written = (expected.log.match(/^ *\S+ +screenshot (.*)$/gm) || []).map((line) => line.replace(/^ *\S+ +screenshot /, ""));
        assert.deepStrictEqual(shots, written, "the screenshots taken");
        shots.forEach((shot, i) => {
          const pixels = module.HEAPU8.slice(shotPixels(i), shotPixels(i) + 480 * 272 * 4);
          assert.ok(rgbOfRgba(pixels).equals(rgbOfPng(shot)), shot + ": the pixels of the native PNG");
        });
        console.log("ok   " + name + " (" + expected.log.split("\n").length + " log lines, " + shots.length + " screenshots)");
      } catch (error) {
        ++failures;
        console.log("FAIL " + name + ": " + error.message);
      }
    }
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
  if (failures) {
    console.log(failures + " of " + scenarios.length + " scenarios differ");
    process.exit(1);
  }
}

main().catch((error) => { console.error(error.stack || String(error)); process.exit(1); });
