#!/usr/bin/env python3
"""The start and end tags of HTML files as Python's html.parser reads them:
one "start NAME" or "end NAME" line each, a line "file PATH" before each file's.
A tag closed in itself ("<br/>") counts as its start tag only."""
import sys
from html.parser import HTMLParser


class Tags(HTMLParser):
    def __init__(self, out):
        super().__init__(convert_charrefs=True)
        self.out = out

    def handle_starttag(self, tag, attrs):
        self.out.append("start " + tag)

    def handle_startendtag(self, tag, attrs):
        self.out.append("start " + tag)

    def handle_endtag(self, tag):
        self.out.append("end " + tag)


for path in sys.argv[1:]:
    out = []
    with open(path, "rb") as f:
        text = f.read().decode("latin-1")
    p = Tags(out)
    p.feed(text)
    p.close()
    print("file " + path)
    for line in out:
        print(line)
