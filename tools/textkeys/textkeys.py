#!/usr/bin/env python3
"""Lists the text keys the sources can ask the text manager for and prints those that
data/Languages/English.xml has no text for.

Keys are gathered from:
  - literal arguments at the call sites of functions that take a key: every function (or
    function pointer) whose declaration names a `char` pointer parameter like a key ("Key",
    "TextKey", "HintID", "Hint", "Caption", ...), plus the functions listed in KEY_ARGS;
  - literals given to variables, arrays and struct fields named like keys ("Key", "Hints",
    "Label", ...), which is where menu, hotkey, mode, tool, option and preset tables keep them;
  - keys built from a prefix and a number ("TOOL_HDR%d"), expanded by PATTERNS;
  - the member names that the reflection registers in RegisterMembers (the views that property
    panels and the options dialog show), each with its "_HINT" line.
Keys built at run time from other data are the program test's to cover.

Usage: textkeys.py [--root DIR] [--list]   (--list prints every key found, with where)
Exit status 1 when a key lacks an English text (the keys are printed), 0 otherwise.
"""
import argparse
import glob
import os
import re
import sys
import xml.etree.ElementTree as ET

# The engine below app/ shows no texts of the table (it asks through the core hooks from
# excomms only).
SOURCE_DIRS = ["app", "excomms"]

# Parameter names that mark a key parameter of a `const char *`.
KEYISH_PARAM = re.compile(r"^(?:\w*Key|\w*ID|Id|Ids|\w*Hint|HintId|Caption|CaptionKey|Header\w*|Label|Title)$")
# Names of variables, arrays and struct fields that hold keys.
KEYISH_VAR = re.compile(r"^(?:\w*Key|\w*Keys|\w*Modes|\w*Hint|\w*Hints|Caption|Captions|Label|Labels|Ids|IDS_\w+|HintIDs|Titles?|Headers?)$")
NOT_KEYISH = re.compile(r"TextureID|ClassID|GlobalID|ObjID|MeshID|LayerID|ShaderID|TexID|FileID|UID|PID|VAOID|FBOID", re.I)

# Functions whose parameters are not named like keys but take one: name -> argument indices
# (the index counts from 0; "hint" after an index means the callee also asks KEY_HINT).
KEY_ARGS = {
    "GetText": [0],
    "SetHint": [0],
    "AddToolsetSlider": [0, 1],
    "AddTopMenuSlider": [0, 1],
    "AddToolsetFlipper": [0],
    "AddToolsetText": [0, 1],
    "AddLine": [0, 1],
    "AddPropPanelElement": [0, 1],
    "Line": [1, 2],
    "Sub": [1],
    "OpenDialog": [0],
}

# Functions whose key-named parameters name something else (a remembered folder, a hotkey, a
# file filter, a tag); KEY_ARGS may still name the argument that is a key.
NOT_KEY_FUNCS = {"RememFolderState", "MemFolderState", "RememberedFolder", "RememberFolder", "RunFileDialog",
                 "PictureDialog", "MapDialog", "OpenDialog", "ForEachKeyButton",
                 "PrintStat", "AddFilter", "FindKeyword", "CheckVectors", "Run", "ChooseRawFile",
                 "LwoTag", "BinTag", "getenv", "HasEnv", "ListUnusedResources", "GetClass"}
# Tables named like keys that hold something else.
NOT_KEY_VARS = {"BlendKeys"}
# Classes whose members only reach files, never a panel.
NOT_PANEL_CLASSES = {"BaseClass", "TextItem", "AppOptions", "OneHotKey", "FolderState", "SliderState", "WindowPos",
                     "SavedPoint", "DockLayoutElement", "OnePreset", "OneToolPreset", "OneMorphInfo", "OneMaterial",
                     "OneSubObject", "OneMtlInUVSet", "RTUVSet", "MRenderTarget", "VMapType", "OnePatchInfo",
                     "OneLayerInfo", "VoxTreeBranch", "Pt3D", "Pt3D2", "SplinePoint", "SplinePoint2", "FolderRoot",
                     "ObjBrowser", "RetopoGroup", "RetopoUVSet"}
# Enumerators fill a combo box: their entries are keys, each line with its "_HINT" (the entries
# are the given argument: a list of literals or an array of them). Combo's lines name their own
# hints.
ENUM_FILLS = {"FillEnum": 1, "FilledEnum": 1, "FillOnce": 1, "RefillEnum": 1, "PlaneFillEnum": 1, "Combo": 4}

