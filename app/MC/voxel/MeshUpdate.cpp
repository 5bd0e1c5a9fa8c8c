// The mesh update after an edit (cells re-triangulated, boxes, octree, group meshes and the dirty
// screen area) and the object-wide surface indexing.
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxelServices.h"

#include "app/render/IRenderSystem.h"
#include "app/render/Mesh.h"
#include "app/render/RenderSystem.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/BaseWidget.h"
#include "comms/core/cColor.h"
#include "comms/render/cRender.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

using comms::cMat4;
using comms::cRender;

// Brings an object's surface, boxes and screen state up to date after voxels change, and gives
// surface vertices object-wide ids. UpdateMesh first decides whether the view is still enough for
// incremental drawing, then turns the marks in RemeshCells, RedrawCells and DirtyGroups into new
// cell meshes, a dirty screen rectangle and rebuilt group meshes. It clears those marks last and
// lets ABOcTree::Update carry the changed cell boxes up the tree. The view state and back buffer
// are static, hence shared by all objects. CreateIndexedStructure is a separate pass that does its
// work only while no ids have been counted.
bool VolumeObject::Incremental = false;
bool VolumeObject::WholeDirty = false;
std::atomic<uint32_t> VolumeObject::LastBoxPass{0};
// For both ids -1 means no texture. Incremental drawing needs the pair, so either one missing
// keeps Incremental false.
int VolumeObject::BackBufferTextureID = -1;
int VolumeObject::BackBufferDepthID = -1;

namespace {
constexpr int KeyF8 = 119;
// Inverted, so joining it by min and max with a box inside this range yields that box. If nothing
// was joined, the width stays at -200000, and a test for a negative width detects that.
const AABoundBox EmptyBox = {{100000, 100000, 100000}, {-100000, -100000, -100000}};

// Grows r by (x, y, w, h); an empty r becomes the other rectangle.
void GrowDirt(Rct &r, float x, float y, float w, float h) {
    if (r.w <= 0 || r.h <= 0) {
        r = {x, y, w, h};
        return;
    }
    // Both far edges are taken before x and y move, because they depend on the old origin. Growing
    // {10, 10, 5, 5} by (20, 0, 10, 10) gives Right 30 and Bottom 15, hence {10, 0, 20, 15}.
    const float Right = std::max(r.x + r.w, x + w), Bottom = std::max(r.y + r.h, y + h);
    r.x = std::min(r.x, x);
    r.y = std::min(r.y, y);
    r.w = Right - r.x;
    r.h = Bottom - r.y;
}

// Grows DirtRect by the cell's rectangle when it covers at least a pixel.
void GrowByCell(const VolumeCell *c) {
    // The caller must have checked Attrib. The rectangle is stored as x, y, width, height in whole
    // pixels.
    const int16_t *s = c->Attrib->ScreenRect;
    if (s[2] >= 1 && s[3] >= 1) {
        GrowDirt(VolumeObject::DirtRect, s[0], s[1], s[2], s[3]);
    }
}

// The fraction is dropped first: 1024.7 gives 1024, while 1025 gives 2048. Zero and negative sizes
// give 1, and the cap at 2^30 keeps the shift from overflowing.
int PowerOfTwoAtLeast(float v) {
    const int n = int(v);
    int p = 1;
    while (p < n && p < (1 << 30)) {
        p <<= 1;
    }
    return p;
}

// The sum of the four homogeneous components of p M, without a divide: projection matrices
// compared through it cannot turn a difference into a NaN.
void RowTimes(const float p[3], const cMat4 &M, float out[4]) {
    for (int c = 0; c < 4; c++) {
        out[c] = p[0] * M.m[0][c] + p[1] * M.m[1][c] + p[2] * M.m[2][c] + M.m[3][c];
    }
}

// What the previous UpdateMesh call saw. There is one instance for all objects, so a change
// noticed while updating one object is not noticed again for the next.
struct UpdateState {
    bool Started = false;
    cMat4 Mp = cMat4::Zero;
    int LastNETme = 0;
    uint16_t prs = 0;
    bool pcam = false;
    bool pincr = false;
    float phash = 0;
};
} // namespace

// Compares what the matrices do rather than their elements: six points, 50 units out along each
// axis in both directions, go through both, and the results may differ by a squared distance of at
// most 0.000001.
bool nequalM(const cMat4 &a, const cMat4 &b) {
    for (int axis = 0; axis < 3; axis++) {
        for (int sign = -1; sign <= 1; sign += 2) {
            float p[3] = {0, 0, 0};
            p[axis] = 50.0f * float(sign);
            float u[4], v[4];
            RowTimes(p, a, u);
            RowTimes(p, b, v);
            float d = 0;
            for (int c = 0; c < 4; c++) {
                d += (u[c] - v[c]) * (u[c] - v[c]);
            }
            // Written as a negation so that a NaN distance counts as a difference.
            if (!(d <= 0.000001f)) {
                return true;
            }
        }
    }
    return false;
}

