// PolyMesh::InternalReadObj: the interchange container into an empty paint mesh.
#include "app/paintmesh/FlatFaces.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/scene/MeshImport.h"

#include "comms/core/cCoreHooks.h"
#include "excomms/cMeshConatainer.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <algorithm>
#include <vector>

// Rebuilds a stream of polygon records as faces whose equal corners are shared. The stream is an
// array of int triples: a header (corner count, packed material and UV set, object), then that
// many corners (position, texture coordinate, normal). InternalReadObj copies the raw data and the
// name lists, has RepairPolygons compact the container in place, then merges normals and corners
// through two hash tables while adding faces. That order matters, because the code after the
// repair indexes positions, texture coordinates and normals without range checks. While the flag
// below is true, polygons that repeat a position are kept.
bool AcceptWrong = false;

namespace {

// Compared by bits, so equality agrees with the hash, which reads the same bits: 0.0 and -0.0 are
// different keys, and a NaN equals itself and can be found again.
struct NormalKey {
    int Pos;
    float x, y, z;
    bool operator==(const NormalKey &o) const {
        return Pos == o.Pos && std::memcmp(&x, &o.x, sizeof(float) * 3) == 0;
    }
};
struct NormalKeyHash {
    size_t operator()(const NormalKey &k) const {
        uint32_t w[3];
        std::memcpy(w, &k.x, sizeof w);
        return size_t(uint32_t(k.Pos) * 2654435761u ^ w[0] * 40503u ^ w[1] * 9176u ^ w[2]);
    }
};

// Two polygon corners become one mesh corner when all five fields match. Tex is an index, so equal
// coordinates stored under two indices stay apart; Word and Winding keep faces of another
// material, UV set or UV direction from sharing.
struct CornerKey {
    int Pos, Tex, Normal;
    uint32_t Word;
    bool Winding;
    bool operator==(const CornerKey &o) const {
        return Pos == o.Pos && Tex == o.Tex && Normal == o.Normal && Word == o.Word && Winding == o.Winding;
    }
};
struct CornerKeyHash {
    size_t operator()(const CornerKey &k) const {
        return size_t(uint32_t(k.Pos) * 2654435761u ^ uint32_t(k.Tex) * 40503u ^ uint32_t(k.Normal) * 9176u ^
                      k.Word * 31u ^ uint32_t(k.Winding));
    }
};

// Key to value, the first value entered for a key kept, in one array probed linearly: a node
// per entry costs an allocation and a cache miss at every lookup of a large import. Throws
// bad_alloc.
template <class Key, class Value, class Hash> class FlatMap {
public:
    // Room for twice the expected entries, rounded up to a power of two: 60 expected asks for 120
    // and gets 128 slots, which take 64 entries before the table doubles.
    explicit FlatMap(size_t Expected) { Rehash(std::max<size_t>(64, Expected * 2)); }
    // The value held for k, entering v for it first when it has none.
    Value &Emplace(const Key &k, const Value &v) {
        // Growth comes before the lookup, since Rehash replaces the array and would leave the slot
        // pointer dangling. A returned reference likewise lasts until the next growth. Keeping
        // half the slots empty is also what ends the probe in Place.
        if (2 * (Count + 1) > Slots.size()) {
            Rehash(Slots.size() * 2);
        }
        Slot *s = Place(k);
        if (!s->Used) {
            *s = Slot{k, v, true};
            Count++;
        }
        return s->V;
    }
    // The value held for k, null when none.
    Value *Find(const Key &k) {
        Slot *s = Place(k);
        return s->Used ? &s->V : nullptr;
    }

private:
    struct Slot {
        Key K;
        Value V;
        bool Used;
    };
    // The slot of k, or the empty one where it would go.
    Slot *Place(const Key &k) {
        // The size is a power of two, so the mask stands in for a modulo and wraps the probe from
        // the last slot to the first. The loop has no other end than a match or an empty slot.
        const size_t Mask = Slots.size() - 1;
        for (size_t i = Mix(Hash()(k)) & Mask;; i = (i + 1) & Mask) {
            if (!Slots[i].Used || Slots[i].K == k) {
                return &Slots[i];
            }
        }
    }
    // The mask in Place keeps just the low bits, so the high ones are folded down first; otherwise
    // keys differing mainly up there would crowd into the same run of slots.
    static size_t Mix(size_t h) {
        uint64_t x = uint64_t(h);
        x = (x ^ (x >> 33)) * 0xFF51AFD7ED558CCDull;
        x = (x ^ (x >> 33)) * 0xC4CEB9FE1A85EC53ull;
        return size_t(x ^ (x >> 33));
    }
    void Rehash(size_t n) {
        size_t Size = 64;
        while (Size < n) {
            Size *= 2;
        }
        // Allocated before anything changes, so a bad_alloc here leaves the table as it was. The
        // swap must precede the loop, because Place probes Slots, which has to be the new array by
        // then.
        std::vector<Slot> Old(Size, Slot{Key{}, Value{}, false});
        Old.swap(Slots);
        for (const Slot &s : Old) {
            if (s.Used) {
                *Place(s.K) = s;
            }
        }
    }
    std::vector<Slot> Slots;
    size_t Count = 0;
};

// Room for More further elements, and the index after them that an append checks, taken at once
// with its pages on the workers: grown add by add, a large array is copied again and again into
// fresh 4 KB pages, a fault each. Quiet when memory runs short: the adds grow it then.
template <class Array> void TakeRoom(Array &a, long long More) {
    // Summed as long long so that a huge request is caught by the comparison with the int maximum
    // instead of overflowing.
    const long long n = a.Count() + More + 1;
    if (More <= 0 || n > 0x7fffffff || n <= a.Capacity()) {
        return;
    }
    const comms::cQuietAllocation Quiet;
    if (a.CheckExact(int(n))) {
        TakeLargePages(a.ToPtr(), sizeof(a[0]) * size_t(a.Capacity()));
    }
}

// Records for More further entries of a corner or edge table, likewise.
template <class Table> void TakeRecords(Table &t, long long More) {
    if (More > 0 && More <= 0x7fffffff) {
        const comms::cQuietAllocation Quiet;
        t.reserve(int(More), PopulateOnWorkers);
    }
}

// A polygon of the stream: where its header is and how many corners follow.
struct Poly {
    int Header;
    int n;
};

// The corner of a polygon of 5 or more corners where the cycle starts: the most concave one.
int StartCorner(const comms::cMeshConatainer &c, const Poly &p) {
    if (p.n < 5) {
        return 0;
    }
    // Adding p.n lets the corner before the first wrap round: with 5 corners, i = -1 gives 4.
    // Positions are read unchecked, so the polygon must have passed PolygonSurvives.
    auto P = [&](int i) { return c.Positions[c.Polys[p.Header + 1 + ((i + p.n) % p.n)][0]]; };
    std::vector<comms::cVec3> Terms(size_t(p.n));
    comms::cVec3 N(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < p.n; i++) {
        // The terms add up to the polygon's overall facing. A convex corner's term points along
        // that sum, a concave one's against it, and longer edges weigh more.
        Terms[size_t(i)] = comms::cVec3::Cross(P(i - 1) - P(i), P(i + 1) - P(i));
        N += Terms[size_t(i)];
    }
    N.Normalize();
    int Best = -1;
    float Lowest = 0.0f;
    for (int i = 0; i < p.n; i++) {
        const float d = comms::cVec3::Dot(Terms[size_t(i)], N);
        // Starting from zero, this takes just corners that turn against the facing, and the first
        // of equals; a convex polygon finds none and starts at corner 0.
        if (d < Lowest) {
            Lowest = d;
            Best = i;
        }
    }
    return Best < 0 ? 0 : Best;
}

// 1 when the polygon's texture coordinates, fanned from corner 0, wind counter-clockwise.
bool UVWinding(const comms::cMeshConatainer &c, const Poly &p) {
    const comms::cVec2 a = c.TexCoords[c.Polys[p.Header + 1][1]];
    float Area = 0.0f;
    for (int i = 1; i + 1 < p.n; i++) {
        const comms::cVec2 b = c.TexCoords[c.Polys[p.Header + 1 + i][1]];
        const comms::cVec2 d = c.TexCoords[c.Polys[p.Header + 2 + i][1]];
        // Adds twice the signed area of each fan triangle, so parts of a concave outline cancel
        // correctly. (0,0), (1,0), (0,1) gives 1 and true; the reverse order gives -1 and false,
        // and a zero area is false too.
        Area += (b.x - a.x) * (d.y - a.y) - (b.y - a.y) * (d.x - a.x);
    }
    return Area > 0.0f;
}

} // namespace