# Keys built from a prefix and a number, with the numbers the program uses.
PATTERNS = {
    "TOOL_HDR%d": range(0, 3),
    "TOOL_DESCR%d": range(0, 3),
    # The tool settings window of each page (the pages of every room, voxel room included).
    "TOOL_PARAM%d": range(0, 8),
    "TOOL_PARAM%d_SINGLE": range(0, 8),
}

# Literals the rules above pick up that no text lookup ever sees (names of files, classes and
# commands passed through parameters named like keys).
NOT_KEYS = {"_HINT", "[SkipExport]", "[SkipImport]", "[TexOutput:"}

# Keys that a language file may leave out on purpose: the program checks whether the text
# differs from the key (the authors' block of the About box, the Extra menu) or has no value
# to give (the community page's address, which this program does not have).
OPTIONAL = {"AUTHORS", "@ADV_MENU1", "FORUM_URL"}

# Registration calls whose string arguments are not member views.
NOT_MEMBER_CALLS = {"Get", "FillEnum", "FilledEnum", "FillOnce", "RefillEnum", "if", "for", "while", "switch",
                    "return", "strcmp", "std::strcmp", "GetClass", "reg_class", "Add", "Assign", "LimitList",
                    "FillLimitList", "PlaneFillEnum", "GetCGARB", "print", "Format", "_get_cmemb",
                    "HiddenMember", "H"}
# Delimiter views that draw no text: digits (a row of N members) and the separator line.
SILENT_VIEW = re.compile(r"^(?:\d+|D|)$")

STRING = r'"(?:[^"\\\n]|\\.)*"'


def strip_comments(s):
    out = []
    i, n = 0, len(s)
    while i < n:
        c = s[i]
        if s.startswith("//", i):
            j = s.find("\n", i)
            i = n if j < 0 else j
        elif s.startswith("/*", i):
            j = s.find("*/", i + 2)
            out.append(" ")
            i = n if j < 0 else j + 2
        elif c == "R" and s.startswith('R"', i) and (i == 0 or not (s[i - 1].isalnum() or s[i - 1] == "_")):
            j = s.find("(", i)
            delim = s[i + 2:j]
            k = s.find(")" + delim + '"', j)
            k = n if k < 0 else k + len(delim) + 2
            out.append('""')
            i = k
        elif c == '"' or c == "'":
            j = i + 1
            while j < n and s[j] != c and s[j] != "\n":
                j += 2 if s[j] == "\\" else 1
            out.append(s[i:j + 1])
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def literal(tok):
    return bytes(tok[1:-1], "utf-8").decode("unicode_escape").encode("latin-1").decode("utf-8", "replace")


def body_of(s, start):
    """The text between the '{' at s[start] and its matching '}'."""
    args, end = split_args(s, start, True)
    return s[start + 1:end - 1]


def split_args(s, start, whole=False):
    """The top-level arguments of the call whose '(' is at s[start]; (args, end). Stops at a
    ';' unless whole (a function body)."""
    depth, i, n = 0, start, len(s)
    args, cur = [], []
    while i < n:
        c = s[i]
        if c == '"' or c == "'":
            m = re.compile(STRING if c == '"' else r"'(?:[^'\\\n]|\\.)*'").match(s, i)
            j = m.end() if m else i + 1
            cur.append(s[i:j])
            i = j
            continue
        if c in "([{":
            depth += 1
            if depth == 1:
                i += 1
                continue
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                args.append("".join(cur))
                return args, i + 1
        elif c == "," and depth == 1:
            args.append("".join(cur))
            cur = []
            i += 1
            continue
        elif c == ";" and depth <= 1 and not whole:
            break
        cur.append(c)
        i += 1
    return args, i


def literals_of(arg):
    """The literals an argument can pass as a key: a literal, or the branches of a choice
    between literals; none for an argument that computes its text (a concatenation, a format)."""
    a = arg.strip()
    lits = re.findall(STRING, a)
    if not lits:
        return []
    rest = re.sub(STRING, "", a)
    if "+" in rest or re.search(r"\w\s*\(", rest):
        return []
    return [literal(t) for t in lits]


def looks_like_key(k):
    if not k or k[0] in "# " or "%" in k or "/" in k or "\\" in k or "\n" in k:
        return False
    if "." in k and not k.endswith(".XML"):
        return False
    return re.fullmatch(r"[&@$!^*~\[]?\w[\w:&\-\]]*(?:\s[\w:&\-]+)?", k) is not None


class Found:
    def __init__(self):
        self.keys = {}

    def add(self, key, where):
        if looks_like_key(key) and key not in NOT_KEYS:
            self.keys.setdefault(key, where)


