// The voxel store stream: the RLE2 code, golden streams, the older versions the reader takes,
// round trips of whole scenes, and streams that must be refused without touching the scene.
#include "app/MC/voxel/StoreCursor.h"
#include "app/MC/voxel/VolumeStore.h"
#include "app/core/BinStream.h"
#include "tests/app/MC/VoxelSceneUtil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// Little-endian bytes of a hand-made stream.
struct Bytes {
    // Each writer appends here and returns the object, so a stream is written as one chain in
    // field order, and golden tests compare this vector directly.
    std::vector<uint8_t> b;
    Bytes &B(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    // Low byte first: W(0xFFFE) appends FE FF. DW builds on it, low word first, so the result does
    // not depend on the byte order of the host.
    Bytes &W(uint16_t v) { return B(uint8_t(v)).B(uint8_t(v >> 8)); }
    Bytes &DW(uint32_t v) { return W(uint16_t(v)).W(uint16_t(v >> 16)); }
    Bytes &F(float f) {
        uint32_t v;
        // Copies the bit pattern rather than converting the value, so a golden stream compares
        // floats bit for bit.
        std::memcpy(&v, &f, 4);
        return DW(v);
    }
    Bytes &Identity() {
        // In a 4x4 matrix stored as 16 floats the indices 0, 5, 10 and 15 are the diagonal, which
        // are the multiples of 5.
        for (int i = 0; i < 16; i++) {
            F(i % 5 == 0 ? 1.0f : 0.0f);
        }
        return *this;
    }
    // Writes no terminating zero. Names need a B(0) after it and a size that counts that zero; the
    // tree text has a length only.
    Bytes &Text(const char *s) {
        for (; *s != 0; s++) {
            B(uint8_t(*s));
        }
        return *this;
    }
    Bytes &Append(const Bytes &o) {
        b.insert(b.end(), o.b.begin(), o.b.end());
        return *this;
    }
};

std::vector<uint8_t> Contents(MemoryBinStream &s) { return {s.GetData(), s.GetData() + s.Size()}; }

std::vector<uint8_t> StoreScene(bool AlwaysSurface = false) {
    // Store is called on a scratch object, yet the stream holds the volumes of VTree: the
    // empty-list golden stream counts 0 volumes although this object exists.
    MemoryBinStream s;
    VolumeObject Any;
    Any.Store(s, nullptr, AlwaysSurface);
    return Contents(s);
}

void RestoreBytes(const std::vector<uint8_t> &b, bool Merge = false, VolumeObject *On = nullptr) {
    // Restore also runs on a scratch object unless On is given. It reports nothing here, so the
    // tests judge a load by looking at VTree afterwards.
    MemoryBinStream s;
    s.Write(b.data(), unsigned(b.size()));
    VolumeObject Scratch;
    (On != nullptr ? On : &Scratch)->Restore(s, Merge, nullptr);
}

// The header of a version-5 volume record with the identity transform and no shader.
Bytes Header5(uint32_t Id, const char *Name, uint32_t Surface, uint32_t Hidden = 0) {
    Bytes h;
    // The name size counts the zero byte: "Ab" is stored as 3, 'A', 'b', 0. Then come colour 0,
    // the surface word and the one-based position of the hidden companion, where 0 means none.
    h.DW(Id).Identity().DW(uint32_t(std::strlen(Name) + 1)).Text(Name).B(0).DW(0).DW(Surface).DW(Hidden);
    // An empty shader name is still a size of 1 and one zero byte. The caller goes on with the
    // cell count and the cell form.
    return h.DW(1).B(0);
}

// A cell record of form 2 without samples.
Bytes UniformCell(int16_t x, int16_t y, int16_t z, uint8_t Flags, uint16_t Uniform) {
    Bytes c;
    // Eleven bytes: three coordinate words, side 9, flags, a 0 for "no samples", and the uniform
    // value. Negative coordinates go out in two's complement, so -4 is stored as 0xFFFC.
    return c.W(uint16_t(x)).W(uint16_t(y)).W(uint16_t(z)).B(9).B(Flags).B(0).W(Uniform);
}

// One vertex record of 28 (or 24) bytes.
Bytes Vertex(float x, float y, float z, bool Short = false, uint16_t Edge = 7) {
    Bytes v;
    // Position, then the normal (0, 0, 1): six floats, 24 bytes. The long form adds the edge code
    // and one more word.
    v.F(x).F(y).F(z).F(0).F(0).F(1);
    if (!Short) {
        v.W(Edge).W(0);
    }
    return v;
}

} // namespace

