// The page around the simulator compiled to WebAssembly: draws the play
// session's screen into the canvas, shows its status, feeds it keys and
// on-screen buttons, loads other images, runs scenarios and the benchmark.
"use strict";

var kWidth = 480, kHeight = 272;

// Browser keys to the play session's key names, as the window maps its own.
var kKeyNames = {
  " ": "select", "Enter": "start",
  "ArrowUp": "up", "ArrowRight": "right", "ArrowDown": "down", "ArrowLeft": "left",
  "q": "l", "w": "r", "i": "triangle", "l": "circle", "k": "cross", "j": "square",
  "1": "speed1", "2": "speed2", "3": "speed3", "4": "speed4", "p": "pause",
  "Backspace": "wake"
};

var sim = null;     // the bound functions of the WebAssembly module
var wasm = null;    // the module itself, for its memory
var screenImage = null;
var lastFrame = 0;
var shownStatus = "";
var shownMessage = "";

function $(id) { return document.getElementById(id); }

function bind(module) {
  wasm = module;
  var c = module.cwrap;
  sim = {
    load: c("pl_load_image", "string", ["number", "number"]),
    key: c("pl_key", "number", ["string", "number"]),
    advance: c("pl_advance", null, ["number"]),
    screen: c("pl_screen", "number", []),
    status: c("pl_status", "string", []),
    fault: c("pl_fault", "string", []),
    hasWake: c("pl_has_wake", "number", []),
    runScenario: c("pl_run_scenario", "number", ["string", "string", "string"]),
    log: c("pl_scenario_log", "string", []),
    failure: c("pl_scenario_failure", "string", []),
    shotCount: c("pl_shot_count", "number", []),
    shotName: c("pl_shot_name", "string", ["number"]),
    shotPixels: c("pl_shot_pixels", "number", ["number"]),
    bench: c("pl_bench_idle", "number", ["number"]),
    translating: c("pl_translations_pending", "number", [])
  };
}

// Bytes into the module's memory for the length of one call.
function withBytes(bytes, use) {
  var at = wasm._malloc(bytes.length || 1);
  wasm.HEAPU8.set(bytes, at);
  try { return use(at, bytes.length); } finally { wasm._free(at); }
}

function rgbaAt(pointer) {
  return new Uint8ClampedArray(wasm.HEAPU8.buffer, pointer, kWidth * kHeight * 4);
}

// The largest whole scale at which the screen fits the window, at least 1.
function fitScreen() {
  var canvas = $("screen");
  var width = document.documentElement.clientWidth - 16;
  var height = window.innerHeight - 120;
  var scale = Math.max(1, Math.floor(Math.min(width / kWidth, height / kHeight)));
  canvas.style.width = kWidth * scale + "px";
  canvas.style.height = kHeight * scale + "px";
  canvas.dataset.scale = scale;
  $("status").style.width = kWidth * scale + "px";
}

function drawScreen() {
  var context = $("screen").getContext("2d");
  if (!screenImage) screenImage = context.createImageData(kWidth, kHeight);
  screenImage.data.set(rgbaAt(sim.screen()));
  context.putImageData(screenImage, 0, 0);
}

// The status rows as text; the standby mark between \u0001 and \u0002.
function showStatus() {
  var text = sim.status();
  if (text === shownStatus) return;
  shownStatus = text;
  var rows = text.split("\n");
  var cells = $("status").children;
  var stopped = sim.fault() !== "";
  for (var i = 0; i < cells.length; ++i) {
    var row = rows[i] || "";
    var cell = cells[i];
    cell.textContent = "";
    cell.className = "row" + (stopped && i > 0 ? " stopped" : "");
    var start = row.indexOf("\u0001"), end = row.indexOf("\u0002");
    if (start >= 0 && end > start) {
      cell.appendChild(document.createTextNode(row.slice(0, start)));
      var mark = document.createElement("span");
      mark.className = "mark";
      mark.textContent = row.slice(start + 1, end);
      cell.appendChild(mark);
      cell.appendChild(document.createTextNode(row.slice(end + 1)));
    } else {
      cell.textContent = row;
    }
  }
  var fault = sim.fault();
  if (fault !== shownMessage) {
    shownMessage = fault;
    $("message").textContent = fault;
    $("message").className = fault ? "fault" : "";
  }
}

function frame(now) {
  var micros = lastFrame ? Math.round((now - lastFrame) * 1000) : 0;
  lastFrame = now;
  sim.advance(micros);
  drawScreen();
  showStatus();
  window.requestAnimationFrame(frame);
}

function keyName(event) {
  var key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  return kKeyNames[key];
}

// Keys typed into the scenario box or the file controls stay theirs.
function keptByControl(target) {
  return target && target.closest && target.closest("textarea, input, #scenario-section, #image-section") !== null;
}

function onKey(event, down) {
  if (event.ctrlKey || event.altKey || event.metaKey || keptByControl(event.target)) return;
  var name = keyName(event);
  if (!name) return;
  event.preventDefault();  // no scrolling on space or the arrows, no click on a focused button
  if (down && event.repeat) return;
  sim.key(name, down ? 1 : 0);
}

