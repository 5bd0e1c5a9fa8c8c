// The mesh's layer list: IDs and lookups, face blocks, reordering, copies, emptiness, clearing,
// the list text and its undo record.
#include "app/core/BinStream.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "tests/app/paintmesh/MeshBuild.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Bytes of the latest undo record. The hooks in SetUp capture nothing, so what they receive has to
// go into globals, which SetUp resets for each test.
std::vector<unsigned char> LastUndo;
// The ID last passed to the selection hook. No test uses -100 as a layer, so that value means the
// hook was not called.
int Selected = -100;

// Runs the layer list on a mesh of two faces and looks at it from three sides: the order of the
// list, the order of the blocks on a face, and the stored text. Changes to the list have to keep
// these in step with LayerPosByID and with the layer pointer in each block. The hooks for undo and
// selection are replaced, so tests can see what was handed out.
class Layers : public ::testing::Test {
protected:
    void SetUp() override {
        LastUndo.clear();
        Selected = -100;
        // Copies the whole record out of the stream, replacing the one before, so LastUndo shows
        // the latest record.
        cPaintMesh_Services::SaveUndoInfo = [](BinStream &s) {
            LastUndo.resize(s.GetWritePos());
            // Reading has to start at the first byte whatever the stream's read position was.
            s.SetReadPos(0);
            s.Read(LastUndo.data(), unsigned(LastUndo.size()));
        };
        cPaintMesh_Services::SelectCurrentLayer = [](int ID) { Selected = ID; };
        // The list code is run with the global mesh pointer on the fixture's mesh; tests that
        // build their own mesh move it and TearDown sets it back.
        CPMS = &m;
        meshbuild::QuadGrid(m, 2, 1);
        for (int f = 0; f < 2; f++) {
            meshbuild::GiveGrid(m, unsigned(f));
            m.Faces[f].Visible = 1;
        }
    }
    void TearDown() override {
        CPMS = &PMS;
        cPaintMesh_Services::ResetAll();
    }
    // Layer IDs in list order, bottom first, with a space after each one: "0 2 1 ".
    std::string Ids() {
        std::string s;
        for (int i = 0; i < m.LayerList.Count(); i++) {
            s += std::to_string(m.LayerList[i]->LayerID) + " ";
        }
        return s;
    }
    // IDs of the blocks on face f in storage order. It can differ from Ids(), because the block at
    // entry 0 keeps its place when layers are reordered.
    std::string Blocks(int f) {
        std::string s;
        for (int k = 0; k < m.Faces[f].Layers.Count(); k++) {
            s += std::to_string(m.Faces[f].Layers[k].LayerID) + " ";
        }
        return s;
    }
    // The stored text holds the current layer as well as the records, so comparing two texts also
    // detects a changed selection.
    std::string Text() {
        _str t;
        m.StoreLayersInfo(t);
        return t.cpchar();
    }
    PolyMesh m;
};

TEST_F(Layers, AddLayerIds) {
    struct Row {
        const char *Why;
        std::vector<int> Existing;
        int Asked;
        int Expected;
    } Rows[] = {
        {"an empty list starts at 0", {}, -1, 0},
        {"the next after the largest", {0, 1, 5}, -1, 6},
        {"an explicit ID is taken as it is", {0, 7}, 3, 3},
    };
    for (const Row &r : Rows) {
        PolyMesh Mesh;
        for (int ID : r.Existing) {
            Mesh.AddLayer(false, -1, ID);
        }
        // Passing -1 asks for the next ID. With 0, 1 and 5 present that is 6, as gaps are not
        // filled.
        const int ID = Mesh.AddLayer(true, -1, r.Asked);
        EXPECT_EQ(ID, r.Expected) << r.Why;
        EXPECT_EQ(Mesh.CurrLayer, r.Expected) << r.Why;
        EXPECT_EQ(std::string(Mesh.GetLayer(ID)->Name.cpchar()), "Layer " + std::to_string(r.Expected)) << r.Why;
        // The table is indexed by ID, so its length follows the largest ID: adding 3 to 0 and 7
        // leaves 8 entries.
        EXPECT_EQ(Mesh.LayerPosByID.Count(), std::max(ID, r.Existing.empty() ? 0 : r.Existing.back()) + 1) << r.Why;
        // Positions count from 1, so the layer added last has the position Count().
        EXPECT_EQ(Mesh.LayerPosByID[ID], Mesh.LayerList.Count()) << r.Why;
    }
}

