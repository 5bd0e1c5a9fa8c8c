// The screen and UV pixel buffer: sorting, lazy rendering, reads, clears and the store record.
#include "PixBufferFixture.h"
#include "app/core/BinStream.h"
#include "app/paintmesh/PaintMeshServices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

using comms::cVec3;

namespace {

// Packed colours hold red in bits 16 to 23 and blue in the lowest byte, while a pixel's cVec3
// holds blue in x and red in z. Red therefore reads back as cVec3(0, 0, 255) and Blue as
// cVec3(255, 0, 0).
constexpr uint32_t Red = 0x00FF0000u, Blue = 0x000000FFu, Green = 0x0000FF00u;

std::string Bytes(MemoryBinStream &s) { return std::string(reinterpret_cast<char *>(s.GetData()), s.Size()); }

// Appends the value's raw bytes, so the type of the argument decides the width of the field. That
// is why callers cast to int32_t or uint32_t instead of passing plain literals.
template <class T> void Put(std::string &s, T v) { s.append(reinterpret_cast<const char *>(&v), sizeof v); }

// A record of one cell at Key: version, L layer IDs, (L + 1) blocks whose pixel 0 has depth
// Depth and the rest empty.
std::string Record(uint32_t Head, float Scale, int32_t cx, int32_t cy, std::vector<int32_t> IDs, bool WithL,
                   float Depth) {
    std::string s;
    Put(s, Head);
    Put(s, Scale);
    Put(s, cx);
    Put(s, cy);
    if (WithL) {
        Put(s, int32_t(IDs.size()));
        for (int32_t id : IDs) {
            Put(s, id);
        }
    }
    // The bound is inclusive because block 0, the composite, precedes the layer blocks: two IDs
    // give three blocks.
    for (size_t b = 0; b <= IDs.size(); b++) {
        // A cell is 32 x 32 pixels, so a block holds 1024 of them.
        for (int i = 0; i < 1024; i++) {
            PixCell p = EmptyPixCell;
            if (i == 0) {
                p.Depth = Depth;
                p.Opacity = 1.0f;
            }
            Put(s, p);
        }
    }
    return s;
}

// Returns Restore's verdict on raw bytes. The read position is set to 0 so that reading begins at
// the header word.
bool RestoreFrom(PixStorage &B, const std::string &s) {
    MemoryBinStream In;
    In.Write(s.data(), unsigned(s.size()));
    In.SetReadPos(0);
    return B.Restore(&In);
}

} // namespace

TEST_F(PixBufferTest, ReadsWhatTheFacesShow) {
    // The face covers pixels 4 to 11 both ways. The top byte of the colour carries specular: 0x40
    // is the 64 checked at the end of this test.
    PaintedFace(4, 4, 8, 0.0f, Red | 0x40000000u, 1.0f, 0.25f);
    PixStorage B;
    Start(B);
    struct Case {
        unsigned x, y;
        bool OrEmpty;
        bool Null;
        float Opacity, ZBuf;
        const char *Why;
    } Cases[] = {
        {6, 7, false, false, 1.0f, 10.0f, "inside the face"},
        {40, 40, true, false, 0.0f, 1e6f, "no face drew here: the empty pixel when allowed"},
        {40, 40, false, true, 0, 0, "no face drew here: null otherwise"},
        {12, 6, false, true, 0, 0, "right of the face's last pixel, same cell"},
        {200, 3, true, false, 0.0f, 1e6f, "a cell no face touches"},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Why);
        const PixCell *p = B.GetPix(c.x, c.y, c.OrEmpty);
        if (c.Null) {
            // A pixel of an allocated cell that no face wrote is still an empty pixel.
            EXPECT_TRUE(p == nullptr || p->ZBuf == 1e6f);
            continue;
        }
        ASSERT_NE(p, nullptr);
        EXPECT_FLOAT_EQ(p->Opacity, c.Opacity);
        EXPECT_FLOAT_EQ(p->ZBuf, c.ZBuf);
    }
    const PixCell *p = B.GetPix(6, 7, false);
    EXPECT_FLOAT_EQ(p->Depth, 0.25f);
    EXPECT_EQ(p->Color, cVec3(0, 0, 255));
    EXPECT_FLOAT_EQ(p->Specular, 64.0f);
    // Pixel 45 lies in cell 45 / 32 = 1, which the face's pixels 4 to 11 do not reach. With no
    // cell there, null is the one right answer, whereas the loop above also accepts an empty
    // pixel.
    EXPECT_EQ(B.GetPix(45, 45, false), nullptr) << "a cell without faces has no pixels";
}

