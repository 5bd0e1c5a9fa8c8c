#!/usr/bin/env python3
"""Writes the program's short manual as a PDF: the text of manual.txt set in Helvetica on
A4 pages, the first line as the title. Usage: make_manual.py <manual.txt> <output.pdf>.
Only ASCII text is set; other characters become "?"."""
import sys

PAGE_W, PAGE_H, MARGIN, LEADING, ROWS = 595, 842, 56, 15, 48


def escaped(line):
    text = line.encode("ascii", "replace").decode("ascii")
    return text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")


def page_stream(lines, first):
    out = ["BT", "/F1 11 Tf", "%d TL" % LEADING, "%d %d Td" % (MARGIN, PAGE_H - MARGIN)]
    for i, line in enumerate(lines):
        if first and i == 0:
            out += ["/F1 18 Tf", "(%s) Tj" % escaped(line), "/F1 11 Tf", "T*", "T*"]
        else:
            out += ["(%s) Tj" % escaped(line), "T*"]
    out.append("ET")
    return "\n".join(out).encode("ascii")


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        lines = f.read().splitlines()
    pages = [lines[i:i + ROWS] for i in range(0, max(len(lines), 1), ROWS)]
    objects = []  # bodies, numbered from 1
    kids = []
    objects.append(b"")  # 1: catalogue, filled below
    objects.append(b"")  # 2: page tree, filled below
    objects.append(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")  # 3
    for n, page in enumerate(pages):
        stream = page_stream(page, n == 0)
        objects.append(b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream")
        content = len(objects)
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Resources << /Font << /F1 3 0 R >> >> "
                       b"/Contents %d 0 R >>" % (PAGE_W, PAGE_H, content))
        kids.append(len(objects))
    objects[0] = b"<< /Type /Catalog /Pages 2 0 R >>"
    objects[1] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(b"%d 0 R" % k for k in kids), len(kids))
    data = bytearray(b"%PDF-1.4\n")
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(data))
        data += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(data)
    data += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for off in offsets:
        data += b"%010d 00000 n \n" % off
    data += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(sys.argv[2], "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
