// The cell render meshes and the dirty faces' texture update on a recording backend: what is
// batched and drawn into which target, the vertex words, the mesh shapes of every build mode,
// the index widths and the frame's upkeep of stale and changed meshes.
#include "DrawStub.h"
#include "MeshBuild.h"
#include "app/layers/ModelPointsScope.h"
#include "app/paintmesh/FlatFaces.h"
#include "app/paintmesh/MeshInCell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using comms::cVec2;
using comms::cVec3;
using meshbuild::GiveGrid;
using meshbuild::QuadGrid;

namespace {

const tri_DWORD Cell0{0, 0, 0};

// Targets are numbered in the order they are added, and a face picks one by that number in
// RTIndex. Color and Normal are plain numbers that the recording backend reports as a draw's
// Target, so DrawsInto(12) counts the draws into the normal texture given as 12.
MRenderTarget *AddTarget(PolyMesh &m, int Color, int Normal) {
    MRenderTarget *t = new MRenderTarget;
    t->rtSizeX = t->rtSizeY = 64;
    t->ColorTexture = Color;
    t->NormalTexture = Normal;
    m.RenderTargets.Add(t);
    return t;
}

// Files every face in the coarse cell (0, 0, 0) and gives each position an up normal.
void OneCell(PolyMesh &m) {
    m.CoarseCells.add(Cell0, 1);
    for (int f = 0; f < m.Faces.Count(); f++) {
        m.CoarseCellFaces.add(Cell0, unsigned(f));
    }
    // Tops the normals up to the number of positions; normals already there are kept.
    while (m.Normals.Count() < m.Positions.Count()) {
        m.AddVertexN(cVec3(0, 0, 1));
    }
}

// The pointers are the mesh's own objects and a rebuild may replace them, so tests call this again
// after a rebuild instead of keeping the result.
std::vector<MeshInCell *> Meshes(PolyMesh &m) {
    std::vector<MeshInCell *> Out;
    hash_context c;
    while (MeshInCell **p = m.CellMeshes.next(c)) {
        Out.push_back(*p);
    }
    return Out;
}

comms::VertexUVTS VertexOf(const DrawStub::Draw &d, int i) {
    comms::VertexUVTS v;
    // Copied out because the recorded draw is a plain byte buffer, with no promise of a vertex's
    // alignment.
    memcpy(&v, d.Data.data() + size_t(i) * sizeof v, sizeof v);
    return v;
}

class RenderCells : public DrawTest {};

} // namespace

TEST_F(RenderCells, TextureUpdateBatchesPerTarget) {
    struct Row {
        const char *Why;
        int W, H, Faces, RTIndex;
        bool External;
        // DrawsPerTexture counts the batches. A W x H grid gives (W + 2) * (H + 2) points and (W +
        // 1) * (H + 1) * 6 indices, so 45 faces of 32 x 32 make 52020 points and 294030 indices;
        // the other 15 of the 60 faces go into the second batch.
        int DrawsPerTexture, FirstVerts, FirstInds;
    } Rows[] = {
        {"a 3 x 2 grid with its ring: 5 x 4 points, 4 x 3 cells of two triangles", 3, 2, 1, 0, false, 1, 20, 72},
        {"45 faces of 32 x 32 fill the indices of one batch; a face is never split", 32, 32, 60, 0, false, 2,
         45 * 34 * 34, 45 * 33 * 33 * 6},
        {"faces of the other target are not drawn into this one", 3, 2, 2, 1, false, 0, 0, 0},
        {"an external target without a store draws nothing", 3, 2, 2, 0, true, 0, 0, 0},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        PMS.Clear(true);
        Stub.Draws.clear();
        QuadGrid(PMS, r.Faces, 1);
        AddTarget(PMS, 11, 12)->UseExternalTexture = r.External;
        AddTarget(PMS, 21, 22);
        for (int f = 0; f < r.Faces; f++) {
            GiveGrid(PMS, unsigned(f), r.W, r.H);
            PMS.Faces[f].RTIndex = int16_t(r.RTIndex);
        }
        PMS.SetAllDirty();
        // With 0 only that target is updated, and the dirty set stays because other targets may
        // still need it. The call with -1 further down covers all targets and empties the set.
        PMS.UpdateDirtyFaces(false, 0);
        EXPECT_EQ(Stub.DrawsInto(12), r.DrawsPerTexture);
        EXPECT_EQ(Stub.DrawsInto(11), r.DrawsPerTexture);
        if (r.DrawsPerTexture > 0) {
            // Each batch goes into the normal texture and then the colour texture before the next
            // one starts, so even with two batches Draws[1] is still the first batch.
            ASSERT_EQ(int(Stub.Draws.size()), 2 * r.DrawsPerTexture);
            EXPECT_EQ(Stub.Draws[0].Target, 12) << "normals first";
            EXPECT_EQ(Stub.Draws[1].Target, 11);
            EXPECT_EQ(Stub.Draws[0].Vertices, r.FirstVerts);
            EXPECT_EQ(Stub.Draws[0].Indices, r.FirstInds);
            // 16 bits are enough even for the full batch: its 52020 vertices stay below 65536.
            EXPECT_EQ(Stub.Draws[0].IndexSize, 2);
        }
        EXPECT_EQ(PMS.DirtyFaces.elem_count(), r.Faces) << "one target leaves the set to the caller";
        PMS.UpdateDirtyFaces(false, -1);
        EXPECT_EQ(PMS.DirtyFaces.elem_count(), 0);
    }
}

