// The memory report's texts, the slice image, the mesh dump and the surface-link chunk.
#include "app/MC/tools/MeshInVCellSaver.h"
#include "app/MC/voxel/RawVoxels.h"
#include "app/core/BinStream.h"
#include "app/reflection/Enumerator.h"
#include "app/render/RgbaImage.h"
#include "comms/image/cImage.h"
#include "comms/platform/cLog.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"
#include "tests/app/MC/MCTestField.h"
#include "tests/app/MC/VoxelSceneUtil.h"
#include "comms/image/cImageCodecs.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// The expected texts use plain line feeds, so CR LF pairs are cut to LF. The search restarts at
// the front after a replacement and ends when no pair is left. From must not exceed the log's
// length, or substr throws.
std::string LogSince(size_t From) {
    std::string s = comms::cLog::GetLog().substr(From);
    for (size_t p; (p = s.find("\r\n")) != std::string::npos;) {
        s.replace(p, 2, "\n");
    }
    return s;
}

// A surface cell of v vertices and t triangles.
void SurfaceCell(VolumeObject &o, int x, int y, int z, int v, int t) {
    VolumeCell *c = o.GetCell(x, y, z, true, false, false);
    // ASSERT_TRUE returns from this helper alone; the calling test goes on, with a cell that has
    // no mesh.
    ASSERT_TRUE(c->AllocAttributes());
    for (int i = 0; i < v; i++) {
        c->Attrib->Verts.Add(MCVertex{{float(i), 0, 0}, {0, 0, 1}, 0xFFFF, 0});
    }
    // The indices run round the vertices: v = 4, t = 2 gives 0 1 2, 3 0 1. With t above 0, v must
    // not be 0.
    for (int i = 0; i < 3 * t; i++) {
        c->Attrib->Faces.Add(uint16_t(i % v));
    }
}

} // namespace

// One object holds a row of cells per kind, so the counts add up: 700 empty, 1000 filled and 100 +
// 1 surface cells make 1801. The last cell, with 300 vertices and 260 triangles, is there for the
// "Above" line.
TEST(VolumeReport, MemoryReportTexts) {
    VolumeObject o;
    for (int i = 0; i < 700; i++) {
        o.GetCell(i, 0, 0, true, false, false);
    }
    for (int i = 0; i < 1000; i++) {
        FillCell(o, i, 1, 0, [](int k) { return uint16_t(k); });
    }
    for (int i = 0; i < 100; i++) {
        SurfaceCell(o, i, 2, 0, 3, 1);
    }
    SurfaceCell(o, 0, 3, 0, 300, 260);
    // The log is shared by the whole process, so the offset is taken before the report to keep
    // earlier text out of the searches.
    const size_t From = comms::cLog::GetLog().size();
    o.PrintMemUsageReport();
    const std::string Log = LogSince(From);
    EXPECT_NE(Log.find("\nMemory usage report:\nCells: 1801\nEmpty cells: 700 (0.03 mb)\nSurfaceCells: 101 (0.16 mb)\n"
                       "Filled cells: 1000 (1.50 mb)\nVertex cash: 0.02 mb\nIndex cash: 0.00 mb\nOcTree: "),
              std::string::npos)
        << Log.substr(0, 400);
    // These are searched one by one, so their order is not checked. "003 : 100" counts the hundred
    // cells by their three vertices, "001 : 100" the same cells by their one triangle.
    for (const char *Line : {"Extra data: ", " mb\n\nTotal: ", "vpool: ", "\ncpool: ", "\napool: ", "Vertices usage stats:\n",
                             "003 : 100\n", "Triangles usage stats:\n", "001 : 100\n", "Above: 1\n"}) {
        EXPECT_NE(Log.find(Line), std::string::npos) << Line;
    }
    EXPECT_EQ(Log.find("000 : "), std::string::npos) << "bin 0 is not printed";
    // The report is destructive: the vertices are gone afterwards, while the cell and its Attrib
    // must still be there to be read.
    EXPECT_EQ(o.GetCell(0, 2, 0, false, false, false)->Attrib->Verts.Count(), 0) << "cell meshes released";
}