TEST_F(Layers, AddLayerByNameFindsOrAppends) {
    m.AddLayer(false, -1, -1);
    const int a = m.AddLayer(false, "Paint");
    EXPECT_EQ(a, 1);
    // Asking for the same name again returns the existing ID, and the list does not grow.
    EXPECT_EQ(m.AddLayer(false, "Paint"), 1);
    EXPECT_EQ(m.LayerList.Count(), 2);
    EXPECT_STREQ(m.GetLayer(1)->Name.cpchar(), "Paint");
}

TEST_F(Layers, AddLayerAfterPositionInserts) {
    m.AddLayer(false, -1, -1);
    m.AddLayer(false, -1, -1);
    // The second argument is the list index to insert after, so the new layer 2 lands between 0
    // and 1.
    m.AddLayer(false, 0, -1);
    EXPECT_EQ(Ids(), "0 2 1 ");
    EXPECT_EQ(m.LayerPosByID[2], 2);
}

TEST_F(Layers, GetLayerMinusOneIsZeroAndMissingIsAddedOnceAndRepointed) {
    m.AddLayer(false, -1, -1);
    // An ID of -1 is answered with layer 0.
    EXPECT_EQ(m.GetLayer(-1)->LayerID, 0);
    m.GetSomeLayer(0, 0, true);
    m.GetSomeLayer(0, 4, true); // adds layer 4
    m.DeleteLayer(4, false);
    // A stale block of the missing ID, as a loaded scene may hold.
    LayerOnFace Stale{new OneLayerPoint[4](), 9, nullptr};
    m.Faces[1].Layers.Add(Stale);
    const int Before = m.LayerList.Count();
    // GetLayer is more than a lookup: a missing ID is added to the list, and blocks that carry
    // this ID are pointed at the new record.
    OneLayerInfo *L = m.GetLayer(9);
    EXPECT_EQ(m.LayerList.Count(), Before + 1);
    EXPECT_EQ(L->LayerID, 9);
    EXPECT_EQ(m.Faces[1].Layers[0].Layer, L);
    EXPECT_EQ(m.GetLayer(9), L);
    // The second call finds the record, so the list grows just once.
    EXPECT_EQ(m.LayerList.Count(), Before + 1);
}

TEST_F(Layers, GetSomeLayerWithoutCreateAllocatesNothing) {
    m.AddLayer(false, -1, -1);
    EXPECT_EQ(m.GetSomeLayer(0, 0, false), nullptr);
    EXPECT_EQ(m.Faces[0].Layers.Count(), 0);
    LayerOnFace *b = m.GetSomeLayer(0, 0, true);
    ASSERT_NE(b, nullptr);
    // A new block starts as neutral grey with opacity 0, a state the emptiness check treats as no
    // content.
    EXPECT_EQ(b->Points[3].Color, 0x808080u);
    EXPECT_EQ(b->Points[3].Opacity, 0.0f);
    EXPECT_EQ(m.GetSomeLayer(0, 0, false), b);
}

TEST_F(Layers, NewBlockGoesAfterEntryZeroInListOrder) {
    m.AddLayer(false, -1, 0);
    m.AddLayer(false, -1, 1);
    m.AddLayer(false, -1, 2);
    m.AddLayer(false, -1, 3);
    m.GetSomeLayer(0, 2, true); // entry 0 is layer 2
    m.GetSomeLayer(0, 3, true);
    // Entry 0 holds its place, and the others are sorted by list order behind it: 2, then 2 3,
    // then 2 0 3, then 2 0 1 3.
    m.GetSomeLayer(0, 0, true); // lower than entry 0, still after it
    m.GetSomeLayer(0, 1, true);
    EXPECT_EQ(Blocks(0), "2 0 1 3 ");
}