TEST_F(RenderCells, NormalsOnlyDrawsOnceIntoTheNormalTexture) {
    QuadGrid(PMS, 1, 1);
    AddTarget(PMS, 11, 12);
    GiveGrid(PMS, 0, 3, 2);
    PMS.SetAllDirty();
    // The first argument asks for normals alone, so nothing may be drawn into texture 11.
    PMS.UpdateDirtyFaces(true, -1);
    ASSERT_EQ(Stub.Draws.size(), 1u);
    EXPECT_EQ(Stub.Draws[0].Target, 12);
}

TEST_F(RenderCells, GoneAndOverlongFacesAreSkippedWithOneLinePerFrame) {
    QuadGrid(PMS, 3, 1);
    AddTarget(PMS, 11, 12);
    GiveGrid(PMS, 0, 2, 2);
    // A grid size read from a damaged file: its block would overrun an empty batch.
    GiveGrid(PMS, 1, 300, 300);
    // With its ring this is 262 * 262 = 68644 points, more than a 16-bit index can reach. As the
    // second overlong face it also shows that the log line comes once per update, not once per
    // face.
    GiveGrid(PMS, 2, 260, 260);
    PMS.SetAllDirty();
    PMS.DirtyFaces.add(999, 999); // left behind by a face deletion
    // The log may already hold earlier lines, so only the text added after this point is searched.
    const size_t From = comms::cLog::GetLog().size();
    PMS.UpdateDirtyFaces(false, -1);
    const std::string Log = comms::cLog::GetLog().substr(From);
    size_t Lines = 0;
    for (size_t p = Log.find("too large"); p != std::string::npos; p = Log.find("too large", p + 1)) {
        Lines++;
    }
    EXPECT_EQ(Lines, 1u);
    // One batch, drawn once into each of the two textures.
    ASSERT_EQ(Stub.Draws.size(), 2u);
    EXPECT_EQ(Stub.Draws[0].Vertices, 16) << "only the 2 x 2 face";
    EXPECT_EQ(PMS.DirtyFaces.elem_count(), 0);
}

