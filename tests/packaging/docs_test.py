#!/usr/bin/env python3
"""The documentation names only what is there: every relative link in README.md, docs/ and tools/README.md
resolves (to a file, and to a heading where it names one), every `make TARGET` is a target of the Makefile
(and every `make deps WHAT=NAME` one of the package lists), and every file or folder of the tree that a doc
names in backticks exists.

Usage: python3 -m tests.packaging.docs_test [REPOSITORY]   (default: the one this file is in)
"""

import glob
import os
import re
import sys

from tests.lib.harness import check, finish

# The folders of the tree; a backticked path beginning with one of them has to exist.
TREE = ("src/", "tools/", "tests/", "web/", "bench/", "cmake/", "packaging/", "assets/", "docs/", "fuzz/", ".ci/")
# Words in a path that stand for something (a version, a size, a build's own name), not for a file.
PLACEHOLDER = re.compile(r"[<>*]|\.\.\.|VERSION|\bN\b|\bKEY\b|<size>")


def slug(heading):
    """The anchor a heading gets, as GitHub makes it."""
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def headings(path):
    with open(path, encoding="utf-8") as f:
        return {slug(m.group(1)) for m in re.finditer(r"^#+\s+(.*)$", f.read(), re.M)}


def make_targets(repo):
    with open(os.path.join(repo, "Makefile")) as f:
        text = f.read()
    return set(re.findall(r"^([A-Za-z0-9_.-]+)\s*:(?!=)", text, re.M))


def package_lists(repo):
    return {os.path.basename(p)[:-4] for p in glob.glob(os.path.join(repo, "packaging", "packages", "*.txt"))}


def code_spans(text):
    """Inline code and the lines of indented or fenced code blocks."""
    spans = re.findall(r"`([^`\n]+)`", text)
    spans += [line[4:] for line in text.splitlines() if line.startswith("    ")]
    return spans


def main():
    repo = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir))
    docs = [os.path.join(repo, "README.md"), os.path.join(repo, "tools", "README.md")]
    docs += sorted(glob.glob(os.path.join(repo, "docs", "*.md")))
    targets, lists = make_targets(repo), package_lists(repo)
    for doc in docs:
        name = os.path.relpath(doc, repo)
        with open(doc, encoding="utf-8") as f:
            text = f.read()
        broken = []
        for target in re.findall(r"\]\(([^)\s]+)\)", text):
            if re.match(r"[a-z]+:", target):
                continue
            path, _, anchor = target.partition("#")
            full = os.path.normpath(os.path.join(os.path.dirname(doc), path)) if path else doc
            if not os.path.exists(full):
                broken.append(target)
            elif anchor and full.endswith(".md") and anchor not in headings(full):
                broken.append(target)
        check(not broken, f"{name}: every relative link resolves ({', '.join(broken) or 'all do'})")

        missing_targets, missing_lists, missing_paths = set(), set(), set()
        for span in code_spans(text):
            for words in re.findall(r"\bmake\s+((?:[A-Za-z0-9_=.-]+\s*)+)", span):
                for word in words.split():
                    if word.startswith("WHAT="):
                        if word[5:] not in lists and not PLACEHOLDER.search(word):
                            missing_lists.add(word[5:])
                    elif "=" not in word and not word.startswith("-") and word not in targets:
                        missing_targets.add(word)
            for token in re.findall(r"(?<![\w/.~-])((?:%s)[\w./+-]*)" % "|".join(map(re.escape, TREE)), span):
                token = token.rstrip(".,:;")
                if PLACEHOLDER.search(token):
                    continue
                if not os.path.exists(os.path.join(repo, token)):
                    missing_paths.add(token)
        check(not missing_targets, f"{name}: every make target it names is in the Makefile "
                                   f"({', '.join(sorted(missing_targets)) or 'all are'})")
        check(not missing_lists, f"{name}: every WHAT= it names is a package list "
                                 f"({', '.join(sorted(missing_lists)) or 'all are'})")
        check(not missing_paths, f"{name}: every file and folder it names is in the tree "
                                 f"({', '.join(sorted(missing_paths)) or 'all are'})")
    finish()


if __name__ == "__main__":
    main()
