/*
 * Offers a sample brush, a sample menu command and two operations on a voxel object's triangle
 * surface: smoothing and subdivision. The surface is split over cells, and a vertex shared by
 * cells is stored in each of them, so both operations join the copies through global ids, and
 * CreateIndexedStructure must run first. Smoothing records an undo step before it moves anything,
 * and subdivision tries everything in a dry run. The brush moves vertices away from their backup
 * positions in parallel, with its object and cell pool held in globals meanwhile.
 */
#include "app/MC/tools/SampleExtension.h"

#include "app/MC/voxel/CellPickPool.h"
#include "app/MC/voxel/VolumeCell.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VolumeUndo.h"
#include "app/MC/tools/VoxLayerOps.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/reflection/Enumerator.h"
#include "app/shell/PenInterface.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ToolServices.h"
#include "app/tools/TrajectoryMaster.h"
#include "app/ui/ComboBox.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/PropertyPanels.h"
#include "app/ui/TextManager.h"
#include "comms/core/cCoreHooks.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include <cmath>
#include <vector>

using comms::cVec3;
using comms::cVec4;
using namespace recordmembers;

namespace {

CtrlISliderParams SampleIntRange{0, 20, 0};
CtrlFSliderParams SampleFloatRange{0, 1, 0, 1.0f, 0};


// Local indices are 16-bit.
constexpr int SampleMaxCellVerts = 65536;

// Reuses released ids first; otherwise the count goes up before use, so a VertexIdCount of 10
// becomes 11 and 11 is returned.
uint32_t SampleNewGlobalIndex(VolumeObject &o) {
    if (o.FreeVertexIds.Count() > 0) {
        return uint32_t(o.FreeVertexIds.pop_back());
    }
    return uint32_t(++o.VertexIdCount);
}

bool SampleHasMesh(const VolumeCell *c) {
    return c != nullptr && c->Attrib != nullptr && c->Attrib->Links != nullptr &&
           c->Attrib->Links->GlobalIds.Count() == c->Attrib->Verts.Count();
}

// The subdivision of one cell. With Commit the cell takes the new lists; either way the edge
// table and the object's indices advance as they would. Answers the new vertex count, or -1
// (nothing stored in the cell) past the 16-bit range.
int SubdivideCell(VolumeObject &o, VolumeCellAttrib &a, uni_hash<int, bi_DWORD, 3517, 512> &Edges, bool Commit) {
    DynArray<uint32_t> &G = a.Links->GlobalIds;
    // Maps a midpoint's global id to its index in this cell, so that two triangles of the cell
    // sharing an edge share one vertex.
    uni_hash<int, int, 3517, 512> Local;
    Local.hash_size = a.Verts.Count() + 1;
    DynArray<MCVertex> V;
    // Old vertices stay in front, so existing face indices and the old part of GlobalIds remain
    // valid.
    V.AddValues(a.Verts.ToPtr(), a.Verts.Count());
    DynArray<uint32_t> NewG;
    DynArray<uint16_t> F;
    for (int t = 0; t + 2 < a.Faces.Count(); t += 3) {
        const int c[3] = {a.Faces[t], a.Faces[t + 1], a.Faces[t + 2]};
        if (c[0] >= a.Verts.Count() || c[1] >= a.Verts.Count() || c[2] >= a.Verts.Count()) {
            continue;
        }
        int m[3];
        for (int k = 0; k < 3; k++) {
            const int i0 = c[k], i1 = c[(k + 1) % 3];
            const uint32_t G0 = G[i0], G1 = G[i1];
            // Bit 31 marks a vertex shared between cells and is not part of the id, so it is
            // masked off for the edge key.
            const uint32_t g0 = G0 & 0x7FFFFFFFu, g1 = G1 & 0x7FFFFFFFu;
            uint32_t M;
            if (const int *Known = Edges.get({g0, g1})) {
                M = uint32_t(*Known);
            } else {
                M = SampleNewGlobalIndex(o);
                // Stored reversed, because a neighbour with the same winding walks the edge the
                // other way: after 5 to 9 stores {9, 5}, the neighbour asks for {9, 5}. Since the
                // caller keeps the table across cells, both sides of a cell border get the same
                // id.
                Edges.add({g1, g0}, int(M));
            }
            if (const int *Here = Local.get(int(M))) {
                m[k] = *Here;
                continue;
            }
            if (V.Count() >= SampleMaxCellVerts) {
                return -1;
            }
            // These refer into V, so Mid must be finished before V.Add, which may move the
            // storage.
            const MCVertex &A = V[i0], &B = V[i1];
            MCVertex Mid;
            Mid.Pos = (A.Pos + B.Pos) * 0.5f;
            Mid.Normal = (A.Normal + B.Normal) * 0.5f;
            Mid.EdgeCode = 0xFFFF;
            Mid.Freeze = uint16_t((int(A.Freeze) + int(B.Freeze)) >> 1);
            m[k] = V.Count();
            V.Add(Mid);
            // NewG gets one id for each vertex added to V, keeping the lists parallel. A midpoint
            // is flagged as shared only if both ends are.
            NewG.Add(M | ((G0 & G1) & 0x80000000u));
            Local.add(int(M), m[k]);
        }
        // The middle triangle and one at each corner, all wound like the original; m[0] lies
        // between corners 0 and 1, m[1] between 1 and 2, m[2] between 2 and 0.
        const int Tris[4][3] = {{m[0], m[1], m[2]}, {c[0], m[0], m[2]}, {m[2], m[1], c[2]}, {m[0], c[1], m[1]}};
        for (const auto &Tri : Tris) {
            for (int k = 0; k < 3; k++) {
                F.Add(uint16_t(Tri[k]));
            }
        }
    }
    const int n = V.Count();
    if (Commit) {
        a.Verts.Swap(V);
        a.Faces.Swap(F);
        G.AddValues(NewG.ToPtr(), NewG.Count());
    }
    return n;
}

void SampleRefusal() {
    comms::CoreWarning("Surface subdivision: a cell would pass 65,536 vertices; the surface is kept");
    ShowModalMessageBox(TextManager::GetText("SUBDIVISION_TOO_DENSE"), "", StdButtons::Ok(), 1, nullptr, nullptr,
                        nullptr, 0);
}

} // namespace

