#!/usr/bin/env python3
"""Cases of the text-key lister, each a source line and the keys it must yield, run on a small
source tree whose English file knows only "Known"."""
import os
import subprocess
import sys
import tempfile
import unittest

LISTER = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), "..", "..", "tools", "textkeys", "textkeys.py")

ENGLISH = """<ClassArray.TextItem>
 <TextItem>
  <ID>Known</ID>
  <Text>Known</Text>
 </TextItem>
 <TextItem>
  <ID>&amp;Amp::Key</ID>
  <Text>A key with an ampersand</Text>
 </TextItem>
</ClassArray.TextItem>
"""

# (source, keys the lister must report missing, keys it must not report)
CASES = [
    ('void f() { TextManager::GetText("LOOKED_UP"); }', {"LOOKED_UP"}, set()),
    ('void f() { w->SetHint(Flag ? "HINT_A" : "HINT_B"); }', {"HINT_A", "HINT_B"}, set()),
    ('void f() { GetText(std::string("BUILT") + "_HINT"); }', set(), {"BUILT"}),
    ('bool Ask(const char *MessageKey, const char *CaptionKey);\nvoid f() { Ask("QUESTION", "CAPTION"); }',
     {"QUESTION", "CAPTION"}, set()),
    ('struct S { static void (*Tell)(const char *TextKey); };\nvoid f() { S::Tell("TOLD"); }', {"TOLD"}, set()),
    ('void f() { Line(m, "MENU_LINE", "MENU_LINE_HINT", &Run); }', {"MENU_LINE", "MENU_LINE_HINT"}, set()),
    ('const char *const ToolModes[2] = {"MODE_A", "MODE_B"};', {"MODE_A", "MODE_B"}, set()),
    ('struct Row { int Code; const char *Key; const char *File; };\n'
     'const Row Rows[] = {{1, "ROW_KEY", "file.txt"}, {2, "Known", "other"}};', {"ROW_KEY"}, {"file.txt", "other"}),
    ('void f() { FillEnum("ENUM_NAME", {"ITEM_ONE", "ITEM_TWO"}); }',
     {"ITEM_ONE", "ITEM_TWO", "ITEM_ONE_HINT", "ITEM_TWO_HINT"}, {"ENUM_NAME"}),
    ('const char *const Shapes[2] = {"SHAPE_A", "SHAPE_B"};\nvoid f() { FilledEnum("SHAPES", Shapes, 2); }',
     {"SHAPE_A", "SHAPE_B_HINT"}, {"SHAPES"}),
    ('const char *T::GetHint() { return "TOOL_HINT"; }', {"TOOL_HINT"}, set()),
    ('void f() { snprintf(k, 32, "TOOL_HDR%d", i); }', {"TOOL_HDR0", "TOOL_HDR1", "TOOL_HDR2"}, set()),
    ('void C::RegisterMembers() {\n  Member<_bool>(this, A, "ShownFlag");\n  PanelCode(this, "D");\n'
     '  Slider(this, B, "%$NoLabel", R);\n  Member<_int>(this, C, "Known");\n}',
     {"ShownFlag", "ShownFlag_HINT", "$NoLabel_HINT", "Known_HINT"}, {"D", "D_HINT", "NoLabel", "$NoLabel"}),
    ('void C::RegisterMembers() { Button(this, &C::Go, "&Amp::Key"); }', {"&Amp::Key_HINT"}, {"&Amp::Key"}),
    ('void TextItem::RegisterMembers() { Member<_str>(this, ID, "FileOnly"); }', set(), {"FileOnly"}),
    ('void f() { AppOptions::RememFolderState("FOLDER_ID", Folder); }', set(), {"FOLDER_ID"}),
    ('void f() { GetText("AUTHORS"); }', set(), {"AUTHORS"}),
]


def run(source):
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "app"))
        os.makedirs(os.path.join(root, "data", "Languages"))
        with open(os.path.join(root, "app", "a.cpp"), "w") as f:
            f.write(source + "\n")
        with open(os.path.join(root, "data", "Languages", "English.xml"), "w") as f:
            f.write(ENGLISH)
        p = subprocess.run([sys.executable, LISTER, "--root", root], capture_output=True, text=True)
        listed = {line.split("\t")[0] for line in p.stdout.splitlines() if "\t" in line}
        return p.returncode, listed, p.stdout + p.stderr


class TextKeys(unittest.TestCase):
    def test_cases(self):
        for source, missing, absent in CASES:
            with self.subTest(source=source):
                code, listed, out = run(source)
                self.assertTrue(missing <= listed, out)
                self.assertFalse(absent & listed, out)
                self.assertEqual(code, 1 if missing else 0, out)

    def test_a_known_key_passes(self):
        code, listed, out = run('void f() { GetText("Known"); GetText("&Amp::Key"); }')
        self.assertEqual((code, listed), (0, set()), out)


if __name__ == "__main__":
    unittest.main()
