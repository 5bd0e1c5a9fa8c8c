/*
 * Writes layered documents to a temporary folder, checks the bytes at fixed offsets and reads the
 * files back, then feeds the reader files built by hand. The write tests go through OneLayer and
 * Written, and their offsets hold only while the first layer has four channels. The read tests
 * assemble a file from Layer and Channel records or from raw fields, which lets them state
 * lengths, counts and compressions that the writer would not produce. A failed read of a damaged
 * file must return false and leave a fresh document without layers, and a failed write must leave
 * the file already on disk as it was.
 */
#include "app/psd/PSD.h"

#include "PsdTestFiles.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include <zlib.h>

using namespace psdtest;

namespace {

// Offsets in a written file whose first layer has four channels.
constexpr size_t AtL1 = 34, AtL2 = 38, AtCount = 42, AtKey = 90, AtFlags = 96, AtExtra = 98, AtName = 110;

// A w x h document with one layer of four channels, all pixels Pixel.
void OneLayer(psd_io &d, int w, int h, const char *Name, unsigned int Pixel = 0xFF102030) {
    d.Width = w;
    d.Height = h;
    // The buffer takes its size from the document, so Width and Height have to be set before the
    // layer is added.
    std::vector<unsigned int> p(size_t(w) * h, Pixel);
    // A fatal assertion leaves only this helper, not the calling test, and it compiles only in a
    // function that returns void.
    ASSERT_TRUE(d.AddRGBMASK(p.data(), Name));
}

std::string Written(psd_io &d, const pelmtest::TempDir &Dir) {
    // The name is fixed, so a second call in the same folder replaces the earlier file. The bytes
    // are returned, so the caller does not depend on the file staying there.
    const std::string Path = Dir.File("w.psd");
    EXPECT_TRUE(d.Write(Path.c_str()));
    return pelmtest::ReadFile(Path);
}

bool ReadBytes(psd_io &d, const std::string &File, const pelmtest::TempDir &Dir) {
    // Uses another name than Written does, so reading altered bytes back does not overwrite the
    // file that was written.
    const std::string Path = Dir.File("r.psd");
    pelmtest::WriteFile(Path, File);
    return d.Read(Path.c_str());
}

Channel RawChannel(unsigned short ID, const std::string &Plane) { return Channel{ID, 0, Plane}; }

// Builds an uncompressed layer whose planes can be told apart: channel c is filled with 10 * (c +
// 1), so the first holds 10 and the fourth 40. The ID table has six entries, so nChannels must not
// exceed 6.
Layer RawLayer(int Left, int Top, int w, int h, int nChannels, const std::string &Name = "L") {
    Layer l;
    l.Left = Left;
    l.Top = Top;
    l.Right = Left + w;
    l.Bottom = Top + h;
    const unsigned short IDs[] = {0xFFFF, 0, 1, 2, 0xFFFE, 3};
    for (int c = 0; c < nChannels; c++) {
        l.Channels.push_back(RawChannel(IDs[c], std::string(size_t(w) * h, char(10 * (c + 1)))));
    }
    l.Name = Name;
    return l;
}

std::string Zipped(const std::string &Plain) {
    // On input n is the room available, and compress changes it to the size really used. The
    // string is cut to that size afterwards so no filler ends up in the channel.
    uLongf n = compressBound(uLong(Plain.size()));
    std::string Out(n, '\0');
    compress(reinterpret_cast<Bytef *>(&Out[0]), &n, reinterpret_cast<const Bytef *>(Plain.data()), uLong(Plain.size()));
    Out.resize(n);
    return Out;
}

} // namespace