bool DiasableIncRenderEx() {
    if (cVoxel_Services::BasePointDragged()) {
        return true;
    }
    return cVoxel_Services::EditRectDrawParamsOpen();
}

// Works from the leaves up. The dirty keys of a level are already in the coordinates of the level
// above, so node p there joins the boxes 2p and 2p + 1 on each axis, eight in all; node -1 reads
// children -2 and -1.
void ABOcTree::Update(VolumeObject *Obj) {
    Stamp++;
    // A stale tree gets its leaf boxes again from the vertices of every cell that has a mesh; the
    // loop below then builds the upper levels from them.
    if (Obj->BoxTreeStale) {
        Obj->BoxTreeStale = false;
        hash_context c;
        while (auto *r = Obj->Cells.next_key(c)) {
            VolumeCell *Cell = r->value;
            if (Cell->Attrib != nullptr && Cell->Attrib->Verts.Count() > 0) {
                Cell->CalcAB(Cell->Attrib->Verts);
                AddDirtyCell(0, r->key, Cell->Attrib->Box);
            }
        }
    }
    DynArray<tri_DWORD> Keys;
    // The level count is read again on each turn, so a level appended during the loop is visited
    // too.
    for (int k = 1; k < Levels.Count(); k++) {
        ABOcTreeLevel &Below = *Levels[k - 1];
        Keys.Clear();
        hash_context c;
        // The keys are copied out first, so the table is not being walked while AddDirtyCell runs.
        while (auto *r = Below.DirtyNodes.next_key(c)) {
            Keys.Add(r->key);
        }
        for (int n = 0; n < Keys.Count(); n++) {
            const int px = int32_t(Keys[n].V1), py = int32_t(Keys[n].V2), pz = int32_t(Keys[n].V3);
            AABoundBox b = EmptyBox;
            for (int l = 0; l < 2; l++) {
                for (int j = 0; j < 2; j++) {
                    for (int i = 0; i < 2; i++) {
                        const AABoundBox *s = Below.Boxes.get(VolumeObject::Key(2 * px + i, 2 * py + j, 2 * pz + l));
                        if (s != nullptr) {
                            b.Min = {std::min(b.Min.x, s->Min.x), std::min(b.Min.y, s->Min.y),
                                     std::min(b.Min.z, s->Min.z)};
                            b.Max = {std::max(b.Max.x, s->Max.x), std::max(b.Max.y, s->Max.y),
                                     std::max(b.Max.z, s->Max.z)};
                        }
                    }
                }
            }
            if (b.Max.x - b.Min.x >= 0) {
                AddDirtyCell(k, Keys[n], b);
            }
        }
        Below.DirtyNodes.fast_reset();
    }
    // The top level has no parent to refresh, so its marks are simply dropped.
    if (Levels.Count() > 0) {
        Levels[Levels.Count() - 1]->DirtyNodes.fast_reset();
    }
}