TEST(VolumeReport, SliceImageIsGrey) {
    VolumeObject o;
    FillCell(o, 0, 0, 0, [](int) { return uint16_t(65535); });
    FillCell(o, -1, 0, 0, [](int) { return uint16_t(32768); });
    // A function-local static registers the codecs once per process, even when the test is
    // repeated; the comma expression turns the call into a value to store.
    static const bool Registered = (comms::RegisterImageCodecs(), true);
    (void)Registered;
    pelmtest::TempDir Dir;
    const std::string Path = Dir.File("slice.tga");
    ASSERT_TRUE(o.StoreLayerToFile(4.0f, Path.c_str()));
    comms::cImage Image;
    ASSERT_TRUE(LoadRgbaImage(Image, Path.c_str()));
    const uint32_t *p = reinterpret_cast<const uint32_t *>(Image.GetPixels(0));
    // Pixel 512 stands for voxel 0. Row 515 and its mirror 508 are both tried and the one with a
    // nonzero low byte wins, which works because the cells lie on one side of the middle row.
    auto At = [&](int Row, int Col) {
        // Rows come back as saved: the save flips them.
        for (int r : {Row, 1023 - Row}) {
            if ((p[r * 1024 + Col] & 0xFF) != 0) {
                return p[r * 1024 + Col];
            }
        }
        return p[Row * 1024 + Col];
    };
    EXPECT_EQ(At(512 + 3, 512 + 3), 0xFFFFFFFFu) << "inside: white";
    // Column 507 is x = -5, inside cell -1. 32768 * 255 / 65535 is 127.5, and the expected grey is
    // that value cut down, not rounded up.
    EXPECT_EQ(At(512 + 3, 512 - 5), 0xFF7F7F7Fu) << "half density: grey 127";
    EXPECT_EQ(p[0], 0xFF000000u) << "empty space: opaque black";
}

TEST(VolumeReport, QuickStoreWritesEveryCellMesh) {
    comms::cMeshIO::Init();
    VolumeObject o;
    SurfaceCell(o, 0, 0, 0, 3, 1);
    SurfaceCell(o, 1, 0, 0, 4, 2);
    pelmtest::TempDir Dir;
    const std::string Path = Dir.File("dump.obj");
    ASSERT_TRUE(QuickStore(&o, Path.c_str()));
    std::unique_ptr<comms::cMeshConatainer> m(comms::cMeshIO::LoadMesh(Path.c_str()));
    ASSERT_NE(m, nullptr);
    // 3 + 4 vertices and 1 + 2 triangles. The two cells hold equal positions, so a sum of 7 also
    // shows that nothing is merged between cells.
    EXPECT_EQ(m->Positions.Count(), 7);
    EXPECT_EQ(m->GetPolyCount(), 3);
}

TEST(VolumeReport, ParameterObjectsReflectTheirMembers) {
    ImportVoxParams p;
    p.RegisterMembers();
    ExportVoxParams e;
    e.RegisterMembers();
    Enumerator *b = ENUM.Get("BITNESS");
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->GetAmount(), 3);
    EXPECT_STREQ(b->GetStr(0), "#8-bit");
    EXPECT_STREQ(b->GetStr(1), "#16-bit");
    EXPECT_STREQ(b->GetStr(2), "#32-bit float");
    EXPECT_EQ(p.GetAmountOfElements(), 6);
    const char *Names[] = {"Bits", "SizeX", "SizeY", "SizeZ", "HeaderSize", "SlicePosition"};
    for (int i = 0; i < 6; i++) {
        EXPECT_STREQ(p.GetElementID(i), Names[i]);
    }
    EXPECT_EQ(e.GetAmountOfElements(), 1);
    EXPECT_EQ(p.Bits, 1);
    EXPECT_EQ(p.SlicePosition, 50.0f);
}

using SurfaceLinks = VoxelScene;

TEST_F(SurfaceLinks, ChunkRoundTripsTheIndexedStructure) {
    for (int k = 0; k < 2; k++) {
        VolumeObject *v = new VolumeObject;
        VTree.Add(v);
        FillField(*v, -12, 12, [](int x, int y, int z) { return BallValue(x, y, z, 0.4f, 0.2f, -0.3f, 7.0f); });
        MeshAll(*v);
        v->CreateIndexedStructure();
    }
    MeshInVCellSaver s;
    EXPECT_EQ(s.GetSaveMagic(3), BinTag("MVSV"));
    EXPECT_FALSE(s.PresentInVoxelTools());
    MemoryBinStream m;
    // The chunk must be written before the loop below deletes the links it is made from.
    s.SaveData(0, m);
    std::vector<uint64_t> Before;
    int Linked = 0;
    uint32_t MaxId = 0;
    for (int i = 0; i < VTree.Count(); i++) {
        hash_context c;
        while (auto *r = VTree[i]->Cells.next_key(c)) {
            MeshInVCell *L = r->value->Attrib != nullptr ? r->value->Attrib->Links : nullptr;
            Linked += L != nullptr;
            // A fingerprint of the three counts, not of their contents; 0 stands for no links. 3
            // ids, 6 Adj entries and 2 cell links give 3000009 + 6054 + 2 = 3006065.
            Before.push_back(L == nullptr ? 0 : L->GlobalIds.Count() * 1000003ull + L->Adj.Count() * 1009ull + L->CellLinks.Count());
            for (int j = 0; L != nullptr && i == 0 && j < L->GlobalIds.Count(); j++) {
                MaxId = (L->GlobalIds[j] & 0x80000000u) == 0 ? std::max(MaxId, L->GlobalIds[j]) : MaxId;
            }
            // The links go but the cells stay, so whatever is found later came from the chunk, and
            // both passes visit the same cells in the same order.
            if (L != nullptr) {
                delete L;
                r->value->Attrib->Links = nullptr;
            }
        }
    }
    ASSERT_GT(Linked, 2);
    // Cleared so that the value checked at the end can come from the load alone.
    VTree[0]->VertexIdCount = 0;
    s.LoadData(0, m);
    EXPECT_EQ(m.GetReadPos(), m.Size());
    std::vector<uint64_t> After;
    for (int i = 0; i < VTree.Count(); i++) {
        hash_context c;
        while (auto *r = VTree[i]->Cells.next_key(c)) {
            MeshInVCell *L = r->value->Attrib != nullptr ? r->value->Attrib->Links : nullptr;
            After.push_back(L == nullptr ? 0 : L->GlobalIds.Count() * 1000003ull + L->Adj.Count() * 1009ull + L->CellLinks.Count());
            for (int j = 0; L != nullptr && j < L->CellLinks.Count(); j++) {
                const CellRef &Ref = L->CellLinks[j];
                // A loaded reference must point into its own volume, at the cell its stored
                // coordinates name.
                EXPECT_EQ(Ref.Cell, VTree[i]->GetCell(Ref.x, Ref.y, Ref.z, false, false, false));
            }
        }
    }
    EXPECT_EQ(After, Before);
    ASSERT_GT(MaxId, 0u);
    EXPECT_EQ(VTree[0]->VertexIdCount, int(MaxId) + 1) << "continues after the largest id read";
}

