"""Headless Chromium driven over its DevTools protocol, for the page's tests
and its benchmark: a browser of its own in a new empty profile, one page,
real key events, screenshots, and a static server for the site on 127.0.0.1.
"""

import base64
import json
import os
import shutil
import subprocess
import tempfile
import time
import urllib.request

import websocket  # python3-websocket

from site_server import SiteServer  # noqa: F401 (the page's tests take it from here)

CHROMIUM = os.environ.get("CHROMIUM", "/usr/bin/chromium")


class DevToolsError(RuntimeError):
    pass


class Browser:
    """One headless Chromium with one page, closed (and its profile removed)
    on leaving the `with` block."""

    def __init__(self, width=1280, height=1000):
        self._profile = tempfile.mkdtemp(prefix="playlimit-chromium-")
        flags = ["--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-extensions", "--mute-audio", "--hide-scrollbars",
                 "--force-device-scale-factor=1", "--window-size=%d,%d" % (width, height),
                 "--user-data-dir=" + self._profile, "--remote-debugging-port=0", "about:blank"]
        if os.geteuid() == 0:
            flags.insert(0, "--no-sandbox")  # Chromium refuses its sandbox to root
        self._process = subprocess.Popen([CHROMIUM] + flags, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._socket = None
        self._next_id = 0
        self.events = []

    def __enter__(self):
        try:
            self._connect()
        except Exception:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def _connect(self):
        # Chromium writes the port it chose into the profile.
        port_file = os.path.join(self._profile, "DevToolsActivePort")
        deadline = time.monotonic() + 30
        while not os.path.exists(port_file) or os.path.getsize(port_file) == 0:
            if self._process.poll() is not None:
                raise DevToolsError("chromium stopped with status %d before it listened" % self._process.returncode)
            if time.monotonic() > deadline:
                raise DevToolsError("chromium did not open its DevTools port within 30 s")
            time.sleep(0.05)
        with open(port_file) as file:
            port = file.read().split()[0]
        with urllib.request.urlopen("http://127.0.0.1:%s/json/list" % port, timeout=10) as answer:
            targets = json.load(answer)
        page = next(t for t in targets if t.get("type") == "page")
        self._socket = websocket.create_connection(page["webSocketDebuggerUrl"], timeout=60,
                                                   suppress_origin=True)
        self.call("Page.enable")
        self.call("Runtime.enable")

    def close(self):
        if self._socket:
            try:
                self._socket.close()
            except Exception:
                pass
            self._socket = None
        if self._process.poll() is None:
            self._process.terminate()
            try:
                self._process.wait(10)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait()
        shutil.rmtree(self._profile, ignore_errors=True)

    def call(self, method, **params):
        self._next_id += 1
        ask = self._next_id
        self._socket.send(json.dumps({"id": ask, "method": method, "params": params}))
        while True:
            message = json.loads(self._socket.recv())
            if message.get("id") == ask:
                if "error" in message:
                    raise DevToolsError("%s: %s" % (method, message["error"].get("message")))
                return message.get("result", {})
            if "method" in message:
                self.events.append(message)

    def evaluate(self, expression):
        """The value of a JavaScript expression in the page (promises awaited)."""
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            raise DevToolsError("in the page: %s" % details.get("exception", {}).get("description", details.get("text")))
        return result["result"].get("value")

    def wait_for(self, expression, timeout=30, what=None):
        deadline = time.monotonic() + timeout
        while True:
            value = self.evaluate(expression)
            if value:
                return value
            if time.monotonic() > deadline:
                raise DevToolsError("timed out after %d s waiting for %s" % (timeout, what or expression))
            time.sleep(0.02)

    def open(self, url):
        """A fresh load of `url`, also when only its fragment differs from the
        page shown."""
        for address in ("about:blank", url):
            self.call("Page.navigate", url=address)
            self.wait_for("location.href === %s && document.readyState === 'complete'" % json.dumps(address),
                          what="%s to load" % address)

    # Real key events, as a keyboard sends them: the key's name, its code and
    # its Windows key code.
    KEYS = {
        "Space": (" ", "Space", 32), "Enter": ("Enter", "Enter", 13), "Backspace": ("Backspace", "Backspace", 8),
        "ArrowUp": ("ArrowUp", "ArrowUp", 38), "ArrowDown": ("ArrowDown", "ArrowDown", 40),
        "ArrowLeft": ("ArrowLeft", "ArrowLeft", 37), "ArrowRight": ("ArrowRight", "ArrowRight", 39),
    }

    def _key_fields(self, key):
        if key in self.KEYS:
            name, code, number = self.KEYS[key]
        elif len(key) == 1 and key.isalnum():
            name, code, number = key, ("Key" + key.upper()) if key.isalpha() else "Digit" + key, ord(key.upper())
        else:
            raise ValueError("no key event known for %r" % key)
        fields = {"key": name, "code": code, "windowsVirtualKeyCode": number, "nativeVirtualKeyCode": number}
        if len(name) == 1:
            fields["text"] = name
        return fields

    def key_down(self, key):
        self.call("Input.dispatchKeyEvent", type="keyDown", **self._key_fields(key))

    def key_up(self, key):
        fields = self._key_fields(key)
        fields.pop("text", None)
        self.call("Input.dispatchKeyEvent", type="keyUp", **fields)

    def press(self, key):
        self.key_down(key)
        self.key_up(key)

    def mouse(self, kind, x, y):
        """A left mouse button event at page coordinates: kind "mousePressed",
        "mouseReleased" or "mouseMoved"."""
        self.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left",
                  buttons=1 if kind != "mouseReleased" else 0, clickCount=1)

    def centre_of(self, selector):
        """The page coordinates of an element's centre."""
        return self.evaluate("(() => { const r = document.querySelector(%r).getBoundingClientRect();"
                             " return [r.left + r.width / 2, r.top + r.height / 2]; })()" % selector)

    def screenshot(self):
        """What the page shows, as PNG bytes."""
        return base64.b64decode(self.call("Page.captureScreenshot", format="png")["data"])

    def drop_file(self, x, y, path):
        """Drags a file from outside the page and drops it at (x, y), as a
        file manager does: the browser's own drag events, with the file."""
        data = {"items": [], "files": [os.path.abspath(path)], "dragOperationsMask": 1}
        for kind in ("dragEnter", "dragOver", "drop"):
            self.call("Input.dispatchDragEvent", type=kind, x=x, y=y, data=data)

    def set_file(self, selector, path):
        """Chooses a file in a file input, as the file dialog does."""
        document = self.call("DOM.getDocument")
        node = self.call("DOM.querySelector", nodeId=document["root"]["nodeId"], selector=selector)
        self.call("DOM.setFileInputFiles", nodeId=node["nodeId"], files=[os.path.abspath(path)])