TEST(VoxelRLE2, CasesCodeAsTabled) {
    struct Row {
        std::vector<uint16_t> Samples;
        std::vector<uint8_t> Code;
        const char *Why;
    };
    // 729 is 9 x 9 x 9, the samples of one cell of side 9. The first is stored as a plain word,
    // which leaves 728 = 3 x 219 + 71 repeats.
    std::vector<uint16_t> Same(729, 0x1234);
    std::vector<uint16_t> Ramp(37);
    for (int i = 0; i < 37; i++) {
        Ramp[size_t(i)] = uint16_t(i);
    }
    // First word 0, then 255 = 220 + 35 opens a full literal run. The 36th change needs a run of
    // its own, opened by 221 = 220 + 1.
    std::vector<uint8_t> RampCode = {0, 0, 255};
    for (int i = 0; i < 35; i++) {
        RampCode.insert(RampCode.end(), {1, 0});
    }
    RampCode.insert(RampCode.end(), {221, 1, 0});
    // After the first word each control byte starts a run. A byte k up to 219 repeats the last
    // sample k times; a byte 220 + l is followed by l little-endian differences, each against the
    // sample before it.
    const Row Rows[] = {
        {Same, {0x34, 0x12, 219, 219, 219, 71}, "728 repeats: three full runs and one of 71, six bytes"},
        {{0, 1, 2, 3}, {0, 0, 223, 1, 0, 1, 0, 1, 0}, "a literal run of three differences"},
        {{5, 5, 3}, {5, 0, 1, 221, 0xFE, 0xFF}, "a repeat, then a difference taken modulo 65,536"},
        {Ramp, RampCode, "36 changes split as literal runs of 35 and 1"},
        {{9}, {9, 0}, "one sample is the first word alone"},
    };
    for (const Row &r : Rows) {
        MemoryBinStream s;
        StoreRLE2(s, r.Samples.data(), int(r.Samples.size()));
        EXPECT_EQ(Contents(s), r.Code) << r.Why;
        // Filled with a value no row uses, so a sample the decoder forgets to write shows up in
        // the comparison.
        std::vector<uint16_t> Back(r.Samples.size(), 0xAAAA);
        EXPECT_TRUE(RestoreRLE2(s, Back.data(), int(Back.size()))) << r.Why;
        EXPECT_EQ(Back, r.Samples) << r.Why;
        // The decoder has to stop exactly at the end of the block, because in a scene stream the
        // next record follows with no marker between them.
        EXPECT_EQ(s.GetReadPos(), s.Size()) << r.Why;
    }
}

TEST(VoxelRLE2, RandomRunsRoundTrip) {
    // A fixed seed gives the same sequences on every run, so a failure can be repeated.
    std::mt19937 Rng(7);
    for (int t = 0; t < 200; t++) {
        const int n = 1 + int(Rng() % 3000);
        std::vector<uint16_t> s(static_cast<size_t>(n));
        uint16_t v = uint16_t(Rng());
        for (int i = 0; i < n; i++) {
            // The value may change at about one sample in four, which gives short repeat runs with
            // changes between them. A third of these draws jump anywhere and the others step by 0
            // to 4, so some "changes" are repeats too.
            if (Rng() % 4 == 0) {
                v = uint16_t(Rng() % 3 == 0 ? Rng() : v + Rng() % 5);
            }
            s[size_t(i)] = v;
        }
        MemoryBinStream m;
        StoreRLE2(m, s.data(), n);
        std::vector<uint16_t> Back(static_cast<size_t>(n));
        ASSERT_TRUE(RestoreRLE2(m, Back.data(), n));
        ASSERT_EQ(Back, s) << "n = " << n;
    }
}

// The coder splits runs exactly as one sample at a time would (repeats up to 219, changes up
// to 35) and stays inside MaxRLE2Bytes, for run shapes around every limit and at every length.
TEST(VoxelRLE2, CoderMatchesSampleBySampleRunsInsideItsBound) {
    auto Reference = [](const std::vector<uint16_t> &s) {
        std::vector<uint8_t> o = {uint8_t(s[0]), uint8_t(s[0] >> 8)};
        for (size_t i = 1; i < s.size();) {
            size_t k = 0;
            // Counts samples equal to their predecessor. Starting at i = 1 keeps the index i + k -
            // 1 inside the array.
            while (i + k < s.size() && k < 219 && s[i + k] == s[i + k - 1]) {
                k++;
            }
            if (k > 0) {
                o.push_back(uint8_t(k));
                i += k;
                continue;
            }
            // No repeat was found at i, so s[i] differs from s[i - 1] and l ends at 1 or more.
            // That guarantees progress, and the limit of 35 keeps 220 + l within a byte.
            size_t l = 0;
            while (i + l < s.size() && l < 35 && s[i + l] != s[i + l - 1]) {
                l++;
            }
            o.push_back(uint8_t(220 + l));
            for (size_t j = i; j < i + l; j++) {
                const uint16_t d = uint16_t(s[j] - s[j - 1]);
                o.insert(o.end(), {uint8_t(d), uint8_t(d >> 8)});
            }
            i += l;
        }
        return o;
    };
    // Run lengths: changes and repeats alternating, each drawn around the limits.
    const int Lengths[] = {1, 2, 7, 8, 9, 15, 16, 17, 34, 35, 36, 218, 219, 220, 500};
    std::mt19937 Rng(11);
    for (int t = 0; t < 600; t++) {
        std::vector<uint16_t> s = {uint16_t(Rng())};
        const size_t n = 1 + Rng() % 1500;
        while (s.size() < n) {
            // Every third scene uses single repeats, so that one equal sample cuts the literal
            // runs. In the others a length such as 500 must split: 219, 219 and 62 repeats.
            const int Changes = Lengths[Rng() % 15], Repeats = t % 3 == 0 ? 1 : Lengths[Rng() % 15];
            for (int i = 0; i < Changes && s.size() < n; i++) {
                // The step is between 1 and 0xFFFE, never 0 modulo 65,536, so each sample pushed
                // here really is a change, even when the sum wraps.
                s.push_back(uint16_t(s.back() + 1 + Rng() % 0xFFFE));
            }
            for (int i = 0; i < Repeats && s.size() < n; i++) {
                s.push_back(s.back());
            }
        }
        // Exactly the bound: the sanitizer sees any byte stored past it.
        std::vector<uint8_t> Code(static_cast<size_t>(MaxRLE2Bytes(static_cast<int>(n))));
        const int Len = EncodeRLE2(s.data(), int(n), Code.data());
        // Only the first Len bytes are code; the rest of the array is unused room up to the bound.
        ASSERT_EQ(std::vector<uint8_t>(Code.begin(), Code.begin() + Len), Reference(s)) << "n = " << n;
    }
}

