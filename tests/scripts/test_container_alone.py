#!/usr/bin/env python3
"""container/ is the format library that kivpack links: nothing in it may
reach for the bootstrapper's state, its platform or its window (the
bootstrapper's own extraction, bootstrap/extract_setup, does that), and
kiv_container must not link kiv_state."""
import pathlib
import re
import sys
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]


class ContainerAlone(unittest.TestCase):
    def test_no_source_of_the_format_includes_state(self):
        offenders = []
        for path in sorted((ROOT / "container").iterdir()):
            if path.suffix not in (".h", ".cpp"):
                continue
            if re.search(r'#include\s+"(state|platform|ui|bootstrap)/',
                         path.read_text(encoding="utf-8")):
                offenders.append(path.name)
        self.assertEqual(offenders, [])

    def test_kiv_container_links_no_state(self):
        text = (ROOT / "container" / "CMakeLists.txt").read_text(encoding="utf-8")
        links = re.search(r"target_link_libraries\(kiv_container\b([^)]*)\)", text)
        self.assertIsNotNone(links)
        self.assertNotIn("kiv_state", links.group(1))

    def test_kivpack_reads_no_latch(self):
        offenders = []
        for path in sorted((ROOT / "tools" / "kivpack").rglob("*")):
            if path.suffix in (".h", ".cpp"):
                text = path.read_text(encoding="utf-8")
                if "state/" in text or "errorLatch" in text or "ReportFailure" in text:
                    offenders.append(str(path.relative_to(ROOT)))
        self.assertEqual(offenders, [])


if __name__ == "__main__":
    sys.exit(unittest.main())