// The caller must have checked that the n corners fit in the stream, and must clear
// MissingPosition, which is only ever set here. The scan stops at the first failure: corners 4, 4,
// -1 fail on the repeat, and the missing position goes unreported.
bool PolygonSurvives(const comms::cMeshConatainer &c, int h, bool *MissingPosition) {
    const int n = c.Polys[h][0];
    const int Positions = c.Positions.Count();
    bool Keep = n >= 3;
    for (int i = 0; i < n && Keep; i++) {
        const int Pos = c.Polys[h + 1 + i][0];
        if (Pos < 0 || Pos >= Positions) {
            *MissingPosition = true;
            Keep = false;
        }
        for (int j = 0; j < i && Keep && !AcceptWrong; j++) {
            Keep = c.Polys[h + 1 + j][0] != Pos;
        }
    }
    return Keep;
}

// Walks the stream with the same steps and tests as RepairPolygons but changes nothing, so true
// means the repair will keep at least one polygon.
bool AnyPolygonSurvives(const comms::cMeshConatainer &c) {
    const int Total = c.Polys.Count();
    for (int h = 0; h < Total;) {
        const int n = c.Polys[h][0];
        // Compared by subtraction so that a huge count cannot overflow. With 10 records and a
        // header at 4, five records remain, so n may be at most 5. Past a bad count the next
        // header cannot be located, hence the end of the walk.
        if (n < 0 || n > Total - h - 1) {
            return false;
        }
        bool Missing = false;
        if (PolygonSurvives(c, h, &Missing)) {
            return true;
        }
        h += n + 1;
    }
    return false;
}