// GetPixF blends the four pixels around a position. Opacity and depth fade with the empty
// neighbours, but colour is weighted by opacity, so empty pixels do not darken it. At (11.5, 11.5)
// one pixel of four is painted: opacity 1 / 4 = 0.25, depth 0.5 / 4 = 0.125, and the colour is
// still full red.
TEST_F(PixBufferTest, InterpolatedReadsWeighColourByOpacity) {
    PaintedFace(4, 4, 8, 0.0f, Red, 1.0f, 0.5f); // pixels 4..11
    PixStorage B;
    Start(B);
    struct Case {
        float x, y;
        float Opacity, Depth;
        cVec3 Color;
    } Cases[] = {
        {11.5f, 6.0f, 0.5f, 0.25f, cVec3(0, 0, 255)}, // halfway to the empty pixel 12: pure red
        {6.0f, 6.0f, 1.0f, 0.5f, cVec3(0, 0, 255)},
        {30.0f, 30.0f, 0.0f, 0.0f, cVec3(0, 0, 0)},
        {11.5f, 11.5f, 0.25f, 0.125f, cVec3(0, 0, 255)},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        PixCell Out{};
        const cVec3 Col = B.GetPixF(c.x, c.y, Out);
        EXPECT_FLOAT_EQ(Out.Opacity, c.Opacity);
        EXPECT_FLOAT_EQ(Out.Depth, c.Depth);
        // The colour is handed out twice, as the return value and in Out, and the two must agree.
        EXPECT_EQ(Col, c.Color);
        EXPECT_EQ(Out.Color, c.Color);
    }
}

// A larger z is nearer to the eye in this view. The tie row pins down the order of drawing: at
// equal depth the face added later replaces the earlier one.
TEST_F(PixBufferTest, NearerFaceWinsAndTheLaterOneOnATie) {
    struct Case {
        float zFirst, zSecond;
        cVec3 Want;
        const char *Why;
    } Cases[] = {
        {0.0f, 1.0f, cVec3(0, 0, 255), "the second is nearer"},
        {1.0f, 0.0f, cVec3(255, 0, 0), "the first is nearer"},
        {0.5f, 0.5f, cVec3(0, 0, 255), "equal depth: the later face"},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Why);
        // Each row starts from a cleared mesh with layers 0 and 1 added again, so only this row's
        // two faces compete.
        PMS.Clear(true);
        PMS.AddLayer(false, -1, 0);
        PMS.AddLayer(true, -1, 1);
        // The first face covers pixels 2 to 9 and the second 4 to 11, so pixel 6 lies in both and
        // pixel 3 in the first alone.
        PaintedFace(2, 2, 8, c.zFirst, Blue, 1.0f, 0.0f);
        PaintedFace(4, 4, 8, c.zSecond, Red, 1.0f, 0.0f);
        PixStorage B;
        Start(B);
        EXPECT_EQ(B.GetPix(6, 6, false)->Color, c.Want);
        EXPECT_EQ(B.GetPix(3, 3, false)->Color, cVec3(255, 0, 0)) << "only the first face";
    }
}

TEST_F(PixBufferTest, ViewChangeEmptiesAndPartialClearKeepsTheSorting) {
    PaintedFace(4, 4, 8, 0.0f, Red, 1.0f, 0.0f);
    PixStorage B;
    Start(B);
    ASSERT_EQ(B.GetPix(6, 6, false)->Opacity, 1.0f);

    // PartialClear drops the rendered pixels but keeps each cell's face list and the count of
    // sorted faces. The next read can then render the cell again without another UpdateValidation.
    B.PartialClear();
    EXPECT_EQ(B.FacesRegistered, 1);
    // Cells.get returns a pointer to the stored cell pointer, or null for a key without a cell,
    // hence the check before the double dereference.
    ASSERT_NE(B.Cells.get(bi_DWORD{0, 0}), nullptr);
    EXPECT_EQ((*B.Cells.get(bi_DWORD{0, 0}))->Faces.Count(), 1) << "face lists kept";
    EXPECT_EQ((*B.Cells.get(bi_DWORD{0, 0}))->Pixels.load(), nullptr);
    EXPECT_EQ(B.GetPix(6, 6, false)->Opacity, 1.0f) << "read again without sorting";

    // The same face seen 20 pixels further right.
    B.Create(View(64, 64, 20.0f), 0.0f);
    // UpdateValidation returns the number of faces it sorted. The new view makes the one face
    // count again.
    EXPECT_EQ(B.UpdateValidation(true), 1);
    // The shifted face covers pixels 24 to 31, which is still cell 0. Pixel 6 reads as empty only
    // if the cell's old pixels went with the old view.
    EXPECT_EQ(B.GetPix(6, 6, true)->Opacity, 0.0f);
    EXPECT_EQ(B.GetPix(26, 6, true)->Opacity, 1.0f);
    EXPECT_EQ(B.UpdateValidation(true), 0) << "same view: nothing left to sort, nothing emptied";
    EXPECT_EQ(B.GetPix(26, 6, true)->Opacity, 1.0f);
}

