"""What the table generators share: reading a source as checked UTF-8 lines,
writing an output whole or not at all, one-line usage errors that show what
the user gave escaped, and the project's version.

The file rules are the C++ tools' own (tools/fileio): a regular file is
replaced whole with the usual mode, a symbolic link is followed (also to a
file that does not exist yet), a device or FIFO is written through, never
replaced, a folder is refused, and so is an output that is also an input. A
pipe or device that keeps the generator waiting too long is given up."""
import argparse
import errno
import os
import re
import select
import signal
import stat
import sys
import tempfile

# No source comes near this; /dev/zero is refused rather than read for ever.
MAX_INPUT_BYTES = 64 << 20
# How long a pipe or device may keep a generator waiting for its next bytes.
PIPE_WAIT_SECONDS = 10
EXCERPT_LIMIT = 60
NAME_LIMIT = 400


class SourceError(Exception):
    """Bad input or an output that cannot be written: one line, naming the
    file and, where it applies, the line."""


def printable(text, limit=None):
    """`text` fit for a one-line message: bytes outside printable ASCII
    become \\xHH (a name that is not UTF-8 shows its own bytes); with a
    `limit`, cut with "..." once the escaped text would pass it."""
    data = os.fsencode(text) if isinstance(text, str) else bytes(text)
    out = ""
    for byte in data:
        piece = chr(byte) if 0x20 <= byte < 0x7F else f"\\x{byte:02X}"
        if limit is not None and len(out) + len(piece) > limit:
            return out + "..."
        out += piece
    return out


def excerpt(text):
    """A value or line from the input, escaped and kept short."""
    return printable(text, EXCERPT_LIMIT)


def name(path):
    """A file name as messages show it: escaped, cut only when far longer
    than any name typed by hand."""
    return printable(path, NAME_LIMIT)


def project_version():
    """The version on the project() line of the top CMakeLists.txt."""
    top = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "CMakeLists.txt")
    try:
        with open(top, encoding="utf-8") as cmake:
            found = re.search(r"^project\(\s*\w+\s+VERSION\s+([0-9][0-9.]*)", cmake.read(), re.MULTILINE)
    except (OSError, UnicodeDecodeError):
        found = None
    return found.group(1) if found else "unknown"


def _wait(descriptor, events, path, what):
    poller = select.poll()
    poller.register(descriptor, events)
    if not poller.poll(PIPE_WAIT_SECONDS * 1000):
        raise SourceError(f"{name(path)}: {what} for {PIPE_WAIT_SECONDS} s")


_inputs = set()


def note_input(path):
    """Marks a file the run reads, so that no output replaces it."""
    try:
        status = os.stat(path)
    except (OSError, ValueError):
        return
    _inputs.add((status.st_dev, status.st_ino))


def read_bytes(path):
    """The whole file, noted as an input; a pipe or device is read with a
    bound on each wait (not blocking: a FIFO nobody writes is not waited on
    for ever)."""
    try:
        descriptor = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
    except (OSError, ValueError) as error:
        raise SourceError(f"{name(path)}: cannot read: {getattr(error, 'strerror', None) or error}")
    try:
        status = os.fstat(descriptor)
        if stat.S_ISDIR(status.st_mode):
            raise SourceError(f"{name(path)}: cannot read: it is a directory")
        waits = not stat.S_ISREG(status.st_mode)
        note_input(path)
        chunks, total = [], 0
        while True:
            if waits:
                _wait(descriptor, select.POLLIN, path,
                      "cannot read: nothing came through it (a pipe nobody writes into?)")
            try:
                chunk = os.read(descriptor, 65536)
            except BlockingIOError:
                continue
            if not chunk:
                return b"".join(chunks)
            total += len(chunk)
            if total > MAX_INPUT_BYTES:
                raise SourceError(f"{name(path)}: cannot read: it is longer than {MAX_INPUT_BYTES} bytes")
            chunks.append(chunk)
    except OSError as error:
        raise SourceError(f"{name(path)}: cannot read: {error.strerror}")
    finally:
        os.close(descriptor)


