#!/usr/bin/env python3
"""Test of scripts/linkcheck: small trees with a few objects and a linked
program, each checked as the real build is. Run: python3 this-file <scratch>."""
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
LINKCHECK = os.path.join(HERE, "..", "..", "scripts", "linkcheck")

LAYERS = """set(CV_LAYERS
  "runtime"
  "net"
  "layout mail/protocols"
  "mail/panes"
  "xview"
  "shell")
set(CV_LAYER_EXCEPTIONS
  shell/fe_entry.h
)
set(CV_LAYER_NEXT_UP
  shell/fe_front.h
)
set(CV_LAYER_PENDING
  "net/pending.cpp -> layout/lo.h"
)
"""

# A program entry that reaches the base's own objects and net/used.cpp.
REACHING_MAIN = "void FE_Up(int);\nvoid fe_Front(int);\nint Used();\n" \
                "int main() { FE_Up(0); fe_Front(0); return Used() - 1; }\n"

# Each case: name, {path: text}, stand-ins list, expected exit, text the output must hold.
BASE = {
    "shell/main.cpp": "int main() { return 0; }\n",
    "shell/fe_entry.h": "void FE_Up(int);\n",
    "shell/entry.cpp": "void FE_Up(int) {}\n",
    "shell/fe_front.h": "void fe_Front(int);\n",
    "shell/front.cpp": "void fe_Front(int) {}\n",
}
# Each folder's library depends on the ones below it, as DEPS say.
DEPS = "net: runtime\nlayout: net\nmail_protocols: net\nmail_panes: mail_protocols layout\nxview: mail_panes\n" \
       "shell: xview\nruntime:\n"