// Changes and repeats of every length up to past their limits, so that the decoder's
// eight-sample steps and their tails all run, with differences that wrap around 16 bits.
TEST(VoxelRLE2, DecoderRestoresRunsOfEveryLength) {
    std::mt19937 Rng(5);
    for (int t = 0; t < 400; t++) {
        std::vector<uint16_t> s = {uint16_t(Rng())};
        const size_t n = 1 + Rng() % 1500;
        while (s.size() < n) {
            // Up to 40 changes, so some runs pass the limit of 35 and split. Odd passes draw
            // repeats up to 230 to pass 219 as well; even passes keep them short.
            const int Changes = 1 + int(Rng() % 40);
            const int Repeats = t % 2 == 0 ? 1 + int(Rng() % 20) : 1 + int(Rng() % 230);
            for (int i = 0; i < Changes && s.size() < n; i++) {
                s.push_back(uint16_t(s.back() + 1 + Rng() % 0xFFFE));
            }
            for (int i = 0; i < Repeats && s.size() < n; i++) {
                s.push_back(s.back());
            }
        }
        std::vector<uint8_t> Code(static_cast<size_t>(MaxRLE2Bytes(static_cast<int>(n))));
        // The encoder runs first, into the full-size array, and the vector is then cut to the
        // length it returned, which keeps the bytes written.
        Code.resize(size_t(EncodeRLE2(s.data(), int(n), Code.data())));
        StoreCursor c(Code.data(), Code.size());
        std::vector<uint16_t> Back(n);
        ASSERT_TRUE(RestoreRLE2(c, Back.data(), int(n)));
        // All input must be used up, neither more nor less than the encoder wrote.
        EXPECT_EQ(c.left, 0u);
        ASSERT_EQ(Back, s) << "n = " << n;
        // The same code is decoded again through the stream overload, which must give the same
        // samples as the cursor overload.
        MemoryBinStream m;
        m.Write(Code.data(), unsigned(Code.size()));
        std::vector<uint16_t> FromStream(n);
        ASSERT_TRUE(RestoreRLE2(m, FromStream.data(), int(n)));
        ASSERT_EQ(FromStream, s) << "n = " << n;
    }
}

TEST(VoxelRLE2, BadBlocksFailInsideTheirArray) {
    struct Row {
        std::vector<uint8_t> Code;
        int n;
        const char *Why;
    };
    // The first word already fills one sample, so with n = 4 only three are left and a repeat of 5
    // is too long. Likewise n = 3 leaves room for two of the three differences.
    const Row Rows[] = {
        {{1, 0, 5}, 4, "a repeat run past n"},
        {{1, 0, 223, 1, 0, 1, 0, 1, 0}, 3, "a literal run past n"},
        {{1, 0, 2}, 8, "the stream ends between runs"},
        {{1, 0, 224, 1, 0}, 8, "the stream ends inside a literal run"},
        {{1, 0, 0, 0, 0, 220}, 8, "zero-length runs make no progress and the data ends"},
        {{1}, 1, "the first word is cut"},
    };
    for (const Row &r : Rows) {
        MemoryBinStream s;
        s.Write(r.Code.data(), unsigned(r.Code.size()));
        // Eight guard words follow the n samples, so a decoder that copies eight samples at a step
        // and overruns is caught even though the call fails.
        std::vector<uint16_t> Out(size_t(r.n) + 8, 0xBEEF);
        EXPECT_FALSE(RestoreRLE2(s, Out.data(), r.n)) << r.Why;
        for (size_t i = size_t(r.n); i < Out.size(); i++) {
            EXPECT_EQ(Out[i], 0xBEEF) << r.Why << ": written past n";
        }
    }
}

TEST(VoxelRLE2, TryRead1AcceptsOneTo59999) {
    const struct {
        uint32_t Stored;
        bool Ok;
    } Rows[] = {{0, false}, {1, true}, {59999, true}, {60000, false}, {0xFFFFFFFF, false}};
    for (const auto &r : Rows) {
        MemoryBinStream s;
        s.WriteDWORD(r.Stored);
        // A refused value must leave the variable as it was, so it starts at -3, which no stored
        // row can produce.
        int v = -3;
        EXPECT_EQ(TryRead1(s, v), r.Ok) << r.Stored;
        EXPECT_EQ(v, r.Ok ? int(r.Stored) : -3) << r.Stored;
    }
}

using VoxelStore = VoxelScene;

// TEST_F names the suite after its fixture, so the alias above makes these tests appear as
// VoxelStore.
TEST_F(VoxelStore, GoldenEmptyList) {
    EXPECT_EQ(StoreScene(), Bytes().DW(5).DW(0).DW(0).b) << "version, no volumes, empty tree text";
    cVoxelStore_Services::StoreVOTree = [](DString &t) { t.Assign("<T/>"); };
    EXPECT_EQ(StoreScene(), Bytes().DW(5).DW(0).DW(4).Text("<T/>").b) << "the tree text has no terminating zero";
}