// ---- the sample's toolset controls

void AddSampleToolsetChecker(bool *Flag, const char *Name, const char *Hint) {
    PenInterface::AddToolsetChecker(Flag, Name, Hint);
}

void AddSampleToolsetDropList(const char *Hint, int Width, int32_t *Index, const char *const *Lines, int Count) {
    ComboBox *c = PenInterface::AddToolsetComboBox(Hint, Width);
    if (c == nullptr) {
        return;
    }
    for (int i = 0; i < Count; i++) {
        c->AddLine(Lines[i], "");
    }
    // The box keeps the pointer, so the integer must live as long as the control does.
    c->Value = Index;
    // An index out of range shows the first line without changing the stored value: 5 with three
    // lines selects 0.
    c->Selected = Index != nullptr && *Index >= 0 && *Index < Count ? *Index : 0;
}

// ---- the sample brush

void ExtSample::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    // The enumerator is looked up by name in a shared registry, so it is filled only while empty,
    // or the lines would be added again.
    Enumerator *e = ENUM.Get("SampleEnumerator");
    if (e != nullptr && e->GetAmount() == 0) {
        e->Add("Line1", 0);
        e->Add("Line2", 1);
    }
    Member<_int>(this, IntParam, "IntParam");
    Member<CtrlISlider>(this, IntSlider, "IntSlider", &SampleIntRange);
    Member<_float>(this, FloatParam, "FloatParam");
    Member<CtrlFSlider>(this, FloatSlider, "FloatSlider", &SampleFloatRange);
    Member<_bool>(this, CheckBox, "CheckBox");
    Member<_index>(this, IndexInList, "IndexInList", e);
    Command(this, &ExtSample::DoSomething, "DoSomething");
}

bool ExtSample::CreateToolset() {
    cTool_Services::AddToolsetPenControls(true, true);
    cTool_Services::AddToolsetDeepControls(false);
    cTool_Services::AddToolsetSlider("Slider", "Slider_HINT", 100, &ToolsetSlider, 0, 100);
    AddSampleToolsetChecker(&ToolsetCheck, "CheckBox", "CheckBox_HINT");
    static const char *const Lines[3] = {"Line1", "Line2", "Line3"};
    AddSampleToolsetDropList("Droplist_HINT", 120, &ToolsetList, Lines, 3);
    return true;
}