TEST(PsdWrite, NamesArePaddedToFourBytes) {
    pelmtest::TempDir Dir;
    // P is the size of the whole name field, length byte included, rounded up to a multiple of
    // four: "abc" takes 1 + 3 = 4, while "abcd" takes 1 + 4 = 5 and grows to 8. An empty name
    // still takes 4.
    struct Case {
        const char *Name;
        unsigned P;
    } Cases[] = {{"abc", 4}, {"abcd", 8}, {"", 4}, {"abcdefg", 8}};
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Name);
        psd_io d;
        OneLayer(d, 2, 2, c.Name);
        const std::string f = Written(d, Dir);
        // The 8 counts the two 4-byte fields between the extra length and the name: AtName -
        // AtExtra - 4 = 110 - 98 - 4.
        EXPECT_EQ(U32At(f, AtExtra), c.P + 8);
        EXPECT_EQ(unsigned(uint8_t(f[AtName])), std::strlen(c.Name));
        EXPECT_EQ(f.substr(AtName + 1, std::strlen(c.Name)), c.Name);
        EXPECT_EQ(f.substr(AtName + 1 + std::strlen(c.Name), c.P - 1 - std::strlen(c.Name)),
                  std::string(c.P - 1 - std::strlen(c.Name), '\0'));
        // Channel data starts right behind the name only because this document has one layer and
        // that layer is not locked; a lock block would come in between.
        EXPECT_EQ(f.substr(AtName + c.P, 2), std::string("\0\1", 2)); // the first channel's compression
    }
}

TEST(PsdWrite, LongNamesAreCutAtACharacterBoundary) {
    pelmtest::TempDir Dir;
    // The length byte allows at most 255, and a cut there would keep just the first half of a
    // 2-byte character. The writer has to step back to 254.
    std::string Name(254, 'a');
    Name += "\xC3\xA9\xC3\xA9"; // two 2-byte characters: the first ends at byte 256
    psd_io d;
    OneLayer(d, 2, 2, Name.c_str());
    const std::string f = Written(d, Dir);
    EXPECT_EQ(unsigned(uint8_t(f[AtName])), 254u);
    psd_io Back;
    ASSERT_TRUE(ReadBytes(Back, f, Dir));
    EXPECT_STREQ(Back.Layers[0]->Name.cpchar(), std::string(254, 'a').c_str());
}

TEST(PsdWrite, LockedAndHiddenLayersCarryTheirFlags) {
    pelmtest::TempDir Dir;
    struct Case {
        bool Locked, Hidden;
        // Hiding sets the value 2 and locking sets 1 + 4 + 8 = 13, so both together give 15.
        unsigned Flags;
    } Cases[] = {{false, false, 0}, {false, true, 2}, {true, false, 13}, {true, true, 15}};
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Flags);
        psd_io d;
        OneLayer(d, 2, 2, "abc");
        d.Layers[0]->TranspProtected = c.Locked;
        d.Layers[0]->Invisible = c.Hidden;
        const std::string f = Written(d, Dir);
        EXPECT_EQ(unsigned(uint8_t(f[AtFlags])), c.Flags);
        // The 4 is the padded name "abc" and the 8 the two fields before it. A lock adds 16: the
        // signature, the key, the block length and a 4-byte value.
        EXPECT_EQ(U32At(f, AtExtra), 4u + 8u + (c.Locked ? 16u : 0u));
        if (c.Locked) {
            // The explicit length 12 matters, since the literal contains zero bytes that would
            // otherwise end the string after the key.
            EXPECT_EQ(f.substr(AtName + 4, 12), std::string("8BIMlspf\0\0\0\4", 12));
            EXPECT_EQ(U32At(f, AtName + 16), 7u);
        }
        psd_io Back;
        ASSERT_TRUE(ReadBytes(Back, f, Dir));
        EXPECT_EQ(Back.Layers[0]->TranspProtected, c.Locked);
        EXPECT_EQ(Back.Layers[0]->Invisible, c.Hidden);
    }
}

TEST(PsdWrite, SectionLengthsFrameTheLayersAndTheMergedImageIsWhite) {
    pelmtest::TempDir Dir;
    psd_io d;
    // Two layers with different pixels make sure the lengths cover more than one record, and that
    // the white merged image does not come from the layers: one of them is opaque black.
    OneLayer(d, 64, 64, "one", 0xFF000000);
    OneLayer(d, 64, 64, "two", 0x80FFFFFF);
    const std::string f = Written(d, Dir);
    const unsigned L1 = U32At(f, AtL1), L2 = U32At(f, AtL2);
    // The layer info runs to the global mask length, which is followed by the merged image.
    EXPECT_EQ(L1 - L2, 8u);
    EXPECT_EQ(L2 % 2, 0u);
    EXPECT_EQ(U32At(f, AtL2 + 4 + L2), 0u);
    // After the section come a 2-byte compression field and three raw planes of 64 * 64 bytes, and
    // nothing more.
    EXPECT_EQ(f.size(), AtL2 + size_t(L1) + 2 + 64 * 64 * 3);
    EXPECT_EQ(U16At(f, AtL2 + L1), 0u);
    EXPECT_EQ(f.substr(f.size() - 64 * 64 * 3), std::string(64 * 64 * 3, '\xFF'));
    EXPECT_EQ(U16At(f, AtCount), 2u);
    // Written layers are packed and stay so.
    EXPECT_TRUE(d.Layers[0]->Packed);
    EXPECT_TRUE(d.Layers[1]->Packed);
}