TEST_F(VoxelStore, GoldenVolumeWithEmptyName) {
    VolumeObject *v = new VolumeObject;
    VTree.Add(v);
    v->Color = 0x11223344;
    // The identity comes from a running counter, so the expected stream takes it from the object
    // instead of a fixed number.
    Bytes e = Bytes().DW(5).DW(1).DW(v->ObjectId).Identity();
    e.DW(1).B(0).DW(0x11223344).DW(0).DW(0).DW(1).B(0);
    EXPECT_EQ(StoreScene(), e.DW(0).DW(2).DW(0).b) << "name size 1 and one zero byte, no cells";
}

TEST_F(VoxelStore, GoldenTwoCellsWithSurface) {
    VolumeObject *v = new VolumeObject;
    VTree.Add(v);
    v->LayerName.Assign("Ab");
    v->SurfaceMode = true;
    // A cell filled with one value is expected as a uniform record without samples, although it
    // was filled sample by sample.
    FillCell(*v, 0, 0, 0, [](int) { return uint16_t(65535); });
    VolumeCell *c = FillCell(*v, -1, 2, 3, [](int i) { return uint16_t(i < 400 ? 0 : 65535); });
    ASSERT_TRUE(c->AllocAttributes());
    for (int i = 0; i < 3; i++) {
        c->Attrib->Verts.Add(MCVertex{{float(i), 1, 2}, {0, 0, 1}, uint16_t(7), 0});
        c->Attrib->Faces.Add(uint16_t(2 - i));
    }
    Bytes e = Bytes().DW(5).DW(1).Append(Header5(v->ObjectId, "Ab", 256)).DW(2).DW(2);
    e.Append(UniformCell(0, 0, 0, 0x02, 65535));
    // x = -1 is stored as 0xFFFF. Both low flags are set because the cell mixes 0 and 65535, 0x08
    // announces a surface block, and the 1 announces samples.
    e.W(0xFFFF).W(2).W(3).B(9).B(0x03 | 0x08).B(1).W(0);
    // The first word is 0 and 219 + 180 = 399 repeats complete the 400 zeros. One difference of
    // 0xFFFF leads to 65535, and 219 + 109 = 328 repeats bring the total to 729.
    e.W(0).B(219).B(180).B(221).W(0xFFFF).B(219).B(109);
    e.DW(3).Append(Vertex(0, 1, 2)).Append(Vertex(1, 1, 2)).Append(Vertex(2, 1, 2));
    // Three face indices as words, then the count of a third list, which is empty here.
    e.DW(3).W(2).W(1).W(0).DW(0);
    e.DW(0);
    EXPECT_EQ(StoreScene(), e.b);
}

TEST_F(VoxelStore, OlderVersionsLoad) {
    int Folds = 0;
    // A lambda without captures cannot reach a local variable, so the counter is reached through a
    // static pointer, set anew on each run.
    static int *FoldCount;
    FoldCount = &Folds;
    struct Row {
        const char *Why;
        Bytes Stream;
        const char *Name;
        bool Surface;
        int Cells;
        int Verts;      // of cell (1, 0, 0); -1: no surface
        int EdgeCode;   // of its first vertex
        int FoldCalls;
    };
    // Version 1 has no volume count and no header: after the version come the cell count and cell
    // form 1, whose samples are plain bytes without run coding.
    Bytes v1 = Bytes().DW(1).DW(2).DW(1);
    v1.W(0).W(0).W(0).B(9).B(2).B(0).B(2);
    v1.W(1).W(0).W(0).B(9).B(3).B(1).B(0);
    for (int i = 0; i < 729; i++) {
        v1.B(uint8_t(i < 300 ? 0 : 200));
    }
    Bytes v3 = Bytes().DW(3).DW(1).DW(77).Identity().DW(2).Text("A").B(0).DW(0).DW(1).B(0).DW(1).DW(2);
    v3.Append(UniformCell(-4, 5, 6, 2, 40000));
    // Version 4 has the surface word but no hidden companion. The value of that word also decides
    // the vertex size: 1 goes with 24-byte vertices, 256 with 28-byte ones.
    auto V4 = [](uint32_t Surface, bool Short) {
        Bytes b = Bytes().DW(4).DW(1).DW(78).Identity().DW(2).Text("B").B(0).DW(0).DW(Surface).DW(1).B(0);
        b.DW(1).DW(2).Append(UniformCell(1, 0, 0, 2 | 8, 65535));
        b.DW(3).Append(Vertex(0, 0, 0, Short)).Append(Vertex(1, 0, 0, Short)).Append(Vertex(0, 1, 0, Short));
        return b.DW(3).W(0).W(1).W(2).DW(0);
    };
    const Row Rows[] = {
        {"version 1: one volume, byte samples and byte uniform, no header", v1, "", false, 2, -1, 0, 0},
        {"version 3: no surface flag, no hidden companion", v3, "A", false, 1, -1, 0, 0},
        {"version 4 with surface flag 1: 24-byte vertices, folded back into voxels", V4(1, true), "B", false, 1, 3,
         0xFFFF, 1},
        {"version 4 with surface flag 256: 28-byte vertices stay a surface", V4(256, false), "B", true, 1, 3, 7, 0},
    };
    for (const Row &r : Rows) {
        ClearScene();
        Folds = 0;
        cVoxel_Services::ApplyMeshChange = [](VolumeObject *, bool) { (*FoldCount)++; };
        RestoreBytes(r.Stream.b);
        ASSERT_EQ(VTree.Count(), 1) << r.Why;
        VolumeObject &o = *VTree[0];
        EXPECT_STREQ(o.LayerName.cpchar(), r.Name) << r.Why;
        EXPECT_EQ(o.SurfaceMode, r.Surface) << r.Why;
        EXPECT_EQ(o.Cells.elem_count(), r.Cells) << r.Why;
        EXPECT_EQ(Folds, r.FoldCalls) << r.Why;
        // The first flag asks for a missing cell to be created; with false the lookup gives null
        // instead and leaves the volume alone.
        VolumeCell *c = o.GetCell(1, 0, 0, false, false, false);
        if (r.Verts >= 0) {
            ASSERT_TRUE(c != nullptr && c->Attrib != nullptr) << r.Why;
            ASSERT_EQ(c->Attrib->Verts.Count(), r.Verts) << r.Why;
            EXPECT_EQ(c->Attrib->Verts[0].EdgeCode, r.EdgeCode) << r.Why;
            EXPECT_EQ(c->Attrib->Verts[1].Pos.x, 1.0f) << r.Why;
            EXPECT_TRUE(o.RemeshCells.get(VolumeObject::Key(1, 0, 0)) != nullptr) << r.Why << ": marked dirty";
        }
    }
    // The byte samples of version 1 are scaled by 256 and the cell keeps its array.
    ClearScene();
    RestoreBytes(v1.b);
    VolumeCell *c = VTree[0]->GetCell(1, 0, 0, false, false, false);
    ASSERT_TRUE(c != nullptr && c->Vox != nullptr);
    EXPECT_EQ(c->Vox[0], 0);
    // The last 429 samples are byte 200, so they become 51,200.
    EXPECT_EQ(c->Vox[728], 200 * 256);
    EXPECT_EQ(VTree[0]->GetCell(0, 0, 0, false, false, false)->Uniform, 0x0200) << "uniform byte 2 x 256";
    ClearScene();
    RestoreBytes(v3.b);
    EXPECT_EQ(VTree[0]->ObjectId, 77u);
    EXPECT_EQ(VTree[0]->GetCell(-4, 5, 6, false, false, false)->Uniform, 40000);
}