def key_params(texts):
    """name -> set of argument indices, from declarations with key-like char-pointer parameters."""
    out = {}
    decl = re.compile(r"(?:\(\s*\*\s*(\w+)\s*\)|\b(\w+))\s*\(([^()]*\bchar\b[^()]*)\)")
    for s in texts.values():
        for m in decl.finditer(s):
            name = m.group(1) or m.group(2)
            params = m.group(3).split(",")
            for i, p in enumerate(params):
                p = p.split("=")[0].strip()
                pm = re.fullmatch(r"(?:const\s+)?char\s*(?:const\s*)?\*\s*(?:const\s+)?(\w+)", p)
                if pm and KEYISH_PARAM.match(pm.group(1)) and not NOT_KEYISH.search(pm.group(1)):
                    out.setdefault(name, set()).add(i)
    for name in NOT_KEY_FUNCS:
        out.pop(name, None)
    for name, idx in KEY_ARGS.items():
        out.setdefault(name, set()).update(idx)
    return out


def scan_calls(path, s, params, found):
    for m in re.finditer(r"\b(\w+)\s*\(", s):
        name = m.group(1)
        if name not in params:
            continue
        args, _ = split_args(s, m.end() - 1)
        for i in params[name]:
            if i < len(args):
                for k in literals_of(args[i]):
                    found.add(k, "%s: %s()" % (path, name))


def scan_enums(path, s, found):
    arrays = {m.group(1): m.group(2) for m in re.finditer(r"\b(\w+)\s*\[[^\]]*\]\s*=\s*\{([^;]*?)\};", s)}
    for m in re.finditer(r"\b(\w+)\s*\(", s):
        i = ENUM_FILLS.get(m.group(1))
        if i is None:
            continue
        args, _ = split_args(s, m.end() - 1)
        # Combo's list is its last argument.
        a = args[-1] if m.group(1) == "Combo" and args else args[i] if i < len(args) else ""
        text = arrays.get(a.strip(), a)
        for k in re.findall(STRING, text):
            k = literal(k)
            if looks_like_key(k) and not k.startswith("*"):
                found.add(k, "%s: %s()" % (path, m.group(1)))
                if m.group(1) != "Combo":
                    found.add(k + "_HINT", "%s: %s()" % (path, m.group(1)))


def scan_returns(path, s, found):
    # Getters that answer a key: GetHint, GetMessage, GetCaption, ...
    for m in re.finditer(r"\b(Get\w*(?:Hint|Message|Caption|Key|Header|Title|Label))\s*\([^()]*\)\s*(?:const\s*)?(?:override\s*)?\{", s):
        for r in re.finditer(r"\breturn\b([^;]*);", body_of(s, m.end() - 1)):
            for k in literals_of(r.group(1)):
                found.add(k, "%s: %s()" % (path, m.group(1)))


def scan_vars(path, s, found):
    # Assignments and initialisers of key-named variables and arrays.
    for m in re.finditer(r"\b(\w+)\s*(?:\[[^\]]*\]\s*)*=\s*(?!=)", s):
        if not KEYISH_VAR.match(m.group(1)) or NOT_KEYISH.search(m.group(1)) or m.group(1) in NOT_KEY_VARS:
            continue
        end = s.find(";", m.end())
        rhs = s[m.end():end if end >= 0 else len(s)]
        if rhs.lstrip().startswith("{"):
            for k in re.findall(STRING, rhs):
                found.add(literal(k), "%s: %s" % (path, m.group(1)))
        else:
            for k in literals_of(rhs):
                found.add(k, "%s: %s" % (path, m.group(1)))
    # Designated and member initialisers: .Key = "X", Key{"X"}.
    for m in re.finditer(r"\.(\w+)\s*=\s*(" + STRING + ")", s):
        if KEYISH_VAR.match(m.group(1)):
            found.add(literal(m.group(2)), "%s: .%s" % (path, m.group(1)))


def struct_fields(texts):
    """struct/class name -> field positions of key-named char pointers (in declaration order)."""
    out = {}
    for s in texts.values():
        for m in re.finditer(r"\b(?:struct|class)\s+(\w+)\s*(?::[^{;]*)?\{", s):
            body = body_of(s, m.end() - 1)
            # Only the data members, in order: declarations ending with ';' outside functions.
            depth, cur, fields = 0, [], []
            for c in body:
                if c == "{":
                    depth += 1
                elif c == "}":
                    depth -= 1
                    cur = []
                    continue
                if depth:
                    continue
                if c == ";":
                    d = "".join(cur).strip()
                    cur = []
                    if "(" in d or d.startswith(("using", "typedef", "static", "friend", "enum")) or not d:
                        continue
                    d = re.sub(r"^(?:public|private|protected)\s*:", "", d).strip()
                    d = d.split("=")[0]
                    for nm in d.split(","):
                        fm = re.search(r"(\w+)\s*(?:\[[^\]]*\])?\s*$", nm)
                        if fm:
                            fields.append((fm.group(1), "char" in d))
                else:
                    cur.append(c)
            pos = {i for i, (nm, ch) in enumerate(fields) if ch and KEYISH_VAR.match(nm) and not NOT_KEYISH.search(nm)}
            if pos:
                out.setdefault(m.group(1), set()).update(pos)
    return out