TEST(PsdWrite, BlendKeysOfOperations) {
    pelmtest::TempDir Dir;
    // Back differs from Op where an operation has no key of its own: 25 is written as normal and
    // returns as 0, and 23 and 24 return as the operations whose keys they share.
    struct Case {
        int Op;
        const char *Key;
        int Back;
    } Cases[] = {{0, "norm", 0}, {18, "smud", 18}, {25, "norm", 0}, {23, "mul ", 3}, {24, "over", 10}};
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Op);
        psd_io d;
        OneLayer(d, 2, 2, "abc");
        d.Layers[0]->BlendOp = c.Op;
        const std::string f = Written(d, Dir);
        EXPECT_EQ(f.substr(AtKey, 4), c.Key);
        psd_io Back;
        ASSERT_TRUE(ReadBytes(Back, f, Dir));
        EXPECT_EQ(Back.Layers[0]->BlendOp, c.Back);
    }
}

TEST(PsdWrite, RoundTripKeepsLayersAndPixels) {
    pelmtest::TempDir Dir;
    psd_io d;
    d.Width = 5;
    d.Height = 4;
    std::vector<unsigned char> p(5 * 4 * 3);
    for (size_t i = 0; i < p.size(); i++) {
        // Multiplying by 7 gives the 60 samples different values, so swapped channels, rows or
        // pixels cannot compare equal.
        p[i] = static_cast<unsigned char>(i * 7);
    }
    ASSERT_EQ(d.AddMultichannel8bit(p.data(), 3, "rgb"), 0);
    d.Layers[0]->Opacity = 128;
    const std::string f = Written(d, Dir);
    psd_io Back;
    ASSERT_TRUE(ReadBytes(Back, f, Dir));
    EXPECT_EQ(Back.Width, 5);
    EXPECT_EQ(Back.Height, 4);
    ASSERT_EQ(Back.Layers.Count(), 1);
    EXPECT_EQ(Back.Layers[0]->Opacity, 128);
    // Reading leaves the planes unpacked, whereas writing leaves the writer's own layers packed.
    EXPECT_FALSE(Back.Layers[0]->Packed);
    int n = 0;
    unsigned char *q = Back.GetMultichannel8bit(n, "rgb");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(std::vector<unsigned char>(q, q + p.size()), p);
    // The getter hands over an array made for the caller, who has to release it with delete[].
    delete[] q;
}

TEST(PsdWrite, SixteenBitSamplesGoBigEndianAndComeBack) {
    pelmtest::TempDir Dir;
    psd_io d;
    d.Width = 2;
    d.Height = 1;
    d.Depth = 16;
    const unsigned short p[2] = {0x1234, 0xABCD};
    ASSERT_EQ(d.AddMultichannel16bit(p, 1, "grey"), 0);
    const std::string f = Written(d, Dir);
    // The two leading zeros are the compression field for raw data, so the match also shows that
    // the 16-bit samples were not packed. The high byte of each sample comes first.
    EXPECT_NE(f.find(std::string("\0\0\x12\x34\xAB\xCD", 6)), std::string::npos);
    psd_io Back;
    ASSERT_TRUE(ReadBytes(Back, f, Dir));
    EXPECT_EQ(Back.Depth, 16);
    int n = 0;
    unsigned short *q = Back.GetMultichannel16bit(n, 0);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(q[0], 0x1234);
    EXPECT_EQ(q[1], 0xABCD);
    delete[] q;
}