TEST_F(VoxelStore, WithoutTreeSectionEachVolumeGetsABranch) {
    static std::vector<VolumeObject *> Branches;
    Branches.clear();
    cVoxelStore_Services::AddFlatBranch = [](VolumeObject *v) { Branches.push_back(v); };
    cVoxelStore_Services::RestoreVOTree = [](const char *, unsigned, bool) { FAIL() << "no tree section to read"; };
    Bytes b = Bytes().DW(5).DW(2);
    // The stream ends right after the second volume, without even a length word for the tree. This
    // is accepted, and each volume is then passed to AddFlatBranch in list order.
    b.Append(Header5(5, "x", 0)).DW(0).DW(2).Append(Header5(6, "y", 0)).DW(0).DW(2);
    RestoreBytes(b.b);
    ASSERT_EQ(VTree.Count(), 2);
    EXPECT_EQ(Branches, (std::vector<VolumeObject *>{VTree[0], VTree[1]}));
}

TEST_F(VoxelStore, TreeSectionResolvesHiddenCompanionsAndCurrentVolume) {
    static std::string Tree;
    cVoxelStore_Services::RestoreVOTree = [](const char *t, unsigned n, bool) { Tree.assign(t, n); };
    Bytes b = Bytes().DW(5).DW(3);
    // The companion is a one-based position, not an identity: 2 means VTree[1], whose identity is
    // 6. It points forward to a volume not read yet, so it can only be resolved once the whole
    // list is known.
    b.Append(Header5(5, "a", 0, 2)).DW(0).DW(2);
    b.Append(Header5(6, "b", 0, 2)).DW(0).DW(2);
    b.Append(Header5(7, "c", 0, 9)).DW(0).DW(2);
    b.DW(3).Text("xyz");
    RestoreBytes(b.b);
    ASSERT_EQ(VTree.Count(), 3);
    EXPECT_EQ(VTree[0]->HiddenObject, VTree[1]);
    EXPECT_EQ(VTree[1]->HiddenObject, nullptr) << "a volume is never its own companion";
    EXPECT_EQ(VTree[2]->HiddenObject, nullptr) << "a position outside the list is ignored";
    EXPECT_EQ(Tree, "xyz");
    EXPECT_EQ(CurVObj, VTree[0]);
}

TEST_F(VoxelStore, MergePoursIntoTheVolumeOfTheStoredIdentity) {
    VolumeObject *v = new VolumeObject;
    VTree.Add(v);
    v->LayerName.Assign("kept");
    FillCell(*v, 0, 0, 0, [](int i) { return uint16_t(i * 50); });
    FillCell(*v, 3, 3, 3, [](int) { return uint16_t(65535); });
    // This stream carries the identity of v, which is what the merge matches on. The cell and the
    // name are changed afterwards to show which of the two comes back.
    const std::vector<uint8_t> Stored = StoreScene();
    FillCell(*v, 0, 0, 0, [](int) { return uint16_t(1000); });
    v->LayerName.Assign("renamed");
    const uint64_t Before = VolumeHash(*v);
    cVoxelStore_Services::RestoreVOTree = [](const char *, unsigned, bool) { FAIL() << "a merge leaves the tree"; };
    RestoreBytes(Stored, true);
    ASSERT_EQ(VTree.Count(), 1) << "no new volume";
    EXPECT_NE(VolumeHash(*v), Before);
    // 728 x 50 = 36,400 fits in 16 bits, so the cell holds a plain ramp and its last sample
    // differs from the 1000 written in between.
    EXPECT_EQ(v->GetCell(0, 0, 0, false, false, false)->Vox[728], uint16_t(728 * 50)) << "the stored cell is back";
    EXPECT_STREQ(v->LayerName.cpchar(), "renamed") << "a merge does not rename";
}