TEST_F(RenderCells, VertexWordsAndSeamPush) {
    QuadGrid(PMS, 1, 1);
    AddTarget(PMS, 11, 12);
    GiveGrid(PMS, 0, 2, 2);
    FaceInfo &F = PMS.Faces[0];
    for (int i = 0; i < 4; i++) {
        F.Points[i] = SurfPoint3D{cVec3(0, 0, 0), cVec3(0, 0, 1), 0xAA112233u, 0.0f, 0.5f, cVec3(0, 0, 1)};
    }
    F.Points[1].Freeze = 1.0f;
    // The side of corners 4 and 1 (column -1) is a seam; its corners point out of the island.
    F.UVSeamMask = 8;
    // All four corners get a direction, but only the seam's column is pushed: row -1 has no seam
    // and keeps its half step.
    for (int c = 0; c < 4; c++) {
        PMS.Corners[c].PadDir = cVec2(-1.0f, 0.0f);
    }
    PMS.AddDirtyFace(0);
    PMS.UpdateDirtyFaces(false, -1);
    ASSERT_FALSE(Stub.Draws.empty());
    // This draw goes into the normal texture, yet its vertices carry both words, so one draw is
    // enough to check colour and normal.
    const DrawStub::Draw &d = Stub.Draws[0];
    ASSERT_EQ(d.Vertices, 16);
    // Block rows y = -1..2, columns x = -1..2 (the UV diagonals are equal: columns run forward).
    auto At = [&](int x, int y) { return VertexOf(d, (y + 1) * 4 + (x + 1)); };
    // The point's colour 0xAA112233 becomes 0x332211 under an opacity of 0.5 * 255 = 127 (0x7F),
    // and its top byte 0xAA moves to the normal's word. A normal component of 0 packs to 0x80 and
    // 1 to 0xFF, so the frozen 0.3 gives 128 + 0.3 * 127 = 166 (0xA6). Texture coordinates are (x
    // + 0.5) / 2: 0.25 and 0.75 inside, -0.25 on the ring.
    struct Row {
        const char *Why;
        int x, y;
        uint32_t Color, Normal;
        float u, v;
    } Rows[] = {
        {"red and blue exchanged, opacity 0.5 -> 127, grid point at its centre", 0, 0, 0x7F332211u, 0xAAFF8080u,
         0.25f, 0.25f},
        {"frozen: the normal 0.3 as long", 1, 0, 0x7F332211u, 0xAAA68080u, 0.75f, 0.25f},
        {"seam column: on the island's edge, pushed 3 texels out", -1, 0, 0x7F332211u, 0xAAFF8080u,
         -3.0f / 1024.0f, 0.25f},
        {"no seam on row -1: half a step outside, from the face across (none: the face's own)", 0, -1, 0x7F332211u,
         0xAAFF8080u, 0.25f, -0.25f},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        // The block is four points wide, so (0, 0) is vertex 5 and (-1, 0) is vertex 4.
        const comms::VertexUVTS v = At(r.x, r.y);
        EXPECT_EQ(v.Color, r.Color) << std::hex << v.Color;
        EXPECT_EQ(v.Specular, r.Normal) << std::hex << v.Specular;
        EXPECT_FLOAT_EQ(v.TexCoord.x, r.u);
        EXPECT_FLOAT_EQ(v.TexCoord.y, r.v);
    }
}

