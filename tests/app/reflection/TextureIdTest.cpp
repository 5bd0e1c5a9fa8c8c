// Texture id members in both stored forms: the text form names the texture through the render
// layer's hooks, the binary form keeps the number.
#include "app/core/BinStream.h"
#include "app/reflection/xmlQuote.h"
#include "tests/app/reflection/ReflectionSamples.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class Textured : public BaseClass {
public:
    PELM_CLASS_BASICS(Textured)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override {
        // Done is shared by every Textured object, so the two members are registered on the first
        // call only.
        static bool Done = false;
        if (!Done) {
            Done = true;
            SAMPLE_MEMBER(_TextureID, Tex, "Tex", nullptr);
            SAMPLE_MEMBER(_int, Other, "Other", nullptr);
        }
    }
    int32_t Tex = -1;
    int32_t Other = 0;
};

// A render layer with three textures, ids 10 to 12.
const char *const Names[] = {"bricks", "sand", "moss"};
// Ids map to Names by ID - 10, so 11 gives "sand". Any other id, -1 included, gives an empty
// string and not null.
const char *NameOf(int ID) { return ID >= 10 && ID <= 12 ? Names[ID - 10] : ""; }
// The inverse of NameOf: position i becomes id 10 + i, so "moss" gives 12. A name that is not
// listed, the empty one too, gives -1. The second argument is ignored.
int IdOf(const char *Name, int) {
    for (int i = 0; i < 3; i++) {
        if (std::strcmp(Name, Names[i]) == 0) {
            return 10 + i;
        }
    }
    return -1;
}

class TextureIdTest : public testing::Test {
protected:
    void SetUp() override {
        // The hooks are static and outlive the fixture, so the old ones are kept for TearDown to
        // put back.
        SavedName = _TextureID::GetTextureName;
        SavedId = _TextureID::GetTextureID;
        _TextureID::GetTextureName = NameOf;
        _TextureID::GetTextureID = IdOf;
    }
    void TearDown() override {
        _TextureID::GetTextureName = SavedName;
        _TextureID::GetTextureID = SavedId;
    }
    const char *(*SavedName)(int) = nullptr;
    int (*SavedId)(const char *, int) = nullptr;
};

std::string Source(xmlQuote &q) {
    DString s;
    q.GetXMLSource(&s, 0);
    return s.cpchar();
}

} // namespace

TEST_F(TextureIdTest, TextFormNamesTheTexture) {
    struct Row {
        const char *Why;
        int32_t Tex;
        const char *Element; // as written
        int32_t Back;
    } Rows[] = {
        {"a known texture by name", 11, "<Tex>sand</Tex>", 11},
        {"none is written as nothing and reads back as none", -1, "<Tex></Tex>", -1},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        Textured a;
        a.Tex = r.Tex;
        a.Other = 5;
        xmlQuote Root;
        a.Save(Root, &a);
        const std::string Text = Source(Root);
        EXPECT_NE(Text.find(r.Element), std::string::npos) << Text;

        xmlQuote Parsed;
        ASSERT_GT(Parsed.Load(Text.c_str()), 0);
        Textured b;
        // Tex starts at -1, the value the second row expects. Setting 0 first means both rows pass
        // only if Load writes the member, even from an empty element.
        b.Tex = 0;
        ErrorPager Errors;
        b.Load(Parsed, &b, &Errors);
        EXPECT_EQ(b.Tex, r.Back);
        EXPECT_EQ(b.Other, 5);
    }
    // A name the render layer does not know reads as none.
    xmlQuote Parsed;
    ASSERT_GT(Parsed.Load("<Textured>\n <Tex>gravel</Tex>\n</Textured>\n"), 0);
    Textured c;
    // Starts from a valid id, so the -1 below must come from the failed lookup.
    c.Tex = 12;
    ErrorPager Errors;
    c.Load(Parsed, &c, &Errors);
    EXPECT_EQ(c.Tex, -1);
}

TEST_F(TextureIdTest, BinaryFormKeepsTheNumber) {
    // 0x12345678 names no texture and has four different bytes, so a lookup or a wrong byte order
    // would show.
    for (const int32_t Tex : {11, -1, 0x12345678}) {
        SCOPED_TRACE(Tex);
        Textured a;
        a.Tex = Tex;
        a.Other = 3;
        MemoryBinStream m;
        a.SaveBin(&a, nullptr, &m, nullptr, nullptr);
        // The number is stored as is, least significant byte first; no name is looked up.
        const std::string Bytes(reinterpret_cast<const char *>(m.GetData()), size_t(m.Size()));
        // -1 is four equal bytes, which say nothing about order; the round trip below covers it.
        if (Tex != -1) {
            const char Little[4] = {char(Tex & 0xFF), char((Tex >> 8) & 0xFF), char((Tex >> 16) & 0xFF),
                                    char((Tex >> 24) & 0xFF)};
            EXPECT_NE(Bytes.find(std::string(Little, 4)), std::string::npos);
        }
        // Loading runs without hooks, so the number has to come back without a name.
        _TextureID::GetTextureName = nullptr;
        _TextureID::GetTextureID = nullptr;
        Textured b;
        ASSERT_TRUE(b.LoadBin(&b, nullptr, &m, nullptr));
        // Loading must consume exactly what saving wrote.
        EXPECT_EQ(m.BytesLeft(), 0);
        EXPECT_EQ(b.Tex, Tex);
        EXPECT_EQ(b.Other, 3);
        // The next turn saves with the hooks in place again.
        _TextureID::GetTextureName = NameOf;
        _TextureID::GetTextureID = IdOf;
    }
}
