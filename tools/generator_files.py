"""What the table generators share: reading a source as checked UTF-8 lines,
writing an output whole or not at all, and one-line usage errors."""
import argparse
import os
import tempfile


class SourceError(Exception):
    """Bad input or an output that cannot be written: one line, naming the
    file and, where it applies, the line."""


def read_lines(path):
    """The file's lines without line ends; a final line end adds no line."""
    try:
        with open(path, "rb") as source:
            data = source.read()
    except OSError as error:
        raise SourceError(f"{path}: cannot read: {error.strerror}")
    lines = []
    for number, raw in enumerate(data.split(b"\n"), 1):
        try:
            lines.append(raw.decode("utf-8").rstrip("\r"))
        except UnicodeDecodeError:
            raise SourceError(f"{path}:{number}: not UTF-8 text")
    if lines and lines[-1] == "":
        lines.pop()
    return lines


def write_atomically(path, text):
    """Writes a temporary file beside `path` and renames it into place."""
    directory = os.path.dirname(os.path.abspath(path))
    try:
        handle, temporary = tempfile.mkstemp(prefix=".generated-", suffix=".tmp", dir=directory)
    except OSError as error:
        raise SourceError(f"{path}: cannot write: {error.strerror}")
    try:
        # mkstemp makes the file private; give it the usual mode instead.
        mask = os.umask(0)
        os.umask(mask)
        os.fchmod(handle, 0o666 & ~mask)
        with os.fdopen(handle, "w", encoding="utf-8") as output:
            output.write(text)
        os.replace(temporary, path)
    except OSError as error:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise SourceError(f"{path}: cannot write: {error.strerror}")


class OneLineParser(argparse.ArgumentParser):
    """A usage error is one line naming the tool, with a hint to --help, and
    exit status 2."""

    def error(self, message):
        name = self.prog.removesuffix(".py")
        self.exit(2, f"{name}: {message} (see --help)\n")