TEST_F(RenderCells, CellMeshShapes) {
    enum Shape { Quad, Triangle };
    // The fields from Meshes on are the expected results. A patch of n x n vertices has (n - 1) *
    // (n - 1) * 6 indices: 54 for n = 4 and 1350 for n = 16. RTIndex is the face's target; -2
    // names none.
    struct Row {
        const char *Why;
        Shape Kind;
        int SubPatchLevel;
        bool Micro, SkipNormalmap, External, Hidden;
        int RTIndex;
        int Meshes, Verts, Inds, ShaderKind, Target;
    } Rows[] = {
        {"plain quad: a fan over its corners", Quad, 0, false, false, false, false, 0, 1, 4, 6, 0, 0},
        {"plain triangle: one triangle", Triangle, 0, false, false, false, false, 0, 1, 3, 3, 0, 0},
        {"SubPatchLevel 3: L = 4, 4 x 4 vertices", Quad, 3, false, false, false, false, 0, 1, 16, 54, 0, 0},
        {"SubPatchLevel 40: L capped at 16", Quad, 40, false, false, false, false, 0, 1, 256, 1350, 0, 0},
        {"micro-vertices: the 2 x 2 grid with its ring", Quad, 0, true, true, false, false, 0, 1, 16, 54, 1, 0},
        {"micro-vertices need a quad: a triangle gets no mesh", Triangle, 0, true, false, false, false, 0, 0, 0, 0,
         0, 0},
        {"faces of another target: none for this one", Quad, 0, false, false, false, false,
         1, 0, 0, 0, 0, 0},
        {"hidden faces get no mesh", Quad, 0, false, false, false, true, 0, 0, 0, 0, 0, 0},
        {"an external target: corner mode, kind 1", Quad, 0, false, false, true, false, 0, 1, 4, 6, 1, 0},
        {"faces naming no target: corner mode with the plain textures", Quad, 0, false, false, false, false, -2, 1,
         4, 6, 1, -2},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        PMS.Clear(true);
        if (r.Kind == Quad) {
            QuadGrid(PMS, 1, 1);
        } else {
            for (int i = 0; i < 3; i++) {
                // i = 0, 1, 2 gives (0, 0), (1, 0) and (0, 1), used for the position and the UV
                // alike.
                meshbuild::Corner(PMS, unsigned(PMS.AddVertexPos(cVec3(float(i & 1), float(i >> 1), 0))), float(i & 1),
                                  float(i >> 1));
            }
            meshbuild::Face(PMS, {0, 1, 2});
        }
        MRenderTarget *t = AddTarget(PMS, 11, 12);
        t->SubPatchLevel = r.SubPatchLevel;
        t->DrawMicrovertices = r.Micro;
        t->SkipNormalmap = r.SkipNormalmap;
        t->UseExternalTexture = r.External;
        AddTarget(PMS, 21, 22);
        GiveGrid(PMS, 0, 2, 2);
        PMS.Faces[0].RTIndex = int16_t(r.RTIndex == 1 ? 1 : r.RTIndex);
        PMS.Faces[0].Visible = r.Hidden ? 0 : 1;
        OneCell(PMS);
        tri_DWORD Cell = Cell0;
        // -1 builds for all targets. The row whose face belongs to target 1 asks for target 0
        // only, which then has no faces and gets no mesh.
        PMS.CreateMeshOfOneCell(Cell, r.RTIndex == 1 ? 0 : -1);
        std::vector<MeshInCell *> All = Meshes(PMS);
        ASSERT_EQ(int(All.size()), r.Meshes);
        if (r.Meshes == 0) {
            continue;
        }
        MeshInCell *m = All[0];
        EXPECT_EQ(m->getNVert(), r.Verts);
        EXPECT_EQ(m->getNInd(), r.Inds);
        EXPECT_EQ(m->getNPri(), r.Inds / 3);
        EXPECT_EQ(m->ShaderKind, r.ShaderKind);
        EXPECT_EQ(m->Target, r.Target);
        // There is one source entry per vertex, also for the vertices that subdivision adds.
        EXPECT_EQ(m->Sources.Count(), r.Verts);
        // Faces without a target have no textures of their own, so the mesh must carry the two
        // plain ones loaded by name.
        if (r.Target == -2) {
            EXPECT_EQ(m->getTexture(0), Stub.Textures["Textures\\grey.dds"]);
            EXPECT_EQ(m->getTexture(1), Stub.Textures["Textures\\whitet.dds"]);
        } else {
            EXPECT_EQ(m->getTexture(0), 11);
            EXPECT_EQ(m->getTexture(1), 12);
        }
        // Texture coordinates: v turned over, except on an external target's own texture.
        const float v1 = PMS.Corners[1].UV.y;
        bool Found = false;
        // Only meshes without subdivision are searched: there each vertex is a face corner, and
        // the entry 1 finds the one whose UV is v1.
        for (int i = 0; i < m->getNVert() && r.SubPatchLevel == 0 && !r.Micro; i++) {
            if (m->Sources[i] == 1) {
                const auto *p = reinterpret_cast<const comms::cVertex::PositionNormalTextured *>(m->VertexCopy.ToPtr());
                EXPECT_FLOAT_EQ(p[i].TexCoord.y, r.External ? v1 : 1.0f - v1);
                Found = true;
            }
        }
        // Fails when no such vertex turned up, as the UV check would then have been skipped
        // unnoticed.
        EXPECT_TRUE(Found || r.SubPatchLevel != 0 || r.Micro);
    }
}

