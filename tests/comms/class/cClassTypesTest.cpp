/*
 * Checks the built-in value types through the registry: each is looked up by name and handed a
 * pointer to plain data, which it loads from XML text, saves, resets, copies or matches against a
 * declared type and size. LoadText and SaveText wrap a single XML value for the tests of parsing
 * and formatting, while the round-trip test joins both directions and repeats them under a locale
 * with a decimal comma. Type runs the registration before each lookup, so the tests do not depend
 * on the order in which they run.
 */
#include "comms/class/cClassTypes.h"

#include "comms/class/cColorEdit.h"
#include "comms/platform/cLog.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

using namespace comms;

namespace {

// Init does nothing after its first run, so calling it each time costs little. The result is the
// registry's own prototype, which the caller must not delete, or null for an unknown name.
cClass *Type(const char *Name) {
    cClassTypes::Init();
    return cClass_GetClassFromPalette(Name);
}

// Loads Text into Data through the named type; the pager's text comes back in Messages.
bool LoadText(const char *TypeName, const char *Text, void *Data, std::string *Messages = nullptr) {
    cXml x("v");
    x.Assign_string(Text);
    cErrorPager Pager(true);
    const bool Loaded = Type(TypeName)->Load(x, Data, &Pager, nullptr);
    // The text is replaced and not appended, so Messages holds only what this one load reported.
    if (Messages != nullptr) {
        *Messages = Pager.Text.ToCharPtr();
    }
    return Loaded;
}

std::string SaveText(const char *TypeName, void *Data) {
    cXml x("v");
    Type(TypeName)->Save(x, Data, nullptr);
    // The text is copied into the returned string before x and its buffer go away.
    return x.Get_string();
}

} // namespace

TEST(cClassTypes, InitRegistersOnce) {
    cClassTypes::Init();
    ASSERT_TRUE(cClassTypes::Inited);
    // Counted after the first Init, so the second one below must neither add a storage nor replace
    // a prototype.
    const int Storages = COMMS_CGARB.Storages.Count();
    const char *Names[] = {"_cFloat",        "_cInt",          "_cStr",        "_cFloat2",       "_cFloat3",
                           "_cFloat4",       "_cVec2i",        "_cVec3i",      "_cColor",        "_cBool",
                           "_cBind",         "_cSliderI",      "_cSliderF",    "_cEditSliderI",  "_cEditSliderF",
                           "_cSliderRangedI", "_cSliderRangedF", "_cSeparator", "_cImageFile",    "_cModelFile",
                           "_cAnimFile",     "_cCameraFile",   "_cBspFile",    "_cXmlFile",      "_cSoundFile",
                           "_cImageID",      "_cLabel",        "cColorEdit"};
    for (const char *n : Names) {
        cClass *p = cClass_GetClassFromPalette(n);
        ASSERT_NE(p, nullptr) << n;
        EXPECT_STREQ(p->GetClassName(), n);
    }
    cClass *Before = cClass_GetClassFromPalette("_cInt");
    cClassTypes::Init();
    EXPECT_EQ(COMMS_CGARB.Storages.Count(), Storages);
    EXPECT_EQ(cClass_GetClassFromPalette("_cInt"), Before);
}

