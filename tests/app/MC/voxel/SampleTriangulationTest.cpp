// Marching cubes of cell samples straight into the triangulation context: welding across cells,
// cells that add nothing, windings under mirroring, and the face-plane flags.
#include "app/MC/voxel/MCTables.h"
#include "app/MC/voxel/TriangulationContext.h"
#include "app/MC/voxel/VolumeObject.h"
#include "tests/app/MC/MCTestField.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <vector>

namespace {
using comms::cMat4;
using comms::cVec3;

constexpr int Word = 0x0FFFFFFF;
constexpr int B28 = 1 << 28, B29 = 1 << 29, B30 = 1 << 30;

VolumeCell *Cell(VolumeObject &o, int x, int y, int z) { return o.GetCell(x, y, z, false, false, false); }

// Refreshes the summary bits of every cell, as a mesh update would.
void Settle(VolumeObject &o) {
    hash_context c;
    while (VolumeCell **p = o.Cells.next(c)) {
        (*p)->Compact(false, false);
    }
}

// Every cell of o into tc through M, in table order.
void AddAll(VolumeObject &o, TriangulationContext &tc, const cMat4 &M) {
    hash_context c;
    while (auto *r = o.Cells.next_key(c)) {
        o.AddGlobalCellTriangulation(int32_t(r->key.V1), int32_t(r->key.V2), int32_t(r->key.V3), r->value, &tc, M);
    }
}

std::set<Tri> Triangles(const TriangulationContext &tc) {
    std::set<Tri> Out;
    for (int t = 0; t < tc.TriCount(); t++) {
        Tri T;
        for (int k = 0; k < 3; k++) {
            const cVec3 &p = tc.Points[tc.Tris[3 * t + k] & Word];
            T[k] = {p.x, p.y, p.z};
        }
        Out.insert(Canonical(T));
    }
    return Out;
}

// All samples inside except voxel (0, 0, 0): the cube at local (0, 0, 0) of cell (0, 0, 0) is
// case 1, every other cube of that cell is inside.
void CornerOutside(VolumeObject &o) {
    FillField(o, -1, 17, [](int x, int y, int z) { return uint16_t(x == 0 && y == 0 && z == 0 ? 0 : 65535); });
    Settle(o);
}

// The rotation of a triangle's corners that starts at its smallest number.
std::array<int, 3> Rotated(std::array<int, 3> t) {
    while (t[0] > t[1] || t[0] > t[2]) {
        t = {t[1], t[2], t[0]};
    }
    return t;
}

class SampleTriangulationLog : public pelmtest::LogCaptureTest {};
} // namespace

TEST(SampleTriangulation, FacePlaneEdgeTable) {
    // Edge e lies in a face of the cube exactly when both its corners have that face's offset.
    for (int e = 0; e < 12; e++) {
        const int *a = a2fVertexOffset[a2iEdgeConnection[e][0]], *b = a2fVertexOffset[a2iEdgeConnection[e][1]];
        int Faces = 0;
        for (int Axis = 0; Axis < 3; Axis++) {
            Faces |= a[Axis] == 0 && b[Axis] == 0 ? 1 << Axis : 0;
            Faces |= a[Axis] == 1 && b[Axis] == 1 ? 8 << Axis : 0;
        }
        EXPECT_EQ(a2iEdgesOnFaceFlag[e], Faces) << "edge " << e;
    }
}

