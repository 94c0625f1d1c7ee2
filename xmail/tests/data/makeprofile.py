#!/usr/bin/env python3
"""Writes a mail directory for the mail window tests: Inbox (threads by
References, read and flagged messages, an RFC 2047 subject, attachments),
Lists (one unread), Drafts, Templates and Trash, as mbox files made with the mailbox module.

usage: makeprofile.py DIRECTORY
"""
import email.utils
import mailbox
import os
import sys
from email.message import EmailMessage


def message(subject, sender, day, msgid, refs=None, status=0, body="Hello.\n", cc=None):
    m = EmailMessage()
    m["From"] = sender
    m["To"] = "Tess Reader <tess@example.org>"
    if cc:
        m["Cc"] = cc
    m["Subject"] = subject
    m["Date"] = email.utils.format_datetime(
        email.utils.parsedate_to_datetime("Mon, %02d Jan 2024 09:00:00 +0000" % day))
    m["Message-ID"] = msgid
    if refs:
        m["References"] = " ".join(refs)
        m["In-Reply-To"] = refs[-1]
    m["X-Vellumo-Status"] = "%04x" % status
    m.set_content(body)
    return m


def with_attachments(m):
    m.add_attachment("BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Office\r\nEND:VCARD\r\n",
                     subtype="x-vcard", filename="vcard.vcf")
    m.get_payload()[-1]["Content-Description"] = "Office card"
    # A part with no name, no description and no type of its own.
    bare = EmailMessage()
    bare.set_payload("raw bytes\n")
    del bare["Content-Type"]
    m.attach(bare)
    return m


def write(path, messages):
    box = mailbox.mbox(path, create=True)
    box.lock()
    for m in messages:
        box.add(mailbox.mboxMessage(m))
    box.flush()
    box.unlock()
    box.close()


def main():
    root = sys.argv[1]
    os.makedirs(root, exist_ok=True)
    inbox = [
        message("Quarterly plans", "Ann Archer <ann@example.org>", 1, "<q1@example.org>", status=0x1,
                cc="Carl Copy <carl@example.org>"),
        message("Re: Quarterly plans", "Ben Baker <ben@example.org>", 3, "<q2@example.org>",
                refs=["<q1@example.org>"]),
        message("Re: Quarterly plans", "Cy Cole <cy@example.org>", 4, "<q3@example.org>",
                refs=["<q1@example.org>", "<q2@example.org>"], status=0x1),
        message("=?UTF-8?B?Q2Fmw6kgbWVudQ==?=", "Dora Dean <dora@example.org>", 2, "<c1@example.org>",
                status=0x4),
        with_attachments(message("Contact card", "Eve Evans <eve@example.org>", 5, "<v1@example.org>")),
        message("Zebra crossing", "Fay Fox <fay@example.org>", 6, "<z1@example.org>", status=0x1),
    ]
    write(os.path.join(root, "Inbox"), inbox)
    write(os.path.join(root, "Lists"), [
        message("List digest", "List Keeper <list@example.org>", 12, "<l1@example.org>", status=0x1),
        message("List news", "List Keeper <list@example.org>", 13, "<l2@example.org>"),
    ])
    write(os.path.join(root, "Drafts"), [message("Draft note", "Tess Reader <tess@example.org>", 7,
                                                 "<d1@example.org>", status=0x1)])
    write(os.path.join(root, "Templates"), [message("Weekly template", "Tess Reader <tess@example.org>", 8,
                                                    "<t1@example.org>", status=0x1)])
    write(os.path.join(root, "Trash"), [
        message("Old news", "Gil Gray <gil@example.org>", 9, "<o1@example.org>"),
        message("Older news", "Hal Hunt <hal@example.org>", 10, "<o2@example.org>"),
        message("Oldest news", "Ida Irwin <ida@example.org>", 11, "<o3@example.org>"),
    ])


if __name__ == "__main__":
    main()