namespace {

// Moves the polygons worth keeping to the front of the stream, repairing their indices, and
// lists them. NoNormals: the container has no normals at all (filled in after the conversion).
std::vector<Poly> RepairPolygons(comms::cMeshConatainer &c, bool NoNormals, bool &uvMissing) {
    std::vector<Poly> Kept;
    const int Total = c.Polys.Count();
    int ExtraTex = -1, ExtraNormal = -1;
    int BadPosition = 0, Damaged = 0, Write = 0;
    for (int h = 0; h < Total;) {
        const int n = c.Polys[h][0];
        if (n < 0 || n > Total - h - 1) {
            Damaged = Total - h;
            break;
        }
        const int Next = h + 1 + n;
        bool Missing = false;
        const bool Keep = PolygonSurvives(c, h, &Missing);
        BadPosition += Missing;
        if (Keep) {
            // Write never passes h, so copying forward in place does not overwrite records still
            // to be read.
            if (Write != h) {
                for (int i = 0; i <= n; i++) {
                    c.Polys[Write + i] = c.Polys[h + i];
                }
            }
            for (int i = 1; i <= n; i++) {
                comms::cVec<int, 3> &k = c.Polys[Write + i];
                // An index of -1 means none given and becomes 0 without setting uvMissing, unless
                // the container has no coordinates at all, where 0 is out of range as well.
                if (k[1] == -1) {
                    k[1] = 0;
                }
                if (k[1] < 0 || k[1] >= c.TexCoords.Count()) {
                    // One (0,0) coordinate is appended at the first bad index and shared by later
                    // ones, so the repair adds a single element however many corners are damaged.
                    if (ExtraTex < 0) {
                        ExtraTex = c.TexCoords.Add(comms::cVec2(0.0f, 0.0f));
                    }
                    k[1] = ExtraTex;
                    uvMissing = true;
                }
                // Without normals the position index stands in, and the range test below is
                // skipped. Where normals exist, the borrowed index is still tested against their
                // count.
                if (k[2] == -1 || NoNormals) {
                    k[2] = k[0];
                }
                if (!NoNormals && (k[2] < 0 || k[2] >= c.Normals.Count())) {
                    if (ExtraNormal < 0) {
                        ExtraNormal = c.Normals.Add(comms::cVec3(0.0f, 0.0f, 0.0f));
                    }
                    k[2] = ExtraNormal;
                }
            }
            Kept.push_back({Write, n});
            Write += n + 1;
        }
        h = Next;
    }
    // Kept headers all lie below Write, so the indices in Kept stay valid after the tail is cut
    // off.
    if (Write < Total) {
        c.Polys.RemoveAt(Write, Total - Write);
    }
    if (BadPosition > 0) {
        comms::CoreWarning("Mesh import: %d polygons name positions that do not exist and were dropped", BadPosition);
    }
    if (Damaged > 0) {
        comms::CoreWarning("Mesh import: the polygon list is damaged; its last %d records were dropped", Damaged);
    }
    return Kept;
}

} // namespace

