/*
 * Checks that reflected objects survive the trip to XML text and back, through strings, files,
 * single members and the source-file reload. Most of the cases fill a Settings object, write it,
 * read the text into a fresh one and compare the two, or feed in odd documents and look at the
 * object and the log. The writer drops members that equal a default object's, so the expected
 * texts depend on the CustomCtor values in the samples. The log is shared by the whole process, so
 * a test marks its end before the action and searches only what follows.
 */
#include "comms/class/cClass.h"

#include "comms/core/cFile.h"
#include "comms/platform/cLog.h"
#include "tests/comms/class/XmlSamples.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace comms;
using xmlsamples::HeavyItem;
using xmlsamples::Item;
using xmlsamples::Settings;

namespace {

class ClassIO : public ::testing::Test {
protected:
    void SetUp() override {
        cLog::Init();
        xmlsamples::RegisterItems();
    }
    // Take this mark right before the call under test. LogSince then returns only what that call
    // logged, not the messages of earlier steps.
    size_t LogEnd() const { return cLog::GetLog().size(); }
    std::string LogSince(size_t Start) const { return cLog::GetLog().substr(Start); }
};

std::string Text(cClass &Object) {
    cStr s;
    // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that returns a
    // value.
    EXPECT_TRUE(Object.WriteToString(&s));
    return s.ToCharPtr();
}

// Moves the members away from their defaults so that they show up in the text. The tests see
// floats written with three decimals, so the values here need no more than that: 0.125 reads back
// equal, while 0.0625 would not.
void Change(Settings &s) {
    s.I = -7;
    s.F = 2.25f;
    s.B = true;
    s.S = "x<y> & z";
    s.F2[1] = 1.5f;
    s.F3[2] = -3;
    s.F4[0] = 4;
    s.Color = cColor(0.25f, 0.5f, 0.75f, 1);
    s.V2[0] = 12;
    s.V3[1] = -13;
    s.Bind = 65;
    // Image and Label are set although they are not stored, so that the round trip can show them
    // missing from the text and from the loaded object.
    s.Image = 3;
    s.Label = "label";
    s.SliderI = 50;
    s.SliderF = 0.75f;
    s.EditSliderI = 9;
    s.EditSliderF = 0.125f;
    s.RangedI[0] = 2;
    s.RangedF[2] = 5;
    for (int k = 0; k < 7; k++) {
        s.Files[k] = "folder/file.";
        s.Files[k].Append(k);
    }
    s.Mode = 7;
    s.Nested.Depth = 3;
    // Only one component changes, yet the member is written whole: the text is "0.500 0.000
    // 2.000".
    s.Nested.Tint.Modulator[0] = 0.5f;
    // Nothing here deletes the items after Add, so from then on the list is what holds them.
    Item *a = new Item;
    a->Title = "first";
    s.Items.Add(a);
    s.Items.Add(new Item); // all defaults: stays as an empty element
    HeavyItem *h = new HeavyItem;
    h->Mass = 4;
    s.Items.Add(h);
}

// Compares mostly the array components that Change sets. Image and Label are absent because they
// don't survive a save. The ASSERTs leave only this helper, so the calling test carries on after a
// mismatch.
void ExpectSame(const Settings &a, const Settings &b) {
    EXPECT_EQ(a.I, b.I);
    EXPECT_EQ(a.F, b.F);
    EXPECT_EQ(a.B, b.B);
    EXPECT_STREQ(a.S.ToCharPtr(), b.S.ToCharPtr());
    EXPECT_EQ(a.F2[1], b.F2[1]);
    EXPECT_EQ(a.F3[2], b.F3[2]);
    EXPECT_EQ(a.F4[0], b.F4[0]);
    EXPECT_EQ(a.Color.b, b.Color.b);
    EXPECT_EQ(a.V2[0], b.V2[0]);
    EXPECT_EQ(a.V3[1], b.V3[1]);
    EXPECT_EQ(a.Bind, b.Bind);
    EXPECT_EQ(a.SliderI, b.SliderI);
    EXPECT_EQ(a.SliderF, b.SliderF);
    EXPECT_EQ(a.EditSliderI, b.EditSliderI);
    EXPECT_EQ(a.EditSliderF, b.EditSliderF);
    EXPECT_EQ(a.RangedI[0], b.RangedI[0]);
    EXPECT_EQ(a.RangedI[2], b.RangedI[2]);
    EXPECT_EQ(a.RangedF[2], b.RangedF[2]);
    for (int k = 0; k < 7; k++) {
        EXPECT_STREQ(a.Files[k].ToCharPtr(), b.Files[k].ToCharPtr());
    }
    EXPECT_EQ(a.Mode, b.Mode);
    EXPECT_EQ(a.Nested.Depth, b.Nested.Depth);
    EXPECT_EQ(a.Nested.Tint.Modulator[0], b.Nested.Tint.Modulator[0]);
    // Fatal, because the loop below indexes both lists with the count of a.
    ASSERT_EQ(a.Items.Count(), b.Items.Count());
    for (int i = 0; i < a.Items.Count(); i++) {
        // Also guards the static_cast below: once the class names match, a HeavyItem in a means a
        // HeavyItem in b.
        ASSERT_STREQ(a.Items[i]->GetClassName(), b.Items[i]->GetClassName());
        EXPECT_STREQ(a.Items[i]->Title.ToCharPtr(), b.Items[i]->Title.ToCharPtr());
        EXPECT_EQ(a.Items[i]->Weight, b.Items[i]->Weight);
        if (auto *h = dynamic_cast<HeavyItem *>(a.Items[i])) {
            EXPECT_EQ(h->Mass, static_cast<HeavyItem *>(b.Items[i])->Mass);
        }
    }
}

} // namespace

