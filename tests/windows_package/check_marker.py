#!/usr/bin/env python3
"""The installer-kind marker in Windows executables: the packaging tool (mark_installer, built
for the build machine) finds it in a PE file and writes the three letters and nothing else; a
program built from the app's marker source (installer_kind_probe.exe), run under Wine, answers
null for the placeholder and the kind's name once marked. Where the letters lie is worked out
here a second way, with pefile, from the section and the image base.

usage: check_marker.py --tool MARK_INSTALLER --wine WINE_RUN --probe PROBE_EXE --app MAVLIN_EXE --work DIR
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import unittest

import pefile

parser = argparse.ArgumentParser()
for option in ("--tool", "--wine", "--probe", "--app", "--work"):
    parser.add_argument(option, required=True)
ARGS, rest = parser.parse_known_args()
sys.argv[1:] = rest

CODES = {"DEB": "deb", "RPM": "rpm", "APP": "appimage", "MSI": "msi", "NSS": "nsis"}


def marker_place(path):
    """(offset of the letters, offset of the length word, length) as pefile sees them."""
    pe = pefile.PE(path, fast_load=True)
    [section] = [s for s in pe.sections if s.Name.rstrip(b"\0") == b".mvlnmrk"]
    address, length = struct.unpack_from("<QQ", section.get_data(), 0)
    text = pe.get_offset_from_rva(address - pe.OPTIONAL_HEADER.ImageBase)
    return text, section.PointerToRawData + 8, length


def tool(*arguments):
    return subprocess.run([ARGS.tool, *arguments], capture_output=True, text=True)


def answer(program):
    """What the probe prints, run under Wine."""
    result = subprocess.run([ARGS.wine, program], capture_output=True, timeout=120)
    assert result.returncode == 0, result
    return result.stdout.decode().strip()


def read(path):
    with open(path, "rb") as file:
        return file.read()


class Marker(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(ARGS.work, ignore_errors=True)
        os.makedirs(ARGS.work)
        cls.original = read(ARGS.probe)
        cls.text, cls.length_word, cls.length = marker_place(ARGS.probe)

    def copy(self, name, data=None):
        path = os.path.join(ARGS.work, name)
        with open(path, "wb") as file:
            file.write(self.original if data is None else data)
        return path

    def test_unmarked_probe_holds_the_placeholder_and_answers_null(self):
        self.assertEqual(self.length, 3)
        self.assertEqual(self.original[self.text:self.text + 3], b"XXX")
        self.assertEqual(tool("--read", ARGS.probe).stdout, "XXX\n")
        self.assertEqual(answer(ARGS.probe), "null")

    def test_each_code_written_changes_only_the_letters_and_the_answer(self):
        for code, name in CODES.items():
            with self.subTest(code=code):
                path = self.copy(f"probe-{code}.exe")
                written = tool(path, code)
                self.assertEqual(written.returncode, 0, written.stderr)
                expected = bytearray(self.original)
                expected[self.text:self.text + 3] = code.encode()
                self.assertTrue(read(path) == bytes(expected), "something besides the three letters changed")
                self.assertEqual(tool("--read", path).stdout, code + "\n")
                self.assertEqual(answer(path), name)

    def test_unknown_letters_or_another_length_answer_null(self):
        for letters, length in [(b"QQQ", 3), (b"nss", 3), (b"NSS", 4), (b"NSS", 2)]:
            with self.subTest(letters=letters, length=length):
                data = bytearray(self.original)
                data[self.text:self.text + 3] = letters
                data[self.length_word:self.length_word + 8] = struct.pack("<Q", length)
                path = self.copy(f"probe-{letters.decode()}{length}.exe", bytes(data))
                self.assertEqual(answer(path), "null")

    def test_tool_refuses_unknown_codes_other_files_and_another_length(self):
        path = self.copy("probe-refused.exe")
        self.assertNotEqual(tool(path, "QQQ").returncode, 0)
        self.assertEqual(read(path), self.original)
        text = self.copy("not-an-executable.exe", b"MZ but nothing more")
        refused = tool("--read", text)
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("PE", refused.stderr)
        data = bytearray(self.original)
        data[self.length_word:self.length_word + 8] = struct.pack("<Q", 4)
        longer = self.copy("probe-length4.exe", bytes(data))
        self.assertNotEqual(tool(longer, "NSS").returncode, 0)
        self.assertEqual(read(longer), bytes(data))

    def test_the_built_app_carries_the_unmarked_marker(self):
        text, _, length = marker_place(ARGS.app)
        self.assertEqual((read(ARGS.app)[text:text + 3], length), (b"XXX", 3))
        self.assertEqual(tool("--read", ARGS.app).stdout, "XXX\n")


if __name__ == "__main__":
    unittest.main(verbosity=2)