// Workers making blocks on their own faces, some of layers that do not exist yet, end with
// what one thread making them face by face gets: each layer added once, in the order first
// asked, every block filed in list order and pointing at its layer.
TEST(LayerBlocks, MadeOnManyThreadsMatchOneThread) {
    // Every face asks for 5 before 6, so the list order does not depend on the threads.
    const int Order[4][4] = {{0, 5, 1, 6}, {5, 6, 0, 1}, {1, 5, 6, 0}, {5, 0, 6, 1}};
    const int Threads = 8;
    // Mesh 0 is filled by one thread and serves as the reference; mesh 1 is filled by eight.
    std::unique_ptr<PolyMesh> Mesh[2] = {std::make_unique<PolyMesh>(), std::make_unique<PolyMesh>()};
    for (int r = 0; r < 2; r++) {
        PolyMesh &m = *Mesh[r];
        meshbuild::QuadGrid(m, 64, 32);
        for (int f = 0; f < m.Faces.Count(); f++) {
            // Grids of 4, 6 and 8 points alternate, so the arrays handed out differ in size from
            // face to face.
            meshbuild::GiveGrid(m, unsigned(f), 2 + f % 3, 2);
        }
        // Layers 0 and 1 exist beforehand; 5 and 6 are made by whichever request comes first. The
        // list has to end as 0 1 5 6.
        m.AddLayer(false, -1, 0);
        m.AddLayer(false, -1, 1);
        // Faces take the orders in turn: workers ask for the missing layers at different times.
        auto Make = [&m, &Order](int f, FaceArrayCarver *Arrays) {
            for (int k = 0; k < 4; k++) {
                LayerOnFace *b = m.GetSomeLayer(f, Order[f % 4][k], true, Arrays);
                ASSERT_NE(b, nullptr);
                // The tag is different for every face and request, since k stays below 8, so a
                // block filed under the wrong layer or face shows in the byte comparison.
                b->Points[0].Color = unsigned(f * 8 + k);
            }
        };
        if (r == 0) {
            for (int f = 0; f < m.Faces.Count(); f++) {
                Make(f, nullptr);
            }
            continue;
        }
        std::vector<std::thread> Workers;
        for (int t = 0; t < Threads; t++) {
            Workers.emplace_back([&, t] {
                // Each worker has its own carver; it is not shared between threads.
                FaceArrayCarver Arrays;
                for (int f = t; f < m.Faces.Count(); f += Threads) {
                    // Even workers take arrays from their carver and odd ones pass none, so both
                    // ways of allocating run at the same time.
                    Make(f, t % 2 == 0 ? &Arrays : nullptr);
                }
            });
        }
        for (std::thread &w : Workers) {
            w.join();
        }
    }
    PolyMesh &a = *Mesh[0], &b = *Mesh[1];
    ASSERT_EQ(b.LayerList.Count(), a.LayerList.Count());
    for (int i = 0; i < a.LayerList.Count(); i++) {
        EXPECT_EQ(b.LayerList[i]->LayerID, a.LayerList[i]->LayerID) << "list entry " << i;
    }
    for (int f = 0; f < a.Faces.Count(); f++) {
        const FaceInfo &A = a.Faces[f], &B = b.Faces[f];
        ASSERT_EQ(B.Layers.Count(), A.Layers.Count()) << "face " << f;
        for (int k = 0; k < A.Layers.Count(); k++) {
            const LayerOnFace &x = A.Layers.Items[k], &y = B.Layers.Items[k];
            ASSERT_EQ(y.LayerID, x.LayerID) << "face " << f << " block " << k;
            // Layer pointers belong to one mesh, so the pointer is checked against b's own list
            // and not against the one in a.
            ASSERT_EQ(y.Layer, b.GetLayer(y.LayerID)) << "face " << f << " block " << k;
            // Compares the entire grid, which covers the tag in the first point and the initial
            // values in the others.
            ASSERT_EQ(std::memcmp(x.Points, y.Points, sizeof(OneLayerPoint) * size_t(A.GridW * A.GridH)), 0)
                << "face " << f << " block " << k;
        }
    }
}

TEST_F(Layers, DuplicateLandsAboveWithEqualData) {
    m.AddLayer(false, -1, -1);
    m.AddLayer(false, -1, -1);
    m.AddLayer(false, -1, -1);
    m.GetLayer(1)->ColorOp = 3;
    m.GetSomeLayer(0, 0, true);
    LayerOnFace *b = m.GetSomeLayer(0, 1, true);
    b->Points[2].Color = 0x11223344;
    b->Points[2].Opacity = 0.5f;
    m.GetSomeLayer(0, 2, true);
    // The copy takes the next free ID, 3, and the place right above its source. Layer 2 therefore
    // moves from position 3 to 4, and the blocks on the face follow the same order.
    const int n = m.DuplicateLayer(1);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(Ids(), "0 1 3 2 ");
    EXPECT_STREQ(m.GetLayer(3)->Name.cpchar(), "Layer 1 copy");
    EXPECT_EQ(m.GetLayer(3)->ColorOp, 3);
    EXPECT_EQ(m.LayerPosByID[3], 3);
    EXPECT_EQ(m.LayerPosByID[2], 4);
    EXPECT_EQ(Blocks(0), "0 1 3 2 ");
    LayerOnFace *c = m.GetSomeLayer(0, 3, false);
    EXPECT_EQ(c->Points[2].Color, 0x11223344u);
    EXPECT_EQ(c->Points[2].Opacity, 0.5f);
    EXPECT_NE(c->Points, b->Points);
    EXPECT_EQ(c->Layer, m.GetLayer(3));
    EXPECT_TRUE(m.LayersBackupText.Length() == 0) << "handed to the undo record";
    // Twelve bytes are the fixed start of a record: a tag, a number and the text length, four
    // bytes each.
    ASSERT_GE(LastUndo.size(), 12u);
}