// Whether sorted cells are still good must be judged for each buffer by its own view. Switching A
// to B's view and back must re-sort A both times and leave B's cells untouched.
TEST_F(PixBufferTest, BuffersOfTwoViewsStayValidSideBySide) {
    PaintedFace(4, 4, 8, 0.0f, Red, 1.0f, 0.0f);
    PixStorage A, B;
    Start(A);
    Start(B, 20.0f);
    // A now looks through B's view: its cells sorted for the old view must go.
    A.Create(View(64, 64, 20.0f), 0.0f);
    A.UpdateValidation(true);
    EXPECT_EQ(A.GetPix(26, 6, true)->Opacity, 1.0f);
    EXPECT_EQ(A.GetPix(6, 6, true)->Opacity, 0.0f);
    // And back: B keeps its own view.
    A.Create(View(64, 64), 0.0f);
    A.UpdateValidation(true);
    EXPECT_EQ(A.GetPix(6, 6, true)->Opacity, 1.0f);
    // B has not been sorted again since its Start, so these reads show that A's two view changes
    // did not disturb it.
    EXPECT_EQ(B.GetPix(26, 6, true)->Opacity, 1.0f);
    EXPECT_EQ(B.GetPix(6, 6, true)->Opacity, 0.0f);
}

// With false, UpdateValidation sorts a limited batch on each call, so a large mesh is spread over
// several calls. A batch has at least 16 faces, which guarantees progress, and at most 500, so 600
// faces need two calls or more.
TEST_F(PixBufferTest, SortingHonoursItsLimits) {
    for (int i = 0; i < 600; i++) {
        // The faces are stacked on 8 x 8 = 64 places, 8 pixels apart, so the count of 600 is
        // reached within a 64 x 64 view.
        PaintedFace(float(i % 8) * 8.0f, float(i / 8 % 8) * 8.0f, 1, 0.0f, Red, 1.0f, 0.0f);
    }
    PixStorage B;
    B.Create(View(64, 64), 0.0f);
    const int First = B.UpdateValidation(false);
    EXPECT_GE(First, 16);
    EXPECT_LE(First, 500);
    int Total = First;
    // The loop ends at the first call that finds nothing to sort. A sum of exactly 600 shows that
    // no face was skipped or counted twice between batches.
    while (int n = B.UpdateValidation(false)) {
        Total += n;
    }
    EXPECT_EQ(Total, 600);
    EXPECT_EQ(B.FacesRegistered, 600);
}

// Cell indices past 255 must work for a face's box. Pixels 8000 to 8299 span cells 8000 / 32 = 250
// to 8299 / 32 = 259, and the probes at 8100 and 8290 read cells 253 and 259, one on each side of
// cell 256.
TEST_F(PixBufferTest, FacesOffTheFarCellsAreListedFromTheirFirstCell) {
    // The view must be wide enough to hold the probes beyond pixel 8192, where cell 256 begins.
    SetViewport(9000, 64);
    struct Case {
        float x0;
        int Size;
        unsigned Probe;
        const char *Why;
    } Cases[] = {
        {8000.0f, 300, 8100, "box from cell 250 to 259: its pixels before cell 256"},
        {8000.0f, 300, 8290, "and after"},
        {8230.0f, 20, 8240, "a box starting in cell 257"},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Why);
        PMS.Clear(true);
        PMS.AddLayer(false, -1, 0);
        PMS.AddLayer(true, -1, 1);
        PaintedFace(c.x0, 2, c.Size, 0.0f, Red, 1.0f, 0.0f);
        PixStorage B;
        Start(B);
        EXPECT_EQ(B.GetPix(c.Probe, 3, true)->Opacity, 1.0f);
    }
}