namespace samp {
// Set for the length of OnDraw so that the workers can reach them; null otherwise.
VolumeObject *cur = nullptr;
CellPickPool *pool = nullptr;
uni_hash<cVec4, int, 3517, 512> SmoothHash;

void Apply(VolumeCell *Cell) {
    VolumeCellAttrib *a = Cell != nullptr ? Cell->Attrib : nullptr;
    if (a == nullptr || a->Verts.Count() != a->VertsBackup.Count()) {
        return;
    }
    const float s = GeneralPen::DeepDegree * GeneralPen::PenRadius * cur->Scale;
    for (int i = 0; i < a->Verts.Count(); i++) {
        MCVertex &v = a->Verts[i];
        const MCVertex &o = a->VertsBackup[i];
        // d is how far the vertex has already moved along its old normal, A how far it should be
        // now. The position is rebuilt from the backup only if A is larger, so overlapping dabs
        // take the maximum and do not add up: after 5, a dab of 3 changes nothing and one of 7
        // gives 7.
        const float d = std::fabs(cVec3::Dot(v.Pos - o.Pos, o.Normal));
        const float A = TMaster.GetDispScalarSharp(o.Pos) * s;
        if (std::fabs(A) > d) {
            v.Pos = o.Pos - o.Normal * A;
            // Zero lets the new normal come from the faces alone; the large factor in the other
            // branch lets the old normal outweigh them, so vertices left in place keep their
            // shading.
            v.Normal = cVec3(0, 0, 0);
        } else {
            // The recomputation adds the face normals to this before normalising.
            v.Normal *= 1048576.0f;
        }
    }
}

void doit(int Index) { Apply(pool->Cells[Index].Cell); }
} // namespace samp

void ExtSample::OnDraw() {
    VolumeObject *o = CurVObj;
    if (o == nullptr) {
        return;
    }
    CellPickPool Pool;
    Pool.CreateTM(o);
    samp::cur = o;
    samp::pool = &Pool;
    // Each task writes only to the vertices of its own cell, and the call returns after the last
    // one, so the local Pool outlives its use.
    tbb::parallel_for(tbb::blocked_range<int>(0, Pool.Cells.Count(), 1), [](const tbb::blocked_range<int> &r) {
        for (int i = r.begin(); i != r.end(); i++) {
            samp::doit(i);
        }
    });
    Pool.PreCalcSurfNormals(false);
    Pool.CalcSurfNormals();
    o->SurfaceChangesPending = true;
    samp::cur = nullptr;
    samp::pool = nullptr;
}

// ---- the menu sample

void NewMenuItemTest::RegisterMembers() {
    if (!Registered(this)) {
        Member<_int>(this, IntParam, "IntParam");
    }
}

void NewMenuItemTest::Perform(int) {
    if (CurVObj != nullptr) {
        SubdivideMesh(CurVObj);
    }
}

// ---- smoothing and subdivision