TEST(PsdWrite, FailuresKeepTheOldFile) {
    pelmtest::TempDir Dir;
    const std::string Path = Dir.File("keep.psd");
    pelmtest::WriteFile(Path, "old");
    struct Case {
        const char *Why;
        // Each function damages a document that was valid a moment before, so the one change is
        // the reason the write fails.
        void (*Spoil)(psd_io &d);
    } Cases[] = {
        {"width above the format's limit", [](psd_io &d) { d.Width = 30001; }},
        {"no size", [](psd_io &d) { d.Width = 0; }},
        {"depth 32", [](psd_io &d) { d.Depth = 32; }},
        {"a layer with a negative rectangle", [](psd_io &d) { d.Layers[0]->Right = -5; }},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Why);
        psd_io d;
        OneLayer(d, 2, 2, "x");
        c.Spoil(d);
        EXPECT_FALSE(d.Write(Path.c_str()));
        // Checked after each case, so a writer that opens or truncates the target before it has
        // validated the document would be caught.
        EXPECT_EQ(pelmtest::ReadFile(Path), "old");
    }
    psd_io d;
    OneLayer(d, 2, 2, "x");
    // keep.psd is an ordinary file, so no folder can exist beneath it and the output cannot be
    // created.
    EXPECT_FALSE(d.Write((Path + "/under/a/file.psd").c_str()));
    // A folder in the way cannot be replaced.
    EXPECT_FALSE(d.Write(Dir.Path().c_str()));
}

TEST(PsdRead, LayerCountsAndRecords) {
    pelmtest::TempDir Dir;
    std::vector<Layer> Three = {RawLayer(0, 0, 2, 2, 4, "a"), RawLayer(0, 0, 2, 2, 4, "b"),
                                RawLayer(0, 0, 2, 2, 4, "c")};
    psd_io d;
    ASSERT_TRUE(ReadBytes(d, LayeredFile(2, 2, 8, -3, Three), Dir)) << "a negative count is its absolute value";
    ASSERT_EQ(d.Layers.Count(), 3);
    EXPECT_STREQ(d.Layers[2]->Name.cpchar(), "c");

    // All 151 layers are really present in the file, so the read is refused for their number and
    // not for missing data.
    std::vector<Layer> Many(151, RawLayer(0, 0, 1, 1, 1));
    psd_io e;
    EXPECT_FALSE(ReadBytes(e, LayeredFile(2, 2, 8, 151, Many), Dir));
    EXPECT_EQ(e.Layers.Count(), 0);
    EXPECT_EQ(e.Width, 2) << "the header fields stay set";

    // One record is reused and only its key changes. The unknown key "zzzz" must still load, as
    // operation 0, and not fail the file.
    Layer Keyed = RawLayer(0, 0, 1, 1, 1);
    struct Case {
        const char *Key;
        int Op;
    } Keys[] = {{"smud", 18}, {"zzzz", 0}, {"lum ", 22}};
    for (const Case &c : Keys) {
        Keyed.Key = c.Key;
        psd_io k;
        ASSERT_TRUE(ReadBytes(k, LayeredFile(2, 2, 8, 1, {Keyed}), Dir));
        EXPECT_EQ(k.Layers[0]->BlendOp, c.Op) << c.Key;
    }
}