// Each row breaks one condition for being sorted. A width of 16500 pixels is 16500 / 32 = 515
// whole cells, over the limit of 511, while z = 12 lies past the eye, which sees z = 0 at a
// distance of 10.
TEST_F(PixBufferTest, FacesLeftOutOfTheSorting) {
    struct Case {
        float z;
        int Size;
        const char *Why;
    } Cases[] = {
        {12.0f, 8, "behind the eye (clip depth below 0)"},
        {0.0f, 16500, "wider than 511 cells"},
    };
    SetViewport(64, 64);
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Why);
        PMS.Clear(true);
        PMS.AddLayer(false, -1, 0);
        PMS.AddLayer(true, -1, 1);
        const int f = PaintedFace(0, 0, 1, c.z, Red, 1.0f, 0.0f);
        // Stretch the face's box without a big grid.
        PMS.Positions[1].Pos.x = float(c.Size);
        PMS.Positions[2].Pos.x = float(c.Size);
        PixStorage B;
        Start(B);
        // A face that is left out must not even create an empty cell.
        EXPECT_EQ(B.Cells.elem_count(), 0) << f;
    }
}

// With AllLayers each cell keeps a composite in block 0 and one block for each layer found in it,
// and CurBlock picks the block that GetPix reads. Asking for a block the cell lacks gives null or
// the buffer's EmptyPix, depending on the last argument.
TEST_F(PixBufferTest, LayerBlocksAndTheComposite) {
    PMS.AddLayer(false, -1, 2);
    PaintedFace(0, 0, 8, 0.0f, Red, 1.0f, 0.5f, 1);
    LayerOnFace *b2 = PMS.GetSomeLayer(0, 2, true);
    for (int i = 0; i < 81; i++) {
        // The offset's z is what the pixel reports as Depth. Opacity 0.5 does not scale it: block
        // 2 reads the full 0.25, and the composite adds it whole, 0.5 + 0.25 = 0.75.
        b2->Points[i] = OneLayerPoint{cVec3(0, 0, 0.25f), Green, 0.5f, 0.0f};
    }
    PixStorage B;
    B.AllLayers = true;
    B.AllowUsingLayer0(false);
    Start(B);
    struct Case {
        int Block;
        bool Null;
        cVec3 Color;
        float Opacity, Depth;
    } Cases[] = {
        {1, false, cVec3(0, 0, 255), 1.0f, 0.5f},
        {2, false, cVec3(0, 255, 0), 0.5f, 0.25f},
        {0, false, cVec3(0, 127.5f, 127.5f), 1.0f, 0.75f}, // green at half over red; depths add
        {3, true, cVec3(), 0, 0},                        // beyond the cell's two layers
        {-1, true, cVec3(), 0, 0},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Block);
        B.CurBlock = c.Block;
        const PixCell *p = B.GetPix(3, 3, false);
        if (c.Null) {
            EXPECT_EQ(p, nullptr);
            EXPECT_EQ(B.GetPix(3, 3, true), &B.EmptyPix);
            B.CurBlock = c.Block;
            const PixCell *Composite = B.GetPix0(3, 3);
            B.CurBlock = 0;
            // Addresses are compared here, so the fallback must hand out the composite pixel
            // itself and not a copy with equal values.
            EXPECT_EQ(Composite, B.GetPix(3, 3, false)) << "GetPix0 falls back to the composite";
            continue;
        }
        ASSERT_NE(p, nullptr);
        EXPECT_NEAR(p->Color.x, c.Color.x, 0.01f);
        EXPECT_NEAR(p->Color.y, c.Color.y, 0.01f);
        EXPECT_NEAR(p->Color.z, c.Color.z, 0.01f);
        EXPECT_FLOAT_EQ(p->Opacity, c.Opacity);
        EXPECT_FLOAT_EQ(p->Depth, c.Depth);
    }
    const CellInfo *Cell = *B.Cells.get(bi_DWORD{0, 0});
    // Block b shows the layer LayerIDs[b - 1]. Layer 0 has no entry, so the two painted layers
    // fill blocks 1 and 2.
    ASSERT_EQ(Cell->LayerIDs.Count(), 2);
    EXPECT_EQ(Cell->LayerIDs[0], 1);
    EXPECT_EQ(Cell->LayerIDs[1], 2);
}

