#!/usr/bin/env python3
"""Reads the resources and the PE header of a built mavlin.exe back and checks them: the icon
group 32512 with its six PNG images in order (the images of resources/icons/icon.ico), the
version record, the application manifest, nothing else, and the header's subsystem and
security flags.

usage: check_resources.py MAVLIN_EXE ICON_ICO VERSION
"""
import struct
import sys
import unittest
import xml.etree.ElementTree as ElementTree

import pefile

EXE, ICON, VERSION = sys.argv[1:4]
del sys.argv[1:4]

ENGLISH_US = 1033
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
ICON_ORDER = [32, 16, 24, 48, 64, 256]


def resources(pe):
    """{(type, id): [(language, bytes)]} of every resource in the file."""
    found = {}
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for entry in kind.directory.entries:
            for language in entry.directory.entries:
                data = language.data.struct
                raw = pe.get_memory_mapped_image()[data.OffsetToData:data.OffsetToData + data.Size]
                found.setdefault((kind.id, entry.id), []).append((language.id, raw))
    return found


def ico_images(path):
    """The images of an .ico file, in its order, as (width, height, bytes)."""
    with open(path, "rb") as file:
        data = file.read()
    _, _, count = struct.unpack_from("<HHH", data, 0)
    images = []
    for index in range(count):
        width, height, _, _, _, _, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * index)
        images.append((width or 256, height or 256, data[offset:offset + size]))
    return images


class Resources(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(EXE)
        cls.found = resources(cls.pe)

    def only(self, kind, ident):
        entries = self.found.get((kind, ident))
        self.assertIsNotNone(entries, f"no resource of type {kind} with id {ident}")
        self.assertEqual([language for language, _ in entries], [ENGLISH_US], f"languages of {kind}/{ident}")
        return entries[0][1]

    def test_nothing_but_the_icon_the_version_record_and_the_manifest(self):
        expected = {(RT_GROUP_ICON, 32512), (RT_VERSION, 1), (RT_MANIFEST, 1)} | {(RT_ICON, i) for i in range(1, 7)}
        self.assertEqual(set(self.found), expected)

    def test_icon_group_lists_six_png_images_in_order(self):
        group = self.only(RT_GROUP_ICON, 32512)
        reserved, kind, count = struct.unpack_from("<HHH", group, 0)
        self.assertEqual((reserved, kind, count), (0, 1, 6))
        expected_images = ico_images(ICON)
        self.assertEqual([w for w, _, _ in expected_images], ICON_ORDER, "icon.ico itself is in the listed order")
        for index in range(count):
            width, height, colors, _, planes, bits, size, ident = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * index)
            with self.subTest(image=index + 1):
                self.assertEqual((width or 256, height or 256), (ICON_ORDER[index],) * 2)
                self.assertEqual((colors, planes, bits), (0, 1, 32))
                self.assertEqual(ident, index + 1, "icon i of the group is icon resource i")
                image = self.only(RT_ICON, ident)
                self.assertEqual(len(image), size)
                self.assertTrue(image.startswith(b"\x89PNG\r\n\x1a\n"), "stored as PNG")
                png_width, png_height, depth, color_type = struct.unpack_from(">IIBB", image, 16)
                self.assertEqual((png_width, png_height), (ICON_ORDER[index],) * 2)
                self.assertEqual((depth, color_type), (8, 6), "8-bit RGBA: a 32-bit image")
                self.assertEqual(image, expected_images[index][2], "the image of icon.ico")

    def test_version_record(self):
        self.only(RT_VERSION, 1)
        fixed = self.pe.VS_FIXEDFILEINFO[0]
        major, minor, patch = (int(part) for part in VERSION.split("-")[0].split("+")[0].split("."))
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), ((major << 16) | minor, patch << 16))
        self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS), ((major << 16) | minor, patch << 16))
        self.assertEqual((fixed.FileFlagsMask, fixed.FileFlags), (0x3F, 0))
        self.assertEqual(fixed.FileOS, 0x40004)
        self.assertEqual((fixed.FileType, fixed.FileSubtype), (1, 0))
        self.assertEqual((fixed.FileDateMS, fixed.FileDateLS), (0, 0))

        tables = [table for info in self.pe.FileInfo[0] if info.Key == b"StringFileInfo" for table in info.StringTable]
        self.assertEqual([table.LangID for table in tables], [b"000004b0"])
        self.assertEqual(tables[0].entries, {
            b"CompanyName": b"Mavlin",
            b"FileDescription": b"Mavlin",
            b"FileVersion": VERSION.encode(),
            b"ProductName": b"Mavlin",
            b"ProductVersion": VERSION.encode(),
        })
        translations = [var.entry for info in self.pe.FileInfo[0] if info.Key == b"VarFileInfo" for var in info.Var]
        self.assertEqual(translations, [{b"Translation": "0x0000 0x04b0"}])

    def test_manifest_depends_on_common_controls_6_and_nothing_else(self):
        text = self.only(RT_MANIFEST, 1).decode("utf-8")
        namespace = "{urn:schemas-microsoft-com:asm.v1}"
        root = ElementTree.fromstring(text)
        self.assertEqual(root.tag, namespace + "assembly")
        self.assertEqual([child.tag for child in root], [namespace + "dependency"])
        identities = root.findall(f"{namespace}dependency/{namespace}dependentAssembly/{namespace}assemblyIdentity")
        self.assertEqual(len(identities), 1)
        self.assertEqual(identities[0].attrib, {
            "type": "win32",
            "name": "Microsoft.Windows.Common-Controls",
            "version": "6.0.0.0",
            "processorArchitecture": "*",
            "publicKeyToken": "6595b64144ccf1df",
            "language": "*",
        })