TEST(cClassTypes, LoadRules) {
    std::string Msg;
    // Targets start at values such as 9 that no expected result contains, so a load that left the
    // data untouched would be noticed.
    float f3[3] = {9, 9, 9};
    // The float types ignore surplus numbers, while the integer vectors below reject them. Too few
    // numbers fail for both, and a failed load leaves zeros rather than the old or half-read
    // values.
    EXPECT_TRUE(LoadText("_cFloat3", "1 2 3 4", f3));
    EXPECT_EQ(f3[0], 1);
    EXPECT_EQ(f3[2], 3);

    int v3[3] = {9, 9, 9};
    EXPECT_FALSE(LoadText("_cVec3i", "1 2 3 4", v3, &Msg));
    // The bitwise or is 0 only if all three are 0.
    EXPECT_EQ(v3[0] | v3[1] | v3[2], 0);
    EXPECT_EQ(Msg, "Parsing error during \"_cVec3i\" read from XML: 1 2 3 4\n");
    EXPECT_TRUE(LoadText("_cVec3i", "4 -5 6", v3));
    EXPECT_EQ(v3[1], -5);
    int v2[2] = {9, 9};
    EXPECT_FALSE(LoadText("_cVec2i", "1", v2, &Msg));
    EXPECT_EQ(Msg, "Parsing error during \"_cVec2i\" read from XML: 1\n");

    float f2[2] = {9, 9};
    EXPECT_FALSE(LoadText("_cFloat2", "5", f2, &Msg));
    EXPECT_EQ(f2[0], 0);
    EXPECT_EQ(f2[1], 0);
    EXPECT_EQ(Msg, "Parsing error during \"_cFloat2\" read from XML: 5\n");
    float f4[4];
    EXPECT_FALSE(LoadText("_cColor", "1 2", f4, &Msg));
    // The message names the type that does the parsing: _cColor reports as _cFloat4, and
    // _cSliderRangedF as _cFloat3.
    EXPECT_EQ(Msg, "Parsing error during \"_cFloat4\" read from XML: 1 2\n");
    EXPECT_FALSE(LoadText("_cSliderRangedF", "1 2", f3, &Msg));
    EXPECT_EQ(Msg, "Parsing error during \"_cFloat3\" read from XML: 1 2\n");

    struct BoolCase {
        const char *Text;
        bool Value;
    };
    // Leading blanks and tabs are skipped, then the text must start with "true" in lower case;
    // what follows is ignored. Anything else, even an empty text, means false and still counts as
    // a successful load.
    const BoolCase Bools[] = {{"  true", true}, {"trueish", true}, {"\ttrue", true}, {"True", false},
                              {"1", false},     {"yes", false},    {"", false},      {"tru", false}};
    for (const BoolCase &c : Bools) {
        // Starting from the opposite value proves that the load really wrote the result.
        bool b = !c.Value;
        EXPECT_TRUE(LoadText("_cBool", c.Text, &b)) << c.Text;
        EXPECT_EQ(b, c.Value) << c.Text;
    }

    int i = 9;
    EXPECT_FALSE(LoadText("_cInt", "", &i, &Msg));
    EXPECT_EQ(i, 0);
    EXPECT_EQ(Msg, "unable to read dword from XML: \n");
    float f = 9;
    EXPECT_FALSE(LoadText("_cSliderF", "abc", &f, &Msg));
    EXPECT_EQ(f, 0);
    EXPECT_EQ(Msg, "unable to read float from XML: abc\n");

    // A binding that cannot be read becomes -1, the same value its default constructor gives, and
    // not 0 as with the plain integer types.
    int Bind = 3;
    EXPECT_FALSE(LoadText("_cBind", "Space", &Bind, &Msg));
    EXPECT_EQ(Bind, -1);
    EXPECT_EQ(Msg, "Parsing error during \"int\" read from XML: Space\n");

    // An image number is not restored from text: the load succeeds but sets -1 whatever the text
    // says. A label is likewise emptied.
    int Image = 4;
    EXPECT_TRUE(LoadText("_cImageID", "12", &Image));
    EXPECT_EQ(Image, -1);
    cStr Label("shown");
    EXPECT_TRUE(LoadText("_cLabel", "text", &Label));
    EXPECT_TRUE(Label.IsEmpty());
    // Leading blanks are kept in file names, unlike in the boolean case above.
    cStr Path;
    EXPECT_TRUE(LoadText("_cXmlFile", "  a/b c.xml", &Path));
    EXPECT_STREQ(Path.ToCharPtr(), "  a/b c.xml");
}

TEST(cClassTypes, SaveTexts) {
    // Floats are written with three decimals, so finer digits are lost on saving: 0.12345 becomes
    // 0.123.
    float f = 0.12345f;
    EXPECT_EQ(SaveText("_cFloat", &f), "0.123");
    float f2[2] = {1, 2.5f};
    EXPECT_EQ(SaveText("_cFloat2", f2), "1.000 2.500");
    int v3[3] = {1, -2, 3};
    EXPECT_EQ(SaveText("_cSliderRangedI", v3), "1 -2 3");
    bool b = true;
    EXPECT_EQ(SaveText("_cBool", &b), "true");
    int Image = 7;
    EXPECT_EQ(SaveText("_cImageID", &Image), "");
    cStr Label("x");
    EXPECT_EQ(SaveText("_cLabel", &Label), "");
    int Bind = -1;
    EXPECT_EQ(SaveText("_cBind", &Bind), "-1");
}