TEST_F(SurfaceLinks, ChunkCases) {
    // Appends a 32-bit value with the lowest byte first: 0x80000009 becomes 09 00 00 80.
    auto DW = [](std::vector<uint8_t> &b, uint32_t v) {
        for (int i = 0; i < 4; i++) {
            b.push_back(uint8_t(v >> (8 * i)));
        }
    };
    VolumeObject *v = new VolumeObject;
    VTree.Add(v);
    // Two volumes listed for a scene of one; the cell's ids 0x80000009 (edge) and 4.
    std::vector<uint8_t> b;
    // The order of the chunk: volume count, linked cell count, then per cell its position, the
    // ids, the adjacency entries and the linked cells' positions, the last three lists each led by
    // a count.
    DW(b, 2);
    DW(b, 1);
    for (uint32_t x : {uint32_t(-3), 2u, 1u}) {
        DW(b, x);
    }
    DW(b, 2);
    DW(b, 0x80000009u);
    DW(b, 4);
    DW(b, 1);
    b.insert(b.end(), {5, 0, 1, 1});
    DW(b, 1);
    for (uint32_t x : {uint32_t(-2), 2u, 1u}) {
        DW(b, x);
    }
    // 4 + 4 + 12 + 12 + 8 + 16 = 56 bytes, where reading has to stop.
    const size_t FirstVolume = b.size();
    DW(b, 0x7FFFFFFF);  // the second volume: read only if the scene had it
    MemoryBinStream m;
    m.Write(b.data(), unsigned(b.size()));
    MeshInVCellSaver s;
    s.LoadData(0, m);
    VolumeCell *c = v->GetCell(-3, 2, 1, false, false, false);
    ASSERT_TRUE(c != nullptr && c->Attrib != nullptr && c->Attrib->Links != nullptr);
    EXPECT_EQ(c->Attrib->Links->GlobalIds.Count(), 2);
    EXPECT_EQ(c->Attrib->Links->Adj[0].Face, 5);
    ASSERT_EQ(c->Attrib->Links->CellLinks.Count(), 1);
    EXPECT_EQ(c->Attrib->Links->CellLinks[0].Cell, v->GetCell(-2, 2, 1, false, false, false)) << "made when missing";
    // Of the ids 0x80000009 and 4 only the second counts, so the next free id is 4 + 1 = 5.
    EXPECT_EQ(v->VertexIdCount, 5) << "ids with bit 31 set do not count";
    EXPECT_EQ(m.GetReadPos(), FirstVolume) << "the rest of the chunk is left unread";

    // A volume without links writes its count 0 alone.
    ClearScene();
    VTree.Add(new VolumeObject);
    MemoryBinStream Out;
    s.SaveData(0, Out);
    EXPECT_EQ(std::vector<uint8_t>(Out.GetData(), Out.GetData() + Out.Size()),
              (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));

    // A chunk that ends inside a cell entry loads nothing.
    std::vector<uint8_t> Cut(b.begin(), b.begin() + 30);
    // The second id occupies bytes 28 to 31, so a cut at 30 splits it. The position before it is
    // complete, yet not even that cell may be created.
    MemoryBinStream Bad;
    Bad.Write(Cut.data(), unsigned(Cut.size()));
    s.LoadData(0, Bad);
    EXPECT_EQ(VTree[0]->Cells.elem_count(), 0);
}