TEST(SampleTriangulation, CellsThatAddNothing) {
    VolumeObject o;
    CornerOutside(o);
    VolumeCell *Uniform = o.GetCell(5, 5, 5, true, false, false);
    Uniform->Uniform = 40000;
    Uniform->Flags = VolumeCell::HasInside | VolumeCell::HasOutside; // stale bits, and a display mesh
    ASSERT_TRUE(Uniform->AllocAttributes());
    Uniform->Attrib->Verts.Add(MCVertex{{1, 2, 3}, {0, 0, 1}, 0, 0});
    Uniform->Attrib->Faces.Add(0, 3);
    const struct {
        const char *Name;
        VolumeCell *C;
        int x;
    } Cases[] = {
        {"a null cell", nullptr, 0},
        {"a uniform cell with a display mesh", Uniform, 5},
        {"a cell entirely inside", Cell(o, 1, 1, 1), 1},
    };
    ASSERT_NE(Cases[2].C, nullptr);
    for (const auto &c : Cases) {
        TriangulationContext tc;
        o.AddGlobalCellTriangulation(c.x, c.x, c.x, c.C, &tc, cMat4::Identity);
        o.AddGlobalCellTriangulation3(c.x, c.x, c.x, c.C, &tc, cMat4::Identity);
        EXPECT_EQ(tc.Points.Count(), 0) << c.Name;
        EXPECT_EQ(tc.Tris.Count(), 0) << c.Name;
    }
    VolumeObject Empty;
    FillField(Empty, 0, 8, [](int, int, int) { return uint16_t(100); });
    Settle(Empty);
    TriangulationContext tc;
    Empty.AddGlobalCellTriangulation(0, 0, 0, Cell(Empty, 0, 0, 0), &tc, cMat4::Identity);
    EXPECT_EQ(tc.Points.Count(), 0) << "a cell entirely outside";
    o.AddGlobalCellTriangulation(0, 0, 0, Cell(o, 0, 0, 0), nullptr, cMat4::Identity); // no context: nothing
}

TEST(SampleTriangulation, CornerCaseTriangleAndItsFlags) {
    // Row 0 8 3 of case 1. Vertices are made in edge order (0, 3, 8), so the row stores 0 2 1;
    // its edges lie in the faces y = 0 (edges 0, 8), x = 0 (8, 3) and z = 0 (3, 0). A mirroring
    // matrix stores the reversed row 3 8 0 with its own edges' flags.
    const struct {
        const char *Name;
        cMat4 M;
        int Words[3];
    } Cases[] = {
        {"identity: row order", cMat4::Identity, {0 | B29, 2 | B28, 1 | B30}},
        {"mirroring matrix: reversed", cMat4::Scaling(-1, 1, 1), {1 | B28, 2 | B29, 0 | B30}},
    };
    for (const auto &c : Cases) {
        VolumeObject o;
        CornerOutside(o);
        TriangulationContext Plain, Flagged;
        o.AddGlobalCellTriangulation(0, 0, 0, Cell(o, 0, 0, 0), &Plain, c.M);
        o.AddGlobalCellTriangulation3(0, 0, 0, Cell(o, 0, 0, 0), &Flagged, c.M);
        ASSERT_EQ(Flagged.Tris.Count(), 3) << c.Name;
        ASSERT_EQ(Plain.Tris.Count(), 3) << c.Name;
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(Flagged.Tris[k], c.Words[k]) << c.Name << " corner " << k;
            EXPECT_EQ(Plain.Tris[k], c.Words[k] & Word) << c.Name << " corner " << k;
        }
        // Corner 0 is 0 against 65535 inside: the crossing sits half a sample step from it.
        const float t = 32768.0f / 65535.0f;
        const float Sx = c.M.m[0][0];
        const cVec3 Expected[3] = {{Sx * t, 0, 0}, {0, t, 0}, {0, 0, t}};
        ASSERT_EQ(Flagged.Points.Count(), 3);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR((Flagged.Points[i] - Expected[i]).Length(), 0.0f, 1e-6f) << c.Name << " vertex " << i;
        }
    }
}