TEST_F(RenderCells, CellsBuiltTogetherEqualCellsBuiltOneByOne) {
    // Building every cell of a large mesh reads the faces' corner lists ahead on the workers, and
    // builds the cells there when their builds only read; the meshes, their records, textures and
    // vertices are those of building the cells one by one.
    struct Row {
        const char *Why;
        bool Target;
        int Side;           // a Side x Side grid of quads (below 100,000 positions its faces may curve)
        unsigned int Cells; // coarse cells, face f in cell f mod Cells
        bool Second;        // a second target without a normal texture takes every third face
        bool Hidden;        // every seventh face hidden
        bool Built;         // one cell has its mesh already
        bool Held;          // the corner lists held, as the import holds them
    } Rows[] = {
        {"faces naming no target: corner mode", false, 260, 5, false, false, false, false},
        {"a texture target: plain faces", true, 260, 5, false, false, false, false},
        {"a texture target, no curved faces: built on the workers", true, 320, 5, false, false, false, false},
        {"many cells, two targets, hidden faces", true, 320, 61, true, true, false, false},
        {"many cells in corner mode, one built before", false, 320, 61, false, true, true, false},
        {"many cells, lists held", true, 320, 61, true, false, false, true},
    };
    // Holds copies, not pointers, because the first run's meshes are freed before the second run
    // builds its own. Idx is the record's place in CellMeshes, so both ways must also file the
    // meshes alike.
    struct Built {
        int Idx;
        tri_DWORD Key;
        int Target, ShaderKind, NVert, NInd, NPri, Texture0, Texture1;
        std::vector<unsigned int> Sources;
        std::vector<uint8_t> Bytes;
        bool operator==(const Built &o) const {
            return Idx == o.Idx && Key.V1 == o.Key.V1 && Key.V2 == o.Key.V2 && Key.V3 == o.Key.V3 &&
                   Target == o.Target && ShaderKind == o.ShaderKind && NVert == o.NVert && NInd == o.NInd &&
                   NPri == o.NPri && Texture0 == o.Texture0 && Texture1 == o.Texture1 && Sources == o.Sources &&
                   Bytes == o.Bytes;
        }
    };
    auto All = [&] {
        std::vector<Built> Out;
        hash_context c;
        while (auto *r = PMS.CellMeshes.next_key(c)) {
            const MeshInCell *m = r->value;
            Out.push_back({r->idx, r->key, m->Target, m->ShaderKind, m->getNVert(), m->getNInd(), m->getNPri(),
                           m->getTexture(0), m->getTexture(1),
                           std::vector<unsigned int>(m->Sources.ToPtr(), m->Sources.ToPtr() + m->Sources.Count()),
                           std::vector<uint8_t>(m->VertexCopy.ToPtr(), m->VertexCopy.ToPtr() + m->VertexCopy.Count())});
        }
        return Out;
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        PMS.Clear(true);
        // Side 260 gives 260 * 256 = 66560 quads on 261 * 257 = 67077 points, below the limit for
        // curved faces; side 320 gives 101120 quads on 321 * 317 = 101757 points, above it.
        QuadGrid(PMS, r.Side, r.Side - 4, 0.01f);
        // A triangle, a pentagon and a face naming a position that does not exist.
        meshbuild::Face(PMS, {0, 1, 262});
        meshbuild::Face(PMS, {0, 1, 2, 263, 262});
        // Position 1 << 30 is far past the end of Positions; both ways of building must get
        // through this face and agree.
        const unsigned int Bad = meshbuild::Corner(PMS, 1u << 30, 0.0f, 0.0f);
        meshbuild::Face(PMS, {0, Bad, 262});
        ASSERT_GE(PMS.Faces.Count(), 65536);
        if (r.Target) {
            AddTarget(PMS, 11, 12);
        }
        if (r.Second) {
            AddTarget(PMS, 21, -1);
        }
        const unsigned int Cells = r.Cells;
        for (unsigned int k = 0; k < Cells; k++) {
            PMS.CoarseCells.add(tri_DWORD{k, 0, 0}, 1);
        }
        for (int f = 0; f < PMS.Faces.Count(); f++) {
            // With a second target, faces 0, 3, 6 and so on belong to target 1. Without any target
            // the faces get -2, which leads to corner mode.
            PMS.Faces[f].RTIndex = int16_t(r.Second && f % 3 == 0 ? 1 : r.Target ? 0 : -2);
            PMS.Faces[f].Visible = r.Hidden && f % 7 == 0 ? 0 : 1;
        }
        // Each cell's faces in ascending order, its chain walked once: the chains adding face
        // by face would make, without walking a chain of thousands of faces per face.
        const unsigned int NumFaces = unsigned(PMS.Faces.Count());
        for (unsigned int k = 0; k < Cells; k++) {
            // This is (NumFaces - k) / Cells rounded up. With 12 faces and 5 cells, cell 1 gets
            // (12 - 1 + 4) / 5 = 3 faces (1, 6, 11) and cell 2 gets 2 (2, 7). One more would file
            // a face that does not exist, one fewer would lose the last.
            const int n = int((NumFaces - k + Cells - 1) / Cells);
            ASSERT_TRUE(PMS.CoarseCellFaces.add_many(tri_DWORD{k, 0, 0}, n, [&](int i) { return k + unsigned(i) * Cells; }));
        }
        ASSERT_EQ(PMS.CoarseCellFaces.elem_count(), PMS.Faces.Count());
        while (PMS.Normals.Count() < PMS.Positions.Count()) {
            PMS.AddVertexN(cVec3(0, 0, 1));
        }
        // A few faces flagged as bulging: they curve only on meshes of fewer positions.
        for (int f = 0; f < PMS.Faces.Count(); f += 11) {
            PMS.Faces[f].CellFlag = 1;
        }
        // Cell 1's meshes built first, one by one, in both runs.
        tri_DWORD Early{1, 0, 0};
        if (r.Built) {
            PMS.CreateMeshOfOneCell(Early, -1);
        }
        HoldFaceLists Held(PMS);
        if (r.Held) {
            Held.Take();
            ASSERT_NE(AllHeldLists(PMS), nullptr);
        }
        PMS.CreateMeshes();
        // The lists are held for CreateMeshes only; dropping them here leaves the run below as the
        // plain reference.
        Held.Drop();
        const std::vector<Built> Together = All();
        // With two targets each cell has two meshes: 61 leaves 1 when divided by 3, so faces k, k
        // + 61 and k + 122 cover all remainders and each cell holds faces of both targets.
        const size_t Meshes = size_t(Cells) * (r.Second ? 2 : 1);
        ASSERT_EQ(Together.size(), Meshes);
        PMS.FreeCellMeshes();
        // The early cell comes first here too, or its record could get another Idx than in the
        // first run.
        if (r.Built) {
            PMS.CreateMeshOfOneCell(Early, -1);
        }
        hash_context k;
        while (auto *c = PMS.CoarseCells.next_key(k)) {
            tri_DWORD Cell = c->key;
            // A cell built early already has its mesh and must not be built twice.
            if (PMS.CellMeshes.get(Cell) == nullptr) {
                PMS.CreateMeshOfOneCell(Cell, -1);
            }
        }
        const std::vector<Built> OneByOne = All();
        ASSERT_EQ(Together.size(), OneByOne.size());
        for (size_t i = 0; i < Together.size(); i++) {
            EXPECT_TRUE(Together[i] == OneByOne[i]) << "mesh " << i;
            // Two empty meshes would be equal as well; a minimum size rules that out.
            EXPECT_GT(Together[i].NVert, 500);
        }
    }
}

