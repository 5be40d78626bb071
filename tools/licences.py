#!/usr/bin/env python3
"""The licences folder shipped beside the game where the system's own licence texts are not at hand (the
Windows zip, the browser site): each notice copied whole, and the full text of every licence a notice
leaves to Debian's /usr/share/common-licenses/, with the notice pointing at that copy instead.

    licences.py gather OUT NAME=NOTICE...   writes OUT/NAME.txt for each notice, OUT/LICENCE.txt for each
                                            common licence they name, and OUT/index.html linking them all
    licences.py check DIR                   fails, saying what is wrong, unless every licence the notices
                                            in DIR name has its text there

A notice in Debian's machine-readable copyright format names its licences by short name (License: GPL-2+
or LGPL-2.1+); each name has to have its text in the notice, in a paragraph of its own or under the files
it covers, or in a common licence beside it.
"""

import html
import os
import re
import sys

COMMON = "/usr/share/common-licenses"
REFERENCE = re.compile(re.escape(COMMON) + r"/([A-Za-z0-9][A-Za-z0-9.+_-]*[A-Za-z0-9+])")
# What the notices say the text is in once gathered, in place of the system's path.
LOCAL = "{}.txt in this folder"
LOCAL_REFERENCE = re.compile(r"\b([A-Za-z0-9][A-Za-z0-9.+_-]*)\.txt in this folder")


def common_name(name):
    """The licence a common-licenses name stands for: GPL is a link to the newest GPL there."""
    return os.path.basename(os.path.realpath(os.path.join(COMMON, name)))


def gather(out, notices):
    os.makedirs(out, exist_ok=True)
    wanted, written = set(), []
    for item in notices:
        name, _, path = item.partition("=")
        if not name or not path:
            sys.exit(f"licences: {item!r} is not NAME=NOTICE")
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()

        def local(match):
            licence = common_name(match.group(1))
            wanted.add(licence)
            return LOCAL.format(licence)

        with open(os.path.join(out, name + ".txt"), "w", encoding="utf-8") as f:
            f.write(REFERENCE.sub(local, text))
        written.append(name + ".txt")
    for licence in sorted(wanted):
        source = os.path.join(COMMON, licence)
        if not os.path.isfile(source):
            sys.exit(f"licences: a notice names {source}, which this system lacks")
        with open(source, encoding="utf-8") as f, open(os.path.join(out, licence + ".txt"), "w",
                                                        encoding="utf-8") as g:
            g.write(f.read())
        written.append(licence + ".txt")
    links = "\n".join(f'<li><a href="{html.escape(n)}">{html.escape(n[:-4])}</a></li>' for n in written)
    with open(os.path.join(out, "index.html"), "w", encoding="utf-8") as f:
        f.write(f'<!DOCTYPE html>\n<html lang="en">\n<meta charset="utf-8">\n<title>Brambit: licences</title>\n'
                f"<h1>Licences</h1>\n<p>The licences of the game and of everything it is built with.</p>\n"
                f"<ul>\n{links}\n</ul>\n</html>\n")


def paragraphs(text):
    """A machine-readable copyright file's paragraphs: lists of (field, first line, continuation lines)."""
    result = []
    for block in re.split(r"\n\s*\n", text):
        fields = []
        for line in block.splitlines():
            if line[:1] in (" ", "\t") and fields:
                fields[-1][2].append(line.strip())
            elif ":" in line:
                field, _, value = line.partition(":")
                fields.append((field.strip().lower(), value.strip(), []))
        if fields:
            result.append(fields)
    return result


def licence_names(expression):
    """The short names in a License field: 'GPL-2+ or BSD-3-clause, and zlib/libpng' has three."""
    expression = re.sub(r"\s+with\s+[\w.-]+\s+exception", "", expression, flags=re.I)
    names = re.split(r"\s*,\s*(?:(?:and|or)\s+)?|\s+(?:or|and)\s+|[()]", expression, flags=re.I)
    return {n.strip() for n in names if n.strip() and n.strip().lower() not in ("and", "or")}


def problems_of(folder, name, present):
    """What is missing for the notice folder/name: licences without their text."""
    with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
        text = f.read()
    problems = []
    if COMMON in text:
        problems.append(f"{name} still refers to {COMMON}/")
    for licence in LOCAL_REFERENCE.findall(text):
        if licence + ".txt" not in present:
            problems.append(f"{name} names {licence}.txt, which is not there")
    if not text.startswith("Format:"):
        return problems
    fields_of = paragraphs(text)
    # A licence's text stands in a paragraph of its own, or under the files it alone covers.
    with_text = {f[1].lower() for p in fields_of for f in p if f[0] == "license" and f[2]}
    common = {n[:-4].lower() for n in present}
    for p in fields_of:
        for field, value, _ in p:
            if field != "license":
                continue
            for licence in licence_names(value):
                key = licence.lower()
                # GPL-2+ is GPL-2 or later: the text of version 2 is the one to have.
                if key in with_text or key.rstrip("+") in common:
                    continue
                problems.append(f"{name} names the licence {licence}, whose text is neither in it nor beside it")
    return sorted(set(problems))


def check(folder):
    present = set(os.listdir(folder))
    problems = []
    for name in sorted(present):
        if name.endswith(".txt"):
            problems += problems_of(folder, name, present)
    if problems:
        sys.exit("licences: " + "\n".join(problems))
    print(f"licences: {folder}: every licence its notices name is there")


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "gather":
        gather(sys.argv[2], sys.argv[3:])
    elif len(sys.argv) == 3 and sys.argv[1] == "check":
        check(sys.argv[2])
    else:
        sys.exit(__doc__.split("\n\n")[1])


if __name__ == "__main__":
    main()
