#!/usr/bin/env python3
"""Writes an install package for the installation tests.

signjar.py OUT OPENSSL CERT KEY MODE [attr:SECTION:NAME=VALUE...] NAME=FILE...

MODE: signed (manifest, signature file and an openssl signature block:
detached, SHA-1, no signed attributes) or unsigned (the manifest only).
The manifest's main section names install.js as the install script; an
attr: argument adds an attribute to a member's section (SECTION empty: the
main section).
"""
import base64
import hashlib
import os
import subprocess
import sys
import tempfile
import zipfile


def b64sha1(data):
    return base64.b64encode(hashlib.sha1(data).digest()).decode()


def main():
    out, openssl, cert, key, mode = sys.argv[1:6]
    members = {}
    attrs = {}
    for pair in sys.argv[6:]:
        if pair.startswith("attr:"):
            section, rest = pair[5:].split(":", 1)
            attrs.setdefault(section, []).append(rest.replace("=", ": ", 1))
            continue
        name, path = pair.split("=", 1)
        members[name] = open(path, "rb").read()
    main_section = b"Manifest-Version: 1.0\nInstall-Script: install.js\nCreated-By: corvanis tests\n"
    main_section += "".join(a + "\n" for a in attrs.get("", [])).encode()
    sections = [("Name: %s\nSHA1-Digest: %s\n" % (n, b64sha1(d)) + "".join(a + "\n" for a in attrs.get(n, []))).encode()
                for n, d in members.items()]
    manifest = main_section + b"\n" + b"\n".join(sections) + b"\n"
    meta = [("META-INF/MANIFEST.MF", manifest)]
    if mode == "signed":
        sf = ("Signature-Version: 1.0\nSHA1-Digest: %s\n\n" % b64sha1(main_section)).encode()
        sf += b"\n".join(
            ("Name: %s\nSHA1-Digest: %s\n" % (s.split(b"\n")[0][6:].decode(), b64sha1(s))).encode() for s in sections
        ) + b"\n"
        with tempfile.TemporaryDirectory() as tmp:
            sf_path = os.path.join(tmp, "SIGNER.SF")
            block_path = os.path.join(tmp, "SIGNER.RSA")
            open(sf_path, "wb").write(sf)
            subprocess.run(
                [openssl, "smime", "-sign", "-binary", "-noattr", "-md", "sha1", "-outform", "DER", "-in", sf_path,
                 "-signer", cert, "-inkey", key, "-out", block_path],
                check=True,
            )
            meta += [("META-INF/SIGNER.SF", sf), ("META-INF/SIGNER.RSA", open(block_path, "rb").read())]
    with zipfile.ZipFile(out, "w") as z:
        for name, data in meta + list(members.items()):
            z.writestr(zipfile.ZipInfo(name), data, compress_type=zipfile.ZIP_DEFLATED)


if __name__ == "__main__":
    main()
