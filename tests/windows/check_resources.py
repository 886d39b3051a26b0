"""The Windows executable's headers and resources, read from the file itself.

Run with TARNWICK_EXE (the executable) and TARNWICK_ICONS (the icons/ folder) in the environment.
"""
import os
import pathlib
import struct
import unittest
import xml.etree.ElementTree as ET

from pe_resources import RT_GROUP_ICON, RT_ICON, RT_MANIFEST, RT_VERSION, PeFile, parse_version_node

EN_US = 1033
GROUP_SIZES = [16, 24, 32, 48, 64, 256]
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def load():
    exe = PeFile(pathlib.Path(os.environ["TARNWICK_EXE"]).read_bytes())
    return exe, exe.resources()


class Headers(unittest.TestCase):
    def test_is_a_64_bit_gui_program(self):
        exe, _ = load()
        self.assertEqual(exe.magic, 0x20B, "PE32+")
        self.assertEqual(exe.machine, 0x8664, "x86-64")
        self.assertEqual(exe.subsystem, 2, "Windows GUI subsystem")


class Resources(unittest.TestCase):
    def setUp(self):
        _, self.res = load()

    def test_exactly_the_expected_resources_in_english_us(self):
        expected = {(RT_ICON, i, EN_US) for i in range(1, 7)}
        expected |= {(RT_GROUP_ICON, 32512, EN_US), (RT_VERSION, 1, EN_US), (RT_MANIFEST, 1, EN_US)}
        self.assertEqual(set(self.res), expected)

    def test_icon_group_lists_six_png_images_smallest_first(self):
        group = self.res[(RT_GROUP_ICON, 32512, EN_US)]
        self.assertEqual(struct.unpack_from("<HHH", group), (0, 1, 6))
        self.assertEqual(len(group), 6 + 6 * 14)
        icons = pathlib.Path(os.environ["TARNWICK_ICONS"])
        for index, size in enumerate(GROUP_SIZES):
            with self.subTest(size=size):
                width, height, colours, _, planes, bits, byte_count, image_id = struct.unpack_from(
                    "<BBBBHHIH", group, 6 + 14 * index)
                self.assertEqual((width, height), (size % 256, size % 256))  # 256 is written as 0
                self.assertEqual((colours, planes, bits), (0, 1, 32))
                self.assertEqual(image_id, index + 1)
                image = self.res[(RT_ICON, image_id, EN_US)]
                self.assertEqual(byte_count, len(image))
                self.assertEqual(image[:8], PNG_SIGNATURE)
                # IHDR: the size, 8 bits a channel, colour type 6 (RGBA).
                self.assertEqual(image[12:16], b"IHDR")
                self.assertEqual(struct.unpack_from(">IIBB", image, 16), (size, size, 8, 6))
                self.assertEqual(image, (icons / "group" / f"{size}.png").read_bytes())

    def test_version_record(self):
        (key, _, fixed, children), _ = parse_version_node(self.res[(RT_VERSION, 1, EN_US)])
        self.assertEqual(key, "VS_VERSION_INFO")
        self.assertEqual(len(fixed), 52)
        (signature, _, file_ms, file_ls, product_ms, product_ls, mask, flags, os_, type_, subtype,
         date_ms, date_ls) = struct.unpack("<13I", fixed)
        self.assertEqual(signature, 0xFEEF04BD)
        self.assertEqual((file_ms, file_ls, product_ms, product_ls), (0x00000002, 0, 0x00000002, 0))  # 0.2.0.0
        self.assertEqual((mask, flags, os_, type_, subtype), (0x3F, 0, 0x40004, 1, 0))
        self.assertEqual((date_ms, date_ls), (0, 0))

        self.assertEqual([c[0] for c in children], ["StringFileInfo", "VarFileInfo"])
        tables = children[0][3]
        self.assertEqual([t[0] for t in tables], ["000004b0"])
        strings = [(s[0], s[2].decode("utf-16-le").rstrip("\0")) for s in tables[0][3]]
        self.assertEqual(strings, [
            ("CompanyName", "Tarnwick"),
            ("FileDescription", "Tarnwick"),
            ("FileVersion", "0.2.0"),
            ("ProductName", "Tarnwick"),
            ("ProductVersion", "0.2.0"),
        ])
        variables = children[1][3]
        self.assertEqual([(v[0], v[2]) for v in variables], [("Translation", struct.pack("<HH", 0x0000, 0x04B0))])

    def test_manifest_depends_on_common_controls_6_and_nothing_else(self):
        root = ET.fromstring(self.res[(RT_MANIFEST, 1, EN_US)])
        ns = "{urn:schemas-microsoft-com:asm.v1}"
        self.assertEqual(root.tag, ns + "assembly")
        self.assertEqual(root.attrib, {"manifestVersion": "1.0"})
        self.assertEqual([e.tag for e in root.iter()],
                         [ns + "assembly", ns + "dependency", ns + "dependentAssembly", ns + "assemblyIdentity"])
        identity = root.find(f"{ns}dependency/{ns}dependentAssembly/{ns}assemblyIdentity")
        self.assertEqual(identity.attrib, {
            "type": "win32",
            "name": "Microsoft.Windows.Common-Controls",
            "version": "6.0.0.0",
            "processorArchitecture": "*",
            "publicKeyToken": "6595b64144ccf1df",
            "language": "*",
        })


if __name__ == "__main__":
    unittest.main()