TEST_F(VoxelStore, StoreThenRestoreKeepsTheScene) {
    std::mt19937 Rng(3);
    // Cell records of form 2 have 16-bit coordinates. These positions lie at and beyond that
    // range: 40000 cut to 16 bits would come back as -25536.
    const int Far[][3] = {{40000, -40000, 0}, {32767, -32767, 1}, {-32768, 5, 70000}};
    for (bool FarCells : {false, true}) {
        ClearScene();
        for (int k = 0; k < 3; k++) {
            VolumeObject *v = new VolumeObject;
            VTree.Add(v);
            v->LayerName.Assign(k == 1 ? "" : "layer");
            v->Color = uint32_t(Rng());
            v->SurfaceMode = k == 2;
            comms::cMat4 M = comms::cMat4::Identity;
            M.m[3][0] = float(k * 10);
            M.m[0][0] = 2;
            v->SetTransform(M);
            for (int c = 0; c < 40; c++) {
                const int x = int(Rng() % 9) - 4, y = int(Rng() % 9) - 4, z = int(Rng() % 9) - 4;
                const uint16_t Base = uint16_t(Rng());
                // Every seventh sample differs from its neighbours, so the coded samples mix
                // single changes with short repeats. Positions may be drawn twice, in which case
                // the later fill applies.
                VolumeCell *Cell = FillCell(*v, x, y, z, [&](int i) { return uint16_t(Base + (i % 7 == 0 ? i : 0)); });
                if (c % 5 == 0 && Cell->AllocAttributes()) {
                    Cell->Attrib->Verts.Add(MCVertex{{float(c), 1, 2}, {0, 1, 0}, 3, 9});
                    Cell->Attrib->Faces.Add(0, 3);
                    Cell->Attrib->RefVerts.Add(MCVertex{{1, 1, 1}, {0, 1, 0}, 0xFFFF, 0});
                }
            }
            if (FarCells) {
                FillCell(*v, Far[k][0], Far[k][1], Far[k][2], [](int i) { return uint16_t(i); });
            }
        }
        // The pointer cannot survive a reload, since all volumes are made anew. The check after
        // loading therefore compares with the new VTree[2].
        VTree[0]->HiddenObject = VTree[2];
        const uint64_t Before = SceneHash();
        // Surfaces were attached to cells of all three volumes but only the third is in surface
        // mode, so the store is asked to write them regardless of mode.
        const std::vector<uint8_t> Stored = StoreScene(true);
        ClearScene();
        RestoreBytes(Stored);
        EXPECT_EQ(SceneHash(), Before) << (FarCells ? "with cells beyond 16 bits" : "near cells");
        ASSERT_EQ(VTree.Count(), 3);
        EXPECT_EQ(VTree[0]->HiddenObject, VTree[2]);
        if (FarCells) {
            EXPECT_NE(VTree[0]->GetCell(40000, -40000, 0, false, false, false), nullptr);
            EXPECT_EQ(VTree[0]->GetCell(40000 - 65536, -40000 + 65536, 0, false, false, false), nullptr)
                << "no cell folded onto its 16-bit image";
        }
    }
}

TEST_F(VoxelStore, IdentitiesReadRaiseTheIdCounter) {
    RestoreBytes(Bytes().DW(5).DW(1).Append(Header5(3000000, "x", 0)).DW(0).DW(2).DW(0).b);
    ASSERT_EQ(VTree.Count(), 1);
    EXPECT_EQ(VTree[0]->ObjectId, 3000000u);
    // A merge finds its volume by identity, so a volume made after a load must not receive a
    // number that the stream already brought in.
    VolumeObject Fresh;
    EXPECT_GT(Fresh.ObjectId, 3000000u);
}

TEST_F(VoxelStore, DropsCellsAndSurfacesThatCannotBeKept) {
    Bytes b = Bytes().DW(5).DW(1).Append(Header5(9, "x", 256)).DW(4).DW(2);
    b.W(0).W(0).W(0).B(8).B(2).B(0).W(65535);                       // side 8 without samples
    // First word 5 and 219 + 219 + 73 = 511 repeats make 512 = 8 x 8 x 8 samples. The reader must
    // consume exactly these although it drops the cell, or the next record would be read from the
    // wrong place.
    b.W(1).W(0).W(0).B(8).B(2).B(1).W(0).W(5).B(219).B(219).B(73);  // side 8 with its 512 samples
    b.Append(UniformCell(2, 0, 0, 2 | 8, 65535));                   // faces not in threes
    b.DW(3).Append(Vertex(0, 0, 0)).Append(Vertex(1, 0, 0)).Append(Vertex(0, 1, 0)).DW(2).W(0).W(1).DW(0);
    b.Append(UniformCell(3, 0, 0, 2 | 8, 65535));                   // an index past the vertices
    // With three vertices the valid indices are 0 to 2, so index 3 spoils this surface. Its bytes
    // are still consumed, and the cell itself stays.
    b.DW(3).Append(Vertex(0, 0, 0)).Append(Vertex(1, 0, 0)).Append(Vertex(0, 1, 0)).DW(3).W(0).W(1).W(3).DW(0);
    b.DW(0);
    RestoreBytes(b.b);
    ASSERT_EQ(VTree.Count(), 1);
    VolumeObject &o = *VTree[0];
    EXPECT_EQ(o.GetCell(0, 0, 0, false, false, false), nullptr);
    EXPECT_EQ(o.GetCell(1, 0, 0, false, false, false), nullptr);
    for (int x : {2, 3}) {
        VolumeCell *c = o.GetCell(x, 0, 0, false, false, false);
        ASSERT_NE(c, nullptr) << x;
        EXPECT_EQ(c->Uniform, 65535) << x;
        EXPECT_TRUE(c->Attrib == nullptr || c->Attrib->Faces.Count() == 0) << x << ": its surface block dropped";
    }
}