CASES = [
    ("clean", {
        "runtime/a.cpp": "unsigned Kind(unsigned k) { return k; }\n",
        "net/b.cpp": "unsigned Kind(unsigned);\nint UseKind() { return Kind(3); }\n",
        "net/up.cpp": "void FE_Up(int);\nvoid CallUp() { FE_Up(1); }\n",
    }, "", 0, ""),
    ("next-up-from-the-layer-below", {
        "xview/v.cpp": "void fe_Front(int);\nvoid View() { fe_Front(1); }\n",
    }, "", 0, ""),
    ("next-up-from-further-below", {
        "net/n.cpp": "void fe_Front(int);\nvoid Net() { fe_Front(1); }\n",
    }, "", 1, "net/n.cpp calls fe_Front(int), defined in shell/"),
    ("weak-definition-of-another-signature", {
        "runtime/a.cpp": "unsigned Kind(unsigned k) { return k; }\n",
        "net/interim.cpp": "__attribute__((weak)) unsigned Kind(int) { return 0; }\n",
    }, "net/interim.cpp Kind(int)\n", 1, "Kind: the weak definition Kind(int) (net/interim.cpp) does not match "
        "Kind(unsigned int), defined in runtime/a.cpp"),
    ("weak-reference-of-another-signature", {
        "layout/lo.cpp": "void LO_Choose(const char*, bool) {}\n",
        "xview/img.cpp": "void LO_Choose(void*, const char*, int) __attribute__((weak));\n"
                         "void Show() { if (LO_Choose) LO_Choose(nullptr, nullptr, 1); }\n",
    }, "", 1, "LO_Choose: the weak reference LO_Choose(void*, char const*, int) (xview/img.cpp)"),
    ("two-weak-definitions", {
        "net/interim.cpp": "__attribute__((weak)) int Twice() { return 1; }\n",
        "layout/interim.cpp": "__attribute__((weak)) int Twice() { return 2; }\n",
        "runtime/use.cpp": "int Twice();\nint UseTwice() { return Twice(); }\n",
    }, "layout/interim.cpp Twice()\nnet/interim.cpp Twice()\n", 1, "depends on the link order"),
    ("stand-in-not-listed", {
        "net/interim.cpp": "__attribute__((weak)) int Later() { return -1; }\n",
    }, "", 1, "live but not listed: net/interim.cpp Later()"),
    ("stand-in-replaced-but-listed", {
        "net/interim.cpp": "__attribute__((weak)) int Later() { return -1; }\n",
        "net/later.cpp": "int Later() { return 1; }\n",
    }, "net/interim.cpp Later()\n", 1, "listed but not live: net/interim.cpp Later()"),
    ("stand-in-listed", {
        "net/interim.cpp": "__attribute__((weak)) int Later() { return -1; }\n",
    }, "net/interim.cpp Later()\n", 0, ""),
    ("extern-declaration-climbs", {
        "mail/panes/pane.cpp": "int MSG_Deliver(int n) { return n; }\n",
        "mail/protocols/pop3.cpp": "extern int MSG_Deliver(int);\nint Fetch() { return MSG_Deliver(2); }\n",
    }, "", 1, "mail/protocols/pop3.cpp calls MSG_Deliver(int), defined in mail/panes/"),
    ("pending-file-climbs", {
        "layout/lo.cpp": "int LO_Width() { return 80; }\n",
        "net/pending.cpp": "int LO_Width();\nint Columns() { return LO_Width(); }\n",
    }, "", 0, ""),
    ("other-file-of-the-folder-climbs", {
        "layout/lo.cpp": "int LO_Width() { return 80; }\n",
        "net/other.cpp": "int LO_Width();\nint Columns() { return LO_Width(); }\n",
    }, "", 1, "net/other.cpp calls LO_Width(), defined in layout/"),
    ("library-not-in-deps", {
        "runtime/a.cpp": "int Twice(int n) { return 2 * n; }\n",
        "net/b.cpp": "int Twice(int);\nint Four() { return Twice(2); }\n",
        "DEPS": "net:\nruntime:\n",
    }, "", 1, "library net takes Twice(int) (net/b.cpp) from runtime, which its DEPS do not name"),
    ("call-through-the-owners-header", {
        "CFLAGS": "-g",
        "runtime/a.h": "unsigned Kind(unsigned k);\n",
        "runtime/a.cpp": "#include \"runtime/a.h\"\nunsigned Kind(unsigned k) { return k; }\n",
        "net/b.cpp": "#include \"runtime/a.h\"\nunsigned UseKind() { return Kind(3); }\n",
    }, "", 0, ""),
    ("call-through-a-declaration-of-its-own", {
        "CFLAGS": "-g",
        "runtime/a.cpp": "unsigned Kind(unsigned k) { return k; }\n",
        "net/b.cpp": "unsigned Kind(unsigned);\nunsigned UseKind() { return Kind(3); }\n",
    }, "", 1, "net/b.cpp: Kind(unsigned int) is declared in net/b.cpp, not by its owner runtime/"),
    ("libraries-depend-on-each-other", {
        "DEPS": "net: layout\nlayout: net\n",
    }, "", 1, "layout and net depend on each other"),
    # Linked as the program is, dropping what nothing reaches.
    ("every-object-reached", {
        "LDFLAGS": "-Wl,--gc-sections",
        "shell/main.cpp": REACHING_MAIN,
        "net/used.cpp": "int Used() { return 1; }\n",
        "net/starts.cpp": "#include <cstdio>\nstatic int started = std::puts(\"\");\n",
    }, "", 0, ""),
    ("object-nothing-reaches", {
        "LDFLAGS": "-Wl,--gc-sections",
        "shell/main.cpp": REACHING_MAIN,
        "net/used.cpp": "int Used() { return 1; }\n",
        "layout/orphan.cpp": "int Orphan() { return 2; }\nint orphanTable[4] = {1, 2, 3, 4};\n",
    }, "", 1, "linkcheck unreached: layout/orphan.cpp: the program keeps none of its 2 definitions"),
    ("object-nothing-reaches-yet-listed", {
        "LDFLAGS": "-Wl,--gc-sections",
        "UNREACHED": "layout/orphan.cpp\n",
        "shell/main.cpp": REACHING_MAIN,
        "net/used.cpp": "int Used() { return 1; }\n",
        "layout/orphan.cpp": "int Orphan() { return 2; }\n",
    }, "", 0, ""),
    ("listed-object-reached", {
        "LDFLAGS": "-Wl,--gc-sections",
        "UNREACHED": "net/used.cpp\n",
        "shell/main.cpp": REACHING_MAIN,
        "net/used.cpp": "int Used() { return 1; }\n",
    }, "", 1, "net/used.cpp is listed in cmake/unreached.txt but the program reaches it"),
]


