#!/usr/bin/env python3
"""Each manual page names every option and command that its program's -h
prints, so the two stay in step.

    man_pages_test.py PROGRAM PAGE [PROGRAM PAGE]...
"""
import re
import shlex
import subprocess
import sys

# Macros whose arguments are set alternately in two fonts, without blanks.
ALTERNATING = {".BR", ".RB", ".BI", ".IB", ".IR", ".RI"}


def page_text(path):
    """The words of a roff page, without its font changes and escapes."""
    lines = []
    for line in open(path, encoding="utf-8"):
        line = line.rstrip("\n")
        if line.startswith(".\\\""):
            continue
        macro, _, rest = line.partition(" ")
        if macro in ALTERNATING:
            line = "".join(shlex.split(rest.replace("\\", "\\\\")))
        elif macro in (".B", ".I", ".SH", ".TH"):
            line = " ".join(shlex.split(rest.replace("\\", "\\\\")))
        elif line.startswith("."):
            continue
        line = re.sub(r"\\f[BIRP]", "", line).replace("\\-", "-").replace("\\&", "")
        lines.append(line)
    return " ".join(" ".join(lines).split())


def help_items(help_text):
    """The options (-x, --xx) and the command word sequences of a help text."""
    options = set(re.findall(r"(?<![\w-])(--?[a-z][a-z-]*)", help_text))
    commands = []
    section = help_text.split("\nCommands:\n", 1)
    if len(section) == 2:
        for line in section[1].split("\n\n", 1)[0].splitlines():
            left = re.split(r"\s{2,}", line.strip())[0]
            words = [w for w in left.split() if not re.fullmatch(r"[A-Z][A-Z0-9_]*", w)]
            commands.append(" ".join(words))
    return sorted(options), commands


def main(args):
    failures = []
    checked = 0
    for program, page in zip(args[0::2], args[1::2]):
        help_text = subprocess.run([program, "-h"], capture_output=True, text=True, check=True).stdout
        text = page_text(page)
        options, commands = help_items(help_text)
        if not options:
            failures.append(f"{program} -h lists no options")
        for item in options + commands:
            checked += 1
            if not re.search(r"(?<![\w-])" + re.escape(item) + r"(?![\w-])", text):
                failures.append(f"{page} does not name '{item}'")
    for failure in failures:
        print(failure)
    print(f"{checked} options and commands checked")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
