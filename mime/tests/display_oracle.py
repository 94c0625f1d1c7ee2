#!/usr/bin/env python3
"""Writes messages built with python's email package into a directory, each
with what python reads of it: the decoded Subject and From (RFC 2047 words
in two charsets), and the non-body parts of the message (signed wrappers
stepped through), one "type<TAB>file name" line each, an attached message
without a name as "forward.msg"."""
import os
import sys
from email import message_from_bytes, policy
from email.header import Header
from email.mime.application import MIMEApplication
from email.mime.image import MIMEImage
from email.mime.message import MIMEMessage
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.utils import formataddr

out = sys.argv[1]
messages = []


def headed(m, subject, name, charset, mailbox):
    m["Subject"] = Header(subject, charset).encode()
    m["From"] = formataddr((str(Header(name, charset)), mailbox), charset)
    m["To"] = "t@example.org"
    return m


mixed = MIMEMultipart()
mixed.attach(MIMEText("Hello\n"))
mixed.attach(MIMEApplication(b"\x00\x01data", Name="data.bin"))
img = MIMEImage(b"GIF89a" + b"\x00" * 40, "gif")
img.add_header("Content-Disposition", "attachment", filename="pic.gif")
mixed.attach(img)
messages.append(headed(mixed, "Caf\u00e9 <cr\u00e8me> & \"more\"", "Ren\u00e9 O'Brien", "iso-8859-1",
                       "rene@example.org"))

alt = MIMEMultipart("alternative")
alt.attach(MIMEText("plain\n"))
alt.attach(MIMEText("<p>html</p>\n", "html"))
messages.append(headed(alt, "\u65e5\u672c\u8a9e \u2014 summary", "\u5c71\u7530 \u592a\u90ce", "utf-8",
                       "yamada@example.jp"))

body = MIMEMultipart()
body.attach(MIMEText("signed body\n"))
body.attach(MIMEApplication(b"one", Name="one.bin"))
body.attach(MIMEApplication(b"two", Name="two.pdf", _subtype="pdf"))
signed = MIMEMultipart("signed", protocol="application/pkcs7-signature", micalg="sha-256")
signed.attach(body)
signed.attach(MIMEApplication(b"SIGNATURE", "pkcs7-signature", Name="smime.p7s"))
messages.append(headed(signed, "Gr\u00fc\u00dfe aus K\u00f6ln", "J\u00fcrgen", "utf-8", "j@example.de"))

inner = MIMEText("inner text\n")
inner["Subject"] = "inner"
forward = MIMEMultipart()
forward.attach(MIMEText("see the attached message\n"))
forward.attach(MIMEMessage(inner))
messages.append(headed(forward, "Fwd: na\u00efve r\u00e9sum\u00e9", "Zo\u00eb", "iso-8859-1", "zoe@example.org"))

os.makedirs(out, exist_ok=True)
for i, msg in enumerate(messages):
    raw = msg.as_bytes(policy=policy.compat32.clone(linesep="\n"))
    with open(os.path.join(out, "d%d.eml" % i), "wb") as f:
        f.write(raw)
    parsed = message_from_bytes(raw, policy=policy.default)
    top = parsed
    while top.get_content_type() == "multipart/signed":
        top = top.get_payload(0)
    with open(os.path.join(out, "d%d.expect" % i), "w", encoding="utf-8") as f:
        f.write(str(parsed["Subject"]) + "\n")
        f.write(str(parsed["From"]) + "\n")
        for part in top.iter_attachments():
            name = part.get_filename()
            if name is None and part.get_content_type() == "message/rfc822":
                name = "forward.msg"
            f.write("%s\t%s\n" % (part.get_content_type(), name or "-"))