TEST_F(VoxelStore, BadStreamsChangeNothing) {
    VolumeObject *Existing = new VolumeObject;
    VTree.Add(Existing);
    FillCell(*Existing, 0, 0, 0, [](int i) { return uint16_t(i); });
    const uint64_t Before = SceneHash();
    // A valid beginning up to one announced cell of form 2 in surface mode. The rows built on it
    // go wrong only inside that cell.
    const Bytes Good = Bytes().DW(5).DW(1).Append(Header5(4, "x", 256)).DW(1).DW(2);
    struct Row {
        const char *Why;
        Bytes Stream;
    };
    Bytes RunPast = Good;
    // 3 x 219 + 72 = 729 repeats after the first word, one more than the 728 samples still free.
    RunPast.W(0).W(0).W(0).B(9).B(2).B(1).W(0).W(0).B(219).B(219).B(219).B(72);
    Bytes Cut = Good;
    Cut.W(0).W(0).W(0).B(9).B(2).B(1).W(0).W(0).B(219);
    Bytes HugeVerts = Good;
    // At 28 bytes each this many vertices need more bytes than 32 bits can count, so the size must
    // not be worked out in 32-bit arithmetic when it is compared with the bytes left.
    HugeVerts.Append(UniformCell(0, 0, 0, 2 | 8, 1)).DW(0x10000000).DW(0).DW(0);
    Bytes HugeName = Bytes().DW(5).DW(1).DW(4).Identity().DW(0xFFFFFFF0);
    // At 11 bytes a record, this count would stand for 11 GiB of cells.
    Bytes HugeCells = Bytes().DW(5).DW(1).Append(Header5(4, "x", 0)).DW(0x40000000).DW(2);
    Bytes Form9 = Bytes().DW(5).DW(1).Append(Header5(4, "x", 0)).DW(0).DW(9);
    // The volume itself is complete and valid here. The load still has to be refused as a whole,
    // so nothing may enter the scene before the tree text has been checked.
    Bytes LongTree = Bytes().DW(5).DW(1).Append(Header5(4, "x", 0)).DW(0).DW(2).DW(100).Text("abc");
    // One byte where a four-byte length belongs. This differs from a stream that simply ends after
    // the volumes, which loads normally.
    Bytes CutTreeLength = Bytes().DW(5).DW(1).Append(Header5(4, "x", 0)).DW(0).DW(2).B(1);
    const Row Rows[] = {
        {"version 2 is not settled", Bytes().DW(2).DW(1).DW(4).Identity()},
        {"an unknown version", Bytes().DW(6).DW(0).DW(0)},
        {"an empty stream", Bytes()},
        {"a header cut short", Bytes().DW(5).DW(1).DW(4).F(1)},
        {"a name longer than the stream", HugeName},
        {"more cells than the stream holds", HugeCells},
        {"an unknown cell form", Form9},
        {"a repeat run past the 729 samples", RunPast},
        {"samples cut by the end of the stream", Cut},
        {"a vertex count beyond the stream", HugeVerts},
        {"a tree text longer than the stream", LongTree},
        {"a tree length cut short", CutTreeLength},
    };
    for (const Row &r : Rows) {
        RestoreBytes(r.Stream.b);
        EXPECT_EQ(VTree.Count(), 1) << r.Why;
        // The hash covers what the count cannot show, such as a changed cell in the volume that
        // was already there.
        EXPECT_EQ(SceneHash(), Before) << r.Why;
    }
}

