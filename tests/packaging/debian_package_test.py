#!/usr/bin/python3
"""The Debian package that `cpack -G DEB` makes from the build: its control fields (the
library dependencies found from the binaries, and what the programs load at run time), and its
content once extracted with dpkg-deb: the installed layout under /usr, the programs stripped,
no path of the build folder; the copyright file and the manual pages; and what lintian says.

Usage: debian_package_test.py --source DIR --build DIR --version V --bindir D --private-libdir D
       --datadir D --mandir D --app-id ID --icon-sizes 16,24,...
"""
import glob
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import layout as installed_layout  # noqa: E402

LAYOUT = None

# What lintian may still say, and why. CPack's generator writes a postinst and a postrm that run
# ldconfig whenever a shared object lies under /usr/lib: here the virtual token, a private
# module in /usr/lib/keyvane that ldconfig does not index and the programs open by its path.
# The call is harmless; scripts of our own in their place would be empty, which lintian warns
# of in turn.
EXPLAINED_LINTIAN_WARNINGS = {"maintscript-calls-ldconfig"}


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

    def test_lintian_finds_no_error_and_no_warning_but_the_explained_ones(self):
        checked = subprocess.run(["lintian", "--no-tag-display-limit", self.package], capture_output=True, text=True)
        tags = re.findall(r"^([EW]): keyvane: (\S+)", checked.stdout, re.M)
        self.assertEqual((checked.returncode, [name for kind, name in tags if kind == "E"]), (0, []),
                         checked.stdout + checked.stderr)
        self.assertLessEqual({name for _, name in tags}, EXPLAINED_LINTIAN_WARNINGS, checked.stdout)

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
        sections = subprocess.run(["readelf", "--section-headers", "--wide", path], check=True, capture_output=True,
                                  text=True).stdout
        self.assertNotIn(".debug_info", sections, path)
        self.assertNotIn(".symtab", sections, path)


if __name__ == "__main__":
    LAYOUT = installed_layout.parse_arguments(sys.argv[1:])
    unittest.main(argv=[sys.argv[0]], verbosity=2)