TEST_F(ClassIO, AllDefaultObjectIsOneLine) {
    Settings s;
    EXPECT_EQ(Text(s), "<XmlSettings></XmlSettings>\n");
    // The pointer is shared by the whole class and must be null again once a save has ended.
    EXPECT_EQ(cClass::CurrentSaveFile, nullptr);
}

TEST_F(ClassIO, FileRoundTripAndShortForm) {
    pelmtest::TempDir Dir;
    const std::string Path = Dir.File("settings.xml");
    Settings a;
    Change(a);
    ASSERT_TRUE(a.WriteToFile(Path.c_str()));
    const std::string File = pelmtest::ReadFile(Path);

    Settings b;
    const size_t Start = LogEnd();
    ASSERT_TRUE(b.ReadFromFile(Path.c_str()));
    EXPECT_EQ(LogSince(Start).find("warning"), std::string::npos) << LogSince(Start);
    ExpectSame(a, b);
    // Neither the 3 stored in a nor the 0 of the in-class initialiser, so the -1 is given by the
    // class system and not by Settings.
    EXPECT_EQ(b.Image, -1) << "image ids are not stored";
    EXPECT_TRUE(b.Label.IsEmpty()) << "labels are not stored";
    EXPECT_EQ(cClass::CurrentSaveFile, nullptr);

    // Defaults are dropped, list elements are not, methods and separators never written.
    EXPECT_NE(File.find("<I>-7</I>"), std::string::npos) << File;
    EXPECT_NE(File.find("<S>x&lty&gt &amp z</S>"), std::string::npos) << File;
    EXPECT_NE(File.find("<Mode>Auto</Mode>"), std::string::npos) << File;
    // Indentation grows by one space per level: Items has one, XmlItem two, Title three. The
    // second item keeps its empty element, since dropping it would change the count and the
    // positions on reading.
    EXPECT_NE(File.find("  <XmlItem>\n   <Title>first</Title>\n  </XmlItem>\n  <XmlItem></XmlItem>\n"),
              std::string::npos)
        << File;
    EXPECT_NE(File.find("<XmlHeavyItem>\n   <Mass>4</Mass>\n  </XmlHeavyItem>"), std::string::npos) << File;
    EXPECT_NE(File.find("<Modulator>0.500 0.000 2.000</Modulator>"), std::string::npos) << File;
    for (const char *Gone : {"<B>false", "<Weight>", "<Image>", "<Label>", "Press", "<Red>", "<Depth>0"}) {
        EXPECT_EQ(File.find(Gone), std::string::npos) << Gone << "\n" << File;
    }
    EXPECT_EQ(File.find("<Color>0.000 0.000 0.000 0.000</Color>"), std::string::npos) << File;

    // The whole text is written again identically.
    EXPECT_EQ(Text(b), File);
}