TEST(cClassTypes, Defaults) {
    int i3[3] = {5, 5, 5};
    // CallCtor gets the address of raw data, not of a cClass object, and overwrites all three
    // numbers. The last of them defaults to 1.
    Type("_cSliderRangedI")->CallCtor(i3);
    EXPECT_EQ(i3[2], 1);
    float f3[3] = {5, 5, 5};
    Type("_cSliderRangedF")->CallCtor(f3);
    EXPECT_EQ(f3[0], 0);
    EXPECT_EQ(f3[2], 1);
    int Bind = 5;
    Type("_cBind")->CallCtor(&Bind);
    EXPECT_EQ(Bind, -1);
    cStr s("some text long enough to live on the heap");
    // The string is emptied but keeps its buffer, so CallCtor works on a live cStr instead of
    // building a new one over it, which would lose the heap memory.
    const int Capacity = s.Capacity();
    Type("_cModelFile")->CallCtor(&s);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.Capacity(), Capacity);
}

TEST(cClassTypes, CompatibleWith) {
    struct Case {
        const char *Type, *Name;
        int Size;
        bool Answer;
    };
    // Some types go by size alone, so _cInt takes anything of 4 bytes. _cFloat goes by name and
    // accepts "float" even with size 8. The vectors need both to fit: "cVec3" with 12 bytes
    // passes, "cVec4" with 12 does not. _cFloat4 and _cColor refuse each other's names although
    // both hold four floats.
    const Case Cases[] = {
        {"_cInt", "anything", 4, true},     {"_cInt", "int", 8, false},       {"_cSliderI", "x", 4, true},
        {"_cBool", "bool", 1, true},        {"_cBool", "bool", 4, false},     {"_cFloat", "float", 8, true},
        {"_cFloat", "double", 4, false},    {"_cFloat2", "cVec2", 8, true},   {"_cFloat2", "cVec2", 12, false},
        {"_cFloat3", "cVec3", 12, true},    {"_cFloat3", "cAngles", 12, true}, {"_cFloat3", "cVec4", 12, false},
        {"_cFloat4", "cVec4", 16, true},    {"_cFloat4", "cColor", 16, false}, {"_cColor", "cColor", 16, true},
        {"_cColor", "cVec4", 16, false},    {"_cVec2i", "cVec.int.2", 8, true}, {"_cVec2i", "cVec2", 8, false},
        {"_cVec3i", "cVec.int.3", 12, true}, {"_cVec3i", "cVec.int.3", 8, false}, {"_cImageID", "int", 4, true},
        {"_cImageID", "float", 4, false},   {"_cBind", "int", 4, true},       {"_cBind", "int", 2, false},
        {"_cStr", "anything", 3, true},     {"_cSeparator", "x", 0, true},
    };
    for (const Case &c : Cases) {
        EXPECT_EQ(Type(c.Type)->CompatibleWith(c.Name, c.Size), c.Answer) << c.Type << " " << c.Name << " " << c.Size;
    }
}

TEST(cClassTypes, ColorEdit) {
    cColorEdit c;
    EXPECT_EQ(c.Color.r, 1);
    EXPECT_EQ(c.Modulator[2], 2);
    c.Color = cColor(0.25f, 0.5f, 0.75f, 1);
    c.Modulator[0] = 1.5f;
    // No name is given here, because Save names the element itself.
    cXml x;
    c.Save(x, &c);
    EXPECT_STREQ(x.GetQuoteName(), "cColorEdit");
    ASSERT_EQ(x.GetNSubQuotes(), 2);
    EXPECT_STREQ(x.GetSubQuote(0)->GetQuoteName(), "Color");
    EXPECT_STREQ(x.GetSubQuote(0)->Get_string(), "0.250 0.500 0.750 1.000");
    EXPECT_STREQ(x.GetSubQuote(1)->GetQuoteName(), "Modulator");
    // Red, Green, Blue and Alpha are views of the floats in Color. Saving them as well would store
    // the same values twice, so only Color and Modulator are written.
    for (const char *n : {"Red", "Green", "Blue", "Alpha"}) {
        EXPECT_EQ(x.GetSubQuote(n), nullptr) << n;
    }
    cColorEdit d;
    cErrorPager Pager(true);
    EXPECT_TRUE(d.Load(x, &d, &Pager));
    // Exact comparison works because 0.5 and 1.5 survive three decimals unchanged.
    EXPECT_EQ(d.Color.g, 0.5f);
    EXPECT_EQ(d.Modulator[0], 1.5f);
    // The component sliders edit the colour's own floats.
    EXPECT_EQ(d.GetFloatField("Green", -1), 0.5f);
    float *Blue = nullptr;
    ASSERT_TRUE(d.FindElementByName("Blue", nullptr, reinterpret_cast<void **>(&Blue), nullptr, &d));
    // The element's data pointer is the address inside d.Color, so an edit through the slider
    // changes the colour with no copying back.
    EXPECT_EQ(Blue, &d.Color.b);
    EXPECT_TRUE(d.CheckDirectCasting());
}