TEST(PsdRead, FifthChannelIsConsumedWithoutAPlane) {
    pelmtest::TempDir Dir;
    Layer Five = RawLayer(0, 0, 2, 2, 5, "five");
    // The fifth entry of the ID table is 0xFFFE, which the reader treats as a mask. ID 3 makes it
    // an ordinary extra channel.
    Five.Channels[4].ID = 3;
    psd_io d;
    ASSERT_TRUE(ReadBytes(d, LayeredFile(2, 2, 8, 2, {Five, RawLayer(0, 0, 2, 2, 4, "next")}), Dir));
    ASSERT_EQ(d.Layers.Count(), 2);
    // Channels counts what the file declares while Data stops at four planes, so code that loops
    // over Channels must not index Data with it.
    EXPECT_EQ(d.Layers[0]->Channels, 5);
    EXPECT_EQ(d.Layers[0]->Data.Count(), 4);
    EXPECT_EQ(d.Layers[0]->Data[3][0], 40);
    EXPECT_EQ(d.Layers[1]->Data[0][0], 10) << "the next layer starts after the fifth channel's bytes";
    // Reading it through the pixel getters never touches a plane that is not there.
    int n = 0;
    unsigned char *p = d.GetMultichannel8bit(n, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(p[0], 10);
    EXPECT_EQ(p[3], 40);
    // The getter still returns five samples per pixel, in stored order, and the fifth reads 0
    // because it has no plane.
    EXPECT_EQ(p[4], 0);
    delete[] p;
}

TEST(PsdRead, MasksAndEmptyChannelsGetNoPlane) {
    pelmtest::TempDir Dir;
    Layer l = RawLayer(0, 0, 2, 2, 4);
    // Nine bytes would not fit the layer's 2 x 2 rectangle, so the reader has to skip them by the
    // channel length and not by the plane size.
    l.Channels[0] = Channel{0xFFFE, 0, std::string(9, '\x55')}; // a mask of its own size
    l.Channels[1].Length = 0;                                    // a channel with no data at all
    l.Channels[1].Payload.clear();
    l.Channels[1].Compression = 0;
    // The builder writes the compression field for every channel; drop the empty one's.
    std::string f = LayeredFile(2, 2, 8, 1, {l});
    // Finds the mask's compression field through the two payload bytes that follow it. Two more
    // bytes of compression and nine of payload then lead to the empty channel.
    const size_t Data = f.find(std::string("\0\0\x55\x55", 4));
    ASSERT_NE(Data, std::string::npos);
    f.erase(Data + 2 + 9, 2); // the empty channel's compression field
    // The section lengths lose the same two bytes.
    f[AtL1 + 3] = char(uint8_t(f[AtL1 + 3]) - 2);
    // Only the low byte of each big-endian length is changed, so this works as long as that byte
    // is at least 2 and no borrow is needed.
    f[AtL2 + 3] = char(uint8_t(f[AtL2 + 3]) - 2);
    psd_io d;
    ASSERT_TRUE(ReadBytes(d, f, Dir));
    // Channels without a plane keep a null entry, so the later ones stay at their own index and
    // Data[2] still holds the third channel, filled with 30.
    ASSERT_EQ(d.Layers[0]->Data.Count(), 4);
    EXPECT_EQ(d.Layers[0]->Data[0], nullptr);
    EXPECT_EQ(d.Layers[0]->Data[1], nullptr);
    ASSERT_NE(d.Layers[0]->Data[2], nullptr);
    EXPECT_EQ(d.Layers[0]->Data[2][0], 30);
}

TEST(PsdRead, FlatFileGivesOnePreviewLayer) {
    pelmtest::TempDir Dir;
    // 3 x 2, RLE: red 1, green 2, blue 3 everywhere.
    Bytes f;
    // The zero is the length of the layer section and the 1 selects packed rows. Six row lengths
    // follow, one for each of the 2 rows of 3 channels.
    f.Raw(Header(3, 2, 3, 8)).U32(0).U16(1);
    for (int i = 0; i < 6; i++) {
        f.U16(2);
    }
    for (int c = 1; c <= 3; c++) {
        // 0xFE is 254, a run of 257 - 254 = 3, which fills one row. The pair appears twice for the
        // two rows of a channel.
        f.U8(0xFE).U8(c).U8(0xFE).U8(c);
    }
    psd_io d;
    ASSERT_TRUE(ReadBytes(d, f.b, Dir));
    ASSERT_EQ(d.Layers.Count(), 1);
    psd_Layer *l = d.Layers[0];
    EXPECT_STREQ(l->Name.cpchar(), "Preview");
    EXPECT_EQ(l->Right, 3);
    EXPECT_EQ(l->Bottom, 2);
    ASSERT_EQ(l->Data.Count(), 3);
    for (int c = 0; c < 3; c++) {
        EXPECT_EQ(l->ChannelID[c], c);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(l->Data[c]), 6), std::string(6, char(c + 1)));
    }

    // Layer info of length 0 with a global mask and a tagged block before the merged image.
    Bytes g;
    // The section length adds the layer info length field, the mask length field, the 3 mask bytes
    // and a 16-byte tagged block, 27 in all. The reader must use it to reach the merged image.
    g.Raw(Header(3, 1, 1, 8)).U32(4 + 4 + 3 + 16).U32(0).U32(3).Raw("abc").Tag("8BIM").Tag("Patt").U32(4).U32(0);
    g.U16(0).U8(7).U8(8).U8(9);
    psd_io e;
    ASSERT_TRUE(ReadBytes(e, g.b, Dir));
    ASSERT_EQ(e.Layers.Count(), 1);
    EXPECT_EQ(e.Layers[0]->Data[2][0], 9);

    // A merged image in ZIP is refused.
    Bytes z;
    z.Raw(Header(3, 1, 1, 8)).U32(0).U16(2).U32(0);
    psd_io Zip;
    EXPECT_FALSE(ReadBytes(Zip, z.b, Dir));
    EXPECT_EQ(Zip.Layers.Count(), 0);
}