TEST_F(RenderCells, IndexWidthFollowsTheVertexCount) {
    struct Row {
        const char *Why;
        // Size is in bytes per index. The limit depends on the mode, and both limits lie below the
        // 65536 vertices that 16 bits can number, so each is tested on its last narrow and first
        // wide count.
        int Corners, RTIndex, Size;
    } Rows[] = {
        {"texture mode: 40000 vertices still 16-bit", 40000, 0, 2},
        {"texture mode: 40001 vertices 32-bit", 40001, 0, 4},
        {"corner mode: 64000 vertices still 16-bit", 64000, -2, 2},
        {"corner mode: 64001 vertices 32-bit", 64001, -2, 4},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        PMS.Clear(true);
        // One polygon: a fan over all its corners. Its corner list is appended in one walk, as
        // AddFaceVertex corner by corner would leave it: each of those walks the whole chain.
        for (int i = 0; i < r.Corners; i++) {
            // Spreads the corners evenly around the unit circle: a convex polygon, which a fan can
            // cover.
            const float a = 6.2831853f * float(i) / float(r.Corners);
            meshbuild::Corner(PMS, unsigned(PMS.AddVertexPos(cVec3(std::cos(a), std::sin(a), 0))), 0.5f, 0.5f);
        }
        ASSERT_TRUE(PMS.AddFaceVertex(0, 0));
        // Appends 1, 2 and so on up to the last corner, and then 0, because (i + 1) % Corners
        // wraps at the final i. The call above put corner 0 into the list first, so the list
        // closes on the corner it starts with.
        ASSERT_TRUE(PMS.FaceCorners.add_many(0, r.Corners, [&](int i) { return unsigned(i + 1) % unsigned(r.Corners); }));
        PMS.FinalizeFace(0);
        AddTarget(PMS, 11, 12);
        PMS.Faces[0].RTIndex = int16_t(r.RTIndex);
        OneCell(PMS);
        PMS.CreateMeshes();
        std::vector<MeshInCell *> All = Meshes(PMS);
        ASSERT_EQ(All.size(), 1u);
        EXPECT_EQ(All[0]->getNVert(), r.Corners);
        // Emptied first, so that the single entry expected below comes from this unlock, which
        // hands the indices to the backend.
        Stub.IndexBuffers.clear();
        All[0]->unlock();
        ASSERT_EQ(Stub.IndexBuffers.size(), 1u);
        EXPECT_EQ(Stub.IndexBuffers[0].second, r.Size);
        // A fan over n corners has n - 2 triangles: 40000 corners give 119994 indices.
        EXPECT_EQ(Stub.IndexBuffers[0].first, (r.Corners - 2) * 3);
    }
}