TEST_F(Layers, MovesSwapListAndBlocksButNotAtTheEnds) {
    m.AddLayer(false, -1, -1);
    m.AddLayer(false, -1, -1);
    m.AddLayer(false, -1, -1);
    for (int ID = 0; ID < 3; ID++) {
        m.GetSomeLayer(0, ID, true);
    }
    const std::string Before = Text();
    // Layer 0 is already at the bottom and layer 2 at the top, so neither call may change the list
    // or the stored text.
    m.MoveLayerDown(0);
    m.MoveLayerUp(2);
    EXPECT_EQ(Ids(), "0 1 2 ");
    EXPECT_EQ(Text(), Before);
    // The argument is a layer ID, and up means towards the end of the list. Layers 1 and 2 swap in
    // the list, in the position table and on the face.
    m.MoveLayerUp(1);
    EXPECT_EQ(Ids(), "0 2 1 ");
    EXPECT_EQ(Blocks(0), "0 2 1 ");
    EXPECT_EQ(m.LayerPosByID[1], 3);
    EXPECT_EQ(m.LayerPosByID[2], 2);
    m.MoveLayerDown(1);
    EXPECT_EQ(Ids(), "0 1 2 ");
    EXPECT_EQ(Blocks(0), "0 1 2 ");
}

TEST_F(Layers, PlaceLayerReordersAndResortsBlocks) {
    for (int i = 0; i < 4; i++) {
        m.AddLayer(false, -1, -1);
        m.GetSomeLayer(0, i, true);
    }
    // With false the layer goes directly below the target, with true directly above it.
    m.PlaceLayer(3, 1, false);
    EXPECT_EQ(Ids(), "0 3 1 2 ");
    EXPECT_EQ(Blocks(0), "0 3 1 2 ");
    m.PlaceLayer(3, 2, true);
    EXPECT_EQ(Ids(), "0 1 2 3 ");
    // A target of -1 sends the layer to the bottom of the list.
    m.PlaceLayer(2, -1, true);
    EXPECT_EQ(Ids(), "2 0 1 3 ");
    // The list now reads 2 0 1 3, but the block of layer 0 keeps entry 0 and only the rest is
    // sorted, giving 0 2 1 3.
    EXPECT_EQ(Blocks(0), "0 2 1 3 ") << "entry 0 stays first";
    m.PlaceLayer(0, 1, true);
    EXPECT_EQ(Ids(), "2 1 0 3 ");
    // Layer 0 moved in the list, but its block is the one at entry 0, so the face looks as before.
    EXPECT_EQ(Blocks(0), "0 2 1 3 ");
    m.PlaceLayer(7, 1, true);
    EXPECT_EQ(Ids(), "2 1 0 3 ") << "a missing layer changes nothing";
}

TEST_F(Layers, DeleteLayerRemovesRecordAndBlocks) {
    m.AddLayer(false, -1, -1);
    m.AddLayer(false, -1, -1);
    m.GetSomeLayer(0, 0, true);
    m.GetSomeLayer(0, 1, true);
    m.GetSomeLayer(1, 1, true);
    // Layer 1 has blocks on both faces, and both go together with the record.
    m.DeleteLayer(1, true);
    EXPECT_EQ(Ids(), "0 ");
    EXPECT_EQ(Blocks(0), "0 ");
    EXPECT_EQ(Blocks(1), "");
    // Removing the block at entry 0 is allowed and leaves the face without blocks.
    m.DelLayerOnFace(0, 0);
    EXPECT_EQ(Blocks(0), "");
}

TEST_F(Layers, Emptiness) {
    struct Row {
        const char *Why;
        float Opacity;
        unsigned int Color;
        float Offset;
        bool Dropped;
    } Rows[] = {
        {"opacity at the threshold is empty", 0.001f, 0x808080, 0.0f, true},
        {"opacity above it is content", 0.0011f, 0x808080, 0.0f, false},
        {"a specular byte is content", 0.0f, 0x01808080, 0.0f, false},
        {"an offset is content", 0.0f, 0x808080, 0.5f, false},
    };
    m.AddLayer(false, -1, -1);
    for (const Row &r : Rows) {
        LayerOnFace *b = m.GetSomeLayer(0, 0, true);
        for (int i = 0; i < 4; i++) {
            b->Points[i].Opacity = 0.0f;
        }
        // Just the last of the four points carries the content, so a check that stops early would
        // drop a block that is in use.
        b->Points[3].Opacity = r.Opacity;
        b->Points[3].Color = r.Color;
        b->Points[3].Offset = comms::cVec3(0.0f, r.Offset, 0.0f);
        m.CheckLayerOnEmptyness(0);
        EXPECT_EQ(m.GetSomeLayer(0, 0, false) == nullptr, r.Dropped) << r.Why;
        // Each row starts from a newly made block. For a dropped row there is nothing left to
        // delete, and the call has to accept that.
        m.DelLayerOnFace(0, 0);
    }
}

