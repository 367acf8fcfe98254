"""The web page as a user meets it: the site served on 127.0.0.1, opened in
Debian's headless Chromium, played with real key events and a real file
input, and what it shows compared with the native simulator's results.

    page_test.py SITE_DIR PLAYLIMIT_SIM
"""

import base64
import io
import os
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "simulator", "web"))
import devtools  # noqa: E402

SITE = SIMULATOR = None
LABEL_RED = (238, 0, 0)


def native_run(image, scenario, folder):
    """`playlimit-sim run` of a scenario file called "scenario" in `folder`,
    screenshots in that folder, as the page names them: (status, log, errors)."""
    with open(os.path.join(folder, "scenario"), "w", encoding="latin-1") as file:
        file.write(scenario)
    run = subprocess.run([SIMULATOR, "run", os.path.abspath(image), "--scenario", "scenario"], cwd=folder,
                         capture_output=True, encoding="latin-1", timeout=600)
    return run.returncode, run.stdout, run.stderr


def red_pixels(picture, left=0, top=0, scale=1):
    """The screen's pixels in the label's red, read at the centre of each
    `scale` x `scale` block from (left, top)."""
    rgb = picture.convert("RGB")
    pixels = rgb.load()
    return {(x, y) for y in range(272) for x in range(480)
            if pixels[left + x * scale + scale // 2, top + y * scale + scale // 2] == LABEL_RED}


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="playlimit-page-")
        cls.server = devtools.SiteServer(SITE).__enter__()
        cls.browser = devtools.Browser().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.browser.__exit__(None, None, None)
        cls.server.__exit__(None, None, None)
        cls.scratch.cleanup()

    def open(self, fragment=""):
        self.browser.open(self.server.url + "index.html" + fragment)
        self.browser.wait_for("document.body.dataset.ready", what="the page to be ready")

    def text(self, selector):
        return self.browser.evaluate("document.querySelector(%r).textContent" % selector)

    def wait_simulated(self, seconds):
        """Until the status line's simulated time has reached `seconds`."""
        started, deadline = self.simulated(), time.monotonic() + 30
        while self.simulated() < started + seconds:
            self.assertLess(time.monotonic(), deadline, "simulated time runs")
            time.sleep(0.02)

    def simulated(self):
        fields = self.text("#status").split()
        if not fields:
            return 0.0  # no frame drawn yet: nothing has run
        first = fields[0]  # "0:01.234", "1:00:01.234"
        total = 0.0
        for part in first.split(":"):
            total = total * 60 + float(part)
        return total

    def canvas_box(self):
        box = self.browser.evaluate(
            "(() => { const r = document.getElementById('screen').getBoundingClientRect();"
            " return [r.left, r.top, r.width, r.height, window.scrollX, window.scrollY]; })()")
        left, top, width, height, scroll_x, scroll_y = box
        self.assertEqual((scroll_x, scroll_y), (0, 0), "the page has not scrolled")
        scale = width / 480
        self.assertEqual(scale, int(scale), "a whole scale")
        self.assertEqual(height, 272 * scale)
        return int(left), int(top), int(scale)

    def native_label(self):
        folder = tempfile.mkdtemp(dir=self.scratch.name)
        status, _, errors = native_run(os.path.join(SITE, "playlimit.prx"), "press select\nscreenshot label.png\n", folder)
        self.assertEqual(status, 0, errors)
        return red_pixels(Image.open(os.path.join(folder, "label.png")))

    def test_space_shows_the_first_limit_in_red_at_the_pages_scale(self):
        self.open()
        self.assertGreater(self.browser.evaluate("document.documentElement.scrollHeight"),
                           self.browser.evaluate("window.innerHeight"), "a page that could scroll")
        left, top, scale = self.canvas_box()
        window_width = self.browser.evaluate("document.documentElement.clientWidth")
        self.assertLessEqual(left + 480 * scale, window_width, "the screen fits the page")
        self.assertEqual(red_pixels(Image.open(io.BytesIO(self.browser.screenshot())), left, top, scale), set(),
                         "no label before the press")

        self.browser.press("Space")
        self.browser.wait_for("document.getElementById('status').textContent.includes('limit 30 Minutes')",
                              what="the press")
        self.browser.press("p")  # pause while the label shows: it shows for 0.4 s of simulated time
        self.browser.wait_for("document.getElementById('status').textContent.includes('paused')", what="the pause")
        shot = Image.open(io.BytesIO(self.browser.screenshot()))
        label = self.native_label()
        self.assertTrue(label, "the native screenshot has the label")
        self.assertEqual(red_pixels(shot, left, top, scale), label, "the label's red pixels where the module draws them")
        self.assertIn("limit 30 Minutes", self.text("#status"))
        # Every pixel of a block is the block's: sharp pixels, no smoothing.
        x, y = min(label)
        block = {shot.convert("RGB").getpixel((left + x * scale + dx, top + y * scale + dy))
                 for dx in range(scale) for dy in range(scale)}
        self.assertEqual(block, {LABEL_RED})

        self.browser.press("ArrowDown")
        self.browser.press("Space")
        self.canvas_box()  # space and the arrows do not scroll the page

    def test_on_screen_buttons_are_held_while_pressed(self):
        self.open()
        status = "document.getElementById('status').textContent"
        self.click_and_hold("l")  # L held down on the page ...
        # ... for some passes, since a press counts when nothing was held on
        # the sample before it ...
        self.wait_simulated(0.05)
        self.browser.press("Space")  # ... so this SELECT is no press
        self.wait_simulated(0.1)
        self.assertIn("limit Disabled", self.browser.evaluate(status))
        self.assertIn("SELECT with L held: no press", self.browser.evaluate(status))
        self.release("l")
        self.wait_simulated(0.1)
        self.click_and_hold("select")
        self.wait_simulated(0.05)
        self.release("select")
        self.browser.wait_for("%s.includes('limit 30 Minutes')" % status, what="SELECT pressed on the page")

    def test_standby_puts_it_to_sleep_and_the_wake_button_wakes_it(self):
        self.open()
        status = "document.getElementById('status').textContent"
        self.browser.press("Space")
        self.browser.wait_for("%s.includes('limit 30 Minutes')" % status, what="the press")
        self.browser.press("4")  # as fast as it runs: 30 minutes in a few seconds
        self.browser.wait_for("document.querySelector('#status .mark') &&"
                              " document.querySelector('#status .mark').textContent.trim() === 'ASLEEP'",
                              timeout=120, what="the handheld asleep")
        self.assertIn("Backspace wakes it", self.browser.evaluate(status))
        self.assertFalse(self.browser.evaluate("document.querySelector('#pad [data-key=wake]').hidden"))
        left, top, scale = self.canvas_box()
        shot = Image.open(io.BytesIO(self.browser.screenshot())).convert("RGB")
        self.assertEqual(shot.crop((left, top, left + 480 * scale, top + 272 * scale)).getcolors(1), [(480 * 272 * scale * scale, (0, 0, 0))],
                         "a dark screen")
        # As the owner's guide says: SELECT held while waking it.
        self.browser.press("1")
        self.browser.key_down("Space")
        self.click_and_hold("wake")
        self.release("wake")
        self.wait_simulated(0.1)
        self.browser.key_up("Space")
        self.browser.wait_for("%s.includes('limit 40 Minutes')" % status, what="the press it woke with")
        self.wait_simulated(0.1)
        self.assertNotIn("ASLEEP", self.browser.evaluate(status))

    # The mouse's events reach the page on their own way, not in step with
    # the keys: each is waited for as the page shows it.
    def click_and_hold(self, key):
        x, y = self.browser.centre_of("#pad [data-key=%s]" % key)
        self.browser.mouse("mousePressed", x, y)
        self.browser.wait_for("document.querySelector('#pad [data-key=%s]').classList.contains('down')" % key,
                              what="the %s button down" % key)

    def release(self, key):
        x, y = self.browser.centre_of("#pad [data-key=%s]" % key)
        self.browser.mouse("mouseReleased", x, y)
        self.browser.wait_for("!document.querySelector('#pad [data-key=%s]').classList.contains('down')" % key,
                              what="the %s button up" % key)

    def test_a_refused_file_shows_the_loaders_reason_and_the_image_runs_on(self):
        self.open()
        self.browser.press("Space")
        self.browser.wait_for("document.getElementById('status').textContent.includes('limit 30 Minutes')")
        bad = os.path.join(self.scratch.name, "not-an-image.prx")
        with open(bad, "wb") as file:
            file.write(b"PK\x03\x04 a zip archive, not a module image")
        native = subprocess.run([SIMULATOR, "inspect", bad], capture_output=True, encoding="latin-1")
        self.assertEqual(native.returncode, 2)
        prefix = "playlimit-sim: " + self.scratch.name + "/"
        self.assertTrue(native.stderr.startswith(prefix), native.stderr)

        self.browser.set_file("#image-file", bad)
        message = self.browser.wait_for(
            "(t => t.startsWith('not-an-image.prx') && t)(document.getElementById('image-message').textContent)",
            what="the loader's answer")
        self.assertEqual(message + "\n", native.stderr[len(prefix):])
        before = self.text("#status")
        self.browser.press("Space")
        self.browser.wait_for("document.getElementById('status').textContent.includes('limit 40 Minutes')",
                              what="the running image's next limit")
        self.assertNotEqual(before, self.text("#status"), "the status moves on")
        self.assertEqual(self.text("#message"), "", "no fault")

    def test_a_dropped_image_that_faults_stops_the_page_with_the_native_reason(self):
        # The module image with its entry's first word made a store to address
        # 0: it loads, and faults as module_start begins.
        with open(os.path.join(SITE, "playlimit.prx"), "rb") as file:
            image = bytearray(file.read())
        entry, program_headers = struct.unpack_from("<II", image, 24)
        segment_offset = struct.unpack_from("<I", image, program_headers + 4)[0]
        struct.pack_into("<I", image, segment_offset + entry, 0xAC000000)  # sw zero, 0(zero)
        faulty = os.path.join(self.scratch.name, "faulty.prx")
        with open(faulty, "wb") as file:
            file.write(image)
        native = subprocess.run([SIMULATOR, "run", faulty], capture_output=True, encoding="latin-1", timeout=60)
        self.assertEqual(native.returncode, 1)
        reason = [line for line in native.stderr.splitlines() if line.startswith("playlimit-sim: fault: ")]
        self.assertEqual(len(reason), 1, native.stderr)

        self.open()
        x, y = self.browser.centre_of("#screen")
        self.browser.drop_file(x, y, faulty)
        message = self.browser.wait_for("document.getElementById('message').textContent", what="the fault")
        self.assertEqual("playlimit-sim: " + message, reason[0])
        self.assertEqual(self.browser.evaluate("document.getElementById('message').className"), "fault")
        self.assertIn("faulty.prx", self.text("#image-message"))
        # Stopped: time no longer moves, and a key changes nothing.
        status = self.text("#status")
        self.browser.press("Space")
        time.sleep(0.3)
        self.assertEqual(self.text("#status"), status)

    def test_a_scenario_link_puts_the_native_log_in_the_log(self):
        scenario = ("# shared as a link\npress select\nwait 400 passes\nscreenshot after-label.png\n"
                    "press select\nwait 40m 1s\nexpect standby\n")
        folder = tempfile.mkdtemp(dir=self.scratch.name)
        status, log, errors = native_run(os.path.join(SITE, "playlimit.prx"), scenario, folder)
        self.assertEqual((status, errors), (0, ""))
        self.open("#scenario=" + urllib.parse.quote(scenario, safe=""))
        self.browser.wait_for("document.body.dataset.scenarioRuns", what="the scenario's run")
        self.assertEqual(self.text("#log"), log)
        self.assertEqual(self.text("#scenario-error"), "")
        self.assertEqual(self.browser.evaluate("document.getElementById('scenario').value"), scenario)
        # The screenshot shown, as the PNG the browser makes of it.
        shown = self.browser.evaluate("document.querySelector('#shots canvas').toDataURL('image/png')")
        picture = Image.open(io.BytesIO(base64.b64decode(shown.split(",", 1)[1]))).convert("RGB")
        self.assertEqual(list(picture.getdata()), list(Image.open(os.path.join(folder, "after-label.png")).convert("RGB").getdata()))
        self.assertEqual(self.browser.evaluate("document.querySelector('#shots a').download"), "after-label.png")

    def test_opened_as_a_file_it_says_to_serve_it(self):
        self.browser.open("file://" + os.path.abspath(os.path.join(SITE, "index.html")))
        self.browser.wait_for("document.getElementById('message').textContent.includes('web server')",
                              what="the message")
        self.assertIn("scripts/web --serve", self.text("#message"))
        self.assertEqual(self.browser.evaluate("document.getElementById('message').className"), "fault")

    def test_a_bad_scenario_line_shows_its_error_with_the_line_number(self):
        scenario = "press select\nwait a while\n"
        folder = tempfile.mkdtemp(dir=self.scratch.name)
        status, log, errors = native_run(os.path.join(SITE, "playlimit.prx"), scenario, folder)
        self.assertEqual(status, 2)
        self.open("#scenario=" + urllib.parse.quote(scenario, safe=""))
        self.browser.wait_for("document.body.dataset.scenarioRuns", what="the scenario's run")
        self.assertEqual("playlimit-sim: " + self.text("#scenario-error") + "\n", errors)
        self.assertIn("scenario:2:", errors)
        self.assertEqual(self.text("#log"), log)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: page_test.py SITE_DIR PLAYLIMIT_SIM")
    SITE, SIMULATOR = sys.argv[1], os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1] + os.environ.get("PAGE_TESTS", "").split(), verbosity=2)
