// The undo records of the paint mesh's vertices, selection, curves, layer list, freeze values,
// whole faces and hidden faces (the stroke records are in PaintMeshStrokeUndo.cpp).
#include "app/scene/PaintMeshUndo.h"

#include "app/core/BinStream.h"
#include "app/core/bitset.h"
#include "app/layers/ModelPointsScope.h"
#include "app/layers/ShortPtArray.h"
#include "app/paintmesh/FaceUndo.h"
#include "app/paintmesh/MeshDrawServices.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/scene/UndoRecordIO.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cHookRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

using comms::cVec3;
using namespace undorec;

namespace {
// These do-nothing defaults stand beside their hooks in the table below. Their answers mean "there
// is none": a null selection value makes a vertex be skipped, tool 0 or a false from the point
// getter files no curve record.
void Nothing() {}
float *NoSelection(unsigned int) { return nullptr; }
int NoCurveTool() { return 0; }
bool NoCurvePoints(int, CurvePoints &) { return false; }
bool NoCurveSet(int, const CurvePoints &) { return false; }
void NoRealloc(DynArray<int, 15> &) {}
void NoSelFaces(BinStream &) {}
void NoStrokeBuf(void *) {}

// This only reports the damage. The caller has to leave its read loop or return by itself, and
// whatever was put back before the damaged spot stays put back.
void Cut(const char *Kind, const char *Why) { comms::CoreError("Undo record \"%s\": %s; the rest is skipped", Kind, Why); }

// A vertex step written while a tool that does not work on vertices is active is passed over:
// the step moves on to the next record in the same direction.
bool PassOver() {
    // A true result means a neighbouring record has already been run from in here, so the caller
    // must return at once, without reading its own stream or filing an opposite.
    if (cMeshDraw_Services::UseVertexBasedShader()) {
        return false;
    }
    if (UndoMaster::RedoMode) {
        UndoMaster::Redo();
    } else {
        // The passed-over step files no opposite and the nested undo files its own at this
        // level: whatever lies above would be redone out of order.
        UndoMaster::KillRedo();
        UndoMaster::Undo();
    }
    return true;
}

// Zero stands for "no grid", and the callers branch on that. The sides are 16-bit, so the largest
// product, 32767 * 32767, still fits an int.
int GridCount(const FaceInfo &F) { return F.Points != nullptr ? int(F.GridW) * int(F.GridH) : 0; }

// The face's corners in order, without the closing repeat.
void FaceCornerList(PolyMesh &M, unsigned int Face, DynArray<unsigned int> &Out) {
    Out.Clear();
    M.GetFaceVerts(Face, Out);
}

// Sets or clears the occupancy bits of the face's texel patch: Columns x Rows texels placed by
// the first corner's UV, clipped to the texture. A corner outside [0, 1) places nothing.
void PatchBits(PolyMesh &M, int Face, int Columns, int Rows, bool Value) {
    // Face is used as an index without a check, so callers must pass one that is inside the mesh.
    const FaceInfo &F = M.Faces[Face];
    if (F.RTIndex < 0 || F.RTIndex >= M.RenderTargets.Count() || M.RenderTargets[F.RTIndex] == nullptr) {
        return;
    }
    MRenderTarget &T = *M.RenderTargets[F.RTIndex];
    if (T.PatchSpace == nullptr || T.rtSizeX <= 0 || T.rtSizeY <= 0) {
        return;
    }
    DynArray<unsigned int> Corners;
    FaceCornerList(M, unsigned(Face), Corners);
    if (Corners.Count() == 0 || Corners[0] >= unsigned(M.Corners.Count())) {
        return;
    }
    const comms::cVec2 &uv = M.Corners[int(Corners[0])].UV;
    // The test is written as a negation so that a NaN coordinate, which fails all comparisons, is
    // turned away too.
    if (!(uv.x >= 0.0f && uv.x < 1.0f && uv.y >= 0.0f && uv.y < 1.0f)) {
        return;
    }
    const int W = T.rtSizeX, H = T.rtSizeY;
    // A coordinate just under 1 can round up to W when multiplied, hence the limit of W - 1.
    const int x0 = std::min(int(std::floor(uv.x * float(W))), W - 1);
    const int y0 = std::min(int(std::floor(uv.y * float(H))), H - 1);
    // With W = 1024 and uv.x = 0.5 the patch starts at column 512; 600 columns would end at 1112,
    // so they are clipped to 1024 and 512 columns are marked. A negative size counts as zero.
    const int x1 = std::min(W, x0 + std::max(Columns, 0)), y1 = std::min(H, y0 + std::max(Rows, 0));
    for (int y = y0; y < y1; y++) {
        for (int x = x0; x < x1; x++) {
            T.PatchSpace->set(y * W + x, Value);
        }
    }
}

// The value is cut, not rounded: 0.5 gives 127.5 and is stored as 127. The negated test sends NaN
// to 0 before the cast, which is undefined for values a byte cannot hold.
uint8_t FreezeByte(float f) {
    const float t = f * 255.0f;
    return !(t > 0.0f) ? 0 : t >= 255.0f ? 255 : uint8_t(t);
}

// The per-pixel store of the face's texture target when the face paints through one.
ModelPointsScope *TexelStore(PolyMesh &M, const FaceInfo &F) {
    // Null for a face that has a grid, so a face is handled either by its grid or by its texels.
    // GetMPS may also yield null, and the callers test for that.
    return F.Points == nullptr && F.TexelList != nullptr ? M.GetMPS(F.RTIndex) : nullptr;
}

// The order of the list matters: freeze records hold no texel coordinates, so the writer and the
// reader must walk the same entries in the same order.
template <class Fn> void ForEachTexel(ShortPtArray &L, Fn f) {
    const ShortPtEntry *e = L.Entries();
    for (int i = 0; i < L.Count; i++) {
        f(int(e[i].X), int(e[i].Y));
    }
}

// The field order here must match ReadSurfPoint exactly, as the record carries no field marks.
void WriteSurfPoint(BinStream &s, const SurfPoint3D &p) {
    PutV(s, p.Pos);
    PutV(s, p.Normal);
    s.WriteDWORD(p.Color);
    PutF(s, p.Freeze);
    PutF(s, p.Opacity);
    PutV(s, p.N0);
}
SurfPoint3D ReadSurfPoint(Reader &r) {
    SurfPoint3D p;
    p.Pos = r.V();
    p.Normal = r.V();
    p.Color = r.U32();
    p.Freeze = r.F();
    p.Opacity = r.F();
    p.N0 = r.V();
    return p;
}
// The counterpart of ReadLayerPoint; the two have to change together.
void WriteLayerPoint(BinStream &s, const OneLayerPoint &p) {
    PutV(s, p.Offset);
    s.WriteDWORD(p.Color);
    PutF(s, p.Opacity);
    PutF(s, p.Emboss);
}
OneLayerPoint ReadLayerPoint(Reader &r) {
    OneLayerPoint p;
    p.Offset = r.V();
    p.Color = r.U32();
    p.Opacity = r.F();
    p.Emboss = r.F();
    return p;
}
// Bytes per point in a record: three 12-byte vectors plus three 4-byte values make 48, one vector
// plus three values make 24. ReadSavedFace checks sizes with these, so a field added to the
// writers above must be counted here.
constexpr unsigned int SurfPointBytes = 48, LayerPointBytes = 24;
} // namespace

