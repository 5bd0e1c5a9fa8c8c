// Collecting what lies under a stroke segment: a flood fill over face neighbours from the
// picked face, a search through the spatial cells, or a search through the texture-space grid
// of the UV view. All three fill SurfaceModificator's NearVerts, InsideVerts and NearFaces.
#include "app/core/bitset.h"
#include "app/paintmesh/PickServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/PickTables.h"
#include "app/tools/ScreenProjection.h"
#include "app/tools/SelectionShapes.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/ToolServices.h"
#include "app/tools/TrajectoryMaster.h"

#include <algorithm>
#include <cmath>

using comms::cVec2;
using comms::cVec3;
using SM = SurfaceModificator;

DynArray<PickedVertInfo> SurfaceModificator::NearVerts;
DynArray<unsigned int> SurfaceModificator::InsideVerts;
DynArray<int, 15> SurfaceModificator::NearFaces;
uni_hash<VertexBackup, unsigned int, 3517, 512> SurfaceModificator::Backup;
// Bucket count for SpatialEdges in the next spatial search, taken from the size of the last
// result.
int LastPickSize = 100000;

namespace {

// The spatial search's tables, kept with their storage between strokes: the edges of the
// collected faces, the vertices taken and those found within reach.
uni_hash<unsigned int, bi_DWORD, 100000, 1024> SpatialEdges;
// Both sets have to be all clear between searches; CreateVolumePick2 wipes just the bits it set
// instead of the whole sets. SpatialTaken first means already listed, later inside.
UnlimitedBitset SpatialTaken, SpatialReach;

bool PickInvisible() { return BasicTool::SomeToolIsActive() && BasicTool::ActiveTool()->PickInvisibleFaces(); }

// The collection's result: A normalised, or the fallback when it is zero.
cVec3 Normalised(cVec3 A, const cVec3 &Fallback) {
    if (A.LengthSq() > 0.0f) {
        A.Normalize();
        return A;
    }
    return Fallback;
}

void ExtendBox(AABoundBox &b, const cVec3 &p, float r) {
    b.Min.x = std::min(b.Min.x, p.x - r);
    b.Min.y = std::min(b.Min.y, p.y - r);
    b.Min.z = std::min(b.Min.z, p.z - r);
    b.Max.x = std::max(b.Max.x, p.x + r);
    b.Max.y = std::max(b.Max.y, p.y + r);
    b.Max.z = std::max(b.Max.z, p.z + r);
}

int TableBuckets(const PolyMesh &m) { return std::min(m.Faces.Count() / 2 + 100, 20000); }

} // namespace

cVec3 BasicPickInfo::AverageNormal() const {
    cVec3 A(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < SM::NearVerts.Count(); i++) {
        A += SM::NearVerts[i].VertNormal;
    }
    A.Normalize();
    return A;
}

// ---- flood fill