// Reading merges into the object and does not reset it first. The same object goes through all the
// steps, so each one starts from what the last one left.
TEST_F(ClassIO, LoadingKeepsWhatTheFileLacks) {
    Settings s;
    s.I = 99;
    s.Items.Add(new Item);
    ASSERT_TRUE(s.ReadFromString(cStr("<XmlSettings><F>2</F></XmlSettings>")));
    EXPECT_EQ(s.I, 99);
    EXPECT_EQ(s.F, 2);
    EXPECT_EQ(s.Items.Count(), 1);

    // A list is emptied, then gets one element per sub-quote, of the class it names.
    ASSERT_TRUE(s.ReadFromString(cStr("<XmlSettings><Items><XmlHeavyItem><Mass>2</Mass></XmlHeavyItem>"
                                      "<XmlItem></XmlItem></Items></XmlSettings>")));
    ASSERT_EQ(s.Items.Count(), 2);
    EXPECT_STREQ(s.Items[0]->GetClassName(), "XmlHeavyItem");
    EXPECT_EQ(static_cast<HeavyItem *>(s.Items[0])->Mass, 2);
    // The empty element still yields a constructed Item, hence the 1 from CustomCtor.
    EXPECT_EQ(s.Items[1]->Weight, 1);
    EXPECT_EQ(s.Items[0]->GetParent(), &s.Items);

    // A document that does not parse leaves the object as it was.
    EXPECT_FALSE(s.ReadFromString(cStr("<XmlSettings><I>3</I>")));
    // The text above lacks the closing root tag. The 3 inside it is well formed, but it must not
    // reach the object, so parsing has to finish before any member is set.
    EXPECT_EQ(s.I, 99);
    EXPECT_FALSE(s.ReadFromString(cStr("")));

    // An unknown enumeration name reads as the first entry.
    ASSERT_TRUE(s.ReadFromString(cStr("<XmlSettings><Mode>Sideways</Mode></XmlSettings>")));
    // Mode was 1 until here, so the 0 shows that it was assigned and not skipped.
    EXPECT_EQ(s.Mode, 0);
}

// An empty slot is written as a NULL element, but reading creates nothing for it. Two slots go out
// and one comes back, so positions after an empty slot shift down by one.
TEST_F(ClassIO, NullDataIsWrittenAsNull) {
    Settings s;
    s.Items.Add(nullptr);
    HeavyItem *h = new HeavyItem;
    h->Title = "kept";
    s.Items.Add(h);
    const std::string File = Text(s);
    EXPECT_NE(File.find("<NULL>NULL</NULL>"), std::string::npos) << File;
    EXPECT_NE(File.find("<Title>kept</Title>"), std::string::npos) << File;

    Settings b;
    cErrorPager Quiet(false);
    cXml Tree;
    ASSERT_GT(Tree.Load(File.c_str()), 0);
    // Goes through the tree directly, which lets the test pass an error pager of its own.
    b.Load(Tree, &b, &Quiet);
    ASSERT_EQ(b.Items.Count(), 1);
    EXPECT_STREQ(b.Items[0]->Title.ToCharPtr(), "kept");
}

TEST_F(ClassIO, SafeReadIsSilent) {
    pelmtest::TempDir Dir;
    const std::string Path = Dir.File("odd.xml");
    // One unknown name, one good member and one vector with a single number where two are needed.
    // The good member between them must be read in spite of its neighbours.
    ASSERT_TRUE(pelmtest::WriteFile(Path, "<XmlSettings><Bogus>1</Bogus><I>3</I><V2>1</V2></XmlSettings>"));
    Settings s;
    size_t Start = LogEnd();
    ASSERT_TRUE(s.ReadFromFile(Path.c_str()));
    EXPECT_EQ(s.I, 3);
    EXPECT_NE(LogSince(Start).find("Unknown identifier Bogus of class XmlSettings."), std::string::npos);
    EXPECT_NE(LogSince(Start).find("Parsing error during \"_cVec2i\" read from XML: 1"), std::string::npos);

    Settings t;
    // Marks the log anew. The first read has already logged both messages, and a search from the
    // old mark would find them.
    Start = LogEnd();
    ASSERT_TRUE(t.SafeReadFromFile(Path.c_str()));
    EXPECT_EQ(t.I, 3);
    EXPECT_EQ(LogSince(Start).find("Unknown identifier"), std::string::npos);
    EXPECT_EQ(LogSince(Start).find("Parsing error"), std::string::npos);

    // The silent form still reports failure through its result when the file is absent.
    EXPECT_FALSE(t.ReadFromFile(Dir.File("missing.xml").c_str()));
    EXPECT_FALSE(t.SafeReadFromFile(Dir.File("missing.xml").c_str()));
}