#define PELM_PAINTMESHUNDO_ENTRIES(X, T)      \
    X(T, SelectionValue, NoSelection, Hook)   \
    X(T, OnChangeFreezeState, Nothing, Hook)  \
    X(T, CreateSelLists, Nothing, Hook)       \
    X(T, ActiveCurveTool, NoCurveTool, Hook)  \
    X(T, GetCurvePoints, NoCurvePoints, Hook) \
    X(T, SetCurvePoints, NoCurveSet, Hook)    \
    X(T, UVDisplayChanged, Nothing, Hook)     \
    X(T, ReallocPTexPatches, NoRealloc, Hook) \
    X(T, ReplaySelFaces, NoSelFaces, Hook)    \
    X(T, FreeStrokeBuf, NoStrokeBuf, Hook)
PELM_HOOK_TABLE(cPaintMeshUndo_Services, PELM_PAINTMESHUNDO_ENTRIES)

OneLayerInfo *undorec::ExistingLayer(PolyMesh &Mesh, int ID) {
    // Null is an ordinary answer: a layer named in an old record may have been deleted since, and
    // RestoreFace then leaves its block out.
    for (int i = 0; i < Mesh.LayerList.Count(); i++) {
        if (Mesh.LayerList[i] != nullptr && Mesh.LayerList[i]->LayerID == ID) {
            return Mesh.LayerList[i];
        }
    }
    return nullptr;
}

// ---- "VERT"

unsigned int VertUndo::GetMagic() { return BinTag("VERT"); }

// Files, for the vertices in the table, the positions that a later Undo should put back. After the
// tag and the count come 16 bytes per vertex, an index and a vector. The inner block ends the
// stream's life before the stroke backup is reset.
void VertUndo::Drop(uni_hash<cVec3, unsigned int, 3517, 512> &Positions) {
    {
        FILE_WriteBinStream s(nullptr, true);
        s.WriteDWORD(BinTag("VERT"));
        s.WriteDWORD(unsigned(Positions.elem_count()));
        hash_context c;
        while (auto *r = Positions.next_key(c)) {
            s.WriteDWORD(r->key);
            PutV(s, r->value);
        }
        UndoMaster::SaveUndoInfo(s);
    }
    cPaintMesh_Services::ResetStrokeBackup();
}

