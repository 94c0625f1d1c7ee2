#!/usr/bin/env python3
"""Writes signed archives for the signed-archive tests.

sarchive.py OUT OPENSSL CERT KEY VARIANT

VARIANT: good, attrs (the block carries signed attributes), cms (made by
openssl cms, with signed attributes), sha256 (signed attributes over a
SHA-256 digest), tampered, descriptor (sizes only in data descriptors),
longname (a 256-character member name), mode (a 0777 member), plain (no
META-INF), bigmanifest (a 1 MiB manifest deflated a hundredfold), tar,
big (2,000 members of random bytes, 64 MiB, for the benchmark), bigplain
(the same members without META-INF).
Manifest and signature-file digests are SHA-1 in base64; section digests
cover a section's lines up to its blank line; openssl signs the signature
file (detached, SHA-1, no attributes unless the variant asks for them).
"""
import base64
import hashlib
import io
import subprocess
import sys
import tarfile
import tempfile
import zipfile
import os


def b64sha1(data):
    return base64.b64encode(hashlib.sha1(data).digest()).decode()


class Unseekable(io.RawIOBase):
    def __init__(self, out):
        self.out = out

    def writable(self):
        return True

    def write(self, b):
        self.out.write(b)
        return len(b)

    def seekable(self):
        return False


def main():
    out, openssl, cert, key, variant = sys.argv[1:6]
    members = {"a.txt": b"first member\n" * 10, "dir/b.class": b"\xca\xfe\xba\xbe" + bytes(range(256)) * 40}
    if variant in ("big", "bigplain"):
        import random
        members = {"pkg/m%04d.class" % i: random.Random(i).randbytes(33554) for i in range(2000)}
    main_section = b"Manifest-Version: 1.0\nCreated-By: corvanis tests\n"
    sections = []
    for name, data in members.items():
        sections.append(("Name: %s\nSHA1-Digest: %s\n" % (name, b64sha1(data))).encode())
    manifest = main_section + b"\n" + b"\n".join(sections) + b"\n"
    if variant == "bigmanifest":
        filler = b"Name: filler/same.class\nX-Note: the same text again\n\n" * 22000
        manifest += filler
    sf = ("Signature-Version: 1.0\nSHA1-Digest: %s\n\n" % b64sha1(main_section)).encode()
    sf += b"\n".join(
        ("Name: %s\nSHA1-Digest: %s\n" % (s.split(b"\n")[0][6:].decode(), b64sha1(s))).encode() for s in sections
    ) + b"\n"
    with tempfile.TemporaryDirectory() as tmp:
        sf_path = os.path.join(tmp, "SIGNER.SF")
        open(sf_path, "wb").write(sf)
        block_path = os.path.join(tmp, "SIGNER.RSA")
        tool, attrs, md = "smime", ["-noattr"], "sha1"
        if variant in ("attrs", "sha256"):
            attrs = []
        if variant == "sha256":
            md = "sha256"
        if variant == "cms":
            tool, attrs = "cms", []
        subprocess.run(
            [openssl, tool, "-sign", "-binary", *attrs, "-md", md, "-outform", "DER", "-in", sf_path,
             "-signer", cert, "-inkey", key, "-out", block_path],
            check=True,
        )
        block = open(block_path, "rb").read()
    if variant == "tampered":
        members["a.txt"] = b"changed after signing\n"
    meta = [("META-INF/MANIFEST.MF", manifest), ("META-INF/SIGNER.SF", sf), ("META-INF/SIGNER.RSA", block)]
    if variant in ("plain", "bigplain"):
        meta = []
    if variant == "tar":
        with tarfile.open(out, "w", format=tarfile.USTAR_FORMAT) as t:
            for name, data in meta + list(members.items()):
                info = tarfile.TarInfo(name)
                info.size = len(data)
                t.addfile(info, io.BytesIO(data))
        return
    with open(out, "wb") as f:
        target = Unseekable(f) if variant == "descriptor" else f
        with zipfile.ZipFile(target, "w") as z:
            for name, data in meta:
                z.writestr(zipfile.ZipInfo(name), data, compress_type=zipfile.ZIP_DEFLATED)
            for name, data in members.items():
                info = zipfile.ZipInfo(name)
                if variant == "mode" and name == "a.txt":
                    info.external_attr = 0o100777 << 16
                method = zipfile.ZIP_STORED if name == "a.txt" else zipfile.ZIP_DEFLATED
                z.writestr(info, data, compress_type=method)
            if variant == "longname":
                z.writestr("x" * 256, b"long")


if __name__ == "__main__":
    main()