// On-screen buttons: a button is held while it is pressed, so that SELECT
// with another button held can be tried by touch as well.
function bindPad() {
  var buttons = document.querySelectorAll("#pad button[data-key]");
  Array.prototype.forEach.call(buttons, function (button) {
    var name = button.dataset.key;
    var release = function (event) {
      if (!button.classList.contains("down")) return;
      button.classList.remove("down");
      sim.key(name, 0);
      event.preventDefault();
    };
    button.addEventListener("pointerdown", function (event) {
      event.preventDefault();
      button.setPointerCapture(event.pointerId);
      button.classList.add("down");
      sim.key(name, 1);
      $("play").focus({ preventScroll: true });
    });
    button.addEventListener("pointerup", release);
    button.addEventListener("pointercancel", release);
    button.addEventListener("lostpointercapture", release);
    // A keyboard's click on a focused button (Tab, then Enter) presses it once.
    button.addEventListener("click", function (event) {
      if (event.detail !== 0) return;
      sim.key(name, 1);
      sim.key(name, 0);
    });
  });
}

// `shown`: say so when it runs (not for the page's own image).
function loadImage(name, buffer, shown) {
  var reason = withBytes(new Uint8Array(buffer), function (at, length) { return sim.load(at, length); });
  var message = $("image-message");
  message.textContent = reason ? name + ": bad module image: " + reason : shown ? "running " + name : "";
  message.className = reason ? "refused" : "";
  if (!reason) shownStatus = "";
}

function loadFile(file) {
  file.arrayBuffer().then(function (buffer) { loadImage(file.name, buffer, true); },
    function (error) { $("image-message").textContent = file.name + ": " + error.message; });
}

function bindImageInput() {
  $("image-file").addEventListener("change", function () {
    if (this.files.length) loadFile(this.files[0]);
    this.value = "";
  });
  document.addEventListener("dragover", function (event) {
    event.preventDefault();
    document.body.classList.add("dropping");
  });
  document.addEventListener("dragleave", function () { document.body.classList.remove("dropping"); });
  document.addEventListener("drop", function (event) {
    event.preventDefault();
    document.body.classList.remove("dropping");
    if (event.dataTransfer.files.length) loadFile(event.dataTransfer.files[0]);
  });
}

function baseName(path) { return path.slice(path.lastIndexOf("/") + 1); }

function showShot(path, pixels) {
  var canvas = document.createElement("canvas");
  canvas.width = kWidth;
  canvas.height = kHeight;
  var context = canvas.getContext("2d");
  var image = context.createImageData(kWidth, kHeight);
  image.data.set(pixels);
  context.putImageData(image, 0, 0);
  var figure = document.createElement("figure");
  var caption = document.createElement("figcaption");
  var link = document.createElement("a");
  link.textContent = path;
  link.download = baseName(path);
  link.href = "#";
  canvas.toBlob(function (blob) { link.href = URL.createObjectURL(blob); }, "image/png");
  caption.appendChild(link);
  figure.appendChild(canvas);
  figure.appendChild(caption);
  $("shots").appendChild(figure);
}

// Runs the box's scenario on a new handheld: the log as `playlimit-sim run`
// prints it, the screenshots below it.
function runScenario() {
  var text = $("scenario").value;
  $("shots").textContent = "";
  $("scenario-error").textContent = "";
  var ok = sim.runScenario(text, "scenario", ".");
  $("log").textContent = sim.log();
  if (!ok) $("scenario-error").textContent = sim.failure();
  for (var i = 0; i < sim.shotCount(); ++i) showShot(sim.shotName(i), rgbaAt(sim.shotPixels(i)).slice());
  $("share").href = "#scenario=" + encodeURIComponent(text);
  document.body.dataset.scenarioRuns = (Number(document.body.dataset.scenarioRuns) || 0) + 1;
}

function runFromHash() {
  var hash = window.location.hash;
  if (hash.indexOf("#scenario=") === 0) {
    $("scenario").value = decodeURIComponent(hash.slice("#scenario=".length));
    runScenario();
  } else if (hash === "#bench") {
    // The bench's machine has its code compiled in the background first,
    // as a page that plays has within a few milliseconds.
    sim.bench(1);
    afterTranslation(function () {
      $("log").textContent = "idle passes per second: " + Math.round(sim.bench(1000000)) + "\n";
    });
  }
}

// Calls `then` once no guest code is being compiled.
function afterTranslation(then) {
  if (sim.translating() > 0) window.setTimeout(function () { afterTranslation(then); }, 5);
  else then();
}

function startPage() {
  fitScreen();
  window.addEventListener("resize", fitScreen);
  // Opened from the disk, the page may not fetch its WebAssembly or the
  // image: say what to do instead of "Failed to fetch".
  if (window.location.protocol === "file:") {
    $("message").textContent = "This page runs only when a web server serves it, not opened as a file: " +
      "run scripts/web --serve (or any static web server in this folder) and open the address it prints.";
    $("message").className = "fault";
    return;
  }
  createPlaylimit().then(function (module) {
    bind(module);
    return fetch("playlimit.prx").then(function (response) {
      if (!response.ok) throw new Error("playlimit.prx: " + response.status + " " + response.statusText);
      return response.arrayBuffer();
    });
  }).then(function (buffer) {
    loadImage("playlimit.prx", buffer, false);
    if (sim.hasWake()) {
      document.querySelector("#pad [data-key=wake]").hidden = false;
      $("wake-key").textContent = "; Backspace the power switch, which wakes it from sleep";
    }
    window.addEventListener("keydown", function (event) { onKey(event, true); });
    window.addEventListener("keyup", function (event) { onKey(event, false); });
    window.addEventListener("blur", function () { sim.key("release-all", 1); });
    bindPad();
    bindImageInput();
    $("run").addEventListener("click", runScenario);
    $("play").focus({ preventScroll: true });
    window.requestAnimationFrame(frame);
    document.body.dataset.ready = performance.now().toFixed(1);
    runFromHash();
    window.addEventListener("hashchange", runFromHash);
  }).catch(function (error) {
    $("message").textContent = "The simulator could not start: " + error.message;
    $("message").className = "fault";
  });
}