// Swaps the recorded positions with the present ones: the replaced values gather in Old, and Drop
// files them as the opposite step. The tag has been consumed by the time the stream arrives, so
// reading starts at the count.
void VertUndo::Undo(BinStream &In) {
    if (PassOver()) {
        return;
    }
    PolyMesh &M = PMS;
    Reader r{In};
    uni_hash<cVec3, unsigned int, 3517, 512> Old;
    std::vector<uint8_t> Changed(size_t(M.Positions.Count()), 0);
    const uint32_t n = r.U32();
    // The product is taken in 64 bits. In 32 bits a damaged count of 0x10000000 times 16 would
    // wrap to 0 and pass the check.
    if (!r.Holds(uint64_t(n) * 16)) {
        Cut("VERT", "more vertices than the record holds");
    } else {
        for (uint32_t i = 0; i < n; i++) {
            const uint32_t v = r.U32();
            const cVec3 p = r.V();
            if (r.Short) {
                Cut("VERT", "cut short");
                break;
            }
            // The index and position have already been read, so skipping a vertex the mesh no
            // longer has keeps the stream aligned on the next one.
            if (v >= unsigned(M.Positions.Count())) {
                continue;
            }
            // If a vertex occurs twice, the first value saved must win. The second time round the
            // mesh already holds a restored position, and saving that would lose the true earlier
            // one.
            if (Old.get(v) == nullptr) {
                Old.add(v, M.Positions[int(v)].Pos);
            }
            M.Positions[int(v)].Pos = p;
            Changed[v] = 1;
        }
    }
    DynArray<unsigned int> Corners;
    // Finds the faces touching a moved vertex by their corners and stops at the first hit, so a
    // face is invalidated once however many of its corners moved. With nothing moved the scan is
    // skipped.
    for (int f = 0; f < M.Faces.Count() && Old.elem_count() > 0; f++) {
        FaceCornerList(M, unsigned(f), Corners);
        for (int k = 0; k < Corners.Count(); k++) {
            const unsigned int c = Corners[k];
            if (c < unsigned(M.Corners.Count()) && M.Corners[int(c)].PosIndex < Changed.size() &&
                Changed[M.Corners[int(c)].PosIndex]) {
                M.InvalidateFaceGeometry(unsigned(f), true, true);
                break;
            }
        }
    }
    if (Old.elem_count() > 0) {
        M.CalcNormals();
    }
    // The opposite is filed even if the record was damaged; it then covers just the vertices that
    // were really changed.
    Drop(Old);
}

// ---- "VSEL"

unsigned int VertSelUndo::GetMagic() { return BinTag("VSEL"); }

// Same layout as "VERT", but with one float per vertex instead of a vector, hence 8 bytes an
// entry.
void VertSelUndo::Drop(uni_hash<float, unsigned int, 3517, 512> &Values) {
    MemoryBinStream s;
    s.WriteDWORD(BinTag("VSEL"));
    s.WriteDWORD(unsigned(Values.elem_count()));
    hash_context c;
    while (auto *r = Values.next_key(c)) {
        s.WriteDWORD(r->key);
        PutF(s, r->value);
    }
    UndoMaster::SaveUndoInfo(s);
}

void VertSelUndo::Undo(BinStream &In) {
    if (PassOver()) {
        return;
    }
    Reader r{In};
    uni_hash<float, unsigned int, 3517, 512> Old;
    const uint32_t n = r.U32();
    if (!r.Holds(uint64_t(n) * 8)) {
        Cut("VSEL", "more vertices than the record holds");
    } else {
        for (uint32_t i = 0; i < n; i++) {
            const uint32_t v = r.U32();
            const float Value = r.F();
            if (r.Short) {
                Cut("VSEL", "cut short");
                break;
            }
            // The hook hands out a pointer to the live value, which is first read for the opposite
            // and then overwritten. Null means there is no such vertex to select.
            float *Sel = cPaintMeshUndo_Services::SelectionValue(v);
            if (Sel == nullptr) {
                continue;
            }
            if (Old.get(v) == nullptr) {
                Old.add(v, *Sel);
            }
            *Sel = Value;
        }
    }
    // The selection lists are rebuilt after the loop, once all the values are in place, and also
    // when the record turned out damaged.
    cPaintMeshUndo_Services::CreateSelLists();
    Drop(Old);
}

// ---- "CURV"

unsigned int CurvesUndo::GetMagic() { return BinTag("CURV"); }

