// The UV tweak editor and its "UVTW" undo record.
#include "app/files/UV_Editor.h"

#include "app/core/BinStream.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/shell/UVView.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cMat2.h"

#include <cstring>

// The one editor instance. UVTweak_Undo reads its weights and faces directly, so CreateWeights has
// to run before a record is written.
UV_Editor UVED;

namespace {
// The unsigned comparison also refuses negative indices, which turn into very large values.
bool IsCorner(unsigned int uv) { return uv < unsigned(PMS.Corners.Count()); }

// A stored vertex record: index, u, v, s, t.
constexpr unsigned int RecordBytes = 20;

// Copies the bit pattern, so undo brings back exactly the same float.
void WriteFloat(BinStream &Out, float f) {
    uint32_t Bits;
    std::memcpy(&Bits, &f, 4);
    Out.WriteDWORD(Bits);
}

float AsFloat(uint32_t Bits) {
    float f;
    std::memcpy(&f, &Bits, 4);
    return f;
}

// A corner past the mesh (it shrank since the weights were chosen) is written with zero values,
// so that the record names it and undoing refuses the record.
void WriteCorner(BinStream &Out, unsigned int uv) {
    const VertexUV c = IsCorner(uv) ? PMS.Corners[int(uv)] : VertexUV{};
    Out.WriteDWORD(uv);
    WriteFloat(Out, c.UV.x);
    WriteFloat(Out, c.UV.y);
    WriteFloat(Out, c.UV0.x);
    WriteFloat(Out, c.UV0.y);
}
} // namespace

UV_Editor::UV_Editor() = default;
UV_Editor::~UV_Editor() = default;

void UV_Editor::SelectVert(int uv) { Sel.add_once(unsigned(uv), unsigned(uv)); }

void UV_Editor::ClearSel() { Sel.reset(); }

bool UV_Editor::IsSelected(int uv) { return Sel.get(unsigned(uv)) != nullptr; }

// Gathers the weights that depend on the selection, fits a map from UV to UV0 over their sources,
// and lists the faces touched. It must be run again after the selection changes, since the results
// are kept until then.
void UV_Editor::CreateWeights() {
    weights.Clear();
    faces.Clear();
    ou = ov = os = ot = A = B = C = D = 0;
    Fitted = false;
    uni_hash<unsigned int, unsigned int, 4093, 512> Reached;
    const DynArray<VertexWeight, 15> &List = PMS.SubdWeightList;
    for (int i = 0; i < List.Count(); i++) {
        const VertexWeight &w = List[i];
        if (!IsCorner(w.Corner) || !IsCorner(w.Source)) {
            continue;
        }
        // A single pass follows chains of dependence, so it relies on the list's order. With
        // corner 3 selected, an entry 10 from 3 reaches 10, and a later entry 20 from 10 is then
        // taken too; in the reverse order 20 would be missed.
        if (IsSelected(int(w.Source)) || Reached.get(w.Source) != nullptr) {
            weights.Add(w);
            Reached.add_once(w.Corner, w.Corner);
            Reached.add_once(w.Source, w.Source);
        }
    }
    if (weights.Count() > 0) {
        // Offsets are measured from the first source, so the fitted map passes exactly through
        // that corner.
        const VertexUV &o = PMS.Corners[int(weights[0].Source)];
        ou = o.UV.x;
        ov = o.UV.y;
        os = o.UV0.x;
        ot = o.UV0.y;
        // Sums for a least-squares fit of ds = A du + B dv and dt = C du + D dv. Offsets (1, 0)
        // and (0, 1) with UV0 offsets (2, 0) and (0, 2) give uu = vv = 1, uv = 0, us = vt = 2,
        // hence A = D = 2 and B = C = 0. A lone source leaves the sums at zero, which cannot be
        // inverted.
        double uu = 0, uv = 0, vv = 0, us = 0, vs = 0, ut = 0, vt = 0;
        for (int i = 0; i < weights.Count(); i++) {
            const VertexUV &c = PMS.Corners[int(weights[i].Source)];
            const double du = c.UV.x - ou, dv = c.UV.y - ov, ds = c.UV0.x - os, dt = c.UV0.y - ot;
            uu += du * du;
            uv += du * dv;
            vv += dv * dv;
            us += du * ds;
            vs += dv * ds;
            ut += du * dt;
            vt += dv * dt;
        }
        const float Cross = float(uv);
        comms::cMat2 M{float(uu), Cross, Cross, float(vv)};
        // A singular fit would map every follower to nonsense: they keep their UV0 instead.
        if (M.Invert()) {
            A = float(us) * M.m[0][0] + float(vs) * M.m[1][0];
            B = float(us) * M.m[0][1] + float(vs) * M.m[1][1];
            C = float(ut) * M.m[0][0] + float(vt) * M.m[1][0];
            D = float(ut) * M.m[0][1] + float(vt) * M.m[1][1];
            Fitted = true;
        }
    }
    for (int f = 0; f < PMS.Faces.Count(); f++) {
        hash_context c;
        PMS.FaceCorners.start_scan(unsigned(f), c);
        for (unsigned int *uv = PMS.FaceCorners.next(c); uv != nullptr; uv = PMS.FaceCorners.next(c)) {
            if (Reached.get(*uv) != nullptr) {
                faces.Add(f);
                // One reached corner is enough, and stopping here lists the face once.
                break;
            }
        }
    }
}