cVec3 SurfaceModificator::CreateVertList() {
    if (M != nullptr && M->LastPick.InUV && FullUVPaintMode) {
        return CreateVertListUV();
    }
    picktables::ClearLists();
    PrepareCubic();
    const bool Invisible = PickInvisible();
    const cVec3 N0 = LastNormal;
    if (M == nullptr || Pick == nullptr || !Pick->Hit) {
        CalcBrushMip();
        return cVec3(0.0f, 0.0f, 0.0f);
    }
    PolyMesh &m = *M;
    const int Picked = Pick->Face;
    if (Picked < 0 || Picked >= m.Faces.Count()) {
        return LastNormal;
    }
    if (!m.Faces[Picked].Editable) {
        return cVec3(0.0f, 0.0f, 0.0f);
    }
    const int Type = GeneralPen::PenPressureType;
    const int Parent = m.GetParent(Picked);
    if (Parent == -1 && Type == 9) {
        return cVec3(0.0f, 0.0f, 0.0f);
    }
    // -1 stands for no filter, which is why a parent of -1 was turned away for type 9 above.
    const int ParentFilter = Type == 9 ? Parent : -1;

    DynArray<unsigned int> Entries;
    picktables::FaceEntries(m, unsigned(Picked), Entries);
    cVec3 A(0.0f, 0.0f, 0.0f);
    for (int k = 1; k < Entries.Count(); k++) {
        if (picktables::CornerValid(m, Entries[k])) {
            A += m.Normals[int(m.Corners[int(Entries[k])].NormalIndex)];
        }
    }
    A.Normalize();

    // For types 0, 4 and 5 the reach covers both ends of the segment and is at least 2: radii 0.5
    // and 1.2 give 2, radii 7 and 5 give 7.
    const float R = (Type == 0 || Type == 4 || Type == 5) ? std::max({2.0f, Radius, PrevR}) : GeneralPen::PenRadius;
    if (cTool_Services::PickVertMode() == 0 && Type != 9) {
        return CreateVolumePick2();
    }

    const float Scale = m.ModelScale;
    DynArray<int> Frontier, Next;
    Frontier.Add(Picked);
    NearFaces.Add(Picked);
    // TempMark keeps a face from being visited twice. ClearMarks resets the faces in NearFaces
    // only, so marking a face and adding it there must go together.
    m.Faces[Picked].TempMark = 1;
    struct Entry {
        unsigned int Corner, Vert, Normal;
        cVec3 P, N;
    };
    Entry E[4];
    while (Frontier.Count() > 0) {
        Next.Clear();
        for (int q = 0; q < Frontier.Count(); q++) {
            const int From = Frontier[q];
            // Faces of another parent can be accepted as neighbours but do not spread further, so
            // the fill reaches one ring past the parent's border.
            if (ParentFilter != -1 && m.GetParent(From) != ParentFilter) {
                continue;
            }
            for (int s = 0; s < 4; s++) {
                const int f = m.Faces[From].Neighbours[s];
                if (f < 0 || f >= m.Faces.Count()) {
                    continue;
                }
                FaceInfo &F = m.Faces[f];
                const bool Shown = F.Visible || (Invisible && F.ObjIndex < m.Objects.Count() && m.Objects[F.ObjIndex] != nullptr &&
                                                 m.Objects[F.ObjIndex]->Visible);
                if (!F.Editable || !Shown || F.TempMark != 0) {
                    continue;
                }
                picktables::FaceEntries(m, unsigned(f), Entries);
                // Four entries are a quad's corners, but a triangle's closed list repeats the
                // first corner, which then counts twice: x values 0, 3 and 6 give a centre of 2.25
                // instead of 3. The radius below is measured from that same centre, so it still
                // encloses the corners.
                const int n = std::min(Entries.Count(), 4);
                bool Valid = n > 0;
                cVec3 C(0.0f, 0.0f, 0.0f);
                for (int k = 0; k < n && Valid; k++) {
                    Entry &e = E[k];
                    e.Corner = Entries[k];
                    Valid = picktables::CornerValid(m, e.Corner);
                    if (!Valid) {
                        break;
                    }
                    const VertexUV &c = m.Corners[int(e.Corner)];
                    e.Vert = c.PosIndex;
                    e.Normal = c.NormalIndex;
                    // Where Backup has a record, its position and normal replace the mesh's in the
                    // tests below, so vertices already recorded are measured as they were stored.
                    if (const VertexBackup *b = Backup.get(e.Vert)) {
                        e.P = b->Pos;
                        e.N = b->N;
                    } else {
                        e.P = m.Positions[int(e.Vert)].Pos;
                        e.N = m.Normals[int(e.Normal)];
                    }
                    C += e.P;
                }
                if (!Valid) {
                    continue;
                }
                C *= 1.0f / float(n);
                float FaceR = 0.0f;
                for (int k = 0; k < n; k++) {
                    FaceR = std::max(FaceR, (E[k].P - C).Length());
                }
                FaceR *= Scale;
                float t;
                const cVec3 dv = GetDVToRode(C * Scale, t);
                const float u = cVec3::Dot(dv, N0);
                // Only half the distance along N0 counts, so the fill spreads farther along the
                // normal than sideways. With 3 across and 8 along, the result is sqrt(9 + 16) = 5,
                // while the true distance is about 8.5.
                const float Elliptic = std::sqrt((dv - N0 * u).LengthSq() + u * u / 4.0f);
                if (!(FaceR + R > Elliptic) && ParentFilter == -1) {
                    continue;
                }
                Next.Add(f);
                NearFaces.Add(f);
                F.TempMark = 1;
                const bool Near = FaceR + R > dv.Length();
                for (int k = 0; k < n; k++) {
                    const Entry &e = E[k];
                    VertexPos &V = m.Positions[int(e.Vert)];
                    // Weight doubles as a taken mark: 3 means already listed, and the loop after
                    // the fill sets it to 1. Untaken vertices therefore have to come in with a
                    // weight below 2.
                    if (!(V.Weight < 2.0f)) {
                        continue;
                    }
                    const cVec3 Ps = e.P * Scale;
                    const float Dist = ParentFilter != -1 ? 0.0f : GetDistToRode(Ps);
                    if (Near) {
                        // Normals facing away from the view get a weight so small that they decide
                        // the average only when no facing normal contributed. Distance damps as
                        // well: 0 gives a factor of 0.5, a distance of 2 gives 0.25.
                        const float w = cVec3::Dot(e.N, ViewDir) <= 0.0f ? 1.0f : 1e-7f;
                        A += e.N * (w / (2.0f + Dist));
                    }
                    if (ParentFilter != -1 || R > Dist) {
                        NearVerts.Add(PickedVertInfo{e.Vert, e.Corner, e.Normal, Ps, m.Normals[int(e.Normal)], Dist});
                        // Every listed vertex counts as inside here; the other two searches leave
                        // out the border.
                        InsideVerts.Add(e.Vert);
                        V.Weight = 3.0f;
                    }
                }
            }
        }
        Frontier.Clear();
        for (int q = 0; q < Next.Count(); q++) {
            Frontier.Add(Next[q]);
        }
    }
    picktables::ClearMarks(m);
    for (int i = 0; i < InsideVerts.Count(); i++) {
        m.Positions[int(InsideVerts[i])].Weight = 1.0f;
    }
    A = Normalised(A, cVec3(0.0f, 1.0f, 0.0f));
    CalcBrushMip();
    return A;
}