namespace {
// A "CURV" record of the tool with that id; false (nothing written) when there is no such tool.
bool DropCurves(int Tool) {
    CurvePoints p;
    if (Tool == 0 || !cPaintMeshUndo_Services::GetCurvePoints(Tool, p)) {
        return false;
    }
    // Lists of unequal length would make the record unreadable: the first list rules.
    const size_t n = p.Pos.size();
    // With 5 positions and 3 sizes, two sizes are added; with 8 sizes, three are cut off. The
    // reader can then derive the length of all five lists from one count.
    p.Pos2.resize(n);
    p.Size.resize(n);
    p.Value2.resize(n);
    p.Flag.resize(n);
    MemoryBinStream s;
    s.WriteDWORD(BinTag("CURV"));
    s.WriteDWORD(uint32_t(Tool));
    s.WriteDWORD(uint32_t(n));
    // The lists are written one after another, not point by point. A point takes 12 + 12 + 4 + 4 +
    // 1 = 33 bytes in all, the figure Undo checks against, and Undo must read the lists in this
    // order.
    for (const cVec3 &v : p.Pos) {
        PutV(s, v);
    }
    for (const cVec3 &v : p.Pos2) {
        PutV(s, v);
    }
    for (float f : p.Size) {
        PutF(s, f);
    }
    for (float f : p.Value2) {
        PutF(s, f);
    }
    for (uint8_t b : p.Flag) {
        s.WriteBYTE(b);
    }
    UndoMaster::SaveUndoInfo(s);
    return true;
}
} // namespace

void CurvesUndo::Drop() { DropCurves(cPaintMeshUndo_Services::ActiveCurveTool()); }

// The tool id and count are read first, because filing the opposite needs the id, and the opposite
// must be filed before the tool's points are replaced.
void CurvesUndo::Undo(BinStream &In) {
    Reader r{In};
    const int Tool = r.I32();
    const uint32_t n = r.U32();
    // The opposite belongs to the record's tool, whichever tool is active now.
    if (r.Short || !DropCurves(Tool)) {
        if (!UndoMaster::RedoMode) {
            // Nothing filed above this level: a stale copy there must not be redone.
            UndoMaster::KillRedo();
        }
        if (r.Short) {
            Cut("CURV", "cut short");
        } else {
            comms::CoreLog("Undo: the curve tool of a curve step no longer exists; the step is skipped");
        }
        return;
    }
    // The opposite is already filed here. Returning on a bad record leaves the curve untouched,
    // and the filed step merely puts back the points it has now.
    if (!r.Holds(uint64_t(n) * 33)) {
        Cut("CURV", "more points than the record holds");
        return;
    }
    // The points are gathered in a local copy and handed to the tool only when complete, so a
    // record cut short never leaves a half-restored curve.
    CurvePoints p;
    p.Pos.resize(n);
    p.Pos2.resize(n);
    p.Size.resize(n);
    p.Value2.resize(n);
    p.Flag.resize(n);
    for (cVec3 &v : p.Pos) {
        v = r.V();
    }
    for (cVec3 &v : p.Pos2) {
        v = r.V();
    }
    for (float &f : p.Size) {
        f = r.F();
    }
    for (float &f : p.Value2) {
        f = r.F();
    }
    for (uint8_t &b : p.Flag) {
        b = r.U8();
    }
    if (r.Short) {
        Cut("CURV", "cut short");
        return;
    }
    if (!cPaintMeshUndo_Services::SetCurvePoints(Tool, p)) {
        comms::CoreLog("Undo: the curve tool of a curve step no longer exists; the step is skipped");
    }
}

// ---- "LR01" (dropped by PolyMesh::DropLayersInfoToUndo)

unsigned int LayersUndo::GetMagic() { return BinTag("LR01"); }

void LayersUndo::Undo(BinStream &In) {
    PolyMesh &M = PMS;
    // The present layer list is stored and filed as the opposite before anything is read, since
    // RestoreLayersInfo below replaces it.
    M.StoreLayersInfo(M.LayersBackupText);
    M.DropLayersInfoToUndo(M.CurrLayer);
    Reader r{In};
    r.U32(); // the caller's layer ID
    const uint32_t m = r.U32();
    if (r.Short || m == 0 || !r.Holds(m)) {
        Cut("LR01", "the layer text does not fit");
        return;
    }
    std::string Text(m, '\0');
    if (!r.Bytes(&Text[0], m)) {
        Cut("LR01", "cut short");
        return;
    }
    // Drops whatever follows the first zero byte, such as a stored terminator. A text without any
    // zero keeps its full length, because c_str() ends it.
    Text.resize(std::strlen(Text.c_str()));
    _str t(Text.c_str());
    M.RestoreLayersInfo(t);
    M.InvalidateLayer(M.CurrLayer);
}

// ---- "FRIZ"

unsigned int FreezeUndo::GetMagic() { return BinTag("FRIZ"); }