TEST_F(PixBufferTest, RenderingLeavesTheReadersBlockAlone) {
    PMS.AddLayer(false, -1, 2);
    PaintedFace(0, 0, 8, 0.0f, Red, 1.0f, 0.5f, 1);
    PixStorage B;
    B.AllLayers = true;
    B.AllowUsingLayer0(false);
    Start(B);
    // The block is chosen after Start but before the first read. That read renders the cell, so
    // any change rendering makes to CurBlock would show in the checks below.
    B.CurBlock = 1;
    ASSERT_NE(B.GetPix(3, 3, false), nullptr);
    EXPECT_EQ(B.CurBlock, 1);
    EXPECT_EQ(B.GetPix(3, 3, false)->Color, cVec3(0, 0, 255)) << "layer 1's block, not the composite";
}

TEST_F(PixBufferTest, StoreGoldenBytes) {
    PixStorage B;
    B.AllLayers = true;
    B.AllowUsingLayer0(false);
    PMS.ModelScale = 1.5f;
    B.CurBlock = 1;
    // No face is needed: GetPix0 gives a writable pixel and creates its cell on demand. Pixel (33,
    // 34) falls in cell (1, 1) at local position (1, 2).
    PixCell *p = B.GetPix0(33, 34);
    ASSERT_NE(p, nullptr);
    *p = PixCell{0.5f, 2.0f, cVec3(1, 2, 3), 4.0f, 0.75f};
    MemoryBinStream Out;
    EXPECT_EQ(B.Store(&Out), -1);

    std::string Want;
    // The header word combines version 1 in the top byte with a count of one cell.
    Put(Want, uint32_t(0x01000001u));
    Put(Want, 1.5f);
    Put(Want, int32_t(1));
    Put(Want, int32_t(1));
    Put(Want, int32_t(1)); // L
    Put(Want, int32_t(1)); // the layer's ID
    // 2048 pixels are two blocks, the composite and then layer 1. The written pixel sits in the
    // second, at 1024 + 2 * 32 + 1 = 1089.
    for (int i = 0; i < 2048; i++) {
        Put(Want, i == 1024 + 2 * 32 + 1 ? *p : EmptyPixCell);
    }
    // A PixCell is seven floats, 28 bytes, so a block takes 1024 * 28 = 28672 bytes. A new field
    // would change the stored format and fail here.
    ASSERT_EQ(Want.size(), 4u + 4 + 8 + 4 + 4 + 2 * 28672);
    EXPECT_TRUE(Bytes(Out) == Want);
}

// Depths are stored together with the model scale of their time, and Restore multiplies them by
// stored scale / current scale. Here 0.5 * 1 / 4 = 0.125.
TEST_F(PixBufferTest, RestoreRescalesDepthAndReadsVersionZero) {
    PaintedFace(4, 4, 8, 0.0f, Red, 1.0f, 0.5f);
    PixStorage B;
    Start(B);
    ASSERT_EQ(B.GetPix(6, 6, false)->Depth, 0.5f);
    MemoryBinStream Out;
    B.Store(&Out);

    PMS.ModelScale = 4.0f;
    PixStorage C;
    Out.SetReadPos(0);
    ASSERT_TRUE(C.Restore(&Out));
    EXPECT_FLOAT_EQ(C.GetPix(6, 6, false)->Depth, 0.125f);
    EXPECT_EQ(C.GetPix(6, 6, false)->Color, cVec3(0, 0, 255));
    EXPECT_EQ(C.FacesRegistered, 0);
    EXPECT_FALSE(C.AllLayers);

    // Version 0: no layer count, one block.
    PixStorage D;
    // Set to true beforehand, so that the false checked below must come from reading a record
    // without layers.
    D.AllLayers = true;
    ASSERT_TRUE(RestoreFrom(D, Record(1, 2.0f, 1, 2, {}, false, 3.0f)));
    EXPECT_FALSE(D.AllLayers);
    const CellInfo *Cell = *D.Cells.get(bi_DWORD{1, 2});
    EXPECT_EQ(Cell->LayerIDs.Count(), 0);
    EXPECT_TRUE(Cell->Valid.load());
    // Pixel (32, 64) is pixel 0 of cell (1, 2), the one Record fills. Its depth is 3 * 2 / 4 =
    // 1.5.
    EXPECT_FLOAT_EQ(D.GetPix(32, 64, false)->Depth, 1.5f);
    EXPECT_EQ(D.GetPix(33, 64, false)->ZBuf, 1e6f);

    // Any layer ID turns the layer blocks on.
    PixStorage E;
    ASSERT_TRUE(RestoreFrom(E, Record(0x01000001u, 4.0f, 0, 0, {1, 0}, true, 2.0f)));
    EXPECT_TRUE(E.AllLayers);
    // Block 2 belongs to the second ID, which is 0. The stored and current scales are both 4, so
    // the depth stays 2.
    E.CurBlock = 2;
    EXPECT_FLOAT_EQ(E.GetPix(0, 0, false)->Depth, 2.0f);
}

