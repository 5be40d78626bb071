#!/usr/bin/env python3
"""The licences wherever the game ships without Debian's licence texts beside it: every licence the shipped
notices name is there in full (tools/licences.py check), and the patches cut from freepats say so, each
of them named.

Usage: licences_test.py zip BRAMBIT.zip COPYRIGHT   (the Windows zip; COPYRIGHT is packaging/copyright)
       licences_test.py site SITE_DIR PATCHES     (the browser build's site, and the folder of the
                                                   patches its data holds)

The zip's exe has to carry the game's copyright in its version information, and its README.txt has to
name the Windows versions it runs on and what to do without a sound device; the site's page has to link
to its licences.
"""

import os
import re
import subprocess
import sys
import tempfile
import zipfile

from tests.lib.harness import check, finish

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "tools")


def check_licences(folder, patches_notice, patches):
    run = subprocess.run([sys.executable, os.path.join(TOOLS, "licences.py"), "check", folder],
                         capture_output=True, text=True)
    check(run.returncode == 0, f"every licence the notices name is in {os.path.basename(folder)}/ "
                               f"({(run.stderr or run.stdout).strip()[:1500]})")
    for name in ("brambit.txt", "freepats.txt", "GPL-2.txt", "LGPL-2.1.txt"):
        check(os.path.isfile(os.path.join(folder, name)), f"{name} is among the licences")
    with open(patches_notice) as f:
        notice = f.read()
    check("Debian's freepats" in notice and "tools/timidity_patches.py" in notice and "https://" in notice,
          "the patches' notice says where they come from, what cut them and where it is")
    unnamed = [p for p in patches if p not in notice]
    check(patches and not unnamed, f"the notice names every patch shipped ({', '.join(unnamed) or len(patches)})")


def patches_under(folder):
    return sorted(os.path.relpath(os.path.join(d, f), folder)
                  for d, _, files in os.walk(folder) for f in files if f.endswith(".pat"))


def check_zip(path, copyright_file):
    with tempfile.TemporaryDirectory() as tmp:
        with zipfile.ZipFile(path) as z:
            z.extractall(tmp)
        (top,) = os.listdir(tmp)
        top = os.path.join(tmp, top)
        check_licences(os.path.join(top, "licenses"), os.path.join(top, "freepats", "README.txt"),
                       patches_under(os.path.join(top, "freepats")))
        with open(copyright_file) as f:
            holder = re.search(r"^Copyright: (.*)$", f.read(), re.M).group(1)
        with open(os.path.join(top, "brambit.exe"), "rb") as f:
            exe = f.read()
        # Version strings are UTF-16: the name, then its value.
        wanted = "LegalCopyright".encode("utf-16-le")
        at = exe.find(wanted)
        check(at >= 0 and holder.encode("utf-16-le") in exe[at:at + 400],
              f"the exe's LegalCopyright names {holder}")
        with open(os.path.join(top, "README.txt"), encoding="utf-8") as f:
            readme = f.read()
        check("Windows 10" in readme and "11" in readme and "Windows 7" in readme,
              "README.txt names the Windows versions it runs on and those it does not")
        check("SDL_AUDIODRIVER=dummy" in readme, "README.txt says how to play without a sound device")


def check_site(site, patches):
    with open(os.path.join(site, "index.html"), encoding="utf-8") as f:
        page = f.read()
    check('href="licenses/index.html"' in page, "the page links to its licences")
    folder = os.path.join(site, "licenses")
    with open(os.path.join(folder, "index.html"), encoding="utf-8") as f:
        index = f.read()
    listed = set(re.findall(r'href="([^"]+)"', index))
    shipped = {n for n in os.listdir(folder) if n.endswith(".txt")}
    check(listed == shipped, f"the licences' page links to each of them ({sorted(listed ^ shipped)})")
    # The patches travel inside the data file.
    check_licences(folder, os.path.join(folder, "freepats-patches.txt"), patches_under(patches))


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "zip":
        check_zip(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 4 and sys.argv[1] == "site":
        check_site(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__.split("\n\n")[1])
    finish()


if __name__ == "__main__":
    main()