// The record holds no face numbers and no counts, only values in mesh order. It can be read back
// correctly only while the faces, their grid sizes and their texel lists are the same as when it
// was written.
void FreezeUndo::DropFreezeUndo() {
    PolyMesh &M = PMS;
    MemoryBinStream s;
    s.WriteDWORD(BinTag("FRIZ"));
    for (int f = 0; f < M.Faces.Count(); f++) {
        FaceInfo &F = M.Faces[f];
        if (const int n = GridCount(F)) {
            // A face state of 0 means all points free and 2 all frozen, so one byte is enough.
            // Other states are written as 2 followed by one byte per grid point; a uniform 100 x
            // 100 grid thus takes 1 byte instead of 10001.
            if (F.Freeze == 0 || F.Freeze == 2) {
                s.WriteBYTE(F.Freeze == 0 ? 0 : 1);
                continue;
            }
            s.WriteBYTE(2);
            for (int i = 0; i < n; i++) {
                s.WriteBYTE(FreezeByte(F.Points[i].Freeze));
            }
        } else if (ModelPointsScope *S = TexelStore(M, F)) {
            ForEachTexel(*F.TexelList, [&](int x, int y) {
                // A texel without stored data writes nothing. Undo makes the same test before it
                // reads, which keeps the two in step.
                if (const LayersSumm *t = S->GetAbsoluteLS(x, y)) {
                    s.WriteWORD(t->Freeze);
                }
            });
        }
    }
    UndoMaster::SaveUndoInfo(s);
}

void FreezeUndo::Undo(BinStream &In) {
    // The opposite has to be taken before the first value is overwritten.
    DropFreezeUndo();
    PolyMesh &M = PMS;
    Reader r{In};
    bool Stop = false;
    for (int f = 0; f < M.Faces.Count() && !Stop; f++) {
        FaceInfo &F = M.Faces[f];
        if (const int n = GridCount(F)) {
            const uint8_t State = r.U8();
            // The bytes of a mixed grid are checked up front, so the loop below cannot run out
            // halfway through a face. Damage ends the whole walk, since the start of the next face
            // can no longer be found.
            if (r.Short || State > 2 || (State == 2 && !r.Holds(unsigned(n)))) {
                Cut("FRIZ", r.Short ? "cut short" : State > 2 ? "an unknown face state" : "a grid beyond the bytes left");
                break;
            }
            for (int i = 0; i < n; i++) {
                F.Points[i].Freeze = State == 0 ? 0.0f : State == 1 ? 1.0f : float(r.U8()) / 255.0f;
            }
            // Turns the record's numbering back into the face's own: 0 stays 0, 1 becomes 2 (all
            // frozen) and 2 becomes 1 (mixed).
            F.Freeze = State == 0 ? 0 : State == 1 ? 2 : 1;
        } else if (ModelPointsScope *S = TexelStore(M, F)) {
            MapQuadRef Ref;
            ForEachTexel(*F.TexelList, [&](int x, int y) {
                // A lambda cannot break out of ForEachTexel, so after a cut the remaining calls
                // return here at once, and the outer loop sees Stop as well.
                if (Stop || S->GetAbsoluteLS(x, y) == nullptr) {
                    return;
                }
                const uint16_t v = r.U16();
                if (r.Short) {
                    Cut("FRIZ", "cut short");
                    Stop = true;
                    return;
                }
                S->GetQuadRef(Ref, x, y, false, true, false);
                Ref.Tile->Summ[Ref.Index].Freeze = v;
                // Only a tile marked 0 is raised to 2; any other mark already set is kept.
                if (Ref.Tile->Dirty == 0) {
                    Ref.Tile->Dirty = 2;
                }
            });
        }
    }
    // The refresh runs after a damaged record too, because the faces before the damage have
    // changed.
    M.SetAllDirty();
    M.UpdateDirtyFaces(true, -1);
    cPaintMeshUndo_Services::OnChangeFreezeState();
}

// ---- "FFUN"

unsigned int FullFaceUndo::GetMagic() { return BinTag("FFUN"); }