TEST_F(RenderCells, DisplacementSwitchMarksEveryCellStaleWithoutDirtyFaces) {
    QuadGrid(PMS, 2, 1);
    AddTarget(PMS, 11, 12);
    OneCell(PMS);
    PMS.CreateMeshes();
    ASSERT_EQ(Meshes(PMS).size(), 1u);
    // Static, so that the lambda can read it without a capture; the test switches the service's
    // answer by changing this variable. The later tests do the same.
    static bool Displace = false;
    cMeshDraw_Services::DisplaceObject = [] { return Displace; };
    PMS.UpdateDirtyFaces(false, -1);
    EXPECT_FALSE(Meshes(PMS)[0]->Stale) << "no change, no mark";
    Displace = true;
    // The test made no face dirty, so the mark can only come from the switch having changed since
    // the previous update.
    PMS.UpdateDirtyFaces(false, -1);
    EXPECT_TRUE(Meshes(PMS)[0]->Stale);
    EXPECT_FALSE(Meshes(PMS)[0]->Refined);
    EXPECT_TRUE(PolyMesh::GeoChanged);
    PMS.RefineMeshes();
    // Counted again, so that a rebuild which left the stale mesh beside the new one would show.
    ASSERT_EQ(Meshes(PMS).size(), 1u);
    EXPECT_FALSE(Meshes(PMS)[0]->Stale) << "rebuilt";
    Displace = false;
    PMS.UpdateDirtyFaces(false, -1);
    EXPECT_TRUE(Meshes(PMS)[0]->Stale) << "switching back marks them again";
}

TEST_F(RenderCells, StrokeRefreshesInPlaceAndReleaseRebuilds) {
    QuadGrid(PMS, 1, 1);
    AddTarget(PMS, 11, 12);
    OneCell(PMS);
    PMS.CreateMeshes();
    // Kept to compare addresses: during the stroke the same object must be refreshed, not
    // replaced. It is not used after the release, when the rebuild may have freed it.
    MeshInCell *Before = Meshes(PMS)[0];
    static bool Held = true;
    cMeshDraw_Services::PenButtonHeld = [] { return Held; };
    PMS.Positions[2].Pos = cVec3(5, 6, 7);
    PMS.ModelScale = 2.0f;
    // Writing the position directly marks no mesh; this call is what makes the mesh of face 0
    // stale.
    PMS.InvalidateFaceGeometry(0, false, false);
    EXPECT_TRUE(Before->Stale);
    PMS.RefineMeshes();
    ASSERT_EQ(Meshes(PMS).size(), 1u);
    MeshInCell *During = Meshes(PMS)[0];
    EXPECT_EQ(During, Before) << "kept while the button is held";
    EXPECT_TRUE(During->Refined);
    const auto *p = reinterpret_cast<const comms::cVertex::PositionNormalTextured *>(During->VertexCopy.ToPtr());
    bool Moved = false;
    for (int i = 0; i < During->Sources.Count(); i++) {
        if (During->Sources[i] == 2) {
            // The refresh applies ModelScale: (5, 6, 7) * 2 = (10, 12, 14).
            EXPECT_EQ(p[i].Pos, cVec3(10, 12, 14));
            Moved = true;
        }
    }
    EXPECT_TRUE(Moved);
    // With the button up, the same call now does the rebuild that the stroke put off.
    Held = false;
    PMS.RefineMeshes();
    ASSERT_EQ(Meshes(PMS).size(), 1u);
    EXPECT_FALSE(Meshes(PMS)[0]->Stale);
    // A static is initialised once per process, so it is put back for a repeated run of the test.
    Held = true;
}

TEST_F(RenderCells, VisibilityChangeRebuildsTheCells) {
    QuadGrid(PMS, 2, 1);
    AddTarget(PMS, 11, 12);
    OneCell(PMS);
    PMS.CreateMeshes();
    ASSERT_EQ(Meshes(PMS)[0]->getNInd(), 12);
    PMS.Faces[1].Visible = 0;
    // Setting Visible does not touch the built meshes, so the rebuild is asked for. One of two
    // quads is left, and 12 indices become 6.
    cPaintMesh_Services::RebuildCellMeshes(&PMS);
    ASSERT_EQ(Meshes(PMS).size(), 1u);
    EXPECT_EQ(Meshes(PMS)[0]->getNInd(), 6);
}