def read_lines(path):
    """The file's lines without line ends; a final line end adds no line."""
    data = read_bytes(path)
    lines = []
    for number, raw in enumerate(data.split(b"\n"), 1):
        try:
            lines.append(raw.decode("utf-8").rstrip("\r"))
        except UnicodeDecodeError:
            raise SourceError(f"{name(path)}:{number}: not UTF-8 text")
    if lines and lines[-1] == "":
        lines.pop()
    return lines


def _write_through(path, data):
    """Into a device or FIFO that is there: opened without blocking (a FIFO
    nobody reads is refused at once), written with a bound on each wait."""
    try:
        descriptor = os.open(path, os.O_WRONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
    except OSError as error:
        if error.errno == errno.ENXIO:
            raise SourceError(f"{name(path)}: cannot write: it is a pipe that nobody reads")
        raise SourceError(f"{name(path)}: cannot write: {error.strerror}")
    try:
        view = memoryview(data)
        while view:
            try:
                view = view[os.write(descriptor, view):]
            except BlockingIOError:
                _wait(descriptor, select.POLLOUT, path, "cannot write: nothing was taken from it")
    except OSError as error:
        raise SourceError(f"{name(path)}: cannot write: {error.strerror}")
    finally:
        os.close(descriptor)


def write_atomically(path, text):
    """Writes `text` by the file rules above."""
    data = text.encode("utf-8")
    try:
        status = os.stat(path)
    except FileNotFoundError:
        status = None
    except (OSError, ValueError) as error:
        raise SourceError(f"{name(path)}: cannot write: {getattr(error, 'strerror', None) or error}")
    if status is not None:
        if stat.S_ISDIR(status.st_mode):
            raise SourceError(f"{name(path)}: cannot write: it is a directory")
        if (status.st_dev, status.st_ino) in _inputs:
            raise SourceError(f"{name(path)}: cannot write: it is an input of this run")
        if stat.S_ISCHR(status.st_mode) or stat.S_ISFIFO(status.st_mode):
            _write_through(path, data)
            return
        if not stat.S_ISREG(status.st_mode):
            raise SourceError(f"{name(path)}: cannot write: it is neither a regular file, "
                              "a character device nor a FIFO")
    # The path every link leads to, whether or not a file is there yet.
    target = os.path.realpath(path)
    try:
        handle, temporary = tempfile.mkstemp(prefix=".generated-", suffix=".tmp", dir=os.path.dirname(target))
    except OSError as error:
        raise SourceError(f"{name(path)}: cannot write: {error.strerror}")
    try:
        # mkstemp makes the file private; give it the usual mode instead.
        mask = os.umask(0)
        os.umask(mask)
        os.fchmod(handle, 0o666 & ~mask)
        with os.fdopen(handle, "wb") as output:
            output.write(data)
        os.replace(temporary, target)
    except BaseException as error:
        # Also on SIGINT or SIGTERM (see end_on_signals): nothing is left.
        try:
            os.unlink(temporary)
        except OSError:
            pass
        if isinstance(error, OSError):
            raise SourceError(f"{name(path)}: cannot write: {error.strerror}")
        raise


def end_on_signals():
    """SIGINT and SIGTERM end the generator quietly with 128 + the signal,
    through the clean-up of a file being written."""
    def end(number, _frame):
        raise SystemExit(128 + number)
    for number in (signal.SIGINT, signal.SIGTERM):
        if signal.getsignal(number) in (signal.SIG_DFL, signal.default_int_handler):
            signal.signal(number, end)


class OneLineParser(argparse.ArgumentParser):
    """A usage error is one line naming the tool, with a hint to --help, and
    exit status 2; --version answers with the project's version."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.tool = self.prog.removesuffix(".py")
        self.add_argument("--version", action="version", version=f"{self.tool} {project_version()}",
                          help="print the version and exit")

    def error(self, message):
        self.exit(2, f"{self.tool}: {printable(message)} (see {self.prog} --help)\n")

    def fail(self, message):
        """Bad input: one line, status 2, nothing written."""
        self.exit(2, f"{self.tool}: {printable(message)}\n")