void FullFaceUndo::Drop(DynArray<int, 15> &Faces) {
    PolyMesh &M = PMS;
    uint32_t n = 0;
    // The count precedes the faces in the record, so the valid ones are counted first. This range
    // test must stay the same as the one in the writing loop, or the reader would lose its place.
    for (int i = 0; i < Faces.Count(); i++) {
        n += Faces[i] >= 0 && Faces[i] < M.Faces.Count();
    }
    {
        FILE_WriteBinStream s(nullptr, true);
        s.WriteDWORD(BinTag("FFUN"));
        s.WriteDWORD(n);
        DynArray<unsigned int> Corners;
        for (int i = 0; i < Faces.Count(); i++) {
            const int f = Faces[i];
            if (f < 0 || f >= M.Faces.Count()) {
                continue;
            }
            FaceInfo &F = M.Faces[f];
            const int Count = GridCount(F);
            s.WriteDWORD(uint32_t(f));
            // Both sides are written as 0 for a face without points, whatever the face's own
            // fields say, because the reader works out the number of points from them.
            s.WriteDWORD(Count > 0 ? uint32_t(F.GridW) : 0);
            s.WriteDWORD(Count > 0 ? uint32_t(F.GridH) : 0);
            // Widening through a signed type keeps negative levels: -1 is stored as 0xFFFFFFFF and
            // read back as -1.
            s.WriteDWORD(uint32_t(int32_t(F.ResLevel)));
            s.WriteDWORD(uint32_t(F.Layers.Count()));
            for (int k = 0; k < Count; k++) {
                WriteSurfPoint(s, F.Points[k]);
            }
            for (int b = 0; b < F.Layers.Count(); b++) {
                const LayerOnFace &L = F.Layers[b];
                s.WriteDWORD(uint32_t(L.LayerID));
                for (int k = 0; k < Count; k++) {
                    // A layer block without points is filled up with default points, so that all
                    // blocks of a face have the same size, which the reader's size check relies
                    // on.
                    WriteLayerPoint(s, L.Points != nullptr ? L.Points[k] : OneLayerPoint{});
                }
            }
            FaceCornerList(M, unsigned(f), Corners);
            s.WriteDWORD(uint32_t(Corners.Count()));
            for (int k = 0; k < Corners.Count(); k++) {
                const unsigned int c = Corners[k];
                // A corner index outside the mesh still gets an entry, with a zero UV, to match
                // the corner count just written.
                const comms::cVec2 uv = c < unsigned(M.Corners.Count()) ? M.Corners[int(c)].UV : comms::cVec2(0, 0);
                s.WriteDWORD(c);
                PutF(s, uv.x);
                PutF(s, uv.y);
            }
        }
        UndoMaster::SaveUndoInfo(s);
    }
    UndoMaster::KillRedo();
}

namespace {
// One face of an "FFUN" record, read whole before anything changes.
struct SavedFace {
    uint32_t Face = 0, W = 0, H = 0;
    int32_t Level = 0;
    std::vector<SurfPoint3D> Grid;
    std::vector<std::pair<int32_t, std::vector<OneLayerPoint>>> Blocks;
    std::vector<std::pair<uint32_t, comms::cVec2>> Corners;
};

bool ReadSavedFace(Reader &r, SavedFace &Out) {
    Out.Face = r.U32();
    Out.W = r.U32();
    Out.H = r.U32();
    Out.Level = r.I32();
    const uint32_t L = r.U32();
    if (r.Short) {
        Cut("FFUN", "cut short");
        return false;
    }
    // The sides go back into 16-bit signed fields, hence the limit of 32767. They must also be
    // both zero or both nonzero, as the writer leaves them.
    if (Out.W > 32767 || Out.H > 32767 || (Out.W == 0) != (Out.H == 0)) {
        Cut("FFUN", "a grid size out of range");
        return false;
    }
    const uint64_t n = uint64_t(Out.W) * Out.H;
    // L comes from the record: the blocks' size is checked by division, which cannot overflow.
    const uint64_t Fixed = n * SurfPointBytes + 4, PerBlock = 4 + n * LayerPointBytes;
    const int64_t Left = r.s.BytesLeft();
    // Fixed covers the grid and the corner count after the blocks. With n = 4 it is 196 and a
    // block takes 100 bytes, so 500 bytes left allow (500 - 196) / 100 = 3 layers. Holds must come
    // first, or the subtraction could wrap. A negative Left skips the division test.
    if (!r.Holds(Fixed) || (Left >= 0 && uint64_t(L) > (uint64_t(Left) - Fixed) / PerBlock)) {
        Cut("FFUN", "a face beyond the bytes left");
        return false;
    }
    Out.Grid.resize(n);
    for (SurfPoint3D &p : Out.Grid) {
        p = ReadSurfPoint(r);
    }
    Out.Blocks.resize(L);
    for (auto &b : Out.Blocks) {
        b.first = r.I32();
        b.second.resize(n);
        for (OneLayerPoint &p : b.second) {
            p = ReadLayerPoint(r);
        }
    }
    const uint32_t k = r.U32();
    // A corner takes 12 bytes: its index and two floats.
    if (r.Short || !r.Holds(uint64_t(k) * 12)) {
        Cut("FFUN", "more corners than the record holds");
        return false;
    }
    Out.Corners.resize(k);
    for (auto &c : Out.Corners) {
        c.first = r.U32();
        // Two declarations in sequence fix the order of the reads. As arguments of one constructor
        // call, u and v could be read in either order.
        const float u = r.F(), v = r.F();
        c.second = comms::cVec2(u, v);
    }
    if (r.Short) {
        Cut("FFUN", "cut short");
    }
    return !r.Short;
}

// Puts a saved face back; false (nothing changed) when memory ran out.
bool RestoreFace(PolyMesh &M, const SavedFace &S) {
    // All memory is obtained before the face is touched, so a failure can free the new arrays and
    // leave the old ones in place. The caller must already have checked the face number.
    const int f = int(S.Face);
    FaceInfo &F = M.Faces[f];
    const size_t n = S.Grid.size();
    SurfPoint3D *Grid = n > 0 ? new (std::nothrow) SurfPoint3D[n] : nullptr;
    std::vector<LayerOnFace> Blocks;
    bool Failed = n > 0 && Grid == nullptr;
    for (const auto &b : S.Blocks) {
        OneLayerInfo *Layer = ExistingLayer(M, b.first);
        // A face without a grid keeps no blocks.
        if (Layer == nullptr || Failed || n == 0) {
            continue;
        }
        OneLayerPoint *Points = new (std::nothrow) OneLayerPoint[n];
        Failed = Points == nullptr;
        if (Points != nullptr) {
            std::copy(b.second.begin(), b.second.end(), Points);
            // The array belongs to Blocks from here until the face's layer list takes it over.
            Blocks.push_back(LayerOnFace{Points, b.first, Layer});
        }
    }
    if (Failed) {
        delete[] Grid;
        for (LayerOnFace &b : Blocks) {
            delete[] b.Points;
        }
        comms::CoreError("Out of memory putting a face back from undo");
        return false;
    }
    // The old patch must be cleared before the grid size and corner UVs change, as PatchBits finds
    // its texels from them. Later the new patch is marked only after the saved UVs are back.
    if (GridCount(F) > 0) {
        PatchBits(M, f, F.GridW, F.GridH, false);
    }
    std::copy(S.Grid.begin(), S.Grid.end(), Grid);
    ReleaseFaceArray(F.Points);
    F.Points = Grid;
    F.GridW = int16_t(S.W);
    F.GridH = int16_t(S.H);
    F.ResLevel = int8_t(S.Level);
    for (int k = 0; k < F.Layers.Count(); k++) {
        ReleaseFaceArray(F.Layers[k].Points);
    }
    F.Layers.Num = 0;
    for (const LayerOnFace &b : Blocks) {
        // A negative result means the list did not take the block, so its points are freed here.
        if (F.Layers.Add(b) < 0) {
            delete[] b.Points;
        }
    }
    for (const auto &c : S.Corners) {
        if (c.first < unsigned(M.Corners.Count())) {
            VertexUV &C = M.Corners[int(c.first)];
            C.UV = c.second;
            C.UV0 = c.second;
        }
    }
    if (n > 0) {
        PatchBits(M, f, F.GridW, F.GridH, true);
    }
    return true;
}
} // namespace