TEST(PsdRead, ZipAndSixteenBitChannels) {
    pelmtest::TempDir Dir;
    const std::string Plain = "\x01\x02\x03\x04\x05\x06";
    Layer l = RawLayer(0, 0, 3, 2, 3);
    l.Channels[0] = Channel{0, 2, Zipped(Plain)};
    // With prediction each row holds differences: 1 1 1 | 4 1 1.
    l.Channels[1] = Channel{1, 3, Zipped(std::string("\x01\x01\x01\x04\x01\x01", 6))};
    psd_io d;
    ASSERT_TRUE(ReadBytes(d, LayeredFile(3, 2, 8, 1, {l}), Dir));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(d.Layers[0]->Data[0]), 6), Plain);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(d.Layers[0]->Data[1]), 6), Plain);

    // 16-bit: raw, RLE and ZIP with prediction (differences of big-endian values per row).
    Layer s;
    s.Right = 2;
    // In the predicted channel the second sample is stored as a difference: 0x1234 + 0x9999 =
    // 0xABCD. The packed one has a row length of 5, and its header 3 introduces four literal
    // bytes.
    s.Bottom = 1;
    s.Channels = {Channel{0, 0, std::string("\x12\x34\xAB\xCD", 4)},
                  Channel{1, 1, std::string("\x00\x05\x03\x12\x34\xAB\xCD", 7)},
                  Channel{2, 3, Zipped(std::string("\x12\x34\x99\x99", 4))}};
    psd_io e;
    ASSERT_TRUE(ReadBytes(e, LayeredFile(2, 1, 16, 1, {s}), Dir));
    for (int c = 0; c < 3; c++) {
        SCOPED_TRACE(c);
        // The planes are read as host values, so the reader must have swapped the file's byte
        // order after decoding, whichever compression was used.
        const unsigned short *p = reinterpret_cast<unsigned short *>(e.Layers[0]->Data[c]);
        EXPECT_EQ(p[0], 0x1234);
        EXPECT_EQ(p[1], 0xABCD);
    }
}

TEST(PsdRead, DamagedFilesFailCleanly) {
    pelmtest::TempDir Dir;
    // Starts from a sound 4 x 4 layer and applies one change, so each file has a single defect.
    // The functions capture nothing, which lets them convert to a plain function pointer.
    auto With = [](void (*Spoil)(Layer &l)) {
        Layer l = RawLayer(0, 0, 4, 4, 4);
        Spoil(l);
        return LayeredFile(4, 4, 8, 1, {l});
    };
    // Some lengths contradict each other in small ways: a first row length of 0x40 claims 64 bytes
    // where 8 remain. Others are extreme: a width of 2000000000 times 4 rows no longer fits 32
    // bits.
    struct Case {
        const char *Why;
        std::string File;
    } Cases[] = {
        {"raw channel shorter than its plane", With([](Layer &l) { l.Channels[1].Payload.resize(5); })},
        {"channel length past the end of the file", With([](Layer &l) { l.Channels[3].Length = 1 << 30; })},
        {"row counts past the channel",
         With([](Layer &l) { l.Channels[0] = Channel{0xFFFF, 1, std::string("\x00\x40\x00\x02\x00\x02\x00\x02\xFD\x01\xFD\x01\xFD\x01\xFD\x01", 16)}; })},
        {"rows that cannot fill the plane", With([](Layer &l) { l.Channels[0] = Channel{0xFFFF, 1, std::string(8, '\0')}; })},
        {"unknown compression", With([](Layer &l) { l.Channels[2].Compression = 4; })},
        {"ZIP that does not inflate", With([](Layer &l) { l.Channels[2] = Channel{1, 2, "not zlib at all"}; })},
        {"ZIP that inflates short", With([](Layer &l) { l.Channels[2] = Channel{1, 2, Zipped("short")}; })},
        {"huge rectangle", With([](Layer &l) { l.Right = 2000000000; })},
        {"inverted rectangle", With([](Layer &l) { l.Bottom = -3; })},
        {"extra data shorter than the name", With([](Layer &l) { l.ExtraLength = 4; })},
        {"extra data past the end", With([](Layer &l) { l.ExtraLength = 1 << 30; })},
        {"channel length 1", With([](Layer &l) { l.Channels[0].Length = 1; })},
        {"version 2", Header(3, 4, 4, 8, 2)},
        {"depth 32", Header(3, 4, 4, 32)},
        {"no channels", Header(0, 4, 4, 8)},
        {"width 0", Header(3, 4, 0, 8)},
        {"height above the format's limit", Header(3, 30001, 4, 8)},
        {"header only", Header(3, 4, 4, 8)},
        {"merged RLE counts past the end", Header(3, 4, 4, 8) + std::string("\0\0\0\0\0\x01\x7f\xff", 8)},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Why);
        psd_io d;
        EXPECT_FALSE(ReadBytes(d, c.File, Dir));
        // A layer that failed halfway must not stay behind, even when the channels before the bad
        // one were read without trouble.
        EXPECT_EQ(d.Layers.Count(), 0);
    }
}