void VolumeObject::UpdateMesh(bool) {
    static UpdateState St;

    // 1. Render state.
    const cMat4 M = *IRS->GetWorldViewProjTM();
    const int Now = int(std::floor(cVoxel_Services::GetTimeMs()));
    if (!St.Started) {
        St.LastNETme = Now;
        St.prs = RenderStamp;
    }
    bool Moving;
    // The view counts as moving for 299 ms after the last matrix change: a change at 1000 still
    // holds at 1299 and ends at 1300. Mp is refreshed on every moving call but stays put once the
    // view rests, so a slow drift adds up against it until it is noticed.
    if (nequalM(M, St.Mp)) {
        St.LastNETme = Now;
        Moving = true;
        Incremental = false;
    } else if (Now - St.LastNETme <= 299) {
        Moving = true;
        Incremental = false;
    } else {
        Moving = false;
        Incremental = AllowBB && BackBufferTextureID != -1 && BackBufferDepthID != -1 &&
                      cVoxel_Services::AllowIncrementalRender();
    }
    if (!St.Started) {
        St.Started = true;
        St.pcam = Moving;
        St.pincr = Incremental;
    }
    // Switching between full and incremental drawing makes the stamp differ from prs, which forces
    // a full redraw below. A stamp changed elsewhere since the last call has the same effect.
    if (Incremental != St.pincr) {
        RenderStamp++;
    }
    St.pincr = Incremental;
    const float Sum = cVoxel_Services::RenderStateSum();
    if (Moving != St.pcam || Moving || Sum != St.phash || RenderStamp != St.prs) {
        St.Mp = M;
        St.phash = Sum;
        // Once per listed object, and at least once: an object outside the scene's list still
        // needs its view redrawn.
        const int Objects = std::max(1, CurVTree != nullptr ? CurVTree->Count() : 0);
        for (int i = 0; i < Objects; i++) {
            WholeDirty = true;
            RenderStamp++;
        }
        St.prs = RenderStamp;
        St.pcam = Moving;
    }

    // 2. Pending surface edits.
    if (DirtyGroups.elem_count() > 0 && cVoxel_Services::KeyDown(KeyF8) && !GeneralPen::LMB) {
        cVoxel_Services::ApplyMeshChange(this, false);
    }

    // 3. Back buffer.
    const Rct VP = InitVP;
    // A 1920 by 1080 viewport gets a 2048 by 2048 buffer. H2 is needed again in step 9, even when
    // the buffer is kept.
    const int W2 = PowerOfTwoAtLeast(VP.w), H2 = PowerOfTwoAtLeast(VP.h);
    if (AllowBB && (BackBufferTextureID == -1 || BackBufferDepthID == -1 ||
                    cRender::GetTextureWidth(BackBufferTextureID) != W2 ||
                    cRender::GetTextureHeight(BackBufferTextureID) != H2)) {
        // Each texture is released on its own, since a failed depth allocation leaves a colour
        // target without its partner. The next update then tries both again.
        if (BackBufferTextureID != -1) {
            cRender::FreeTexture(BackBufferTextureID);
        }
        if (BackBufferDepthID != -1) {
            cRender::FreeTexture(BackBufferDepthID);
        }
        BackBufferTextureID = cRender::AddRenderTarget(W2, H2, comms::cFormat::Rgba8, GetNearestSID(), false, 1);
        BackBufferDepthID = BackBufferTextureID != -1 ? cRender::AddRenderDepth(BackBufferTextureID) : -1;
        if (BackBufferTextureID != -1 && BackBufferDepthID != -1) {
            cRender::PushRenderTarget(&BackBufferTextureID, 1, BackBufferDepthID, nullptr, false);
            cRender::Clear(true, true, comms::cColor::Zero, 1.0f);
            cRender::PopRenderTarget();
        }
    }

    // 4. Split the marked cells. No cell comes or goes before step 8, which takes the cells
    // found here (kept between updates: fresh pages cost more than the lookups).
    VoxCellList Remesh, Refresh, Redraw;
    static DynArray<VolumeCell *> RemeshAt, RefreshAt;
    RemeshAt.Clear();
    RefreshAt.Clear();
    hash_context c;
    while (auto *r = RemeshCells.next_key(c)) {
        VolumeCell *Cell = GetCell(int32_t(r->key.V1), int32_t(r->key.V2), int32_t(r->key.V3), false, false, false);
        if (Cell != nullptr && r->value == 1) {
            const uint8_t Both = VolumeCell::HasOutside | VolumeCell::HasInside;
            // Only a cell with samples on both sides of the surface is given mesh storage. A
            // uniform cell that already has attributes is still remeshed.
            if ((Cell->Flags & Both) == Both && Cell->Attrib == nullptr) {
                Cell->AllocAttributes();
            }
            Remesh.Add(r->key);
            RemeshAt.Add(Cell);
        } else {
            // Keys whose cell no longer exists land here as well, with a null pointer that step 8
            // skips.
            Refresh.Add(r->key);
            RefreshAt.Add(Cell);
        }
    }
    // Step 8 pairs keys and pointers by position. If a pointer list came out shorter than its key
    // list, the positions cannot be trusted and each cell is looked up again.
    const bool Found = RemeshAt.Count() == Remesh.Count() && RefreshAt.Count() == Refresh.Count();

    // 5. Where the changed cells were on screen.
    if (Incremental && !WholeDirty) {
        IRS->SetWorldViewProjTM(Transform * M);
        c = hash_context();
        while (auto *r = RedrawCells.next_key(c)) {
            Redraw.Add(r->key);
            VolumeCell *Cell = GetCell(int32_t(r->key.V1), int32_t(r->key.V2), int32_t(r->key.V3), false, false, false);
            if (Cell == nullptr) {
                continue;
            }
            if (Cell->Attrib != nullptr) {
                Cell->UpdateRect(RenderStamp);
                GrowByCell(Cell);
            }
            Cell->RectStamp++;
        }
        IRS->SetWorldViewProjTM(M);
    }

    // 6.
    if (WholeDirty) {
        DirtRect = VP;
    }

    // 7. Re-triangulate in parallel; the workers take the new meshes' boxes too.
    static DynArray<AABoundBox> MeshBoxes;
    MeshBoxes.Clear();
    // One slot per key in Remesh, in the same order. Without memory the pointer is null and step 8
    // computes the boxes from the vertices instead.
    AABoundBox *Boxes = MeshBoxes.AddUnset(Remesh.Count());
    if (Remesh.Count() > 0) {
        Perform_MT_Operation(Remesh, &VolumeObject::RemeshCell, Boxes);
    }

    // 8. Boxes and octree; a stroke that picks the surface before it keeps the old boxes.
    const bool KeepBoxes =
        cVoxel_Services::ToolActive() && !cVoxel_Services::PickCurrentPos() && Widgets::lPressed;
    // The counter is shared by all objects, so each pass number is distinct until it wraps. Cells
    // whose box is renewed below get the same number; when boxes are kept, none do.
    BoxPass = LastBoxPass.fetch_add(1, std::memory_order_relaxed) + 1;
    if (!KeepBoxes) {
        for (VoxCellList *List : {&Remesh, &Refresh}) {
            const bool Remeshed = List == &Remesh;
            for (int i = 0; i < List->Count(); i++) {
                const tri_DWORD &k = (*List)[i];
                VolumeCell *Cell = !Found ? GetCell(int32_t(k.V1), int32_t(k.V2), int32_t(k.V3), false, false, false)
                                   : Remeshed ? RemeshAt[i]
                                              : RefreshAt[i];
                if (Cell == nullptr) {
                    continue;
                }
                if (Cell->Attrib != nullptr) {
                    if (Remeshed && Boxes != nullptr) {
                        Cell->Attrib->Box = Boxes[i];
                        Cell->KeepAB();
                    } else {
                        Cell->CalcAB(Cell->Attrib->Verts);
                    }
                    Cell->Attrib->BoxPass = BoxPass;
                    BoxTree.AddDirtyCell(0, k, Cell->Attrib->Box);
                } else {
                    // The cell exists but has no mesh, and an inverted box adds nothing when its
                    // parent's box is joined.
                    BoxTree.AddDirtyCell(0, k, EmptyBox);
                }
            }
        }
    }

    // 9. Where the changed cells are now; redraw the background there.
    if (Incremental) {
        IRS->SetWorldViewProjTM(Transform * M);
        for (int i = 0; i < Redraw.Count(); i++) {
            const tri_DWORD &k = Redraw[i];
            VolumeCell *Cell = GetCell(int32_t(k.V1), int32_t(k.V2), int32_t(k.V3), false, false, false);
            if (Cell == nullptr || Cell->Attrib == nullptr) {
                continue;
            }
            // The rectangle must follow the new vertices even when step 8 kept the old boxes, so
            // the box is replaced only for the projection and then put back.
            const AABoundBox Kept = Cell->Attrib->Box;
            Cell->CalcAB(Cell->Attrib->Verts);
            Cell->UpdateRect(RenderStamp);
            Cell->Attrib->Box = Kept;
            GrowByCell(Cell);
        }
        IRS->SetWorldViewProjTM(M);
        if (DirtRect.w > 0) {
            rsFlush(true, true, true, true);
            rsRestoreShader();
            cRender::PushRenderTarget(&BackBufferTextureID, 1, BackBufferDepthID, nullptr, false);
            cRender::SetVertexBuffer(-1, 0);
            cRender::SetIndexBuffer(-1);
            // The second argument is how many rows the buffer is taller than the viewport, 968 for
            // 2048 against 1080.
            cVoxel_Services::RenderBackground(DirtRowsUp(DirtRect), H2 - int(VP.h));
            rsEnableZ(true);
            cRender::PopRenderTarget();
        }
    }

    // 10. Group meshes.
    const float Inf = std::numeric_limits<float>::infinity();
    c = hash_context();
    while (auto *r = DirtyGroups.next_key(c)) {
        const tri_DWORD g = r->key;
        hash_context s;
        GroupMeshes.start_scan(g, s);
        // Display meshes are not freed by removing the table entries, so each is deleted before
        // del drops every entry of the group.
        while (MCMeshInCell *m = GroupMeshes.next(s)) {
            if (m->Mesh != nullptr) {
                cVoxel_Services::DeleteDisplayMesh(m->Mesh);
                m->Mesh = nullptr;
            }
        }
        GroupMeshes.del(g, -1);
        MCMeshInCell m;
        m.ScreenRect = {0, 0, 0, 0};
        // Starts inverted and infinite, so the first point joined by min and max sets it.
        m.Box = {{Inf, Inf, Inf}, {-Inf, -Inf, -Inf}};
        m.Mesh = CreateMesh(int32_t(g.V1), int32_t(g.V2), int32_t(g.V3), m.ScreenRect, m.Box);
        if (m.Mesh != nullptr) {
            // Sets a stamp that differs from the current one, so the rectangle cannot pass as up
            // to date. It wraps in 16 bits: 1000 becomes 65302.
            m.RectStamp = uint16_t(RenderStamp - 1234);
            if (GroupMeshes.add(g, m) == nullptr) {
                // The table did not take the entry, so nothing else would own the mesh.
                cVoxel_Services::DeleteDisplayMesh(m.Mesh);
            }
        }
    }

    // 11.
    DirtyGroups.fast_reset();
    RemeshCells.fast_reset();
    RedrawCells.fast_reset();

    // 12.
    BoxTree.Update(this);
}

