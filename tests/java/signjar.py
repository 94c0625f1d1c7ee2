#!/usr/bin/env python3
"""Signs an archive's members for the applet archive tests.

signjar.py IN OUT OPENSSL CERT KEY

Copies IN's members (not META-INF) into OUT with sizes in the local
headers, adding a manifest with SHA-1 digests, a signature file and
openssl's detached signature block over it (SHA-1, no attributes).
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
    src, out, openssl, cert, key = sys.argv[1:6]
    with zipfile.ZipFile(src) as z:
        members = {i.filename: z.read(i) for i in z.infolist()
                   if not i.is_dir() and not i.filename.upper().startswith("META-INF/")}
    main_section = b"Manifest-Version: 1.0\nCreated-By: corvanis tests\n"
    sections = [("Name: %s\nSHA1-Digest: %s\n" % (n, b64sha1(d))).encode() for n, d in members.items()]
    manifest = main_section + b"\n" + b"\n".join(sections) + b"\n"
    sf = ("Signature-Version: 1.0\nSHA1-Digest: %s\n\n" % b64sha1(main_section)).encode()
    sf += b"\n".join(("Name: %s\nSHA1-Digest: %s\n" % (s.split(b"\n")[0][6:].decode(), b64sha1(s))).encode()
                     for s in sections) + b"\n"
    with tempfile.TemporaryDirectory() as tmp:
        sf_path, block_path = os.path.join(tmp, "SIGNER.SF"), os.path.join(tmp, "SIGNER.RSA")
        open(sf_path, "wb").write(sf)
        subprocess.run([openssl, "smime", "-sign", "-binary", "-noattr", "-md", "sha1", "-outform", "DER", "-in",
                        sf_path, "-signer", cert, "-inkey", key, "-out", block_path], check=True)
        block = open(block_path, "rb").read()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in [("META-INF/MANIFEST.MF", manifest), ("META-INF/SIGNER.SF", sf),
                           ("META-INF/SIGNER.RSA", block)] + list(members.items()):
            z.writestr(name, data)


if __name__ == "__main__":
    main()