def scan_tables(path, s, structs, found):
    for m in re.finditer(r"\b(\w+)\s+(?:const\s+)?(\w+)\s*\[[^\]]*\]\s*=\s*\{", s):
        if m.group(1) not in structs:
            continue
        rows, _ = split_args(s, m.end() - 1)
        for row in rows:
            row = row.strip()
            if not row.startswith("{"):
                continue
            fields, _ = split_args(row, 0)
            for i in structs[m.group(1)]:
                if i < len(fields):
                    for k in literals_of(fields[i]):
                        found.add(k, "%s: %s[]" % (path, m.group(2)))


def member_keys(view):
    """The label key and the hint key a property panel asks for a registered view."""
    v = view[1:] if view.startswith("%") else view
    hint = v + "_HINT" if v and not v.startswith("#") else None
    label = v.lstrip("#~*$!^") if not re.match(r"[#~*]*[$!]", v) else None
    if v.startswith("@MENU "):
        return v[6:].strip(), None
    if v.startswith("@"):
        return None, None
    return label, hint


def scan_members(path, s, found):
    for m in re.finditer(r"(\w+)::RegisterMembers\s*\(\s*\)\s*(?:const\s*)?(?:override\s*)?\{", s):
        if m.group(1) in NOT_PANEL_CLASSES:
            continue
        body = body_of(s, m.end() - 1)
        for c in re.finditer(r"([\w:]+)\s*(?:<[^;()]*?>)?\s*\(", body):
            if c.group(1) in NOT_MEMBER_CALLS or c.group(1).split("::")[-1] in NOT_MEMBER_CALLS:
                continue
            args, _ = split_args(body, c.end() - 1)
            for a in args:
                lits = re.findall(STRING, a)
                if lits and re.fullmatch(r"\s*" + STRING + r"\s*", a):
                    view = literal(lits[0])
                    if SILENT_VIEW.match(view):
                        break
                    label, hint = member_keys(view)
                    for k in (label, hint):
                        if k:
                            found.add(k, "%s: member %s" % (path, view))
                    break


def scan_patterns(texts, found, unknown):
    for path, s in texts.items():
        for t in re.findall(STRING, s):
            k = literal(t)
            if re.fullmatch(r"[A-Za-z_]+%d[A-Za-z_]*", k):
                if k in PATTERNS:
                    for n in PATTERNS[k]:
                        found.add(k.replace("%d", str(n)), "%s: %s" % (path, k))
                else:
                    unknown.add((k, path))


def english_ids(path):
    root = ET.parse(path).getroot()
    return {item.findtext("ID") or "": item.findtext("Text") or "" for item in root.iter("TextItem")}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    ap.add_argument("--list", action="store_true")
    a = ap.parse_args()
    root = os.path.abspath(a.root)
    texts = {}
    for d in SOURCE_DIRS:
        for p in sorted(glob.glob(os.path.join(root, d, "**", "*.*"), recursive=True)):
            if p.endswith((".cpp", ".h")):
                with open(p, encoding="utf-8", errors="replace") as f:
                    texts[os.path.relpath(p, root)] = strip_comments(f.read())
    found = Found()
    params = key_params(texts)
    structs = struct_fields(texts)
    unknown = set()
    for path, s in texts.items():
        scan_calls(path, s, params, found)
        scan_vars(path, s, found)
        scan_tables(path, s, structs, found)
        scan_members(path, s, found)
        scan_enums(path, s, found)
        scan_returns(path, s, found)
    scan_patterns(texts, found, unknown)
    english = english_ids(os.path.join(root, "data", "Languages", "English.xml"))
    if a.list:
        for k in sorted(found.keys):
            print("%s\t%s\t%s" % (k, "ok" if k in english else "MISSING", found.keys[k]))
        return 0
    missing = sorted(k for k in found.keys if k not in english and k not in OPTIONAL)
    for k in missing:
        print("%s\t(%s)" % (k, found.keys[k]))
    if missing:
        print("%d of %d keys have no English text in data/Languages/English.xml" % (len(missing), len(found.keys)))
        return 1
    print("all %d keys have an English text" % len(found.keys))
    return 0


if __name__ == "__main__":
    sys.exit(main())
