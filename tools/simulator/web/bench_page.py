"""The web page's figures, printed, not checked: idle passes per second in
headless Chromium (index.html#bench) beside the native simulator's
(`playlimit-sim bench --cpu interpreter`), how soon the page is ready to take
a key, and the size of the simulator's .wasm and .js.

Both speeds are the best of a few loads of the page and runs of the native
bench, taken in turn: on a shared host the best is the least disturbed, and
a page load now and then runs all its passes at half the speed or so (a
longer warm-up before timing did not prevent it).

    bench_page.py SITE_DIR PLAYLIMIT_SIM
"""

import os
import re
import statistics
import subprocess
import sys

import devtools

READY_OPENINGS = 5
SPEED_ROUNDS = 3


def native_idle_passes(simulator, image):
    bench = subprocess.run([simulator, "bench", image, "--cpu", "interpreter", "--idle-time", "0"],
                           capture_output=True, text=True, check=True)
    found = re.search(r"simulated passes per second: +(\d+) idle", bench.stdout)
    if not found:
        sys.exit("bench_page: no idle passes per second in the native bench's output")
    return int(found.group(1))


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: bench_page.py SITE_DIR PLAYLIMIT_SIM")
    site, simulator = sys.argv[1:]
    image = os.path.join(site, "playlimit.prx")
    sizes = {name: os.path.getsize(os.path.join(site, name)) for name in ("playlimit-sim.wasm", "playlimit-sim.js")}

    with devtools.SiteServer(site) as server, devtools.Browser() as browser:
        ready = []
        for _ in range(READY_OPENINGS):
            # A fresh load each time: the browser's cache is off.
            browser.call("Network.setCacheDisabled", cacheDisabled=True)
            browser.open(server.url + "index.html")
            ready.append(float(browser.wait_for("document.body.dataset.ready", what="the page to be ready")))
        page = native = 0
        for _ in range(SPEED_ROUNDS):
            browser.open(server.url + "index.html#bench")
            line = browser.wait_for("document.getElementById('log').textContent", timeout=300, what="the page's bench")
            found = re.match(r"idle passes per second: (\d+)", line)
            if not found:
                sys.exit("bench_page: the page wrote %r" % line)
            page = max(page, int(found.group(1)))
            browser.open("about:blank")  # the page's work stops before the native bench
            native = max(native, native_idle_passes(simulator, image))

    print("idle passes per second:    %d in headless Chromium, %d native (interpreter): %.2f of native (best of %d each)"
          % (page, native, page / native, SPEED_ROUNDS))
    print("page ready to take a key:  %.0f ms after opening it from 127.0.0.1 (median of %d; %s)"
          % (statistics.median(ready), len(ready), ", ".join("%.0f" % r for r in ready)))
    print("simulator's size:          %d bytes (%.0f KB): playlimit-sim.wasm %d, playlimit-sim.js %d"
          % (sum(sizes.values()), sum(sizes.values()) / 1024, sizes["playlimit-sim.wasm"], sizes["playlimit-sim.js"]))


if __name__ == "__main__":
    main()
