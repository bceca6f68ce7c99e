#!/usr/bin/env python3
"""Writes what wixl needs beside Sedrake.wxs for one staged folder.

    msi_inputs.py STAGE OUT_DIR

OUT_DIR/files.wxs: every file below STAGE, each its own component (a file
is its key path, so a later version replaces it and uninstalling removes
it), in the component group SedrakeFiles below INSTALLDIR. The identifiers
come from the file's path, so a file keeps them from one build to the next.
OUT_DIR/Sedrake.ico: the program's icon (res/mainico.png and its @2x copy,
stored as PNG images in the icon file, as Windows reads them since Vista).
"""

import hashlib
import os
import struct
import sys
from typing import List
from xml.sax.saxutils import quoteattr


def ident(kind: str, relative: str) -> str:
    return kind + hashlib.sha1(relative.encode()).hexdigest()[:24].upper()


def files_wxs(stage: str) -> str:
    lines = ['<?xml version="1.0" encoding="utf-8"?>', '<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">']
    lines += ["  <Fragment>", '    <DirectoryRef Id="INSTALLDIR">']
    components: List[str] = []

    def walk(folder: str, relative: str, depth: int) -> None:
        pad = "  " * depth
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            inner = f"{relative}/{name}" if relative else name
            if os.path.isdir(path):
                lines.append(f'{pad}<Directory Id="{ident("dir", inner)}" Name={quoteattr(name)}>')
                walk(path, inner, depth + 1)
                lines.append(f"{pad}</Directory>")
            else:
                component = ident("cmp", inner)
                components.append(component)
                source = quoteattr("$(var.SourceDir)/" + inner)
                lines.append(f'{pad}<Component Id="{component}" Guid="*" Win64="yes">')
                lines.append(f'{pad}  <File Id="{ident("fil", inner)}" KeyPath="yes" Source={source}/>')
                lines.append(f"{pad}</Component>")

    walk(stage, "", 3)
    lines += ["    </DirectoryRef>", '    <ComponentGroup Id="SedrakeFiles">']
    lines += [f'      <ComponentRef Id="{component}"/>' for component in components]
    lines += ["    </ComponentGroup>", "  </Fragment>", "</Wix>"]
    return "\n".join(lines) + "\n"


def icon(pictures: List[str]) -> bytes:
    images = []
    for picture in pictures:
        with open(picture, "rb") as f:
            data = f.read()
        width, height = struct.unpack(">II", data[16:24])  # the PNG's IHDR
        images.append((width, height, data))
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries = b""
    for width, height, data in images:
        # 0 stands for 256 pixels.
        entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return header + entries + b"".join(data for _, _, data in images)


def main() -> None:
    stage, out = sys.argv[1:]
    res = os.path.join(stage, "res")
    with open(os.path.join(out, "files.wxs"), "w") as f:
        f.write(files_wxs(stage))
    with open(os.path.join(out, "Sedrake.ico"), "wb") as f:
        f.write(icon([os.path.join(res, "mainico.png"), os.path.join(res, "mainico@2x.png")]))


if __name__ == "__main__":
    main()