class Header(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(EXE, fast_load=True)

    def test_64_bit_windowed_program_for_windows_6(self):
        self.assertEqual(self.pe.FILE_HEADER.Machine, 0x8664)
        self.assertEqual(self.pe.OPTIONAL_HEADER.Magic, 0x20B)
        self.assertEqual(self.pe.OPTIONAL_HEADER.Subsystem, 2, "IMAGE_SUBSYSTEM_WINDOWS_GUI")
        self.assertEqual((self.pe.OPTIONAL_HEADER.MajorSubsystemVersion, self.pe.OPTIONAL_HEADER.MinorSubsystemVersion), (6, 0))

    def test_relocatable_with_high_entropy_addresses_dep_and_terminal_server_awareness(self):
        flags = self.pe.OPTIONAL_HEADER.DllCharacteristics
        for name, bit in [("HIGH_ENTROPY_VA", 0x20), ("DYNAMIC_BASE", 0x40), ("NX_COMPAT", 0x100),
                          ("TERMINAL_SERVER_AWARE", 0x8000)]:
            with self.subTest(flag=name):
                self.assertTrue(flags & bit, f"{name} is not set")
        self.assertFalse(self.pe.FILE_HEADER.Characteristics & 0x1, "relocations stripped")
        relocations = self.pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]]
        self.assertGreater(relocations.Size, 0, "no base relocations")

    def test_main_thread_stack_reserve_is_1_mib(self):
        self.assertEqual(self.pe.OPTIONAL_HEADER.SizeOfStackReserve, 1024 * 1024)

    def test_marker_section_is_writable_initialised_data_of_16_bytes(self):
        sections = [s for s in self.pe.sections if s.Name.rstrip(b"\0") == b".mvlnmrk"]
        self.assertEqual(len(sections), 1)
        section = sections[0]
        self.assertEqual(section.Misc_VirtualSize, 16)
        for name, bit in [("INITIALIZED_DATA", 0x40), ("READ", 0x40000000), ("WRITE", 0x80000000)]:
            with self.subTest(flag=name):
                self.assertTrue(section.Characteristics & bit, f"{name} is not set")
        self.assertFalse(section.Characteristics & 0x20000000, "executable")


if __name__ == "__main__":
    unittest.main(verbosity=2)