TEST_F(ClassIO, ValueTypesAreNoWholeObjects) {
    cClass *Int = cClass_GetClassFromPalette("_cInt");
    ASSERT_NE(Int, nullptr);
    cFile f;
    cStr s;
    EXPECT_FALSE(Int->WriteToFile(&f));
    // The string is well-formed XML, so the refusal comes from the type and not from the parser.
    EXPECT_FALSE(Int->ReadFromString(cStr("<a>1</a>")));
    EXPECT_FALSE(Int->WriteToString(&s));
}

TEST_F(ClassIO, LoadMemberAndSetters) {
    Settings s;
    cXml x("I");
    x.Assign_string("12");
    // The node's name chooses the member, so the node "I" lands in s.I without a surrounding
    // document.
    EXPECT_TRUE(s.LoadMember(x, &s, 0, nullptr, nullptr));
    EXPECT_EQ(s.I, 12);

    // The info is tied to this object's F: Load writes straight into s, and Save fills a node from
    // it.
    cOneClassMemberInfo Info = s.GetElementInfo("F", &s);
    cXml f("F");
    f.Assign_string("0.25");
    EXPECT_TRUE(Info.Load(&f, nullptr));
    EXPECT_EQ(s.F, 0.25f);
    cXml Out;
    EXPECT_TRUE(Info.Save(&Out));
    EXPECT_STREQ(Out.Get_string(), "0.250");
}

// Saves into a folder that can't be written and checks that the old content stays. Root ignores
// permission bits, so the save runs in a child process that gives up root first. The parent keeps
// its rights and can restore the folder.
TEST_F(ClassIO, FailedSaveKeepsTheOldFile) {
    namespace fs = std::filesystem;
    pelmtest::TempDir Dir;
    const std::string Folder = Dir.File("keep");
    fs::create_directory(Folder);
    const std::string Path = Folder + "/settings.xml";
    ASSERT_TRUE(pelmtest::WriteFile(Path, "old"));
    Settings s;
    EXPECT_FALSE(s.WriteToFile(Dir.File("no/such/folder/x.xml").c_str()));

    // The execute bits let the child's other user id pass through the temporary folder. Without
    // them the save could fail before it reached the folder under test.
    fs::permissions(Dir.Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    // Read and execute without write: the folder can be entered, but no entry can be created,
    // renamed or removed in it. The file's own permissions stay as they were.
    fs::permissions(Folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const pid_t Child = fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        // The group goes first, because after setuid the process would no longer have the right to
        // change it. Exit code 77 tells the parent to skip the test.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(77);
        }
        // The result is turned round: a save that fails exits with 0. _exit runs no destructors or
        // exit handlers, so the child can't act on the parent's temporary folder.
        _exit(s.WriteToFile(Path.c_str()) ? 1 : 0);
    }
    int Status = 0;
    waitpid(Child, &Status, 0);
    // Comes before the checks, since a failed ASSERT or the skip returns at once and would leave a
    // folder whose content can't be removed.
    fs::permissions(Folder, fs::perms::owner_all);
    // A child ended by a signal has no exit code to look at, so it fails here.
    ASSERT_TRUE(WIFEXITED(Status));
    if (WEXITSTATUS(Status) == 77) {
        GTEST_SKIP() << "cannot drop privileges here";
    }
    EXPECT_EQ(WEXITSTATUS(Status), 0) << "the save into a read-only folder reported success";
    EXPECT_EQ(pelmtest::ReadFile(Path), "old");
}

// One pass removes nodes that equal their counterpart in Y, but a parent emptied that way goes
// only in the next pass. B goes first, then A. C differs and stays with the 2 from X.
TEST_F(ClassIO, ShortFormPassesRemoveEmptiedNodes) {
    cXml X, Y;
    ASSERT_GT(X.Load("<R><A><B>1</B></A><C>2</C><L><E>5</E></L></R>"), 0);
    ASSERT_GT(Y.Load("<R><A><B>1</B></A><C>3</C><L><E>5</E></L></R>"), 0);
    // Set before the first pass. E is the same in both trees and stays only because its parent is
    // marked as a list.
    X.GetSubQuote("L")->IsList = true;
    bool Changed = false;
    cClass_ShortForm(&X, &Y, &Changed);
    EXPECT_TRUE(Changed);
    // Cleared so that the second pass has to set it again by itself.
    Changed = false;
    cClass_ShortForm(&X, &Y, &Changed);
    EXPECT_TRUE(Changed) << "the emptied A goes in the second pass";
    cStr s;
    X.GetXMLSource(&s, 0);
    EXPECT_STREQ(s.ToCharPtr(), "<R>\n <C>2</C>\n <L>\n  <E>5</E>\n </L>\n</R>\n");
}