TEST_F(Layers, DeleteLayerContenceHonoursFreeze) {
    m.AddLayer(false, -1, -1);
    LayerOnFace *b = m.GetSomeLayer(0, 0, true);
    // Freeze tells how much of a point is protected: 0.5 keeps half, so opacity 0.8 becomes 0.4
    // and an offset of 2 becomes 1. A value of 0.999 already counts as fully frozen; plain scaling
    // would give 0.7992.
    const float Freeze[4] = {0.999f, 0.5f, 0.0f, 1.0f};
    for (int i = 0; i < 4; i++) {
        m.Faces[0].Points[i].Freeze = Freeze[i];
        b->Points[i].Opacity = 0.8f;
        b->Points[i].Offset = comms::cVec3(0.0f, 0.0f, 2.0f);
    }
    m.DeleteLayerContence(0);
    // The block is looked up again because clearing may remove it; here the frozen points keep it
    // alive.
    b = m.GetSomeLayer(0, 0, false);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Points[0].Opacity, 0.8f) << "frozen at 0.999";
    EXPECT_EQ(b->Points[0].Offset.z, 2.0f);
    EXPECT_FLOAT_EQ(b->Points[1].Opacity, 0.4f) << "half frozen keeps half";
    EXPECT_FLOAT_EQ(b->Points[1].Offset.z, 1.0f);
    EXPECT_EQ(b->Points[2].Opacity, 0.0f);
    EXPECT_EQ(b->Points[3].Opacity, 0.8f);
    // Nothing frozen: the block goes.
    for (int i = 0; i < 4; i++) {
        m.Faces[0].Points[i].Freeze = 0.0f;
    }
    // With no freeze, opacity and offset drop to zero everywhere, and a block without content is
    // not kept.
    m.DeleteLayerContence(0);
    EXPECT_EQ(m.GetSomeLayer(0, 0, false), nullptr);
}

// The first line is the ID of the current layer; the markup with the records begins after the line
// feed.
const char *const Golden = "3\n"
                           "<ClassArray.OneLayerInfo>\n"
                           " <OneLayerInfo>\n";

// LinkedLayer is written by its entry of the linkage list, filled from the list being stored.
const char *const GoldenFull = R"(3
<ClassArray.OneLayerInfo>
 <OneLayerInfo>
  <Name>Layer 0</Name>
  <LayerID>0</LayerID>
  <Visible>true</Visible>
  <LockTransparency>false</LockTransparency>
  <ColorOp>0</ColorOp>
  <DepthOp>0</DepthOp>
  <DepthTransparency>1.000000</DepthTransparency>
  <ColorTransparency>1.000000</ColorTransparency>
  <EmbossPower>0.000000</EmbossPower>
  <Contrast>0.000000</Contrast>
  <Brightness>0.000000</Brightness>
  <SpecContrast>0.000000</SpecContrast>
  <SpecBrightness>0.000000</SpecBrightness>
  <LinkedLayer>NO_LINK</LinkedLayer>
  <InverseLinkage>false</InverseLinkage>
 </OneLayerInfo>
 <OneLayerInfo>
  <Name>Skin &amp; &lt;tone&gt;</Name>
  <LayerID>1</LayerID>
  <Visible>true</Visible>
  <LockTransparency>false</LockTransparency>
  <ColorOp>7</ColorOp>
  <DepthOp>0</DepthOp>
  <DepthTransparency>1.000000</DepthTransparency>
  <ColorTransparency>1.000000</ColorTransparency>
  <EmbossPower>0.000000</EmbossPower>
  <Contrast>0.000000</Contrast>
  <Brightness>0.000000</Brightness>
  <SpecContrast>0.000000</SpecContrast>
  <SpecBrightness>0.000000</SpecBrightness>
  <LinkedLayer>NO_LINK</LinkedLayer>
  <InverseLinkage>false</InverseLinkage>
 </OneLayerInfo>
 <OneLayerInfo>
  <Name>Layer 3</Name>
  <LayerID>3</LayerID>
  <Visible>true</Visible>
  <LockTransparency>false</LockTransparency>
  <ColorOp>0</ColorOp>
  <DepthOp>0</DepthOp>
  <DepthTransparency>1.000000</DepthTransparency>
  <ColorTransparency>1.000000</ColorTransparency>
  <EmbossPower>0.000000</EmbossPower>
  <Contrast>0.250000</Contrast>
  <Brightness>0.000000</Brightness>
  <SpecContrast>0.000000</SpecContrast>
  <SpecBrightness>0.000000</SpecBrightness>
  <LinkedLayer>NO_LINK</LinkedLayer>
  <InverseLinkage>true</InverseLinkage>
 </OneLayerInfo>