void SmoothMesh(VolumeObject *vo) {
    if (vo == nullptr) {
        return;
    }
    vo->ToSurfMode();
    vo->CreateIndexedStructure();
    int Total = 0;
    hash_context c;
    while (VolumeCell **p = vo->Cells.next(c)) {
        if ((*p)->Attrib != nullptr) {
            Total += (*p)->Attrib->Verts.Count();
        }
    }
    if (samp::SmoothHash.table == nullptr) {
        samp::SmoothHash.hash_size = Total + 1;
    }
    // A vertex of one cell only (bit 31 clear) is read by that cell's triangles alone: each cell,
    // in parallel, sums its own; the shared ones meet in SmoothHash, once per cell that holds
    // them. Summing only reads, and only vertices move, after the step is recorded: the record
    // reads every cell with a surface as it is (no copies) while the workers sum.
    struct VertSum {
        int Index;
        cVec4 Sum;
    };
    struct MeshCellRef {
        VolumeCellAttrib *a;
        int32_t x, y, z;
        std::vector<VertSum> Own, Shared;
    };
    DynArray<VolumeCell *> Surfaced;
    DynArray<tri_DWORD> Keys;
    std::vector<MeshCellRef> List;
    auto Collect = [&] {
        Surfaced.Clear();
        Keys.Clear();
        List.clear();
        hash_context h;
        while (auto *r = vo->Cells.next_key(h)) {
            if (r->value->Attrib != nullptr && Keys.Add(r->key) >= 0 && Surfaced.Add(r->value) < 0) {
                Keys.pop_back(); // the lists stay in step
            }
            if (SampleHasMesh(r->value)) {
                List.push_back({r->value->Attrib, int32_t(r->key.V1), int32_t(r->key.V2), int32_t(r->key.V3), {}, {}});
            }
        }
    };
    const int Grain = 16;
    auto SumAll = [&] {
        tbb::parallel_for(tbb::blocked_range<size_t>(0, List.size(), Grain), [&](const tbb::blocked_range<size_t> &R) {
            std::vector<cVec4> S;
            std::vector<uint8_t> U;
            for (size_t n = R.begin(); n != R.end(); n++) {
                const VolumeCellAttrib &a = *List[n].a;
                const int Count = a.Verts.Count();
                const int Corners = a.Faces.Count() / 3 * 3;
                S.assign(size_t(Count), cVec4(0, 0, 0, 0));
                U.assign(size_t(Count), 0);
                for (int t = 0; t < Corners; t++) {
                    // Also marks corners of triangles that the next loop skips, so a marked vertex
                    // can still have a sum of zero; hence the later tests of w.
                    if (a.Faces[t] < Count) {
                        U[a.Faces[t]] = 1;
                    }
                }
                for (int t = 0; t < Corners; t += 3) {
                    const int i[3] = {a.Faces[t], a.Faces[t + 1], a.Faces[t + 2]};
                    if (i[0] >= Count || i[1] >= Count || i[2] >= Count) {
                        continue;
                    }
                    for (int k = 0; k < 3; k++) {
                        const cVec3 Sum = a.Verts[i[(k + 1) % 3]].Pos + a.Verts[i[(k + 2) % 3]].Pos;
                        cVec4 &e = S[size_t(i[k])];
                        // w counts the positions added. In a closed fan of 6 triangles each of the
                        // 6 neighbours is added twice and w is 12, so dividing gives their plain
                        // mean; at an open edge the two end neighbours count once.
                        e.x += Sum.x, e.y += Sum.y, e.z += Sum.z, e.w += 2;
                    }
                }
                for (int i = 0; i < Count; i++) {
                    if (U[size_t(i)] == 0) {
                        continue;
                    }
                    const cVec4 &e = S[size_t(i)];
                    if ((a.Links->GlobalIds[i] & 0x80000000u) != 0) {
                        List[n].Shared.push_back({i, e});
                    } else if (e.w != 0) {
                        List[n].Own.push_back({i, e});
                    }
                }
            }
        });
    };
    // Copies pending in this object would be released by the record, which may free the
    // attributes of emptied cells: then the cells are listed and summed after it.
    if (vo->BackupCount == 0 && vo->BackupList.Count() == 0) {
        Collect();
        tbb::task_group Sums;
        Sums.run(SumAll);
        Volume_Undo::DropSurfaces(*vo, Keys.ToPtr(), Keys.Count());
        Sums.wait();
    } else {
        Collect();
        Volume_Undo::DropSurfaces(*vo, Keys.ToPtr(), Keys.Count());
        Collect();
        SumAll();
    }
    tbb::parallel_for(tbb::blocked_range<int>(0, Surfaced.Count(), Grain), [&](const tbb::blocked_range<int> &R) {
        for (int n = R.begin(); n != R.end(); n++) {
            VolumeCellAttrib *a = Surfaced[n]->Attrib;
            // Only an empty RefVerts is filled, so repeated smoothing keeps the positions already
            // stored there. Must come before the moves below.
            if (a != nullptr && a->RefVerts.Count() == 0) {
                a->RefVerts.AddValues(a->Verts.ToPtr(), a->Verts.Count());
            }
        }
    });
    tbb::parallel_for(tbb::blocked_range<size_t>(0, List.size(), Grain), [&](const tbb::blocked_range<size_t> &R) {
        for (size_t n = R.begin(); n != R.end(); n++) {
            for (const VertSum &o : List[n].Own) {
                const cVec4 &e = o.Sum;
                List[n].a->Verts[o.Index].Pos = cVec3(e.x / e.w, e.y / e.w, e.z / e.w);
            }
        }
    });
    auto &H = samp::SmoothHash;
    // Done on one thread, as the table is written. A vertex with w 4 in one cell and 6 in another
    // ends as a mean over 10.
    for (const MeshCellRef &m : List) {
        for (const VertSum &s : m.Shared) {
            if (s.Sum.w == 0) {
                continue;
            }
            const int Key = int(m.a->Links->GlobalIds[s.Index] & 0x7FFFFFFFu);
            if (cVec4 *e = H.get(Key)) {
                e->x += s.Sum.x, e->y += s.Sum.y, e->z += s.Sum.z, e->w += s.Sum.w;
            } else {
                H.add(Key, s.Sum);
            }
        }
    }
    if (H.table != nullptr && H.elem_count() > 0) {
        tbb::parallel_for(tbb::blocked_range<size_t>(0, List.size(), Grain), [&](const tbb::blocked_range<size_t> &R) {
            for (size_t n = R.begin(); n != R.end(); n++) {
                VolumeCellAttrib &a = *List[n].a;
                for (const VertSum &s : List[n].Shared) {
                    if (const cVec4 *e = H.get(int(a.Links->GlobalIds[s.Index] & 0x7FFFFFFFu))) {
                        // Each cell writes its own copy from the same sum, so the copies stay
                        // together and no crack opens. w is not zero here, since empty sums were
                        // never added.
                        a.Verts[s.Index].Pos = cVec3(e->x / e->w, e->y / e->w, e->z / e->w);
                    }
                }
            }
        });
    }
    for (const MeshCellRef &m : List) {
        vo->MarkDirtyCell(m.x, m.y, m.z, true);
    }
    vo->SurfaceChangesPending = true;
    // Emptied for the next call, or old sums would mix in.
    H.fast_reset();
}