void VolumeObject::CreateIndexedStructure() {
    if (VertexIdCount != 0) {
        return;
    }
    int Shared = 0;
    hash_context c;
    while (VolumeCell **p = Cells.next(c)) {
        if ((*p)->Attrib != nullptr) {
            const DynArray<MCVertex> &V = (*p)->Attrib->Verts;
            for (int i = 0; i < V.Count(); i++) {
                // Counts every occurrence, so an edge seen from several cells counts several
                // times. The sum is an upper bound for the table size, set before the first
                // insertion.
                Shared += V[i].EdgeCode != 0xFFFF;
            }
        }
    }
    // Grid edges keyed by full voxel coordinates: 16-bit ones would join edges 65,536 voxels
    // apart in long objects.
    uni_hash<uint32_t, quad_DWORD, 3517, 512> Edges;
    Edges.hash_size = Shared + 1;
    // Freed ids are used up first. Counted ones start at 1.
    auto NewId = [this]() -> uint32_t {
        if (FreeVertexIds.Count() > 0) {
            return uint32_t(FreeVertexIds.pop_back());
        }
        return uint32_t(++VertexIdCount);
    };
    c = hash_context();
    while (auto *r = Cells.next_key(c)) {
        VolumeCell *Cell = r->value;
        if (Cell->Attrib == nullptr) {
            continue;
        }
        VolumeCellAttrib &a = *Cell->Attrib;
        delete a.Links;
        // Without memory the cell is left without ids and the pass goes on.
        a.Links = new (std::nothrow) MeshInVCell;
        if (a.Links == nullptr) {
            continue;
        }
        const int64_t cx = int32_t(r->key.V1), cy = int32_t(r->key.V2), cz = int32_t(r->key.V3);
        for (int i = 0; i < a.Verts.Count(); i++) {
            const int Code = a.Verts[i].EdgeCode;
            uint32_t Id;
            if (Code == 0xFFFF) {
                Id = NewId();
            } else {
                // Code packs x + 9y + 81z + 729 times a fourth part that tells apart edges with
                // the same corner: 1000 is corner (1, 3, 3) and part 1. Cells are 8 apart but
                // corners run from 0 to 8, so corner 8 of cell 0 and corner 0 of cell 1 both give
                // 8 and share one id.
                const quad_DWORD k = {uint32_t(8 * cx + Code % 9), uint32_t(8 * cy + (Code / 9) % 9),
                                      uint32_t(8 * cz + (Code / 81) % 9), uint32_t(Code / 729)};
                const uint32_t *Known = Edges.get(k);
                if (Known != nullptr) {
                    Id = *Known;
                } else {
                    // The top bit marks a vertex on a grid edge, even if only one cell uses it. It
                    // must be masked off to get the plain number.
                    Id = NewId() | 0x80000000u;
                    Edges.add(k, Id);
                }
            }
            // Ids are added in vertex order, so entry i belongs to Verts[i].
            a.Links->GlobalIds.Add(Id);
        }
    }
    CreateAdjacent();
}

// Flips a rectangle between rows counted from the top and from the bottom of the viewport. With a
// height of 1080, y 100 and h 50 become y 930; applying it twice returns the original.
Rct VolumeObject::DirtRowsUp(const Rct &r) { return {r.x, InitVP.h - r.y - r.h, r.w, r.h}; }