void FullFaceUndo::Undo(BinStream &In) {
    PolyMesh &M = PMS;
    Reader r{In};
    const uint32_t n = r.U32();
    DynArray<int, 15> Done;
    // The smallest possible face takes 24 bytes: five 4-byte header values and the corner count.
    if (r.Short || !r.Holds(uint64_t(n) * 24)) {
        Cut("FFUN", "more faces than the record holds");
    } else {
        for (uint32_t i = 0; i < n; i++) {
            SavedFace S;
            // A face that cannot be read hides where the next one begins, so the loop ends. Those
            // already restored are in Done and still get refreshed below.
            if (!ReadSavedFace(r, S)) {
                break;
            }
            // The face has been read in full by now, so passing over a number the mesh lacks
            // leaves the stream at the next face.
            if (S.Face >= unsigned(M.Faces.Count())) {
                continue;
            }
            if (RestoreFace(M, S)) {
                Done.Add(int(S.Face));
            }
        }
    }
    if (Done.Count() > 0) {
        cPaintMeshUndo_Services::ReallocPTexPatches(Done);
        for (int i = 0; i < Done.Count(); i++) {
            M.AddDirtyFace(unsigned(Done[i]));
            M.CalcFaceAttributesWithLayers(Done[i]);
        }
        // A second pass, so that normals are made once all the restored faces have their
        // attributes recalculated.
        for (int i = 0; i < Done.Count(); i++) {
            M.CreateFaceNormals(unsigned(Done[i]), false);
            M.InvalidateFaceGeometry(unsigned(Done[i]), true, true);
        }
        M.UpdateDirtyFaces(false, -1);
    }
    // No opposite is filed: the step above this level is a stale copy, and the records beyond
    // it were made on top of the faces just put back.
    UndoMaster::KillRedo();
}

// ---- "PHID"

unsigned int PolyHideUndo::GetMagic() { return BinTag("PHID"); }

