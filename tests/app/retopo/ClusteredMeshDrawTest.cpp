// The clustered mesh's viewport drawing, read back from the render meshes as they were
// uploaded: which faces are built and how (the retopology style's lifted centre, the flat
// style, the custom texture's white faces and negated v), the kept side of the symmetry, the
// batches, the wire of a large mesh whole, and the lines drawn each frame.
#include "app/options/AppOptions.h"
#include "app/retopo/ClusteredMesh.h"
#include "app/retopo/MeshWalk.h"
#include "tests/app/retopo/MeshDrawStub.h"
#include "tests/app/retopo/Shapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

using comms::cVec3;
using meshwalk::EdgeKey;
using retopotest::Dumped;

namespace {

class MeshDrawing : public retopotest::MeshDraw {
protected:
    // Every corner gets its own UV vertex at (x, y) / 10.
    void GiveUVs() {
        DynArray<unsigned int> L, U;
        for (int f = 0; f < M.Faces.Count(); f++) {
            M.ToDA(unsigned(f), L);
            U.Clear();
            for (int k = 0; k < L.Count(); k++) {
                const cVec3 &p = M.Verts[int(L[k])];
                U.Add(unsigned(M.UVVerts.Add(uv_vertexx{L[k], 0, p.x / 10.0f, p.y / 10.0f})));
            }
            M.FromDAUV(unsigned(f), U);
        }
    }
    int FaceMeshes() const { return M.DrawMeshes.Count() - (HasWire() ? 1 : 0); }
    bool HasWire() const {
        return M.DrawMeshes.Count() > 0 &&
               Stub.ShaderNames.at(M.DrawMeshes[M.DrawMeshes.Count() - 1]->getShader()).rfind("wires/", 0) == 0;
    }
};

// A face hidden, or the only face of another UV set, is not built and its seams are not drawn;
// the selection is drawn all the same.
TEST_F(MeshDrawing, OnlyShownFacesOfTheCurrentSetAreBuiltButTheSelectionIsAlwaysDrawn) {
    const struct {
        uint8_t Visible;
        int UVSet;
        bool Built;
        const char *Why;
    } Rows[] = {{1, 0, true, "shown"}, {0, 0, false, "hidden"}, {1, 1, false, "of another UV set"}};
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Why);
        retopotest::Load(M, retopotest::Grid(2, 1, 1.0f));
        M.RetopoMode = true;
        for (int f = 0; f < M.Faces.Count(); f++) {
            M.Faces[f].visible = r.Visible;
            M.Faces[f].uvSet = r.UVSet;
        }
        M.Seams.add(EdgeKey(1, 4), 0);
        M.SelEdges.Add(EdgeKey(0, 1));
        T.UV_WorkMode = 1; // edges may be selected
        Stub.Lines.clear();
        Stub.Uploads.clear();
        M.DrawMesh();
        int Vertices = 0;
        for (int i = 0; i < FaceMeshes(); i++) {
            Vertices += int(Dump(i).Faces.size());
        }
        EXPECT_EQ(Vertices, r.Built ? 10 : 0);
        EXPECT_EQ(HasWire(), r.Built);
        EXPECT_EQ(Stub.LinesOf(0xFF00FF00u), r.Built ? 1 : 0) << "the seam on top";
        EXPECT_EQ(Stub.LinesOf(0xFFFFFF00u), 1) << "the selected edge";
    }
}

TEST_F(MeshDrawing, AnotherUVSetClearsTheSelectionAndRebuildsOnce) {
    retopotest::Load(M, retopotest::Grid(2, 2, 1.0f));
    M.DrawMesh();
    M.SelFaces.Add(1);
    M.SelVerts.Add(2);
    M.SelEdges.Add(EdgeKey(0, 1));
    const int Before = M.UVViewStamp;
    M.DrawMesh();
    EXPECT_EQ(M.UVViewStamp, Before) << "nothing changed";
    EXPECT_EQ(M.SelFaces.Count(), 1);
    M.CurUVSet = 1;
    M.DrawMesh();
    M.DrawMesh();
    EXPECT_EQ(M.UVViewStamp, Before + 1234567);
    EXPECT_EQ(M.SelFaces.Count() + M.SelVerts.Count() + M.SelEdges.Count(), 0);
    M.CurUVSet = 0;
    M.DrawMesh(); // the next test's first draw sees the set it starts with
}

// Under x symmetry the kept side is x >= 0: a face wholly beyond is left out (its mirror copy
// of the kept side stands there), a crossing face is pulled onto the plane; every render mesh
// is drawn once plain and once mirrored at half opacity.
TEST_F(MeshDrawing, XSymmetryKeepsOneSideAndDrawsItsMirrorAtHalfOpacity) {
    retopotest::Shape S;
    S.P = {{-3, 0, 0}, {-2, 0, 0}, {-2, 1, 0}, {-3, 1, 0},  // wholly beyond
           {-1, 0, 0}, {1, 0, 0},  {1, 1, 0},  {-1, 1, 0},  // crossing
           {2, 0, 0},  {3, 0, 0},  {3, 1, 0},  {2, 1, 0}};  // kept
    S.F = {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}};
    retopotest::Load(M, S);
    M.RetopoMode = true;
    GeneralPen::SymmetryMask = 1;
    M.DrawMesh();
    ASSERT_EQ(FaceMeshes(), 1);
    const Dumped d = Dump(0);
    ASSERT_EQ(d.Faces.size(), 10u) << "two faces of a centre and four corners";
    std::set<float> CrossingX;
    for (int k = 1; k < 5; k++) {
        CrossingX.insert(d.Faces[size_t(k)].Pos.x);
    }
    EXPECT_EQ(CrossingX, (std::set<float>{0.0f, 1.0f})) << "the far corners on the plane";
    for (const comms::VertexTS &v : d.Faces) {
        EXPECT_GE(v.Pos.x, 0.0f);
    }
    const std::vector<float> Opc = {1.0f, 1.0f, 0.5f, 0.5f}; // faces and wire, plain then mirrored
    EXPECT_EQ(Stub.DrawnOpc, Opc);
}