def run_case(scratch, name, files, standins, expected, text):
    root = os.path.join(scratch, name)
    build = os.path.join(root, "build")
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(os.path.join(root, "cmake"))
    with open(os.path.join(root, "cmake", "layers.cmake"), "w") as f:
        f.write(LAYERS)
    with open(os.path.join(root, "cmake", "standins.txt"), "w") as f:
        f.write(standins)
    with open(os.path.join(root, "README.md"), "w") as f:
        f.write("# t\n\n## What the system does not do yet\n")
    objects = []
    files = dict(files)
    deps = files.pop("DEPS", DEPS)
    cflags = files.pop("CFLAGS", "").split()
    ldflags = files.pop("LDFLAGS", "").split()
    with open(os.path.join(root, "cmake", "unreached.txt"), "w") as f:
        f.write(files.pop("UNREACHED", ""))
    for path, body in {**BASE, **files}.items():
        src = os.path.join(root, path)
        os.makedirs(os.path.dirname(src), exist_ok=True)
        with open(src, "w") as f:
            f.write(body)
        if not path.endswith(".cpp"):
            continue
        folder, base = os.path.split(path)
        obj = os.path.join(build, folder, "CMakeFiles", folder.replace("/", "_") + ".dir", base + ".o")
        os.makedirs(os.path.dirname(obj), exist_ok=True)
        subprocess.run(["c++", "-std=c++20", "-I", root] + cflags + ["-c", src, "-o", obj], check=True, cwd=build)
        objects.append(obj)
    subprocess.run(["c++", "-o", os.path.join(build, "corvanis")] + ldflags + objects, check=True)
    with open(os.path.join(build, "program-objects.txt"), "w") as f:
        f.write("\n".join(objects) + "\n")
    with open(os.path.join(build, "program-libraries.txt"), "w") as f:
        f.write(deps)
    r = subprocess.run([sys.executable, LINKCHECK, "--root", root, "--build", build], capture_output=True, text=True)
    out = r.stdout + r.stderr
    if (r.returncode == 0) != (expected == 0):
        return "%s: exit %d, expected %s:\n%s" % (name, r.returncode, "pass" if expected == 0 else "failure", out)
    if text and text not in out:
        return "%s: output lacks '%s':\n%s" % (name, text, out)
    return None


def update_case(scratch):
    """--update writes the live stand-ins and the README's table from them,
    and the check passes afterwards."""
    name = "update-writes-list-and-table"
    files = {"net/interim.cpp": "__attribute__((weak)) int Later() { return -1; }\n",
             "net/engine.cpp": "int Later();\nint Engine() { return Later(); }\n"}
    if run_case(scratch, name, files, "", 1, "live but not listed"):
        return name + ": the stale list did not fail"
    root = os.path.join(scratch, name)
    args = [sys.executable, LINKCHECK, "--root", root, "--build", os.path.join(root, "build")]
    r = subprocess.run(args + ["--update"], capture_output=True, text=True)
    if r.returncode != 0:
        return name + ": --update failed:\n" + r.stdout + r.stderr
    listed = open(os.path.join(root, "cmake", "standins.txt")).read()
    readme = open(os.path.join(root, "README.md")).read()
    if "net/interim.cpp Later()\n" not in listed:
        return name + ": list lacks the stand-in:\n" + listed
    section = readme[readme.index("<!-- generated"):readme.index("<!-- end of generated")]
    if "| `net/` | partly | `net/interim.cpp`: `Later()` |" not in section or "shell/" in section \
            or "built" in section:
        return name + ": README table wrong (a row for each folder with a stand-in, no other):\n" + readme
    r = subprocess.run(args, capture_output=True, text=True)
    if r.returncode != 0:
        return name + ": check fails after --update:\n" + r.stdout + r.stderr
    # A table edited by hand fails the check.
    with open(os.path.join(root, "README.md")) as f:
        edited = f.read().replace("| `net/` | partly |", "| `net/` | stand-in |")
    with open(os.path.join(root, "README.md"), "w") as f:
        f.write(edited)
    r = subprocess.run(args, capture_output=True, text=True)
    if r.returncode == 0 or "status table" not in r.stdout:
        return name + ": an edited table passed:\n" + r.stdout
    # A second run replaces the table instead of adding one.
    subprocess.run(args + ["--update"], capture_output=True, text=True)
    if open(os.path.join(root, "README.md")).read().count("| folder | state |") != 1:
        return name + ": the table was written twice"
    return None


def main():
    scratch = sys.argv[1] if len(sys.argv) > 1 else "/tmp/linkcheck_test"
    failures = [f for f in (run_case(scratch, *c) for c in CASES) if f]
    failure = update_case(scratch)
    if failure:
        failures.append(failure)
    for f in failures:
        print(f)
    print("linkcheck self-test: %d of %d cases failed" % (len(failures), len(CASES) + 1))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