// Restore is all or nothing: a refused record returns false, reports one line and leaves flags,
// face count and pixels alone. Each row is valid up to the single defect named beside it.
TEST_F(PixBufferTest, BadRecordsLeaveTheBufferAsItWas) {
    const std::string Good = Record(0x01000001u, 1.0f, 0, 0, {1}, true, 1.0f);
    std::string Twice = Record(0x01000002u, 1.0f, 0, 0, {1}, true, 1.0f);
    // Dropping the first 8 bytes, the header word and the scale, leaves just the cell. Twice then
    // holds the two cells its header announces, both with key (0, 0).
    Twice += Good.substr(8);
    std::string BadID = Good;
    int32_t Minus = -5;
    // Byte 20 is the first layer ID: header 4, scale 4, key 8 and layer count 4 come before it.
    std::memcpy(&BadID[20], &Minus, 4);
    struct Case {
        std::string Data;
        const char *Why;
    } Cases[] = {
        {Good.substr(0, 6), "shorter than the header"},
        {Record(0x02000001u, 1.0f, 0, 0, {1}, true, 1.0f), "version 2"},
        {Record(0x00FFFFFFu, 1.0f, 0, 0, {}, false, 1.0f), "16 million cells in one cell's bytes"},
        {Record(0x01000001u, 1.0f, 0, 0, {1, 0, 1}, true, 1.0f), "three layer IDs, two layers"},
        {Good.substr(0, Good.size() - 1), "pixels cut short"},
        {Twice, "a key stored twice"},
        {BadID, "a negative layer ID"},
        {Record(0x01000001u, 0.0f, 0, 0, {1}, true, 1.0f), "a scale of 0"},
    };
    PaintedFace(4, 4, 8, 0.0f, Red, 1.0f, 0.5f);
    PixStorage B;
    Start(B);
    // A record with layer IDs turns AllLayers on when accepted, so starting from false exposes a
    // refusal that comes too late.
    B.AllLayers = false;
    ASSERT_EQ(B.GetPix(6, 6, false)->Depth, 0.5f);
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Why);
        // Emptied for each row, so that the one line counted below belongs to this record.
        Lines.clear();
        EXPECT_FALSE(RestoreFrom(B, c.Data));
        EXPECT_EQ(Lines.size(), 1u);
        EXPECT_FALSE(B.AllLayers);
        EXPECT_EQ(B.FacesRegistered, 1);
        EXPECT_EQ(B.GetPix(6, 6, false)->Depth, 0.5f);
    }
}

