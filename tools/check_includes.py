#!/usr/bin/python3
"""Checks that the back end's includes follow the module order.

A file in src/<module>/ may include headers of its own module and of the modules below it; no file
reaches into another module's internal/ folder; GTK and WebKit headers appear only in the desktop host
(src/platform/gtk/), GLib's only in src/platform/. Prints one line per offence and exits 1 when there
is any.
"""
import pathlib
import re
import sys

# What each module may include besides itself. "app" is the shell's own code directly in src/
# (examples, website, window layout); "config" the constants generated from config/app.json; "host"
# the desktop host in src/platform/gtk/, which serves the commands' answers to the page and so sits
# above the records it writes; "main" is start-up, which wires the commands to the host.
BELOW = {
    "platform": set(),
    "records": {"platform"},
    "engine": {"platform", "records"},
    "workbook_io": {"platform", "records", "engine"},
    "table_io": {"platform", "records", "engine", "workbook_io"},
    "link_export": {"platform", "records", "engine", "workbook_io"},
    "text_io": {"platform", "records"},
    "word_compare": {"platform", "records"},
    "comparison": {"platform", "records", "engine", "workbook_io"},
    "app": {"platform", "records", "config"},
    "host": {"platform", "records", "config", "app"},
    "commands": {"platform", "records", "engine", "workbook_io", "table_io", "link_export", "text_io",
                 "word_compare", "comparison", "app", "config"},
    "config": set(),
}
BELOW["main"] = set(BELOW) - {"main"}

APP_HEADERS = {"examples.h", "website.h", "window_layout.h"}
TOOLKIT = re.compile(r"^(gtk|gdk|webkit2|webkit|JavaScriptCore|jsc|libsoup)[-/]")
GLIB = re.compile(r"^(glib|gio|gobject)[-/]|^glib\.h$")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def module_of(path: pathlib.Path, src: pathlib.Path) -> str:
    parts = path.relative_to(src).parts
    if len(parts) == 1:
        return "main" if parts[0].startswith("main.") else "app"
    if parts[:2] == ("platform", "gtk"):
        return "host"
    return parts[0]


def target_of(name: str) -> str | None:
    if name == "app_config.h":
        return "config"
    if "/" not in name:
        return "app" if name in APP_HEADERS else None
    if name.startswith("platform/gtk/"):
        return "host"
    first = name.split("/", 1)[0]
    return first if first in BELOW else None


def check(root: pathlib.Path) -> list[str]:
    src = root / "src"
    offences = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in {".h", ".cpp", ".hpp", ".cc"}:
            continue
        own = module_of(path, src)
        in_platform = own in {"platform", "host"}
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            quoted, name = m.group(1) == '"', m.group(2)
            where = f"{path.relative_to(root)}:{number}"
            if not quoted:
                if TOOLKIT.match(name) and own != "host":
                    offences.append(f"{where}: toolkit header <{name}> outside src/platform/gtk/")
                elif GLIB.match(name) and not in_platform:
                    offences.append(f"{where}: GLib header <{name}> outside src/platform/")
                continue
            target = target_of(name)
            if target is None:
                continue
            if target != own and target not in BELOW.get(own, set()):
                offences.append(f"{where}: {own} includes \"{name}\" from {target}, which is not below it")
            if "/internal/" in name and target != own:
                offences.append(f"{where}: reaches into {target}'s internal/ (\"{name}\")")
    return offences


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    offences = check(root)
    for line in offences:
        print(line)
    if offences:
        print(f"check_includes: {len(offences)} include(s) run against the module order", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