// Every type that saves a value reads it back, also under a comma-decimal locale.
TEST(cClassTypes, RoundTripsInAnyLocale) {
    // "C" comes first, so the plain round trip has been checked even where the second locale is
    // missing and the rest is skipped.
    for (const char *Locale : {"C", "de_DE.UTF-8"}) {
        if (std::setlocale(LC_ALL, Locale) == nullptr) {
            GTEST_SKIP() << Locale << " is not installed (tools/setup generates it)";
        }
        int i = -123456, v2[2] = {7, -8}, v3[3] = {1, 2, 3}, Bind = 42;
        // Every fraction here fits in three decimals. The results are compared byte by byte, so a
        // value such as 0.0005 would be rounded on saving and fail.
        float f = -2.5f, f2[2] = {0.125f, 3}, f3[3] = {1.5f, -1, 0.001f}, f4[4] = {1, 2, 3, 4.75f};
        bool b = true;
        cStr s("a <b> & c\n d");
        struct Row {
            const char *Type;
            void *Data;
            size_t Size;
        };
        const Row Rows[] = {
            {"_cInt", &i, sizeof i},           {"_cSliderI", &i, sizeof i},   {"_cEditSliderI", &i, sizeof i},
            {"_cFloat", &f, sizeof f},         {"_cSliderF", &f, sizeof f},   {"_cEditSliderF", &f, sizeof f},
            {"_cBool", &b, sizeof b},          {"_cFloat2", f2, sizeof f2},   {"_cFloat3", f3, sizeof f3},
            {"_cSliderRangedF", f3, sizeof f3}, {"_cFloat4", f4, sizeof f4},   {"_cColor", f4, sizeof f4},
            {"_cVec2i", v2, sizeof v2},        {"_cVec3i", v3, sizeof v3},    {"_cSliderRangedI", v3, sizeof v3},
            {"_cBind", &Bind, sizeof Bind},
        };
        for (const Row &r : Rows) {
            cXml x("v");
            Type(r.Type)->Save(x, r.Data, nullptr);
            EXPECT_EQ(std::strchr(x.Get_string(), ','), nullptr) << r.Type << " " << Locale;
            // Sixteen bytes hold the largest row, four floats. Only the first Size bytes are
            // compared, so smaller types leave the rest at zero.
            unsigned char Back[16] = {};
            cErrorPager Pager(true);
            EXPECT_TRUE(Type(r.Type)->Load(x, Back, &Pager, nullptr)) << r.Type << " " << Locale;
            EXPECT_EQ(std::memcmp(Back, r.Data, r.Size), 0) << r.Type << " " << Locale << " " << x.Get_string();
        }
        for (const char *t : {"_cStr", "_cImageFile", "_cModelFile", "_cAnimFile", "_cCameraFile", "_cBspFile",
                              "_cSoundFile", "_cXmlFile"}) {
            cXml x("v");
            Type(t)->Save(x, &s, nullptr);
            cStr Text;
            // Strings pass through the complete XML source and a fresh parse, not just through the
            // element's text. This checks that characters such as < and & are escaped on the way
            // out and restored on the way in.
            x.GetXMLSource(&Text, 0);
            cXml y;
            ASSERT_GT(y.Load(Text.ToCharPtr()), 0);
            cStr Back;
            EXPECT_TRUE(Type(t)->Load(y, &Back, nullptr, nullptr));
            // Outer blanks and line breaks of a value are not kept by the text form.
            EXPECT_STREQ(Back.ToCharPtr(), s.ToCharPtr()) << t;
        }
    }
    // The locale is set for the whole process and would otherwise affect number formatting in the
    // tests that follow.
    std::setlocale(LC_ALL, "C");
}

TEST(cClassTypes, CopiesValues) {
    float a[4] = {1, 2, 3, 4}, b[4] = {};
    EXPECT_TRUE(Type("_cColor")->FullCopy(a, nullptr, Type("_cColor"), b, nullptr, nullptr));
    EXPECT_EQ(b[3], 4);
    cStr s("text"), t;
    // A label is copied in full even though its Save writes nothing and its Load empties the
    // target. Copying does not go through the text form.
    EXPECT_TRUE(Type("_cLabel")->FullCopy(&s, nullptr, Type("_cLabel"), &t, nullptr, nullptr));
    EXPECT_STREQ(t.ToCharPtr(), "text");
    // A separator has no data, so its copy succeeds with every argument null.
    EXPECT_TRUE(Type("_cSeparator")->FullCopy(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_TRUE(Type("_cSeparator")->ForceProperty());
}