// ---- spatial search

cVec3 SurfaceModificator::CreateVolumePick2() {
    const bool Invisible = PickInvisible();
    const float Rm = std::max(Radius, PrevR);
    const comms::cList<TrElement> &Dabs = TMaster.QueryElements;
    AABoundBox Search{{1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f}};
    if (Dabs.Count() > 0) {
        for (int i = 0; i < Dabs.Count(); i++) {
            ExtendBox(Search, Dabs[i].Pos, Dabs[i].Radius);
        }
    } else {
        ExtendBox(Search, PrevPos, PrevR);
        ExtendBox(Search, CurrPos, Radius);
    }
    picktables::ClearLists();
    // After a search with 400 inside vertices this is 500. The storage can be kept only while the
    // count is unchanged; otherwise the table is emptied before it gets a new one.
    const int Buckets = LastPickSize > 0 ? LastPickSize : 1;
    if (SpatialEdges.hash_size == Buckets) {
        SpatialEdges.fast_reset();
    } else {
        SpatialEdges.reset();
        SpatialEdges.hash_size = Buckets;
    }
    cVec3 A(0.0f, 0.0f, 0.0f);
    const cVec3 V = cPick_Services::ViewDir();
    PolyMesh &m = M != nullptr ? *M : PMS;
    const float Scale = m.ModelScale;
    DynArray<unsigned int> Entries;

    hash_context cc;
    while (auto *Coarse = m.CoarseCellBoxes.next_key(cc)) {
        if (!picktables::BoxesMeet(Coarse->value.Box, Search)) {
            continue;
        }
        hash_context fc;
        m.CoarseCellCells.start_scan(Coarse->key, fc);
        while (const tri_DWORD *Fine = m.CoarseCellCells.next(fc)) {
            const ValidAABB *Box = m.CellBoxes.get(*Fine);
            if (Box == nullptr || !picktables::BoxesMeet(Box->Box, Search)) {
                continue;
            }
            hash_context lc;
            m.CellFaces.start_scan(*Fine, lc);
            while (const unsigned int *pf = m.CellFaces.next(lc)) {
                const unsigned int f = *pf;
                if (f >= unsigned(m.Faces.Count())) {
                    continue;
                }
                const FaceInfo &F = m.Faces[int(f)];
                if (!F.Editable || !(F.Visible || Invisible)) {
                    continue;
                }
                picktables::FaceEntries(m, f, Entries);
                AABoundBox FaceBox{{1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f}};
                bool Valid = Entries.Count() > 1;
                for (int k = 1; k < Entries.Count() && Valid; k++) {
                    Valid = picktables::CornerValid(m, Entries[k]);
                    if (Valid) {
                        ExtendBox(FaceBox, m.Positions[int(m.Corners[int(Entries[k])].PosIndex)].Pos * Scale, 0.0f);
                    }
                }
                if (!Valid) {
                    continue;
                }
                bool Accepted = false;
                if (Dabs.Count() > 0) {
                    Accepted = TMaster.IntersectsWith(FaceBox);
                } else {
                    // Half the face box's diagonal is added so that a face larger than the brush
                    // is still found: a flat 3 by 4 box adds 2.5 to Rm.
                    const float Reach = 0.5f * (FaceBox.Max - FaceBox.Min).Length() + Rm;
                    for (int k = 1; k < Entries.Count() && !Accepted; k++) {
                        const unsigned int v = m.Corners[int(Entries[k])].PosIndex;
                        // A vertex once found in reach accepts every later face that uses it
                        // without measuring again; a miss is not remembered, since the next face
                        // may have a larger Reach.
                        if (SpatialReach.get(int(v))) {
                            Accepted = true;
                            break;
                        }
                        float t;
                        if (Reach > GetDVToRode(m.Positions[int(v)].Pos * Scale, t).Length()) {
                            SpatialReach.set(int(v), true);
                            Accepted = true;
                        }
                    }
                }
                if (!Accepted) {
                    continue;
                }
                for (int k = 1; k < Entries.Count(); k++) {
                    const unsigned int c = Entries[k];
                    const VertexUV &uv = m.Corners[int(c)];
                    const unsigned int v = uv.PosIndex;
                    if (!SpatialTaken.get(int(v))) {
                        SpatialTaken.set(int(v), true);
                        const cVec3 &n = m.Normals[int(uv.NormalIndex)];
                        A += cVec3::Dot(V, n) < 0.0f ? n : n * 0.00001f;
                        NearVerts.Add(PickedVertInfo{v, c, uv.NormalIndex, m.Positions[int(v)].Pos * Scale, n, 0.0f});
                    }
                    // Going from entry k - 1 to k walks all edges, the closing one included.
                    // add_uniq keeps a face that comes up again from counting twice on its edge,
                    // which would falsify the border test below.
                    SpatialEdges.add_uniq(picktables::EdgeKey(m.Corners[int(Entries[k - 1])].PosIndex, v), f);
                }
                NearFaces.Add(int(f));
            }
        }
    }
    hash_context ec;
    // An inner edge has exactly two faces. For a lone quad no vertex stays inside; for a block of
    // 2 by 2 quads only the middle one does. The border vertices remain in NearVerts.
    while (auto *e = SpatialEdges.next_key(ec)) {
        if (SpatialEdges.size(e->key) != 2) {
            SpatialTaken.set(int(e->key.V1), false);
            SpatialTaken.set(int(e->key.V2), false);
        }
    }
    // Every bit set in either set belongs to a vertex in NearVerts, because an accepted face adds
    // all its corners, so this one pass clears both sets for the next search.
    for (int i = 0; i < NearVerts.Count(); i++) {
        const int v = int(NearVerts[i].VertIndex);
        if (SpatialTaken.get(v)) {
            InsideVerts.Add(unsigned(v));
            SpatialTaken.set(v, false);
        }
        SpatialReach.set(v, false);
    }
    A = Normalised(A, cVec3(0.0f, 0.0f, 0.0f));
    LastPickSize = InsideVerts.Count() + 100;
    CalcBrushMip();
    return A;
}