TEST(SampleTriangulation, SharedEdgesTakeTheVertexOfTheCellAddedFirst) {
    VolumeObject o;
    FillField(o, -4, 20, [](int x, int y, int z) { return BallValue(x, y, z, 8.3f, 4.2f, 3.9f, 3.1f); });
    Settle(o);
    // B is added through another matrix, so that its vertices can be told from A's.
    const cMat4 MB = cMat4::Translation(0, 0, 0.25f);
    TriangulationContext A, B, Both;
    o.AddGlobalCellTriangulation(0, 0, 0, Cell(o, 0, 0, 0), &A, cMat4::Identity);
    o.AddGlobalCellTriangulation(1, 0, 0, Cell(o, 1, 0, 0), &B, MB);
    o.AddGlobalCellTriangulation(0, 0, 0, Cell(o, 0, 0, 0), &Both, cMat4::Identity);
    o.AddGlobalCellTriangulation(1, 0, 0, Cell(o, 1, 0, 0), &Both, MB);
    ASSERT_GT(A.TriCount(), 10);
    ASSERT_GT(B.TriCount(), 10);
    int Shared = 0;
    hash_context c;
    while (auto *r = B.EdgeVerts.next_key(c)) {
        const unsigned int *InBoth = Both.EdgeVerts.get(r->key);
        ASSERT_NE(InBoth, nullptr);
        const unsigned int *InA = A.EdgeVerts.get(r->key);
        if (InA != nullptr) {
            Shared++;
            EXPECT_EQ(r->key.V1, 8u) << "only edges of the common face x = 8 are shared";
            EXPECT_EQ(Both.Points[int(*InBoth)], A.Points[int(*InA)]) << "the first cell's position";
        } else {
            EXPECT_EQ(Both.Points[int(*InBoth)], B.Points[int(r->value)]);
        }
    }
    EXPECT_GT(Shared, 4);
    EXPECT_EQ(Both.Points.Count(), A.Points.Count() + B.Points.Count() - Shared) << "one vertex per grid edge";
    EXPECT_EQ(Both.TriCount(), A.TriCount() + B.TriCount());
    // Every key names the vertex on its edge.
    c = hash_context();
    while (auto *r = A.EdgeVerts.next_key(c)) {
        const float E[3] = {float(int32_t(r->key.V1)), float(int32_t(r->key.V2)), float(int32_t(r->key.V3))};
        const cVec3 &p = A.Points[int(r->value)];
        for (int a = 0; a < 3; a++) {
            if (a == int(r->key.V4)) {
                EXPECT_TRUE(p[a] >= E[a] && p[a] <= E[a] + 1);
            } else {
                EXPECT_EQ(p[a], E[a]);
            }
        }
    }
}

TEST(SampleTriangulation, MirrorSymmetricFieldGivesMirrorSymmetricTriangulation) {
    VolumeObject o;
    // Symmetric about the three coordinate planes through the origin, with ambiguous cases.
    FillField(o, -20, 20, [](int x, int y, int z) {
        const float ax = float(std::abs(x)), ay = float(std::abs(y)), az = float(std::abs(z));
        const float d = std::sqrt(ax * ax + 1.7f * ay * ay + 0.6f * az * az) - 14.0f +
                        2.5f * std::sin(0.9f * ax) * std::cos(0.7f * ay + 0.3f * az);
        return ToDensity(-d);
    });
    Settle(o);
    TriangulationContext tc;
    AddAll(o, tc, cMat4::Identity);
    const auto Tris = Triangles(tc);
    ASSERT_GT(Tris.size(), 1000u);
    for (int Axis = 0; Axis < 3; Axis++) {
        int Missing = 0;
        double Half[2] = {0, 0};
        for (const Tri &t : Tris) {
            const Tri m = {Mirror(t[0], Axis), Mirror(t[2], Axis), Mirror(t[1], Axis)}; // a reflection reverses
            Missing += !Tris.count(Canonical(m));
            const Pt &a = t[0], &b = t[1], &c = t[2];
            const double v = (double(a[0]) * (double(b[1]) * c[2] - double(b[2]) * c[1]) -
                              double(a[1]) * (double(b[0]) * c[2] - double(b[2]) * c[0]) +
                              double(a[2]) * (double(b[0]) * c[1] - double(b[1]) * c[0])) /
                             6.0;
            Half[a[Axis] + b[Axis] + c[Axis] > 0] += v;
        }
        EXPECT_EQ(Missing, 0) << "axis " << Axis;
        EXPECT_GT(Half[0], 0) << "axis " << Axis << ": both halves wound outwards";
        EXPECT_NEAR(Half[0], Half[1], 1e-3 * Half[1]) << "axis " << Axis;
    }
}

