#!/usr/bin/python3
"""The Debian package that `cpack -G DEB` makes from the build: its control fields (the
library dependencies found from the binaries, and what the programs load at run time), and its
content once extracted with dpkg-deb: the installed layout under /usr, the programs stripped
and hardened, no path of the build folder; the copyright file and the manual pages; and what lintian says.

Usage: debian_package_test.py --source DIR --build DIR --version V --bindir D --private-libdir D
       --datadir D --mandir D --app-id ID --icon-sizes 16,24,...
"""
import glob
import gzip
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import layout as installed_layout  # noqa: E402

LAYOUT = None

# What lintian may still say, warnings, information, pedantic and experimental tags alike, and why.
# CPack's generator writes a postinst and a postrm that run ldconfig whenever a shared object lies
# under /usr/lib: here the virtual token, a private module in /usr/lib/keyvane that ldconfig does
# not index and the programs open by its path. The call is harmless; scripts of our own in their
# place would be empty, which lintian warns of in turn. CPack strips the binaries with a plain
# `strip`, which keeps the compiler's version string (.comment); a few bytes. make-demo-token is
# a script that a user runs by hand, beside the virtual token it names, in the one folder of our
# own under /usr/lib; lintian's experimental check would have it in /usr/libexec, which is for
# programs that users do not run themselves. No hardening tag is explained.
EXPLAINED_LINTIAN_TAGS = {"maintscript-calls-ldconfig", "binary-has-unneeded-section", "executable-in-usr-lib"}

# The first instruction of a function that an indirect branch may reach, once built for
# control-flow enforcement (CET, -fcf-protection).
ENDBR64 = b"\xf3\x0f\x1e\xfa"


def paragraphs(text):
    """The paragraphs of a deb822 file (Debian's control and copyright format): one dictionary
    each, a field's continuation lines joined to it with newlines."""
    found = []
    for block in re.split(r"\n\s*\n", text.strip()):
        fields = {}
        for line in block.splitlines():
            if line.startswith((" ", "\t")):
                fields[name] += "\n" + line.strip()
            else:
                name, value = line.split(":", 1)
                fields[name] = value.strip()
        found.append(fields)
    return found


def rendered_manual_page(path):
    """A compressed manual page as plain ASCII text: no hyphenation, long lines, no overstrike."""
    with gzip.open(path, "rb") as page:
        source = page.read()
    return subprocess.run(["groff", "-man", "-Tascii", "-P-cbou", "-rHY=0", "-rLL=200n"], input=source,
                          check=True, capture_output=True).stdout.decode()