</ClassArray.OneLayerInfo>
)";

TEST_F(Layers, StoredTextGoldenAndRoundTrip) {
    m.AddLayer(false, -1, -1);
    m.AddLayer(false, -1, -1);
    // Made current, so the text starts with 3. Skipping ID 2 leaves a gap that the restored
    // position table has to show.
    m.AddLayer(true, -1, 3);
    m.GetLayer(1)->ColorOp = 7;
    // The ampersand and the angle brackets have to be escaped in the text and come back unchanged.
    m.GetLayer(1)->Name.Assign("Skin & <tone>");
    m.GetLayer(3)->InverseLinkage = true;
    m.GetLayer(3)->Contrast = 0.25f;
    const std::string t = Text();
    EXPECT_EQ(t.compare(0, std::string(Golden).size(), Golden), 0) << t;
    // The whole text is fixed byte for byte, including the order of the fields and the six
    // decimals.
    EXPECT_EQ(t, std::string(GoldenFull));

    PolyMesh Other;
    CPMS = &Other;
    _str In(t.c_str());
    EXPECT_TRUE(Other.RestoreLayersInfo(In));
    EXPECT_EQ(Other.CurrLayer, 3);
    // Replacing the list also reports the current layer through the selection hook.
    EXPECT_EQ(Selected, 3);
    _str Out;
    Other.StoreLayersInfo(Out);
    EXPECT_EQ(std::string(Out.cpchar()), t);
    EXPECT_EQ(Other.LayerPosByID.Count(), 4);
    // Four entries cover IDs 0 to 3; the unused ID 2 is marked with -1.
    EXPECT_EQ(Other.LayerPosByID[2], -1);
}

// A mask link is stored by the name of its mask layer. The names come from the list itself
// when it is stored and restored, so a link survives whatever was listed before, layers
// renamed in between, and layers that share a name.
TEST_F(Layers, MaskLinksSurviveStoreRenameAndRestore) {
    // Equal names are told apart from the top down: the uppermost keeps its name, the next gets
    // (2), then (3). In the last row layer 3 is Mask and layer 2 becomes Mask (2), so layer 1,
    // really named that, becomes Mask (2) (2). The text for no link counts as taken too.
    const struct Row {
        const char *Why;
        std::vector<const char *> Names; // of the layers added above layer 0
        int Link;                        // layer 0's mask layer
        const char *Stored;              // its text
    } Rows[] = {
        {"a layer added after the list was last stored", {"Layer 1", "Layer 2"}, 2, "Layer 2"},
        {"no link", {"Layer 1"}, -1, "NO_LINK"},
        {"the upper of two layers of one name", {"Mask", "Mask"}, 2, "Mask"},
        {"the lower of two layers of one name", {"Mask", "Mask"}, 1, "Mask (2)"},
        {"the lowest of three", {"Mask", "Mask", "Mask"}, 1, "Mask (3)"},
        {"a name like that of no link", {"NO_LINK"}, 1, "NO_LINK (2)"},
        {"a name like a told-apart one", {"Mask (2)", "Mask", "Mask"}, 1, "Mask (2) (2)"},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        PolyMesh Mesh;
        CPMS = &Mesh;
        Mesh.AddLayer(true, -1, -1);
        _str Old;
        // The names listed by this store do not include the layers added next, so a list of names
        // left over from here could not resolve the link.
        Mesh.StoreLayersInfo(Old); // lists layer 0 only
        for (const char *Name : r.Names) {
            Mesh.GetLayer(Mesh.AddLayer(false, -1, -1))->Name.Assign(Name);
        }
        Mesh.GetLayer(0)->LinkedLayer = r.Link;
        _str Stored;
        Mesh.StoreLayersInfo(Stored);
        const std::string Text = Stored.cpchar();
        EXPECT_NE(Text.find(std::string("<LinkedLayer>") + r.Stored + "</LinkedLayer>"), std::string::npos) << Text;

        // No layer keeps the name that the link is stored under, so the restore has to resolve it
        // from the names in the text.
        for (int i = 0; i < Mesh.LayerList.Count(); i++) {
            Mesh.LayerList[i]->Name.print("Renamed %d", i);
        }
        // A different link is set, so the check below cannot pass on a value that was simply left
        // in place.
        Mesh.GetLayer(0)->LinkedLayer = 0;
        PolyMesh Fresh;
        // Restores once over the renamed list and once into an empty mesh; both must give the same
        // result.
        for (PolyMesh *Into : {&Mesh, &Fresh}) {
            CPMS = Into;
            _str In(Text.c_str());
            ASSERT_TRUE(Into->RestoreLayersInfo(In));
            EXPECT_EQ(Into->GetLayer(0)->LinkedLayer, r.Link);
            ASSERT_EQ(Into->LayerList.Count(), int(r.Names.size()) + 1);
            for (size_t i = 0; i < r.Names.size(); i++) {
                // The numbers that tell equal names apart belong to the link text; the layers get
                // their own names back without them.
                EXPECT_STREQ(Into->LayerList[int(i) + 1]->Name.cpchar(), r.Names[i]);
            }
            _str Again;
            Into->StoreLayersInfo(Again);
            EXPECT_EQ(std::string(Again.cpchar()), Text);
        }
        // Mesh and Fresh end with this iteration, so the global pointer goes back to the fixture's
        // mesh.
        CPMS = &m;
    }
}