TEST_F(MeshDrawing, AQuadGivesACentreFanInTheRetopologyStyleAndTwoTrianglesFlat) {
    const struct {
        bool Retopo;
        size_t Vertices, Triangles;
    } Rows[] = {{true, 5, 4}, {false, 4, 2}};
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Retopo ? "retopology" : "flat");
        retopotest::Load(M, retopotest::Grid(1, 1, 2.0f));
        M.RetopoMode = r.Retopo;
        Stub.Uploads.clear();
        M.DrawMesh();
        const Dumped d = Dump(0);
        EXPECT_EQ(d.Faces.size(), r.Vertices);
        EXPECT_EQ(d.Indices.size(), 3 * r.Triangles);
        EXPECT_EQ(d.IndexSize, 2);
        for (uint32_t i : d.Indices) {
            EXPECT_LT(i, r.Vertices);
        }
        if (r.Retopo) {
            // The centre is lifted along the normal by a tenth of the shortest side.
            EXPECT_FLOAT_EQ(d.Faces[0].Pos.z, 0.2f);
            EXPECT_EQ(d.Faces[0].Color >> 24, 0xA0u) << "the current layer's opacity";
        }
    }
}

// The custom texture shows as it is: white faces, the texture once over the square, v negated.
TEST_F(MeshDrawing, TheCustomTextureGivesWhiteFacesOneTileAndNegatedV) {
    const struct {
        int Checker;
        float Tile, VSign;
        bool White;
    } Rows[] = {{1, 8.0f, 1.0f, false}, {3, 1.0f, -1.0f, true}};
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Checker);
        UV_map_Tool::CheckerType = r.Checker;
        retopotest::Load(M, retopotest::Grid(1, 1, 2.0f));
        GiveUVs();
        M.Faces[0].island = 3;
        Stub.Uploads.clear();
        M.DrawMesh();
        EXPECT_FLOAT_EQ(Stub.Const("uv", "TileFactor"), r.Tile);
        const Dumped d = Dump(0);
        ASSERT_EQ(d.Faces.size(), 4u);
        for (const comms::VertexTS &v : d.Faces) {
            EXPECT_FLOAT_EQ(v.TexCoord.y, r.VSign * v.Pos.y / 10.0f);
            EXPECT_FLOAT_EQ(v.TexCoord.x, v.Pos.x / 10.0f);
            if (r.White) {
                EXPECT_EQ(v.Color, 0xFFFFFFFFu);
            } else {
                const unsigned int p = UV_map_Tool::PalColors[3];
                EXPECT_EQ(v.Color, (p & 0xFF00FF00u) | (p >> 16 & 0xFFu) | (p & 0xFFu) << 16) << "red lowest";
            }
        }
    }
}

// 14,400 quads reserve 72,000 vertices: the first batch closes past 65,000 on a whole face.
TEST_F(MeshDrawing, ABatchClosesPast65000ReservedVerticesOnAWholeFace) {
    retopotest::Load(M, retopotest::Grid(120, 120, 0.1f));
    M.DrawMesh();
    ASSERT_EQ(FaceMeshes(), 2);
    const size_t Expected[2] = {4 * 13001, 4 * (14400 - 13001)};
    for (int i = 0; i < 2; i++) {
        const Dumped d = Dump(i);
        EXPECT_EQ(d.Faces.size(), Expected[i]);
        EXPECT_EQ(d.IndexSize, 2);
        EXPECT_EQ(d.Indices.size(), Expected[i] / 4 * 6);
        // Each quad's two triangles use its own four vertices.
        for (size_t t = 0; t < d.Indices.size(); t++) {
            EXPECT_EQ(d.Indices[t] / 4, t / 6) << "triangle index " << t;
            if (d.Indices[t] / 4 != t / 6) {
                break;
            }
        }
    }
}

// 200,433 edges need 400,866 line vertices: every edge is drawn once, none from a wrong vertex.
TEST_F(MeshDrawing, TheWireOfTwoHundredThousandEdgesIsWhole) {
    retopotest::Load(M, retopotest::Grid(300, 333, 0.1f));
    M.DrawMesh();
    ASSERT_TRUE(HasWire());
    const Dumped d = Dump(M.DrawMeshes.Count() - 1);
    ASSERT_EQ(d.Wire.size(), 2u * 200433u);
    ASSERT_EQ(d.IndexSize, 4);
    ASSERT_EQ(d.Indices.size(), d.Wire.size());
    for (size_t i = 0; i < d.Indices.size(); i++) {
        ASSERT_EQ(d.Indices[i], i);
    }
    std::set<std::tuple<int, int, int, int>> Edges;
    for (size_t i = 0; i < d.Wire.size(); i += 2) {
        auto Key = [](const cVec3 &p) { return std::make_pair(int(std::lround(p.x * 10)), int(std::lround(p.y * 10))); };
        auto a = Key(d.Wire[i].Pos), b = Key(d.Wire[i + 1].Pos);
        if (b < a) {
            std::swap(a, b);
        }
        EXPECT_EQ(std::abs(a.first - b.first) + std::abs(a.second - b.second), 1) << "a grid edge";
        Edges.insert({a.first, a.second, b.first, b.second});
    }
    EXPECT_EQ(Edges.size(), 200433u);
}

} // namespace