// Cells are rendered by whichever thread reads them first. Eight threads sharing one buffer must
// get the same pixels as a single reader with a buffer of its own.
TEST_F(PixBufferTest, WorkersReadingUnrenderedCellsAgreeWithOneThread) {
    SetViewport(256, 256);
    for (int j = 0; j < 8; j++) {
        for (int i = 0; i < 8; i++) {
            const uint32_t Col = uint32_t(i * 30) << 16 | uint32_t(j * 30) << 8 | 0x40;
            // Faces 27 pixels wide, set 30 apart, do not line up with the 32-pixel cells. Many
            // cells therefore hold parts of several faces, with differing colours, opacities and
            // depths.
            PaintedFace(float(i * 30 + 3), float(j * 30 + 5), 27, float((i + j) % 3), Col, 0.25f + 0.09f * float(i),
                        float(j) * 0.1f);
        }
    }
    std::vector<std::pair<float, float>> Probes;
    for (int k = 0; k < 4000; k++) {
        // Multiplying by 37 and 53 scatters the probes, so neighbouring indices, which go to
        // different threads, land in different places. The fractions make GetPixF blend pixels, at
        // times from two cells.
        Probes.emplace_back(float(k * 37 % 251) + 0.25f * float(k % 4), float(k * 53 % 247) + 0.3f * float(k % 3));
    }
    // Worker t takes probes t, t + 8, t + 16 and so on. Each result has its own slot in a vector
    // sized beforehand, so the writes need no lock.
    auto ReadAll = [&](PixStorage &B, int First, int Step, std::vector<PixCell> &Out) {
        for (size_t k = size_t(First); k < Probes.size(); k += size_t(Step)) {
            B.GetPixF(Probes[k].first, Probes[k].second, Out[k]);
        }
    };
    PixStorage One;
    Start(One);
    std::vector<PixCell> Want(Probes.size());
    ReadAll(One, 0, 1, Want);

    PixStorage Many;
    Start(Many);
    std::vector<PixCell> Got(Probes.size());
    std::vector<std::thread> Workers;
    for (int t = 0; t < 8; t++) {
        Workers.emplace_back([&, t] { ReadAll(Many, t, 8, Got); });
    }
    for (std::thread &w : Workers) {
        w.join();
    }
    for (size_t k = 0; k < Probes.size(); k++) {
        // The comparison is bit for bit, so even rounding may not depend on which thread rendered
        // a cell. PixCell is all floats without padding, so no stray bytes take part.
        ASSERT_EQ(std::memcmp(&Got[k], &Want[k], sizeof(PixCell)), 0) << k;
    }
}

// In UV mode GetPix takes texel coordinates, while GetPixF takes window positions and converts
// them with the pan and zoom that Create saved.
TEST_F(PixBufferTest, UVModeShowsTheTexture) {
    // A face over texture coordinates (8..16) / 64 in both directions.
    const int f = PaintedFace(8, 8, 8, 3.0f, Red, 1.0f, 0.5f);
    MRenderTarget *rt = new MRenderTarget;
    rt->rtSizeX = rt->rtSizeY = 64;
    PMS.RenderTargets.Add(rt);
    PMS.Faces[f].RTIndex = 0;
    for (uint32_t g = 8; g <= 16; g++) {
        for (uint32_t h = 8; h <= 16; h++) {
            PMS.UVGrid.add(bi_DWORD{g, h}, unsigned(f));
        }
    }
    cPaintMesh_Services::CurrentTextureTarget = [] { return 0; };
    cPaintMesh_Services::WorkTextureSize = [](int &w, int &h) { w = h = 64; };
    cPaintMesh_Services::UVViewPanZoom = [](float &u, float &v, float &s) {
        u = 0.25f;
        v = 0.0f;
        s = 2.0f;
    };
    // A window pixel p of the UV view shows texture coordinates (ShiftU + p.x / 128, ...).
    cPaintMesh_Services::SToUVWith = [](comms::cVec2 p, float u, float v, float s) {
        return comms::cVec2(u + p.x * s / 128.0f, v + p.y * s / 128.0f);
    };
    // This must be set before Create, which decides there on UVMode and saves the texture size and
    // the shift.
    PMS.LastPick.InUV = true;
    PixStorage B;
    B.Create(View(64, 64), 0.0f);
    EXPECT_TRUE(B.UVMode);
    EXPECT_EQ(B.UVSet, 0);
    EXPECT_EQ(B.UVWidth, 64.0f);
    EXPECT_EQ(B.SavedShiftU, 0.25f);
    // The pan and zoom in force later do not count.
    cPaintMesh_Services::UVViewPanZoom = [](float &u, float &v, float &s) { u = v = s = 0.0f; };
    EXPECT_EQ(B.GetPix(10, 10, false)->Color, cVec3(0, 0, 255));
    EXPECT_EQ(B.GetPix(20, 10, true)->Opacity, 0.0f);
    // Window x shows u = 0.25 + x / 64, window y v = y / 64; the fraction of u picks the texel.
    struct Case {
        float x, y;
        float Opacity;
        const char *Why;
    } Cases[] = {
        {-6.0f, 12.0f, 1.0f, "texel (10, 12)"},
        {-70.0f, 12.0f, 1.0f, "u = -0.84375 wraps to texel 10"},
        {20.0f, 12.0f, 0.0f, "texel 36"},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Why);
        PixCell Out{};
        B.GetPixF(c.x, c.y, Out);
        EXPECT_EQ(Out.Opacity, c.Opacity);
        EXPECT_EQ(Out.Color, c.Opacity > 0.0f ? cVec3(0, 0, 255) : cVec3(0, 0, 0));
    }
}