TEST_F(Layers, RestoreLeavesAloneWhatItNeedNotChange) {
    m.AddLayer(true, -1, -1);
    m.AddLayer(true, -1, -1);
    const std::string Before = Text();
    struct Row {
        const char *Why;
        const char *Text;
        int Curr;
    } Rows[] = {
        {"an empty text", "", 1},
        {"the current text", nullptr, 1},
        {"no line feed sets only the current layer", "  -7xyz", -7},
    };
    for (const Row &r : Rows) {
        _str In(r.Text != nullptr ? r.Text : Before.c_str());
        EXPECT_TRUE(m.RestoreLayersInfo(In)) << r.Why;
        EXPECT_EQ(m.CurrLayer, r.Curr) << r.Why;
        // The current layer is part of the stored text, so it is set back before the comparison.
        m.CurrLayer = 1;
        EXPECT_EQ(Text(), Before) << r.Why;
        // In none of these cases is the selection hook called, not even when the current layer
        // changes.
        EXPECT_EQ(Selected, -100) << r.Why;
    }
}

TEST_F(Layers, DamagedTextKeepsListBlocksAndCurrentLayer) {
    m.AddLayer(false, -1, -1);
    m.AddLayer(true, -1, -1);
    m.GetSomeLayer(0, 0, true);
    m.GetSomeLayer(0, 1, true);
    const std::string Before = Text();
    // Cut-off markup, a negative ID, a repeated ID, an ID of 1048576 and plain rubbish. The
    // position table is as long as the largest ID plus one, so a huge ID has to be refused before
    // it is used.
    const char *Bad[] = {
        "0\n<ClassArray.OneLayerInfo>\n <OneLayerInfo>\n  <Name>x</Name>\n", // cut short
        "0\n<ClassArray.OneLayerInfo><OneLayerInfo><LayerID>-2</LayerID></OneLayerInfo></ClassArray.OneLayerInfo>",
        "0\n<ClassArray.OneLayerInfo><OneLayerInfo><LayerID>1</LayerID></OneLayerInfo>"
        "<OneLayerInfo><LayerID>1</LayerID></OneLayerInfo></ClassArray.OneLayerInfo>",
        "0\n<ClassArray.OneLayerInfo><OneLayerInfo><LayerID>1048576</LayerID></OneLayerInfo>"
        "</ClassArray.OneLayerInfo>",
        "0\n<<<",
    };
    for (const char *t : Bad) {
        _str In(t);
        EXPECT_FALSE(m.RestoreLayersInfo(In)) << t;
        EXPECT_EQ(Text(), Before) << t;
        // Each bad text begins with layer 0 while layer 1 is current, so the first line may not
        // take effect before the list has been accepted.
        EXPECT_EQ(m.CurrLayer, 1) << t;
        EXPECT_EQ(Blocks(0), "0 1 ") << t;
        // The block still points at the live record, so the refused text did not replace the
        // records behind the blocks.
        EXPECT_EQ(m.Faces[0].Layers[1].Layer, m.GetLayer(1));
    }
}

TEST_F(Layers, RestoreDropsBlocksOfLostLayersAndSorts) {
    for (int i = 0; i < 3; i++) {
        m.AddLayer(false, -1, -1);
        m.GetSomeLayer(0, i, true);
    }
    // Layer 1 is absent from the text, so its record goes, its block is taken off the face, and
    // its table entry becomes -1. The records give just an ID, so a text may leave out the other
    // fields.
    const char *t = "2\n<ClassArray.OneLayerInfo><OneLayerInfo><LayerID>0</LayerID></OneLayerInfo>"
                    "<OneLayerInfo><LayerID>2</LayerID></OneLayerInfo></ClassArray.OneLayerInfo>";
    _str In(t);
    EXPECT_TRUE(m.RestoreLayersInfo(In));
    EXPECT_EQ(Ids(), "0 2 ");
    EXPECT_EQ(Blocks(0), "0 2 ");
    EXPECT_EQ(m.LayerPosByID[1], -1);
    // The block that was third is now second, and its pointer has to lead to the restored record
    // of layer 2.
    EXPECT_EQ(m.Faces[0].Layers[1].Layer, m.GetLayer(2));
    EXPECT_EQ(m.CurrLayer, 2);
}