TEST(SampleTriangulation, MirroringMatrixReversesEveryRow) {
    VolumeObject o;
    FillField(o, -12, 12, [](int x, int y, int z) { return BallValue(x, y, z, 0.4f, -0.3f, 0.2f, 9.3f); });
    Settle(o);
    const cMat4 Mirror = cMat4::Scaling(1, 1, -1);
    int Cells = 0;
    hash_context c;
    while (auto *r = o.Cells.next_key(c)) {
        const int x = int32_t(r->key.V1), y = int32_t(r->key.V2), z = int32_t(r->key.V3);
        TriangulationContext Id, Mi;
        o.AddGlobalCellTriangulation(x, y, z, r->value, &Id, cMat4::Identity);
        o.AddGlobalCellTriangulation(x, y, z, r->value, &Mi, Mirror);
        ASSERT_EQ(Id.Tris.Count(), Mi.Tris.Count());
        ASSERT_EQ(Id.Points.Count(), Mi.Points.Count());
        // Each cube's row is stored reversed: the same triangles, each wound the other way.
        std::multiset<std::array<int, 3>> Reversed, Got;
        for (int t = 0; t < Id.TriCount(); t++) {
            const int *a = &Id.Tris[3 * t], *b = &Mi.Tris[3 * t];
            Reversed.insert(Rotated({a[2], a[1], a[0]}));
            Got.insert(Rotated({b[0], b[1], b[2]}));
        }
        EXPECT_EQ(Got, Reversed) << "cell " << x << " " << y << " " << z;
        for (int i = 0; i < Id.Points.Count(); i++) {
            EXPECT_EQ(Mi.Points[i], cVec3(Id.Points[i].x, Id.Points[i].y, -Id.Points[i].z));
        }
        Cells += Id.TriCount() > 0;
    }
    EXPECT_GT(Cells, 20);
}

TEST_F(SampleTriangulationLog, FlaggedCellPastVertexNumberTwoTo28IsRefused) {
    // A context whose grid edge already names vertex 2^28: the cell would store that number
    // beside its flags, so it is left out whole with one line. The plain variant takes it.
    VolumeObject o;
    CornerOutside(o);
    TriangulationContext tc;
    tc.EdgeVerts.add(GridEdgeKey(0, 0, 0, 0), unsigned(1) << 28);
    o.AddGlobalCellTriangulation3(0, 0, 0, Cell(o, 0, 0, 0), &tc, cMat4::Identity);
    EXPECT_EQ(tc.Points.Count(), 0);
    EXPECT_EQ(tc.Tris.Count(), 0);
    EXPECT_EQ(tc.EdgeVerts.elem_count(), 1);
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_NE(Lines[0].find("(0, 0, 0)"), std::string::npos) << Lines[0];

    tc.EdgeVerts.reset();
    tc.EdgeVerts.add(GridEdgeKey(0, 0, 0, 0), (unsigned(1) << 28) - 1);
    o.AddGlobalCellTriangulation3(0, 0, 0, Cell(o, 0, 0, 0), &tc, cMat4::Identity);
    ASSERT_EQ(tc.Tris.Count(), 3) << "the largest number that fits";
    EXPECT_EQ(tc.Tris[0], ((1 << 28) - 1) | B29);
    EXPECT_EQ(Lines.size(), 1u);
}