// ---- texture-space search

cVec3 SurfaceModificator::CreateVertListUV() {
    PolyMesh &m = M != nullptr ? *M : PMS;
    double W = 0.0, H = 0.0;
    if (CurViewRT >= 0 && CurViewRT < m.RenderTargets.Count()) {
        W = m.RenderTargets[CurViewRT]->rtSizeX;
        H = m.RenderTargets[CurViewRT]->rtSizeY;
    }
    // The window is centred on the segment's midpoint. From x 100 to 140 with both radii 10, ex is
    // 40 + 24 = 64 and x0 is 120 - 32 = 88, so it spans 88 to 152.
    const double ex = std::fabs(double(CurrPos.x) - double(PrevPos.x)) + 1.2 * (double(Radius) + double(PrevR));
    const double ey = std::fabs(double(CurrPos.y) - double(PrevPos.y)) + 1.2 * (double(Radius) + double(PrevR));
    const double x0 = (double(PrevPos.x) + double(CurrPos.x)) / 2.0 - ex / 2.0;
    const double y0 = (double(PrevPos.y) + double(CurrPos.y)) / 2.0 - ey / 2.0;

    PrepareCubic();
    picktables::ClearLists();
    picktables::Tables<20000, 512> T;
    T.Reset(TableBuckets(m));
    const float Rm = 1.5f * std::max(Radius, PrevR);
    DynArray<unsigned int> Entries;
    if (W > 0.0 && H > 0.0) {
        // Texels become cells of a 64 by 64 grid: on a target 2048 wide, 88 to 152 gives 2.75 to
        // 4.75, hence columns 2 to 4.
        picktables::EachGridFace(m, 64.0 * x0 / W, 64.0 * (x0 + ex) / W, 64.0 * y0 / H, 64.0 * (y0 + ey) / H, CurViewRT,
                                 [&](unsigned int f, FaceInfo &F) {
            // A face listed in several cells comes up once per cell; the mark lets it be taken
            // once.
            if (F.TempMark != 0) {
                return;
            }
            picktables::FaceEntries(m, f, Entries);
            if (Entries.Count() < 2) {
                return;
            }
            // The centre and radius in texels; the first corner counts twice, as the list
            // repeats it.
            cVec2 C(0.0f, 0.0f);
            for (int k = 0; k < Entries.Count(); k++) {
                if (Entries[k] >= unsigned(m.Corners.Count())) {
                    return;
                }
                const cVec2 &uv = m.Corners[int(Entries[k])].UV;
                C += cVec2(float(uv.x * W), float(uv.y * H));
            }
            C *= 1.0f / float(Entries.Count());
            float FaceR = 0.0f;
            for (int k = 0; k < Entries.Count(); k++) {
                const cVec2 &uv = m.Corners[int(Entries[k])].UV;
                const cVec2 d(float(uv.x * W) - C.x, float(uv.y * H) - C.y);
                FaceR = std::max(FaceR, std::sqrt(d.x * d.x + d.y * d.y));
            }
            ConvToRefUVS(C);
            float t;
            if (Rm + FaceR > GetDVToRode(cVec3(C.x, C.y, 0.0f), t).Length()) {
                // The check for at least two entries above guarantees that TakeFace puts the face
                // into NearFaces, where ClearMarks finds it.
                F.TempMark = 1;
                T.TakeFace(m, f, Entries);
            }
        });
    }
    picktables::ClearMarks(m);
    T.Finish();
    RebuildSelectionBuffers(false);
    CalcBrushMip();
    return cVec3(0.0f, 0.0f, -1.0f);
}
