#!/usr/bin/python3
"""Cases of tools/check_includes.py: each small tree of sources, and the offences it must report."""
import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).parent))
import check_includes  # noqa: E402

CASES = [
    # (file, its text, how many offences)
    ("src/engine/a.cpp", '#include "records/records.h"\n#include "platform/result.h"\n', 0),
    ("src/engine/a.cpp", '#include "workbook_io/xlsx_reader.h"\n', 1),
    ("src/records/a.h", '#include "engine/sheet_model.h"\n', 1),
    ("src/platform/a.cpp", '#include "records/json_writer.h"\n', 1),
    ("src/platform/gtk/a.cpp", '#include "records/json_writer.h"\n#include "app_config.h"\n', 0),
    ("src/platform/gtk/a.cpp", '#include "comparison/app_state.h"\n', 1),
    ("src/comparison/a.cpp", '#include "examples.h"\n', 1),
    ("src/commands/a.cpp", '#include "examples.h"\n#include "comparison/commands.h"\n', 0),
    ("src/table_io/a.cpp", '#include "link_export/link_export.h"\n', 1),
    ("src/link_export/a.cpp", '#include "link_export/internal/raw_zip.h"\n', 0),
    ("src/comparison/a.cpp", '#include "workbook_io/internal/sheet_reader.h"\n', 1),
    ("src/engine/a.cpp", "#include <gtk/gtk.h>\n", 1),
    ("src/platform/a.cpp", "#include <gio/gio.h>\n", 0),
    ("src/website.cpp", "#include <gio/gio.h>\n", 1),
    ("src/main.cpp", '#include "platform/gtk/host.h"\n#include "commands/dispatch.h"\n', 0),
    ("src/platform/files.cpp", '#include "platform/gtk/host.h"\n', 1),
    ("src/engine/a.cpp", "// #include \"comparison/x.h\" in a comment is not an include\n", 0),
]


class CheckIncludes(unittest.TestCase):
    def test_cases(self):
        for path, text, count in CASES:
            with self.subTest(path=path, text=text), tempfile.TemporaryDirectory() as root:
                file = pathlib.Path(root, path)
                file.parent.mkdir(parents=True)
                file.write_text(text, encoding="utf-8")
                self.assertEqual(len(check_includes.check(pathlib.Path(root))), count)


if __name__ == "__main__":
    unittest.main()