comms::cVec2 UV_Editor::MapST(comms::cVec2 uv) const {
    const float du = uv.x - ou, dv = uv.y - ov;
    return comms::cVec2(os + A * du + B * dv, ot + C * du + D * dv);
}

void UV_Editor::Translate(float dx, float dy) {
    // The difference of two mapped points is the screen movement in UV units, free of the current
    // pan. Its v part is negated because the view's v runs opposite to the mesh's.
    const comms::cVec2 a = CalcPV_UV(0, 0), c = CalcPV_UV(dx, dy);
    DynArray<uvTransItem, 15> Items;
    hash_context h;
    for (unsigned int *uv = Sel.next(h); uv != nullptr; uv = Sel.next(h)) {
        Items.Add(uvTransItem{c.x - a.x, -(c.y - a.y), int(*uv)});
    }
    PerformTransformation(Items);
}

// Works in three passes: move the listed corners, gather weighted movements for their followers,
// then apply these. Invalidating the mesh is left to InvalidateFaces.
void UV_Editor::PerformTransformation(DynArray<uvTransItem, 15> &items) {
    const int n = PMS.Corners.Count();
    DynArray<comms::cVec2, 15> Delta;
    DynArray<float, 15> Weight;
    // Room for both arrays is secured before a corner is touched, so a failure leaves the mesh
    // unchanged.
    if (!Delta.Check(n) || !Weight.Check(n)) {
        comms::CoreError("UV tweak: no memory for the moves of %d corners", n);
        return;
    }
    for (int i = 0; i < n; i++) {
        Delta.Add(comms::cVec2(0, 0));
        Weight.Add(0.0f);
    }
    for (int i = 0; i < items.Count(); i++) {
        const uvTransItem &t = items[i];
        if (!IsCorner(unsigned(t.uv))) {
            continue;
        }
        Delta[t.uv] = comms::cVec2(t.du, t.dv);
        VertexUV &c = PMS.Corners[t.uv];
        c.UV.x += t.du;
        c.UV.y += t.dv;
        if (Fitted) SyncUV0(t.uv, MapST(c.UV));
    }
    for (int i = 0; i < weights.Count(); i++) {
        const VertexWeight &w = weights[i];
        if (!IsCorner(w.Corner) || !IsCorner(w.Source)) {
            continue;
        }
        // A follower may be the source of a later weight and passes on what it has gathered so
        // far, which again depends on the list's order. A source moved by 0.1 with weight 0.5
        // gives its follower 0.05.
        Delta[int(w.Corner)].x += w.Weight * Delta[int(w.Source)].x;
        Delta[int(w.Corner)].y += w.Weight * Delta[int(w.Source)].y;
        Weight[int(w.Corner)] += w.Weight;
    }
    for (int i = 0; i < weights.Count(); i++) {
        const int t = int(weights[i].Corner);
        if (IsCorner(unsigned(t)) && Weight[t] > 0) {
            VertexUV &c = PMS.Corners[t];
            c.UV.x += Delta[t].x;
            c.UV.y += Delta[t].y;
            // A corner occurs once per weight, but its movement is already the full sum. Clearing
            // the weight makes later entries skip it, so two weights of 0.5 move it once.
            Weight[t] = 0;
            if (Fitted) SyncUV0(t, MapST(c.UV));
        }
    }
}

// Writes st into the UV0 of the corners linked to uv. A corner without links changes nothing, its
// own UV0 included.
void UV_Editor::SyncUV0(int uv, comms::cVec2 st) {
    hash_context c;
    Links.start_scan(unsigned(uv), c);
    for (unsigned int *f = Links.next(c); f != nullptr; f = Links.next(c)) {
        if (IsCorner(*f)) PMS.Corners[int(*f)].UV0 = st;
    }
}

void UV_Editor::InvalidateFaces() {
    for (int i = 0; i < weights.Count(); i++) {
        if (!IsCorner(weights[i].Corner)) {
            continue;
        }
        PMS.InvalidatePosVertex(PMS.Corners[int(weights[i].Corner)].PosIndex);
    }
    for (int i = 0; i < faces.Count(); i++) {
        PMS.AddDirtyFace(unsigned(faces[i]));
        PMS.InvalidateFaceGeometry(unsigned(faces[i]), true, true);
    }
}

