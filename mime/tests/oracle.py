#!/usr/bin/env python3
"""Writes real messages built with python's email package (uuencoded bodies
by sharutils' uuencode) into a directory, each with the depth-first parts
python's parser finds: content type, file name and decoded payload (hex).
(Alternatives are left out: the tree keeps only the part it shows.)"""
import os
import random
import subprocess
import sys
from email import message_from_bytes, policy
from email.mime.application import MIMEApplication
from email.mime.base import MIMEBase
from email.mime.image import MIMEImage
from email.mime.message import MIMEMessage
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email import encoders

out = sys.argv[1]
rng = random.Random(7)


def blob(n):
    return bytes(rng.randrange(256) for _ in range(n))


def uuencoded(data, name):
    p = subprocess.run(["uuencode", name], input=data, capture_output=True, check=True)
    return p.stdout


messages = []

m = MIMEMultipart()
m["Subject"] = "mixed"
m.attach(MIMEText("Hello,\nthis is the body.\n"))
m.attach(MIMEApplication(blob(3000), Name="data.bin"))
img = MIMEImage(b"GIF89a" + blob(500), "gif")
img.add_header("Content-Disposition", "attachment", filename="pic.gif")
m.attach(img)
messages.append(m)

inner = MIMEMultipart("mixed")
inner["Subject"] = "inner"
inner.attach(MIMEText("caf\u00e9 cr\u00e8me " * 20 + "\nline two =\n", "plain", "iso-8859-1"))
inner.attach(MIMEText("<p>caf\u00e9</p>\n", "html", "utf-8"))
outer = MIMEMultipart()
outer["Subject"] = "nested"
outer.attach(MIMEText("see attached\n"))
outer.attach(MIMEMessage(inner))
messages.append(outer)

q = MIMEBase("text", "plain", charset="iso-8859-1")
q.set_payload(("R\u00e9sum\u00e9 with trailing space \nand a very long line " + "x" * 120 + "\n").encode("latin-1"))
encoders.encode_quopri(q)
wrap = MIMEMultipart()
wrap["Subject"] = "qp"
wrap.attach(q)
messages.append(wrap)

uu = MIMEBase("application", "octet-stream", name="tool.bin")
uu.set_payload(uuencoded(blob(1000), "tool.bin").decode("ascii"))
uu["Content-Transfer-Encoding"] = "x-uuencode"
holder = MIMEMultipart()
holder["Subject"] = "uu"
holder.attach(MIMEText("a uuencoded file follows\n"))
holder.attach(uu)
messages.append(holder)

os.makedirs(out, exist_ok=True)
for i, msg in enumerate(messages):
    raw = msg.as_bytes(policy=policy.compat32.clone(linesep="\n"))
    with open(os.path.join(out, "m%d.eml" % i), "wb") as f:
        f.write(raw)
    parsed = message_from_bytes(raw)
    with open(os.path.join(out, "m%d.expect" % i), "w") as f:
        for part in parsed.walk():
            payload = "-" if part.is_multipart() or part.get_content_type() == "message/rfc822" else (
                part.get_payload(decode=True) or b"").hex()
            f.write("%s\t%s\t%s\n" % (part.get_content_type(), part.get_filename() or "-", payload))