TEST(PsdRead, EveryTruncationFailsCleanly) {
    pelmtest::TempDir Dir;
    psd_io d;
    OneLayer(d, 3, 3, "abc");
    // The lock adds its tagged block to the file, so some of the cuts fall inside that block too.
    d.Layers[0]->TranspProtected = true;
    const std::string Whole = Written(d, Dir);
    // Every cut before the last byte of the channel data.
    const size_t End = AtL2 + 4 + U32At(Whole, AtL2) - 1;
    for (size_t n = 0; n < End; n++) {
        psd_io t;
        EXPECT_FALSE(ReadBytes(t, Whole.substr(0, n), Dir)) << n;
        EXPECT_EQ(t.Layers.Count(), 0) << n;
    }
}

// A file cut anywhere, inside a ZIP channel or inside the merged image after the layers,
// fails with one log line and no layers.
using PsdCutFiles = pelmtest::LogCaptureTest;
TEST_F(PsdCutFiles, FailWithOneLine) {
    pelmtest::TempDir Dir;
    Layer l = RawLayer(0, 0, 8, 8, 3);
    std::string Noise;
    // Since 37 is odd, i * 37 gives 64 different bytes, so the compressed channels stay long
    // enough to be cut at many places.
    for (int i = 0; i < 64; i++) Noise.push_back(char(i * 37));
    l.Channels[0] = Channel{0, 2, Zipped(Noise)};
    l.Channels[1] = Channel{1, 3, Zipped(Noise)};
    const std::string Whole = LayeredFile(8, 8, 8, 1, {l});
    psd_io d;
    // The uncut file has to load first; otherwise the failures below would prove nothing about the
    // cuts.
    ASSERT_TRUE(ReadBytes(d, Whole, Dir));
    for (size_t n = 0; n < Whole.size(); n++) {
        psd_io t;
        // The captured lines pile up over the whole test, so they are cleared before each read to
        // count just that one.
        Lines.clear();
        EXPECT_FALSE(ReadBytes(t, Whole.substr(0, n), Dir)) << n;
        EXPECT_EQ(t.Layers.Count(), 0) << n;
        EXPECT_EQ(Lines.size(), 1u) << n;
    }
}

TEST(PsdRead, NoSignatureLeavesTheDocumentAlone) {
    pelmtest::TempDir Dir;
    psd_io d;
    OneLayer(d, 2, 2, "kept");
    // The read must fail before it clears anything, so the layer that was there survives. The same
    // holds below when the file cannot be opened.
    EXPECT_FALSE(ReadBytes(d, "GIF89a and more bytes", Dir));
    EXPECT_EQ(d.Layers.Count(), 1);
    EXPECT_FALSE(d.Read(Dir.File("missing.psd").c_str()));
    EXPECT_EQ(d.Layers.Count(), 1);
}