// Packs the visibility flags 32 to a word, lowest bit first: face 37 is bit 5 of word 1. There are
// F / 32 + 1 words, so 70 faces take 3, and 64 faces also take 3, the last one empty. Undo counts
// on that extra word.
void PolyHideUndo::Drop() {
    PolyMesh &M = PMS;
    const uint32_t F = uint32_t(M.Faces.Count());
    MemoryBinStream s;
    s.WriteDWORD(BinTag("PHID"));
    s.WriteDWORD(F);
    for (uint32_t j = 0; j <= F / 32; j++) {
        uint32_t Bits = 0;
        for (uint32_t k = 0; k < 32 && 32 * j + k < F; k++) {
            Bits |= (M.Faces[int(32 * j + k)].Visible != 0 ? 1u : 0u) << k;
        }
        s.WriteDWORD(Bits);
    }
    UndoMaster::SaveUndoInfo(s);
}

void PolyHideUndo::Undo(BinStream &In) {
    Drop();
    PolyMesh &M = PMS;
    Reader r{In};
    const uint32_t F = r.U32();
    // The flags go by face number, so with a different face count they would land on the wrong
    // faces; the record is then left unapplied, though its opposite has been filed.
    if (!r.Short && F == uint32_t(M.Faces.Count())) {
        if (!r.Holds(uint64_t(F / 32 + 1) * 4)) {
            Cut("PHID", "fewer flags than faces");
        } else {
            for (uint32_t j = 0; j <= F / 32; j++) {
                const uint32_t Bits = r.U32();
                for (uint32_t k = 0; k < 32 && 32 * j + k < F; k++) {
                    FaceInfo &Face = M.Faces[int(32 * j + k)];
                    const uint8_t Visible = (Bits >> k) & 1u;
                    // Compares as yes or no, so another nonzero mark counts as visible and is not
                    // rewritten. Faces that do not change keep their geometry.
                    if (Visible != (Face.Visible != 0)) {
                        Face.Visible = Visible;
                        M.InvalidateFaceGeometry(32 * j + k, true, true);
                    }
                }
            }
        }
    }
    cPaintMeshUndo_Services::UVDisplayChanged();
}

// ---- "SFUN" (the replay is the local-resolution tool's)

unsigned int SelFaceUndo::GetMagic() { return BinTag("SFUN"); }

// The face numbers are written as given, without the range check that FullFaceUndo::Drop makes, so
// whoever replays them must expect numbers outside the mesh.
void SelFaceUndo::Drop(DynArray<int, 15> &Faces) {
    FILE_WriteBinStream s(nullptr, false);
    s.WriteDWORD(BinTag("SFUN"));
    s.WriteDWORD(uint32_t(Faces.Count()));
    for (int i = 0; i < Faces.Count(); i++) {
        s.WriteDWORD(uint32_t(Faces[i]));
    }
    UndoMaster::SaveUndoInfo(s);
}

// The hook receives the stream at the face count and must do all the reading; with the default in
// place the step does nothing.
void SelFaceUndo::Undo(BinStream &In) { cPaintMeshUndo_Services::ReplaySelFaces(In); }

unsigned int HideUndo::GetMagic() { return BinTag("HIDE"); }

// ---- registration

namespace {
// Gives a plain function per record type that can be passed as a pointer. The object is created
// with new and handed to the caller.
template <class T> BasicUndoMaker *MakeKind() { return new T; }
} // namespace

// Each kind at its place in the store's fixed registration order.
void PaintMeshUndo_Register() {
    // The first argument is the kind's place, not a running count, so the gaps are deliberate and
    // the order of these calls does not set the numbering. This only installs the makers;
    // registration follows in PaintMeshUndo_InstallHooks, which therefore has to run later.
    UndoMaster::InstallKind(1, MakeKind<SurfaceUndo>);
    UndoMaster::InstallKind(2, MakeKind<FreezeUndo>);
    UndoMaster::InstallKind(3, MakeKind<LayersUndo>);
    UndoMaster::InstallKind(4, MakeKind<CurvesUndo>);
    UndoMaster::InstallKind(5, MakeKind<VertUndo>);
    UndoMaster::InstallKind(6, MakeKind<VertSelUndo>);
    UndoMaster::InstallKind(11, MakeKind<PlanePicUndo>);
    UndoMaster::InstallKind(15, MakeKind<PolyHideUndo>);
    UndoMaster::InstallKind(18, MakeKind<FullFaceUndo>);
    UndoMaster::InstallKind(19, MakeKind<SelFaceUndo>);
}

void PaintMeshUndo_InstallHooks() {
    // The program registers its kinds here, after the voxel ones were installed.
    UndoMaster::RegisterInstalledKinds();
    // The face code reaches the surface and freeze record writers through these pointers, which
    // must be set before it files its first step.
    cFaceUndo_Services::DropSurfaceUndo = SurfaceUndo::DropSurfaceUndo;
    cFaceUndo_Services::DropFreezeUndo = FreezeUndo::DropFreezeUndo;
}