// Inputs that once misbehaved, replayed into a tree and into the settings object.
TEST_F(ClassIO, RegressionInputs) {
    namespace fs = std::filesystem;
    const fs::path Folder = pelmtest::SourceDir() + "/tests/regressions/comms_class_xml";
    int Files = 0;
    for (const fs::directory_entry &e : fs::directory_iterator(Folder)) {
        const std::string Bytes = pelmtest::ReadFile(e.path().string());
        cXml Tree;
        // The result is ignored, because an input may be malformed. Load takes a C string, so
        // bytes after the first zero are not seen.
        Tree.Load(Bytes.c_str());
        Settings s;
        cStr Text(Bytes.c_str());
        s.ReadFromString(Text);
        cStr Again;
        // Whether or not the input was accepted, the object must still be in a state that can be
        // written.
        EXPECT_TRUE(s.WriteToString(&Again)) << e.path();
        Files++;
    }
    // Keeps the test from passing on an empty folder.
    EXPECT_GT(Files, 0);
}

namespace {

// A text member handled by a type named "cStr", the name the reload from a source file asks for.
class SourceText : public _cStr {
public:
    const char *GetClassName() override { return "cStr"; }
    cClass *new_element() override { return new (std::nothrow) SourceText; }
    cOneClassStorage *GetClassStorage() override {
        static cOneClassStorage *Cache = nullptr;
        // The storage name has to match GetClassName, since both stand for the same registered
        // type.
        return cClass_CachedStorage(Cache, "cStr");
    }
};

// Spells out the overrides by hand because XML_SAMPLE is undefined at the end of its header.
class Reloaded : public cClass {
public:
    cStr SourceFile;
    bool LoadingRules = false;
    int Value = 0;
    Item Part;
    const char *GetClassName() override { return "XmlReloaded"; }
    cClass *new_element() override { return new (std::nothrow) Reloaded; }
    cOneClassStorage *GetClassStorage() override {
        static cOneClassStorage *Cache = nullptr;
        return cClass_CachedStorage(Cache, "XmlReloaded");
    }
    Reloaded() { CallCtor(this); }
    ~Reloaded() override { CallDtor(this); }
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override {
        if (NeedsMemberRegistration()) {
            SourceText t;
            // Must come before the RegValue below, which looks for a type named "cStr".
            cClass_RegClass(&t, nullptr);
            RegValue("cStr", &SourceFile, "SourceFile");
            RegValue("_cBool", &LoadingRules, "LoadingRules");
            RegValue("_cInt", &Value, "Value");
            RegComposite(Part, "Part");
        }
    }
};

} // namespace

// The reload happens only with LoadingRules set, so the first call leaves Value alone although
// SourceFile already names a good file.
TEST_F(ClassIO, PostProcessReloadsFromTheSourceFile) {
    pelmtest::TempDir Dir;
    const std::string Path = Dir.File("source.xml");
    ASSERT_TRUE(pelmtest::WriteFile(Path, "<XmlReloaded><Value>42</Value><Part><Title>t</Title></Part></XmlReloaded>"));
    Reloaded r;
    r.SourceFile = Path.c_str();
    r.LoadPostProcess(&r, nullptr);
    EXPECT_EQ(r.Value, 0) << "only with loading rules";
    r.LoadingRules = true;
    // A marker that is neither the default nor the file's value, so the 42 can only come from the
    // reload.
    r.Value = 5;
    r.LoadPostProcess(&r, nullptr);
    EXPECT_EQ(r.Value, 42);
    EXPECT_STREQ(r.Part.Title.ToCharPtr(), "t");
    // The file has no LoadingRules. A plain read would have kept true, so the false shows a reset
    // to defaults first.
    EXPECT_FALSE(r.LoadingRules) << "the object was reset before the reload";
}
