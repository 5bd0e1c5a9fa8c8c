/*
 * Checks surface defaults and presets, the binary form written by Store and read by ReStore, and
 * the two ways of copying a surface. Most tests store a surface into a memory file, rewind or
 * damage it, restore it and compare the result with ExpectSameValues. Data chunks are checked
 * separately, because ReStore and CopyTo append to the target's chunks while assignment replaces
 * them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "comms/core/cFile.h"
#include "excomms/cSurface.h"

using comms::cColor;
using comms::cFile;
using comms::cMtlDataChunk;
using comms::cSurface;

namespace {

// The length comes from strlen, so the terminator is not stored and an empty string makes a chunk
// with no bytes.
cMtlDataChunk Chunk(unsigned int Tag, const char *Bytes) {
    cMtlDataChunk c;
    c.Tag = Tag;
    c.Bytes.AddRange(Bytes, int(std::strlen(Bytes)));
    return c;
}

void ExpectColor(const cColor &c, float r, float g, float b, float a) {
    EXPECT_FLOAT_EQ(c.r, r);
    EXPECT_FLOAT_EQ(c.g, g);
    EXPECT_FLOAT_EQ(c.b, b);
    EXPECT_FLOAT_EQ(c.a, a);
}

// Compares the five colours, eight floats and the smoothing flag. Name, maps and data chunks are
// left out, so tests that depend on them check them on their own.
void ExpectSameValues(const cSurface &a, const cSurface &b) {
    const cColor *ca[] = {&a.Color, &a.Ambient, &a.Diffuse, &a.Specular, &a.Gloss};
    const cColor *cb[] = {&b.Color, &b.Ambient, &b.Diffuse, &b.Specular, &b.Gloss};
    for (int i = 0; i < 5; i++) {
        ExpectColor(*ca[i], cb[i]->r, cb[i]->g, cb[i]->b, cb[i]->a);
    }
    const float fa[] = {a.Luminosity, a.Reflection, a.Reserved, a.Transparency, a.Translucency, a.Shininess, a.Bump,
                        a.SmoothAngle};
    const float fb[] = {b.Luminosity, b.Reflection, b.Reserved, b.Transparency, b.Translucency, b.Shininess, b.Bump,
                        b.SmoothAngle};
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(fa[i], fb[i]) << "float " << i;
    }
    EXPECT_EQ(a.Smoothing, b.Smoothing);
}

// Copies the bytes instead of casting the pointer, since an offset into the file need not be
// aligned for an int. The caller must make sure that four bytes exist at Offset.
int32_t IntAt(const cFile &f, int Offset) {
    int32_t v;
    std::memcpy(&v, f.GetBytes() + Offset, 4);
    return v;
}

// A surface whose every stored value differs from the defaults.
cSurface Unusual() {
    // Ruby supplies the ambient, diffuse, specular and shininess values that are not overwritten
    // below.
    cSurface s = cSurface::Ruby;
    s.Color = cColor(0.1f, 0.2f, 0.3f, 0.4f);
    s.Gloss = cColor(0.5f, 0.6f, 0.7f, 0.8f);
    s.Luminosity = 1.5f;
    s.Reflection = 2.5f;
    s.Reserved = 3.5f;
    s.Transparency = 4.5f;
    s.Translucency = 5.5f;
    s.Bump = 6.5f;
    s.Smoothing = true;
    s.SmoothAngle = 1.25f;
    return s;
}

} // namespace

TEST(cSurface, ConstructorsSetTheDocumentedValues) {
    const cSurface d;
    EXPECT_TRUE(d.Name.IsEmpty());
    ExpectColor(d.Color, 1, 1, 1, 1);
    ExpectColor(d.Ambient, 0, 0, 0, 0);
    ExpectColor(d.Diffuse, 1, 1, 1, 1);
    ExpectColor(d.Specular, 0, 0, 0, 0);
    ExpectColor(d.Gloss, 1, 1, 1, 1);
    EXPECT_EQ(d.Bump, 1.0f);
    EXPECT_FALSE(d.Smoothing);
    EXPECT_FLOAT_EQ(d.SmoothAngle, 0.52358335f);
    for (int k = 0; k < cSurface::MapCount; k++) {
        // A default surface has every map on slot 0, while the presets number them by index, as
        // checked for gold below.
        EXPECT_EQ(d.Maps[k].Slot, 0);
        EXPECT_TRUE(d.Maps[k].Enabled);
        EXPECT_EQ(d.Maps[k].Scale.x, 1.0f);
        EXPECT_TRUE(d.Maps[k].Load()) << "a map without a file has nothing to load";
    }

    const cSurface &g = cSurface::PolishedGold;
    EXPECT_STREQ(g.Name.ToCharPtr(), "Polished Gold");
    ExpectColor(g.Color, 1.0f / 255, 1.0f / 255, 1.0f / 255, 1);
    ExpectColor(g.Ambient, 0.24725f, 0.2245f, 0.0645f, 1);
    ExpectColor(g.Specular, 0.797357f, 0.723991f, 0.208006f, 1);
    ExpectColor(g.Gloss, 0, 0, 0, 1);
    EXPECT_FLOAT_EQ(g.Shininess, 83.2f);
    for (int k = 0; k < cSurface::MapCount; k++) {
        EXPECT_EQ(g.Maps[k].Slot, k);
    }
    EXPECT_FLOAT_EQ(cSurface::Emerald.Diffuse.a, 0.55f);
    // A null name is accepted and gives an empty one.
    EXPECT_TRUE(cSurface(nullptr, cColor(), cColor(), cColor(), 1.0f).Name.IsEmpty());
}

TEST(cSurface, DefaultStoresIn121BytesAndRestoresEqual) {
    const cSurface Original;
    cFile f;
    Original.Store(f);
    // The size is 4 for the chunk count, 4 for the version, 5 colours of 16 bytes, 8 floats of 4
    // and 1 for the smoothing flag: 4 + 4 + 80 + 32 + 1 = 121. Any change here alters the stored
    // format.
    ASSERT_EQ(f.GetSize(), 121);
    EXPECT_EQ(IntAt(f, 0), 0) << "chunk count";
    EXPECT_EQ(IntAt(f, 4), 1) << "version";

    // Starts from values unlike the stored ones, so a field that ReStore forgot to read would show
    // up as a difference.
    cSurface Back = Unusual();
    f.SetPosition(0);
    EXPECT_TRUE(Back.ReStore(f));
    EXPECT_EQ(f.GetPosition(), 121);
    ExpectSameValues(Back, Original);
}

TEST(cSurface, StoreRestoreKeepsValuesAndAppendsChunks) {
    cSurface Original = Unusual();
    Original.DataChunks.Add(Chunk(0x53555246, "abc"));
    Original.DataChunks.Add(Chunk(0x424C4F4B, ""));
    cFile f;
    f.WriteString("head|tail");
    // Position 5 lies just after the bar, so the surface has to go between the two words.
    f.SetPosition(5);
    Original.Store(f);
    // 9 bytes of text, 121 for the surface, then a tag and size of 8 bytes for each chunk plus its
    // data, 3 and 0: 149 in all.
    EXPECT_EQ(f.GetSize(), 9 + 121 + 8 + 3 + 8);
    EXPECT_EQ(std::memcmp(f.GetBytes() + f.GetSize() - 4, "tail", 4), 0) << "inserted, not overwritten";

    cSurface Back;
    // A chunk already present must survive, so the two restored ones land at indices 1 and 2.
    Back.DataChunks.Add(Chunk(1, "x"));
    f.SetPosition(5);
    EXPECT_TRUE(Back.ReStore(f));
    ExpectSameValues(Back, Original);
    ASSERT_EQ(Back.DataChunks.Count(), 3);
    EXPECT_EQ(Back.DataChunks[1].Tag, 0x53555246u);
    EXPECT_EQ(std::string(Back.DataChunks[1].Bytes.ToPtr(), 3), "abc");
    EXPECT_EQ(Back.DataChunks[2].Bytes.Count(), 0);
}

TEST(cSurface, RestoreOfUnknownVersionOrTruncatedValues) {
    const cSurface Stored = Unusual();
    cFile Full;
    Stored.Store(Full);

    // Version 2: chunks read, values untouched.
    {
        cFile f;
        f.Copy(Full.GetBytes(), Full.GetSize(), "");
        const int32_t Two = 2;
        // The version is at offset 4 only because this surface has no chunks; they are stored
        // between the count and the version.
        std::memcpy(f.GetData().ToPtr() + 4, &Two, 4);
        cSurface s;
        EXPECT_TRUE(s.ReStore(f));
        ExpectSameValues(s, cSurface());
    }
    // Ends right after the chunks: nothing further changes.
    {
        cFile f;
        // Four bytes hold just the chunk count, so the version is missing too; that still counts
        // as success and keeps the defaults.
        f.Copy(Full.GetBytes(), 4, "");
        cSurface s;
        EXPECT_TRUE(s.ReStore(f));
        ExpectSameValues(s, cSurface());
    }
    // Cut inside the values: what is missing reads 0.
    {
        cFile f;
        // Keeps the count, the version and one colour. The zero smoothing angle is the telling
        // check, as its default is not zero, whereas ambient is zero by default anyway.
        f.Copy(Full.GetBytes(), 8 + 16, "");
        cSurface s;
        EXPECT_TRUE(s.ReStore(f));
        ExpectColor(s.Color, 0.1f, 0.2f, 0.3f, 0.4f);
        ExpectColor(s.Ambient, 0, 0, 0, 0);
        EXPECT_EQ(s.SmoothAngle, 0.0f);
    }
}

TEST(cSurface, DamagedCountsAreRefused) {
    struct Row {
        const char *Why;
        std::vector<int32_t> Ints;
        int ChunksAfter;
    };
    // The ints are the chunk count, then tag and size of the first chunk. With a bad size the
    // count was acceptable, so one chunk has already been added when reading fails; with a bad
    // count none has. The values keep their defaults in every row.
    const Row Rows[] = {
        {"negative chunk count", {-1, 1}, 0},
        {"chunk count beyond the data", {0x7FFFFFFF, 1, 2, 3}, 0},
        {"chunk size beyond the data", {1, 7, 0x7FFFFFF0, 1}, 1},
        {"negative chunk size", {1, 7, -5, 1}, 1},
    };
    for (const Row &r : Rows) {
        cFile f;
        f.WriteBytes(r.Ints.data(), int(r.Ints.size() * 4));
        f.SetPosition(0);
        cSurface s;
        EXPECT_FALSE(s.ReStore(f)) << r.Why;
        EXPECT_EQ(s.DataChunks.Count(), r.ChunksAfter) << r.Why;
        ExpectSameValues(s, cSurface());
    }
}

TEST(cSurface, CopyToAppendsChunksAndKeepsMapsWhileAssignmentCopiesAll) {
    cSurface Source = Unusual();
    Source.Name = "src";
    Source.DataChunks.Add(Chunk(10, "aa"));
    Source.DataChunks.Add(Chunk(11, "bb"));
    Source.Maps[0].FileName = "color.png";

    cSurface Target;
    Target.DataChunks.Add(Chunk(9, "z"));
    Target.Maps[2].FileName = "bump.png";
    // CopyTo carries over name and values and appends chunks, giving 1 + 2 = 3, but leaves the
    // target's maps alone: the source's file name does not arrive and the target's own stays.
    Source.CopyTo(Target);
    EXPECT_STREQ(Target.Name.ToCharPtr(), "src");
    ExpectSameValues(Target, Source);
    ASSERT_EQ(Target.DataChunks.Count(), 3);
    EXPECT_EQ(Target.DataChunks[0].Tag, 9u);
    EXPECT_EQ(Target.DataChunks[2].Tag, 11u);
    EXPECT_TRUE(Target.Maps[0].FileName.IsEmpty());
    EXPECT_STREQ(Target.Maps[2].FileName.ToCharPtr(), "bump.png");

    cSurface Assigned;
    Assigned.DataChunks.Add(Chunk(9, "z"));
    Assigned = Source;
    EXPECT_EQ(Assigned.DataChunks.Count(), 2) << "exactly the source's chunks";
    EXPECT_STREQ(Assigned.Maps[0].FileName.ToCharPtr(), "color.png");
    // The map now names a file that does not load here, so Load fails, unlike for a map with no
    // file name.
    EXPECT_FALSE(Assigned.Maps[0].Load());
    // Changing the source after the assignment shows whether both surfaces use the same bytes.
    Source.DataChunks[0].Bytes[0] = 'X';
    EXPECT_EQ(Assigned.DataChunks[0].Bytes[0], 'a') << "chunks are copied, not shared";
}
