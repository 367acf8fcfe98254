"""Two builds of the site side by side in headless Chromium: idle passes per
second of B against A, printed, not checked. On a shared host a page load's
speed can halve from one second to the next, so bench_page.py's best-of
figures cannot tell builds a few per cent apart. Here both modules run in
one page, in turns of half a million passes (A, B, A), and each turn's B is
set against the A just before and after it. The page is loaded twice, the
second time with the builds' places swapped, as the module loaded second
runs a few per cent faster or slower than the first even when the two are
the same build; the figure is the geometric mean of B/A from the first load
and of the inverse of A/B from the second.

    compare_sites.py SITE_A SITE_B IMAGE [ROUNDS]

Run it under `taskset -c N,M` like the bench, and once with one site as both
A and B: how far that lands from 1 is what the measure can resolve.
"""

import math
import os
import shutil
import sys
import tempfile

import devtools

PAGE = """<!doctype html><html><body><pre id="log"></pre><script>
function loadScript(src) {
  return new Promise(function (ok, bad) {
    var script = document.createElement("script");
    script.src = src; script.onload = ok; script.onerror = bad;
    document.body.appendChild(script);
  });
}
// Each build's script defines createPlaylimit; it is taken before the next loads.
async function benchOf(dir, image) {
  await loadScript(dir + "/playlimit-sim.js");
  var create = window.createPlaylimit;
  window.createPlaylimit = undefined;
  var module = await create({ locateFile: function (file) { return dir + "/" + file; } });
  var at = module._malloc(image.length);
  module.HEAPU8.set(image, at);
  var refused = module.cwrap("pl_load_image", "string", ["number", "number"])(at, image.length);
  if (refused) throw new Error(dir + ": " + refused);
  var bench = module.cwrap("pl_bench_idle", "number", ["number"]);
  // A build that compiles guest code does it in the background: the bench
  // waits for it (builds without it have no such function).
  var pending = module["_pl_translations_pending"] || function () { return 0; };
  return { bench: bench, pending: pending };
}
function translated(build) {
  return new Promise(function (done) {
    (function poll() { build.pending() > 0 ? setTimeout(poll, 5) : done(); })();
  });
}
(async function () {
  try {
    var rounds = %d, passes = 500000;
    var image = new Uint8Array(await (await fetch("playlimit.prx")).arrayBuffer());
    // The hash names the builds' directories in the order they load and run.
    var builds = [await benchOf(location.hash[1], image), await benchOf(location.hash[2], image)];
    builds[0].bench(passes); builds[1].bench(passes);  // both compiled and warm
    await translated(builds[0]); await translated(builds[1]);
    var a = builds[0].bench, b = builds[1].bench;
    var ratios = [], bestA = 0, bestB = 0;
    for (var i = 0; i < rounds; i++) {
      var before = a(passes), speed = b(passes), after = a(passes);
      ratios.push(speed / Math.sqrt(before * after));
      bestA = Math.max(bestA, before, after);
      bestB = Math.max(bestB, speed);
    }
    ratios.sort(function (x, y) { return x - y; });
    var at = function (q) { return ratios[Math.floor(q * (rounds - 1) + 0.5)].toFixed(3); };
    document.getElementById("log").textContent = [at(0.5), at(0.25), at(0.75), Math.round(bestA), Math.round(bestB)].join(" ");
  } catch (error) {
    document.getElementById("log").textContent = "failed: " + error.message;
  }
})();
</script></body></html>
"""


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit("usage: compare_sites.py SITE_A SITE_B IMAGE [ROUNDS]")
    site_a, site_b, image = sys.argv[1:4]
    rounds = int(sys.argv[4]) if len(sys.argv) == 5 else 16
    for path in (os.path.join(site_a, "playlimit-sim.wasm"), os.path.join(site_b, "playlimit-sim.wasm"), image):
        if not os.path.isfile(path):
            sys.exit("compare_sites: no such file: %s" % path)
    with tempfile.TemporaryDirectory() as root:
        for name, site in (("a", site_a), ("b", site_b)):
            os.mkdir(os.path.join(root, name))
            for file in ("playlimit-sim.js", "playlimit-sim.wasm"):
                shutil.copy(os.path.join(site, file), os.path.join(root, name, file))
        shutil.copy(image, os.path.join(root, "playlimit.prx"))
        with open(os.path.join(root, "compare.html"), "w") as page:
            page.write(PAGE % rounds)
        loads = []
        with devtools.SiteServer(root) as server, devtools.Browser() as browser:
            for first, second in (("a", "b"), ("b", "a")):
                browser.open(server.url + "compare.html#" + first + second)
                line = browser.wait_for("document.getElementById('log').textContent", timeout=900, what="the comparison")
                if line.startswith("failed"):
                    sys.exit("compare_sites: the page " + line)
                loads.append([float(field) for field in line.split()])
    (median, low, high, best_a, best_b), (swapped, swapped_low, swapped_high, swapped_b, swapped_a) = loads
    print("idle passes per second, B against A: %.3f (B/A %.3f, quartiles %.3f-%.3f; swapped A/B %.3f, quartiles %.3f-%.3f)"
          % (math.sqrt(median / swapped), median, low, high, swapped, swapped_low, swapped_high))
    print("best idle passes per second: A %d, B %d" % (max(best_a, swapped_a), max(best_b, swapped_b)))


if __name__ == "__main__":
    main()