unsigned int UVTweak_Undo::GetMagic() { return BinTag("UVTW"); }

void UVTweak_Undo::Write(BinStream &Out) {
    Out.WriteDWORD(BinTag("UVTW"));
    // Each weight stores two corners, follower and source, hence the doubled count. Three weights
    // and two faces take 4 + 4 + 6 * 20 + 4 + 2 * 4 = 140 bytes.
    Out.WriteDWORD(unsigned(2 * UVED.weights.Count()));
    for (int i = 0; i < UVED.weights.Count(); i++) {
        WriteCorner(Out, UVED.weights[i].Corner);
        WriteCorner(Out, UVED.weights[i].Source);
    }
    Out.WriteDWORD(unsigned(UVED.faces.Count()));
    for (int i = 0; i < UVED.faces.Count(); i++) {
        Out.WriteDWORD(unsigned(UVED.faces[i]));
    }
}

// Saves the corners as they are now, so it has to be called before the move it is meant to undo.
void UVTweak_Undo::Drop() {
    MemoryBinStream s;
    Write(s);
    UndoMaster::SaveUndoInfo(s);
}

void UVTweak_Undo::Undo(BinStream &In) {
    // The record is checked whole first, so a bad one leaves the corners as they are.
    const int64_t Left = In.BytesLeft();
    if (Left < 4) {
        comms::CoreError("UV tweak undo: the record is cut short; nothing restored");
        return;
    }
    // Reading starts at the corner count; the tag is expected to have been consumed already.
    const unsigned int n = In.ReadDWORD();
    // The 4 added is the face count that must follow the corners. For six corners and two faces
    // Left is 136, and 6 * 20 + 4 = 124 fits into 132. The 64-bit product keeps a huge count from
    // wrapping past the test.
    if (uint64_t(n) * RecordBytes + 4 > uint64_t(Left - 4)) {
        comms::CoreError("UV tweak undo: %u corner records run past the record; nothing restored", n);
        return;
    }
    DynArray<uint32_t, 15> Values;
    if (!Values.Check(int(n * 5))) {
        comms::CoreError("UV tweak undo: no memory for %u corner records; nothing restored", n);
        return;
    }
    for (unsigned int i = 0; i < n * 5; i++) {
        Values.Add(In.ReadDWORD());
    }
    const unsigned int m = In.ReadDWORD();
    if (uint64_t(m) * 4 > uint64_t(Left - 8 - int64_t(n) * RecordBytes)) {
        comms::CoreError("UV tweak undo: %u faces run past the record; nothing restored", m);
        return;
    }
    DynArray<uint32_t, 15> Faces;
    if (!Faces.Check(int(m))) {
        comms::CoreError("UV tweak undo: no memory for %u faces; nothing restored", m);
        return;
    }
    for (unsigned int i = 0; i < m; i++) {
        Faces.Add(In.ReadDWORD());
    }
    for (unsigned int i = 0; i < n; i++) {
        if (!IsCorner(Values[int(5 * i)])) {
            comms::CoreError("UV tweak undo: corner %u lies past the mesh's %d; nothing restored", Values[int(5 * i)],
                             PMS.Corners.Count());
            return;
        }
    }
    for (unsigned int i = 0; i < m; i++) {
        if (Faces[int(i)] >= unsigned(PMS.Faces.Count())) {
            comms::CoreError("UV tweak undo: face %u lies past the mesh's %d; nothing restored", Faces[int(i)],
                             PMS.Faces.Count());
            return;
        }
    }
    // Writing begins only now that the corner and face indices have passed. A corner stored
    // several times gets the same values each time.
    for (unsigned int i = 0; i < n; i++) {
        const uint32_t *r = &Values[int(5 * i)];
        VertexUV &c = PMS.Corners[int(r[0])];
        c.UV = comms::cVec2(AsFloat(r[1]), AsFloat(r[2]));
        c.UV0 = comms::cVec2(AsFloat(r[3]), AsFloat(r[4]));
        PMS.InvalidatePosVertex(c.PosIndex);
    }
    for (unsigned int i = 0; i < m; i++) {
        PMS.AddDirtyFace(Faces[int(i)]);
        PMS.InvalidateFaceGeometry(Faces[int(i)], true, true);
    }
}

void UVTweak_InstallHooks() {
    // The kind number selects this factory. The cast gives the lambda the base pointer as its
    // return type.
    UndoMaster::InstallKind(9, [] { return static_cast<BasicUndoMaker *>(new UVTweak_Undo); });
}