TEST_F(RenderCells, RecompositingWidensToGridNeighbours) {
    QuadGrid(PMS, 4, 1);
    AddTarget(PMS, 11, 12);
    for (int f = 0; f < 4; f++) {
        GiveGrid(PMS, unsigned(f), 2, 2);
    }
    delete[] PMS.Faces[3].Points; // face 3 keeps no grid
    // The old pointer must not stay behind: later code could read or free the released memory
    // through it.
    PMS.Faces[3].Points = nullptr;
    PMS.Faces[3].GridW = PMS.Faces[3].GridH = 0;
    // The four sides of face 1 name a real face, no face, another real face and a face that does
    // not exist.
    PMS.Faces[1].Neighbours[0] = 0;
    PMS.Faces[1].Neighbours[1] = -1;
    PMS.Faces[1].Neighbours[2] = 2;
    PMS.Faces[1].Neighbours[3] = 77; // out of range
    // Face 3 is named by face 2 only, which is not dirty itself, and it has no grid, so it must
    // stay out of the set.
    PMS.Faces[2].Neighbours[0] = 3;
    OneCell(PMS);
    PMS.AddDirtyFace(1);
    PMS.DirtyFaces.add(500, 500);
    PMS.UpdateVertsOnDirtyFaces();
    std::vector<unsigned int> Set;
    hash_context c;
    while (unsigned int *f = PMS.DirtyFaces.next(c)) {
        Set.push_back(*f);
    }
    // A hash walk promises no order, so the result is sorted before it is compared.
    std::sort(Set.begin(), Set.end());
    // The set started as 1 and 500: faces 0 and 2 join as neighbours of 1, and 500 drops out
    // because there is no such face.
    EXPECT_EQ(Set, (std::vector<unsigned int>{0, 1, 2}));
}

namespace {

TEST_F(RenderCells, StoreTargetsShowAndFollowTheStoresDepth) {
    QuadGrid(PMS, 1, 1);
    MRenderTarget *t = AddTarget(PMS, 11, 12);
    t->UseExternalTexture = true;
    ModelPointsScope *s = new ModelPointsScope;
    t->PaintStore = s;
    s->SizeX = s->SizeY = 64;
    s->Mesh = &PMS;
    // Writes the same depth to all 64 x 64 pixels, so a vertex reads that value wherever its UV
    // falls.
    auto Depth = [&](float d) {
        for (int y = 0; y < 64; y++) {
            for (int x = 0; x < 64; x++) {
                MapQuadRef r;
                s->GetQuadRef(r, x, y, true, false, false);
                r.Tile->Summ[r.Index].Depth = d;
            }
        }
    };
    Depth(0.5f);
    OneCell(PMS);
    PMS.ModelScale = 2.0f;
    static bool Displace = false, Held = false;
    cMeshDraw_Services::DisplaceObject = [] { return Displace; };
    cMeshDraw_Services::PenButtonHeld = [] { return Held; };
    // Collects the z of every vertex, four for the single quad. The kind is checked as well
    // because the cast to VertexTBN fits only tangent-frame meshes.
    auto Heights = [&] {
        std::vector<float> z;
        for (MeshInCell *m : Meshes(PMS)) {
            EXPECT_EQ(m->ShaderKind, 2) << "tangent-frame meshes";
            const auto *v = reinterpret_cast<const comms::VertexTBN *>(m->VertexCopy.ToPtr());
            for (int i = 0; i < m->getNVert(); i++) {
                z.push_back(v[i].Pos.z);
            }
        }
        return z;
    };
    PMS.CreateMeshes();
    EXPECT_EQ(Heights(), std::vector<float>(4, 0.0f)) << "no displacement shown";
    Displace = true;
    PMS.UpdateDirtyFaces(false, -1);
    PMS.RefineMeshes();
    // The normal is (0, 0, 1), so z = (0 + 0.5) * 2 = 1. Depths and scale are powers of two, which
    // makes the exact comparison of floats sound.
    EXPECT_EQ(Heights(), std::vector<float>(4, 1.0f)) << "moved along the normal by the store's depth, then scaled";
    Held = true;
    Depth(0.25f);
    for (MeshInCell *m : Meshes(PMS)) {
        // Depth writes straight into the tiles and calls nothing on the meshes, so Refined is
        // cleared by hand to have RefineMeshes refresh them again; z then becomes 0.25 * 2 = 0.5.
        m->Refined = false;
    }
    PMS.RefineMeshes();
    EXPECT_EQ(Heights(), std::vector<float>(4, 0.5f)) << "refreshed in place during a stroke";
    // Both switches go back to off, for the update below and for a repeated run, as statics keep
    // their values.
    Held = Displace = false;

    MapQuadRef r;
    s->GetQuadRef(r, 5, 5, false, true, false);
    r.Tile->Dirty = 1;
    PMS.UpdateDirtyFaces(false, -1);
    EXPECT_EQ(s->DirtyTiles.elem_count(), 0) << "the frame's update refreshes the store's textures";
    // r still refers to the tile after the update, so the update may empty DirtyTiles but must
    // keep the tile itself.
    EXPECT_TRUE(r.Tile->Changed);
}

} // namespace