// uvMissing is only ever set to true, so the caller gives it its starting value. On a false
// return, whatever was added to the mesh so far stays in it.
bool PolyMesh::InternalReadObj(comms::cMeshConatainer *Container, const char *Name, bool &uvMissing) {
    if (Container == nullptr) {
        comms::CoreError("Mesh import: no mesh to convert");
        return false;
    }
    comms::cMeshConatainer &c = *Container;
    try {
        // Copied before the repair, so this set keeps the stream as it came, with dropped polygons
        // and indices that are out of range.
        OrigUVSet.UV.Clear();
        OrigUVSet.Indices.Clear();
        TakeRoom(OrigUVSet.UV, c.TexCoords.Count());
        TakeRoom(OrigUVSet.Indices, c.Polys.Count());
        for (int i = 0; i < c.TexCoords.Count(); i++) {
            OrigUVSet.UV.Add(c.TexCoords[i]);
        }
        for (int i = 0; i < c.Polys.Count(); i++) {
            OrigUVSet.Indices.Add({c.Polys[i][0], c.Polys[i][1], c.Polys[i][2]});
        }
        for (int i = 0; i < c.VMapTypes.Count(); i++) {
            VMapType *t = new VMapType;
            t->Name.Assign(c.VMapTypes[i].Name.ToCharPtr());
            t->Type = int32_t(c.VMapTypes[i].Type);
            VMapTypes.Add(t);
        }
        for (int i = 0; i < c.VMapElms.Count(); i++) {
            const comms::cVMapElm &e = c.VMapElms[i];
            VMapElm v{};
            v.MapIndex = uint32_t(e.Map);
            v.Aux = uint32_t(e.Dimension);
            std::memcpy(v.Value, e.Values, sizeof v.Value);
            VMap.add(unsigned(e.Vertex), v);
        }
        for (int i = 0; i < c.Objects.Count(); i++) {
            OneSubObject *o = new OneSubObject;
            o->Name.Assign(c.Objects[i].Name.ToCharPtr());
            Objects.Add(o);
        }
        for (int i = 0; i < c.Surfaces.Count(); i++) {
            const comms::cSurface &s = c.Surfaces[i];
            OneMaterial *m = new OneMaterial;
            m->Name.Assign(s.Name.ToCharPtr());
            m->TexName.Assign(s.Maps[0].FileName.ToCharPtr());
            m->ExtraTexName1.Assign(s.Maps[1].FileName.ToCharPtr());
            m->ExtraTexName2.Assign(s.Maps[2].FileName.ToCharPtr());
            m->ExtraTexName3.Assign(s.Maps[3].FileName.ToCharPtr());
            m->UseLimitAngle = s.Smoothing;
            m->LimitAngle = s.SmoothAngle;
            // Zero means no size yet; the face loop gives 2048 to a material once a kept face
            // names it.
            m->PatternWidth = m->PatternHeight = 0;
            m->Surface = s;
            Materials.Add(m);
        }
        // Set s of the container lies at FirstSet + s in UVSets, which the material lists at the
        // end rely on.
        const int FirstSet = UVSets.Count();
        for (int i = 0; i < c.UVSets.Count(); i++) {
            RTUVSet *u = new RTUVSet;
            u->Name.Assign(c.UVSets[i].Name.ToCharPtr());
            UVSets.Add(u);
        }
        SetDefaultCurrMtl();

        const bool NoNormals = c.Normals.Count() == 0;
        const std::vector<Poly> Kept = RepairPolygons(c, NoNormals, uvMissing);
        long long Uses = 0;
        for (const Poly &p : Kept) {
            Uses += p.n;
        }
        TakeRoom(Positions, c.Positions.Count());
        // A container without normals still needs this room, as one zero normal per position is
        // filled in near the end.
        TakeRoom(Normals, NoNormals ? c.Positions.Count() : c.Normals.Count());
        TakeRoom(Corners, Uses);
        TakeRoom(Faces, static_cast<long long>(Kept.size()));
        // Each face closes its cycle by repeating its first corner, so it takes n + 1 records: 5
        // for a quad.
        TakeRecords(FaceCorners, Uses + static_cast<long long>(Kept.size()));
        TakeRecords(CarcassCorners, Uses + static_cast<long long>(Kept.size()));
        TakeRecords(EdgeFaces, Uses);

        for (int i = 0; i < c.Positions.Count(); i++) {
            AddVertexPos(c.Positions[i]);
        }
        // Runs after the repair so that the zero normal it may append is carried over too.
        // Positions and normals go in container order, because corners store the container's
        // indices as they are.
        for (int i = 0; i < c.Normals.Count(); i++) {
            AddVertexN(c.Normals[i]);
        }

        // A starting size, not a limit: 100 positions give 60, and the tables grow when corners
        // outnumber that.
        const size_t TableSize = size_t(c.Positions.Count() / 2 + 10);
        FlatMap<NormalKey, int, NormalKeyHash> FirstNormal(TableSize);
        FlatMap<CornerKey, unsigned int, CornerKeyHash> CornerOf(TableSize);
        // Per UV set, which materials its faces use.
        std::vector<std::vector<bool>> Used(size_t(c.UVSets.Count()), std::vector<bool>(size_t(Materials.Count())));
        const comms::cVec3 Zero(0.0f, 0.0f, 0.0f);
        bool ObjectRangeLogged = false;

        for (const Poly &p : Kept) {
            const unsigned int f = unsigned(Faces.Count());
            const uint32_t Word = uint32_t(c.Polys[p.Header][1]);
            const bool Winding = UVWinding(c, p);
            const int Start = StartCorner(c, p);
            unsigned int First = 0;
            for (int k = 0; k < p.n; k++) {
                comms::cVec<int, 3> &t = c.Polys[p.Header + 1 + (Start + k) % p.n];
                const comms::cVec3 Nv = NoNormals ? Zero : c.Normals[t[2]];
                const NormalKey nk{t[0], Nv.x, Nv.y, Nv.z};
                // Equal normals at one position collapse to the index met first: if normals 3 and
                // 9 are both (0,0,1) at position 7, the later corner is rewritten to 3. Without
                // this, CornerKey would see two normals and split the corner.
                t[2] = FirstNormal.Emplace(nk, t[2]);
                const CornerKey ck{t[0], t[1], t[2], Word, Winding};
                const unsigned int *Found = CornerOf.Find(ck);
                unsigned int Corner;
                if (Found == nullptr) {
                    VertexUV v{};
                    v.PosIndex = uint32_t(t[0]);
                    v.NormalIndex = uint32_t(t[2]);
                    v.UV = c.TexCoords[t[1]];
                    v.UV0 = v.UV;
                    Corner = unsigned(AddVertexUV(&v));
                    CornerOf.Emplace(ck, Corner);
                } else {
                    Corner = *Found;
                }
                if (k == 0) {
                    First = Corner;
                }
                if (!AddFaceVertex(f, Corner)) {
                    return false;
                }
                CarcassCorners.add(f, Corner);
            }
            // Repeats the first corner so that neighbouring entries give every edge, the last one
            // included: corners 10, 11, 12, 13 are stored as 10, 11, 12, 13, 10.
            AddFaceVertex(f, First);
            CarcassCorners.add(f, First);

            int Obj = c.Polys[p.Header][2];
            // With an empty object list, a first polygon naming object 0 is out of range: it is
            // logged once, an object called Name is made, and the face goes to 0. Later polygons
            // naming 0 then pass.
            if (Obj >= Objects.Count() || Obj < -1) {
                if (!ObjectRangeLogged) {
                    comms::CoreWarning("Mesh import: a polygon names an object that does not exist");
                    ObjectRangeLogged = true;
                }
                Obj = -1;
            }
            if (Obj == -1) {
                if (Objects.Count() == 0) {
                    OneSubObject *o = new OneSubObject;
                    o->Name.Assign(Name != nullptr ? Name : "");
                    Objects.Add(o);
                }
                Obj = 0;
            }
            FaceInfo &F = Faces[int(f)];
            // The low half is the material, the high half a signed set: 0x00010003 is material 3
            // in set 1, 0xFFFF0003 is material 3 with set -1. Values outside the lists are stored
            // on the face but mark nothing as used.
            const int Mtl = int(Word & 0xFFFFu);
            const int Set = int(int16_t(Word >> 16));
            F.MtlIndex = uint16_t(Mtl);
            F.ObjIndex = uint16_t(Obj);
            F.RTIndex = int16_t(Set);
            if (Mtl < Materials.Count()) {
                if (Set >= 0 && Set < c.UVSets.Count()) {
                    Used[size_t(Set)][size_t(Mtl)] = true;
                }
                OneMaterial *m = Materials[Mtl];
                if (m->PatternWidth == 0 && m->PatternHeight == 0) {
                    m->PatternWidth = m->PatternHeight = 2048;
                }
            }
        }
        // Built from the flags rather than in the face loop, so a material enters a set's list
        // once, in ascending order.
        for (int s = 0; s < c.UVSets.Count(); s++) {
            for (int m = 0; m < Materials.Count(); m++) {
                if (Used[size_t(s)][size_t(m)]) {
                    OneMtlInUVSet *e = new OneMtlInUVSet;
                    e->MtlIndex = m;
                    UVSets[FirstSet + s]->MtlsList.Add(e);
                }
            }
        }
        SetupUVIds();
        // Still empty only when the container had no normals, as the repair appends none in that
        // case.
        if (Normals.Count() == 0) {
            for (int i = 0; i < Positions.Count(); i++) {
                Normals.Add(Zero);
            }
            for (int i = 0; i < Corners.Count(); i++) {
                Corners[i].NormalIndex = Corners[i].PosIndex;
            }
        }
        // Left until the normals are filled in, so that each corner's NormalIndex refers to an
        // existing entry.
        for (int f = 0; f < Faces.Count(); f++) {
            FinalizeFace(unsigned(f));
        }
    } catch (const std::bad_alloc &) {
        comms::CoreError("Mesh import: out of memory converting the mesh");
        return false;
    }
    // Also reached when no polygon was kept, leaving no new faces; AnyPolygonSurvives can tell
    // that beforehand.
    return true;
}