namespace {

// A cell record of form 2: samples when given (729), else none.
struct CellRecord {
    int16_t x, y, z;
    uint8_t Flags;
    uint16_t Uniform;
    std::vector<uint16_t> Samples;
};

Bytes CellRecords(const std::vector<CellRecord> &Recs) {
    Bytes b = Bytes().DW(5).DW(1).Append(Header5(21, "v", 0)).DW(uint32_t(Recs.size())).DW(2);
    for (const CellRecord &r : Recs) {
        // The uniform word is written even when samples follow, so a test can store one that
        // disagrees with them.
        b.W(uint16_t(r.x)).W(uint16_t(r.y)).W(uint16_t(r.z)).B(9).B(r.Flags).B(r.Samples.empty() ? 0 : 1).W(r.Uniform);
        if (!r.Samples.empty()) {
            std::vector<uint8_t> Code(MaxRLE2Bytes(VolumeCell::NumSamples));
            const int n = EncodeRLE2(r.Samples.data(), VolumeCell::NumSamples, Code.data());
            b.b.insert(b.b.end(), Code.begin(), Code.begin() + n);
        }
    }
    return b.DW(0);
}

// What loading the records one at a time through the cell interface gives.
void LoadOneByOne(VolumeObject &o, const std::vector<CellRecord> &Recs) {
    const uint8_t Stored = VolumeCell::HasOutside | VolumeCell::HasInside;
    for (const CellRecord &r : Recs) {
        VolumeCell *c = o.GetCell(r.x, r.y, r.z, true, false, false);
        c->Side = 9;
        // Only the two stored bits and Hidden are replaced; other flags of a cell met before stay.
        // The hidden bit of the stream is 4 and is translated to VolumeCell::Hidden instead of
        // being copied.
        c->Flags = uint8_t((c->Flags & ~(Stored | VolumeCell::Hidden)) | (r.Flags & Stored) |
                           ((r.Flags & 4) != 0 ? VolumeCell::Hidden : 0));
        c->Uniform = r.Uniform;
        if (!r.Samples.empty()) {
            // Gives the cell an array of its own, which the copy then overwrites completely.
            // FillPending is cleared before Compact runs, since the samples are now really there.
            c->Explicit(1, false);
            std::memcpy(c->Vox, r.Samples.data(), 2 * VolumeCell::NumSamples);
            c->Flags &= uint8_t(~VolumeCell::FillPending);
            c->Compact(true, false);
            // Compact has dropped the array because all samples were equal, and left their value
            // in Uniform. A cell of plain 0 is removed, and the continue keeps it from being
            // marked dirty below.
            if (c->Vox == nullptr && c->Uniform == 0) {
                o.DeleteCell(r.x, r.y, r.z);
                continue;
            }
        } else if (c->Vox != nullptr) {
            // The cell had samples from an earlier record and this one brings none. The old array
            // goes back to the volume, and the pointer and the flags that belonged to it are
            // cleared.
            o.FreeVox(c->Vox);
            c->Vox = nullptr;
            c->Flags &= uint8_t(~(VolumeCell::FillPending | VolumeCell::UniformKept));
        }
        o.MarkDirtyCell(r.x, r.y, r.z, false);
        // The box starts inverted, minimum above maximum, so it encloses nothing.
        o.BoxTree.AddDirtyCell(0, VolumeObject::Key(r.x, r.y, r.z),
                               AABoundBox{{100000, 100000, 100000}, {-100000, -100000, -100000}});
    }
    o.CalcCellsAABB();
}

} // namespace

// The load settles cells of equal samples without arrays and decodes the others together:
// cells, their order, flags, dirty sets and boxes must be those of a load one cell at a time,
// also when a cell comes back (again with samples, without, emptied and made anew).
TEST_F(VoxelStore, LoadMatchesCellByCellLoading) {
    std::mt19937 Rng(11);
    auto Ramp = [&](uint16_t Base) {
        std::vector<uint16_t> s(VolumeCell::NumSamples);
        for (int i = 0; i < VolumeCell::NumSamples; i++) {
            // Every eleventh sample is raised by a random amount, so the samples are practically
            // never all equal and the cell keeps its array.
            s[i] = uint16_t(Base + (i % 11 == 0 ? Rng() % 40000 : 0));
        }
        return s;
    };
    auto Equal = [](uint16_t v) { return std::vector<uint16_t>(VolumeCell::NumSamples, v); };
    std::vector<CellRecord> Recs;
    for (int i = 0; i < 300; i++) {
        // The 300 records walk a 9 x 9 grid in layers of 81, z from -2 to 1, so no position
        // repeats here. Record 13, for example, lies at (0, -3, -2).
        const int16_t x = int16_t(i % 9 - 4), y = int16_t(i / 9 % 9 - 4), z = int16_t(i / 81 - 2);
        switch (i % 5) {
        case 0: Recs.push_back({x, y, z, 1, 0, Ramp(uint16_t(i))}); break;
        case 1: Recs.push_back({x, y, z, 2, 65535, Equal(65535)}); break;  // equal inside
        case 2: Recs.push_back({x, y, z, 1, 7, Equal(0)}); break;          // equal 0: no cell
        case 3: Recs.push_back({x, y, z, 2 | 4, 40000, {}}); break;
        // The stored uniform 123 has to give way to the 30000 of the samples.
        default: Recs.push_back({x, y, z, 3, 123, Equal(30000)}); break;
        }
    }
    // Cells met again: samples over waiting samples, none over waiting samples, emptied and
    // made anew, equal over unequal.
    Recs.push_back({-4, -4, -2, 3, 0, Ramp(9)});
    // Position of record 5, which had unequal samples; this record has none, so the array must go.
    Recs.push_back({1, -4, -2, 3, 0, {}});
    Recs.push_back({0, -3, -2, 1, 0, Equal(0)});
    Recs.push_back({0, -3, -2, 3, 0, Ramp(17)});
    Recs.push_back({-4, -3, -2, 3, 0, Equal(5)});
    // z = 2 lies outside the grid above, so this is a new cell after all the repeated ones.
    Recs.push_back({2, 2, 2, 3, 0, Ramp(70)});
    RestoreBytes(CellRecords(Recs).b);
    ASSERT_EQ(VTree.Count(), 1);
    VolumeObject Expected;
    LoadOneByOne(Expected, Recs);
    EXPECT_EQ(LoadState(*VTree[0]), LoadState(Expected));
    // Makes sure the comparison was not between two nearly empty volumes: of the first 300
    // records, only the 60 with equal zeros leave no cell.
    EXPECT_GT(VTree[0]->Cells.elem_count(), 200);
}