// Subdivides a whole cell, not one face. Edges has to be the same table for all cells of one
// subdivision, or the midpoints on cell borders would get different ids.
bool SubdivideFace(VolumeObject *vo, VolumeCellAttrib *a, uni_hash<int, bi_DWORD, 3517, 512> &Edges) {
    if (vo == nullptr || a == nullptr || a->Links == nullptr || a->Links->GlobalIds.Count() != a->Verts.Count()) {
        return false;
    }
    return SubdivideCell(*vo, *a, Edges, true) >= 0;
}

// Adds one vertex per edge and turns each triangle into four: a closed tetrahedron in one cell
// goes from 4 vertices and 4 triangles to 10 and 16.
bool SubdivideMesh(VolumeObject *vo) {
    if (vo == nullptr) {
        return false;
    }
    vo->CreateIndexedStructure();
    int Total = 0;
    hash_context c;
    while (VolumeCell **p = vo->Cells.next(c)) {
        if ((*p)->Attrib != nullptr) {
            Total += (*p)->Attrib->Verts.Count();
        }
    }
    // A dry run first: the whole surface or nothing.
    const int32_t IdCount = vo->VertexIdCount;
    DynArray<int32_t> FreeIds;
    FreeIds.AddValues(vo->FreeVertexIds.ToPtr(), vo->FreeVertexIds.Count());
    {
        uni_hash<int, bi_DWORD, 3517, 512> Edges;
        Edges.hash_size = Total + 1;
        c = hash_context();
        bool Fits = true;
        while (VolumeCell **p = vo->Cells.next(c)) {
            if (SampleHasMesh(*p) && SubdivideCell(*vo, *(*p)->Attrib, Edges, false) < 0) {
                Fits = false;
                break;
            }
        }
        // Given back on success too, so the real pass draws the same ids from the same state.
        vo->VertexIdCount = IdCount;
        vo->FreeVertexIds.Clear();
        vo->FreeVertexIds.AddValues(FreeIds.ToPtr(), FreeIds.Count());
        if (!Fits) {
            SampleRefusal();
            return false;
        }
    }
    uni_hash<int, bi_DWORD, 3517, 512> Edges;
    Edges.hash_size = Total + 1;
    c = hash_context();
    while (auto *r = vo->Cells.next_key(c)) {
        if (SampleHasMesh(r->value)) {
            // The result is not tested, as the dry run over the same cells has already shown that
            // they fit.
            SubdivideFace(vo, r->value->Attrib, Edges);
            vo->MarkDirtyCell(int32_t(r->key.V1), int32_t(r->key.V2), int32_t(r->key.V3), true);
        }
    }
    // The face adjacency named the old triangles.
    vo->CreateAdjacent();
    return true;
}

// Callers of cVoxScene_Ops::SmoothMesh reach the function above only after this has run.
void SampleExtension_InstallHooks() { cVoxScene_Ops::SmoothMesh = SmoothMesh; }