def package_names(field):
    """The package names of a relationship field, versions and alternatives aside."""
    return {re.split(r"[\s(]", alternative.strip(), maxsplit=1)[0]
            for relation in field.split(",") if relation.strip()
            for alternative in relation.split("|")}


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="keyvane-deb-")
        # Registered at once so that a set-up that fails half way (a full disk, a failed install)
        # still removes what it wrote: tearDownClass runs only after a set-up that succeeded.
        cls.addClassCleanup(shutil.rmtree, cls.work, ignore_errors=True)
        subprocess.run(["cpack", "-G", "DEB", "--config", os.path.join(LAYOUT.build, "CPackConfig.cmake"),
                        "-B", cls.work], check=True, stdout=subprocess.DEVNULL)
        packages = glob.glob(os.path.join(cls.work, "*.deb"))
        assert len(packages) == 1, packages
        cls.package = packages[0]
        cls.root = os.path.join(cls.work, "root")
        subprocess.run(["dpkg-deb", "-x", cls.package, cls.root], check=True)


    def field(self, name):
        return subprocess.run(["dpkg-deb", "-f", self.package, name], check=True, capture_output=True,
                              text=True).stdout.strip()

    def test_control_fields_name_the_package_and_what_it_runs_on(self):
        self.assertEqual(self.field("Package"), "keyvane")
        self.assertEqual(self.field("Version"), LAYOUT.version)
        self.assertEqual(os.path.basename(self.package), "keyvane_%s_%s.deb" % (LAYOUT.version, self.field("Architecture")))
        depends = package_names(self.field("Depends"))
        # Found from the binaries' libraries.
        self.assertLessEqual({"libc6", "libstdc++6", "libqt6core6", "libqt6gui6", "libqt6qml6", "libqt6quick6",
                              "libqt6dbus6", "libssl3", "libsqlite3-0", "libtss2-esys-3.0.2-0"}, depends)
        # Loaded at run time: the default PKCS#11 module, the QML modules and the SVG image
        # plugin the views use, the pinned font.
        self.assertLessEqual({"p11-kit-modules", "qml6-module-qtquick", "qml6-module-qtquick-controls",
                              "qml6-module-qtquick-templates", "qml6-module-qtquick-layouts",
                              "qml6-module-qtquick-window", "qml6-module-qtqml-workerscript", "libqt6svg6",
                              "fonts-dejavu-core"}, depends)
        # The virtual token forwards to SoftHSM2: the demo token and the test mode need it,
        # real tokens do not.
        self.assertNotIn("softhsm2", depends)
        self.assertIn("softhsm2", package_names(self.field("Recommends")))

    def test_content_is_the_installed_layout_under_usr(self):
        self.assertEqual(installed_layout.files_under(self.root), installed_layout.expected_files(LAYOUT))

    def test_programs_and_module_are_stripped_and_name_no_build_folder(self):
        for name in ("keyvane", "keyvane-credential-ext"):
            self.assert_stripped(os.path.join(self.root, "usr", LAYOUT.bindir, name))
        self.assert_stripped(os.path.join(self.root, "usr", LAYOUT.private_libdir, "libkeyvane-virtual-token.so"))
        for build in {LAYOUT.build, os.path.realpath(LAYOUT.build)}:
            self.assertEqual(installed_layout.files_holding(self.root, build), [], build)

    def test_lintian_finds_no_error_and_nothing_else_but_the_explained_tags(self):
        checked = subprocess.run(["lintian", "--display-info", "--display-experimental", "--pedantic",
                                  "--no-tag-display-limit", self.package], capture_output=True, text=True)
        tags = re.findall(r"^([EWIPX]): keyvane: (\S+)", checked.stdout, re.M)
        self.assertEqual((checked.returncode, [name for kind, name in tags if kind == "E"]), (0, []),
                         checked.stdout + checked.stderr)
        self.assertLessEqual({name for _, name in tags}, EXPLAINED_LINTIAN_TAGS, checked.stdout)

    def test_programs_and_module_are_hardened(self):
        binaries = [os.path.join(self.root, "usr", LAYOUT.bindir, name) for name in installed_layout.PROGRAMS]
        binaries.append(os.path.join(self.root, "usr", LAYOUT.private_libdir, "libkeyvane-virtual-token.so"))
        for path in binaries:
            dynamic = readelf(path, "--dynamic")
            imported = set(re.findall(r"\sUND (\w+)", readelf(path, "--dyn-syms")))
            starts = function_starts(path)
            checks = [
                ("read-only relocations", "GNU_RELRO" in readelf(path, "--program-headers")),
                ("bound at load time", bool(re.search(r"\(FLAGS\).*\bBIND_NOW\b|\(FLAGS_1\).*\bNOW\b", dynamic))),
                ("position-independent", path.endswith(".so") or bool(re.search(r"\(FLAGS_1\).*\bPIE\b", dynamic))),
                ("stack protector", "__stack_chk_fail" in imported),
                ("fortified functions", any(re.fullmatch(r"__\w+_chk", name) for name in imported - {"__stack_chk_fail"})),
                # The few functions that need no landing pad (called only directly, or from the
                # C library's start files, which Debian builds without CET) stay a minority.
                ("indirect branch landing pads", sum(start == ENDBR64 for start in starts) * 2 > len(starts)),
            ]
            for check, passed in checks:
                with self.subTest(binary=os.path.basename(path), check=check):
                    self.assertTrue(passed)

    def test_copyright_names_the_licence_that_the_metainfo_names(self):
        share = os.path.join(self.root, "usr", LAYOUT.datadir)
        with open(os.path.join(share, "doc", "keyvane", "copyright"), encoding="utf-8") as copyright_file:
            header, *files = paragraphs(copyright_file.read())
        self.assertEqual(header["Format"], "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        self.assertEqual(header["Upstream-Name"], "Keyvane")
        everything = [paragraph for paragraph in files if paragraph.get("Files") == "*"]
        self.assertEqual(len(everything), 1, files)
        licence, *text = everything[0]["License"].split("\n")
        metainfo = ElementTree.parse(os.path.join(share, "metainfo", LAYOUT.app_id + ".metainfo.xml")).getroot()
        self.assertEqual(licence, metainfo.findtext("project_license"))
        # A licence of Debian's common ones is named by its path there, not copied.
        self.assertIn('"/usr/share/common-licenses/%s"' % licence, " ".join(text))
        self.assertTrue(os.path.exists("/usr/share/common-licenses/" + licence))

    def test_manual_pages_tell_each_option_the_program_has_and_the_environment(self):
        with open(os.path.join(LAYOUT.source, "README.md"), encoding="utf-8") as readme:
            configuration = readme.read().split("\n## Configuration\n", 1)[1].split("\n## ", 1)[0]
        variables = re.findall(r"^\| `([A-Z0-9_]+)` \|", configuration, re.M)
        self.assertIn("KEYVANE_GROUP_DIR", variables)
        for program in installed_layout.PROGRAMS:
            with self.subTest(program=program):
                page = rendered_manual_page(os.path.join(self.root, "usr", LAYOUT.mandir, "man1", program + ".1.gz"))
                self.assertRegex(page, r"NAME\s+%s - " % re.escape(program))
                # What the packaged program's --help lists, options and words alike.
                shown = subprocess.run([os.path.join(self.root, "usr", LAYOUT.bindir, program), "--help"],
                                       check=True, capture_output=True, text=True, timeout=30).stdout
                listed = re.findall(r"^  (-\w), (--[\w-]+)|^  ([\w-]+) ", shown, re.M)
                self.assertTrue(listed, shown)
                for entry in listed:
                    for word in filter(None, entry):
                        self.assertRegex(page, r"(?<![\w-])%s(?![\w-])" % re.escape(word))
                for variable in variables:
                    self.assertIn(variable, page)
                self.assertIn("group.Keyvane.shared", page)

    def assert_stripped(self, path):
        sections = readelf(path, "--section-headers")
        self.assertNotIn(".debug_info", sections, path)
        self.assertNotIn(".symtab", sections, path)


def readelf(path, *options):
    return subprocess.run(["readelf", "--wide", *options, path], check=True, capture_output=True, text=True).stdout


def function_starts(path):
    """The first four bytes of each function of a binary's .text that has unwinding information,
    found from the sorted table of .eh_frame_hdr, which stripping keeps."""
    sections = {match.group(1): tuple(int(number, 16) for number in match.group(2, 3, 4))
                for match in re.finditer(r"^\s*\[\s*\d+\]\s+(\S+)\s+\S+\s+([0-9a-f]+)\s+([0-9a-f]+)\s+([0-9a-f]+)",
                                         readelf(path, "--section-headers"), re.M)}
    with open(path, "rb") as binary:
        content = binary.read()
    header_address, header_offset, header_size = sections[".eh_frame_hdr"]
    header = content[header_offset:header_offset + header_size]
    # Version 1; the table as offsets from the header (signed 4 bytes), its length in 4 bytes.
    # The GNU linkers and lld write no other encoding.
    assert tuple(header[:4]) == (1, 0x1b, 0x03, 0x3b), header[:4]
    count, = struct.unpack_from("<I", header, 8)
    text_address, text_offset, text_size = sections[".text"]
    starts = (header_address + struct.unpack_from("<i", header, 12 + 8 * index)[0] for index in range(count))
    return [content[text_offset + start - text_address:][:4] for start in starts
            if text_address <= start < text_address + text_size]


if __name__ == "__main__":
    LAYOUT = installed_layout.parse_arguments(sys.argv[1:])
    unittest.main(argv=[sys.argv[0]], verbosity=2)