TEST_F(Layers, UndoRecordBytes) {
    m.LayersBackupText.Clear();
    m.DropLayersInfoToUndo(5);
    // Tag, number and length take four bytes each, low byte first. The length counts the closing
    // zero, so an empty text has length 1 and the record has 13 bytes.
    const std::vector<unsigned char> Empty = {'1', '0', 'R', 'L', 5, 0, 0, 0, 1, 0, 0, 0, 0};
    EXPECT_EQ(LastUndo, Empty);
    m.LayersBackupText.Assign("2\nab");
    m.DropLayersInfoToUndo(-1);
    // The number -1 becomes four 0xFF bytes. The text has four characters plus the closing zero,
    // so the length is 5.
    const std::vector<unsigned char> Text = {'1', '0', 'R', 'L', 0xFF, 0xFF, 0xFF, 0xFF, 5, 0, 0, 0,
                                             '2', '\n', 'a', 'b', 0};
    EXPECT_EQ(LastUndo, Text);
    // The text is emptied once it is handed over, so the same snapshot is not written twice.
    EXPECT_EQ(m.LayersBackupText.Length(), 0);
}

TEST_F(Layers, DropLayerToUndoSnapshotsAndActivates) {
    m.AddLayer(false, -1, -1);
    m.AddLayer(false, -1, -1);
    m.DropLayerToUndo(1);
    EXPECT_EQ(m.CurrLayer, 1);
    // The snapshot still names layer 0, which shows that it was taken before layer 1 became
    // current. It waits here for DropLayersInfoToUndo.
    EXPECT_EQ(std::string(m.LayersBackupText.cpchar()).substr(0, 2), "0\n");
}

TEST_F(Layers, PanelChangeRecompositesButRenameDoesNot) {
    CPMS = &PMS;
    meshbuild::QuadGrid(PMS, 1, 1);
    meshbuild::GiveGrid(PMS, 0);
    PMS.AddLayer(false, -1, -1);
    LayerOnFace *b = PMS.GetSomeLayer(0, 0, true);
    for (int i = 0; i < 4; i++) {
        b->Points[i] = OneLayerPoint{comms::cVec3(0, 0, 0), 0x00FFFFFF, 1.0f, 0.0f};
    }
    // A vertex of no face keeps its weighted position until the averaging; the face's corners
    // are re-derived from the re-composited grid (all at the origin here).
    const int Loose = PMS.AddVertexPos(comms::cVec3(2.0f, 0.0f, 0.0f));
    // Position 2 with weight 2 averages to 2 / 2 = 1, after which the weight is 1 again.
    PMS.Positions[Loose].Weight = 2.0f;
    // Moves a corner away from the grid; it has to return to the origin when corners are derived
    // from the composited points.
    PMS.Positions[1].Pos = comms::cVec3(5.0f, 0.0f, 0.0f);
    OneLayerInfo *L = PMS.GetLayer(0);
    // A marker colour: it survives as long as nothing composites the face, so it tells the two
    // changes apart.
    PMS.Faces[0].Points[0].Color = 0x12345678;
    L->OnChangeMember(nullptr, L, nullptr, "Name");
    EXPECT_EQ(PMS.Faces[0].Points[0].Color, 0x12345678u);
    L->ColorTransparency = 0.5f;
    L->OnChangeMember(nullptr, L, nullptr, "ColorTransparency");
    // The colour stays full white, as the halved transparency goes into the opacity and does not
    // darken the colour of the bottom layer.
    EXPECT_EQ(PMS.Faces[0].Points[0].Color, 0x00FFFFFFu);
    EXPECT_EQ(PMS.Faces[0].Points[0].Opacity, 0.5f);
    EXPECT_EQ(PMS.Positions[Loose].Pos.x, 1.0f) << "weighted positions are averaged";
    EXPECT_EQ(PMS.Positions[Loose].Weight, 1.0f);
    EXPECT_EQ(PMS.Positions[1].Pos, comms::cVec3(0.0f, 0.0f, 0.0f)) << "corners re-derived from the grid";
    // The face is also entered among the dirty faces.
    EXPECT_EQ(PMS.DirtyFaces.get(0u) != nullptr, true);
    // PMS is global and outlives the test, so its contents are removed for the tests that follow.
    PMS.Clear(true);
    CPMS = &m;
}

} // namespace
