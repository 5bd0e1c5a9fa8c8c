// Writing the clustered mesh's UV sets back into the paint mesh, the full automatic unwrap of
// an imported paint mesh, and the hooks that let the layers below reach them.
#include "app/layers/ModelPointsScope.h"
#include "app/paintmesh/MeshLists.h"
#include "app/paintmesh/MeshInCell.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/retopo/ClusteredMesh.h"
#include "app/retopo/MeshWalk.h"
#include "app/retopo/RetopoServices.h"
#include "app/retopo/UVMapper.h"
#include "app/ABF/UnwrapCluster.h"
#include "app/scene/ImportDP.h"
#include "app/scene/MeshImport.h"
#include "app/scene/UndoMaster.h"
#include "app/ui/AskAboutUVset.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"
#include "comms/core/cCoreHooks.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>
#include <vector>

using comms::cVec2;
using comms::cVec3;

namespace {

// Moves UVs from a ClusteredMesh back onto the corners of a paint mesh, a corner being a record of
// position index, normal index and UVs that faces refer to by number. Two paths do this:
// ApplyUVtoPMS pairs faces and vertices by index, while ApplyUVSet treats the clustered faces as
// parents of the faces in PMS and blends their UVs through the subdivision weights. Both collect
// the new corners in a separate array and replace the old ones only once no loop still has to be
// read through old indices. PerformFullUnwrap uses the first path and ApplyImportedUVs the second.
// UVMapper_InstallHooks has to run before other layers can call in through the service pointers.
struct Combo {
    // Share of parent vertex v. One vertex may occur in several entries of a list, so readers add
    // the shares up instead of stopping at the first match.
    float x;
    unsigned int v;
};

// Corner entries of a closed loop of PMS, closing repeat included.
void CornerLoop(PolyMesh &P, uni_hash<unsigned int, unsigned int, 1470993, 512> &H, unsigned int Face,
                std::vector<unsigned int> &Out) {
    Out.clear();
    hash_context c;
    H.start_scan(Face, c);
    while (unsigned int *k = H.next(c)) {
        Out.push_back(*k);
    }
    (void)P;
}

// Clears Refined on every cell mesh and raises the GeoChanged flag, which is shared by all
// PolyMesh objects and not kept per mesh.
void MarkCells(PolyMesh &P) {
    hash_context c;
    while (MeshInCell **m = P.CellMeshes.next(c)) {
        (*m)->Refined = false;
    }
    PolyMesh::GeoChanged = true;
}

} // namespace

// Rewrites weights between corners as weights between the positions of those corners. Corners
// split by UV or normal collapse onto one position pair, and the first weight met for a pair wins.
// Both indices are looked up in PMS.Corners, so this must run while the weights and corners still
// match. dst is cleared first and therefore must not be the same list as src.
void ConvertUV_w_to_Pos(DynArray<VertexWeight, 15> &src, DynArray<VertexWeight, 15> &dst) {
    dst.Clear();
    std::unordered_map<uint64_t, uint8_t> Seen;
    const int NC = PMS.Corners.Count();
    for (int i = 0; i < src.Count(); i++) {
        const VertexWeight &w = src[i];
        // Weights naming a corner past the end of the list are dropped, as they have no position
        // to convert to.
        if (int(w.Corner) >= NC || int(w.Source) >= NC) {
            continue;
        }
        const uint32_t a = PMS.Corners[int(w.Source)].PosIndex, b = PMS.Corners[int(w.Corner)].PosIndex;
        // The source position fills the high 32 bits and the target position the low 32, so the
        // pair (1, 2) and the pair (2, 1) stay different keys.
        if (Seen.emplace((uint64_t(a) << 32) | b, 1).second) {
            dst.Add(VertexWeight{b, a, w.Weight});
        }
    }
}

// Compacts PMS.SubdWeightList in place, keeping the order of what remains. Weights at or beyond
// 0.001 and 0.999 go, and so do later repeats of a corner and source pair, even if their weight
// differs.
void TestSubW() {
    DynArray<VertexWeight, 15> &W = PMS.SubdWeightList;
    uni_hash<float, bi_DWORD, 65536, 512> Pairs;
    Pairs.hash_size = W.Count() / 2 + 100;
    int Kept = 0;
    for (int i = 0; i < W.Count(); i++) {
        const VertexWeight w = W[i];
        // Written as a negated range test so that a NaN weight, which fails both comparisons, is
        // dropped too.
        if (!(w.Weight > 0.001f && w.Weight < 0.999f)) {
            continue;
        }
        const bi_DWORD Key{w.Corner, w.Source};
        if (Pairs.get(Key) != nullptr) {
            continue;
        }
        Pairs.add(Key, w.Weight);
        // Kept never exceeds i, so this write cannot overwrite an entry that is still to be read.
        W[Kept++] = w;
    }
    if (Kept < W.Count()) {
        W.Del(Kept, W.Count() - Kept);
    }
}

// Face k of P takes the UVs of face k here, matched by vertex number, so both meshes must number
// faces and vertices alike. The loop read from CarcassCorners is written to both corner tables,
// which leaves each face with the same corners in FaceCorners and CarcassCorners.
void ClusteredMesh::ApplyUVtoPMS(PolyMesh *P) {
    if (P == nullptr) {
        return;
    }
    DynArray<VertexUV, 15> New;
    std::map<std::tuple<uint32_t, uint32_t, int64_t, bool>, unsigned int> Made;
    DynArray<unsigned int> L, T;
    std::vector<unsigned int> Base, List;
    std::vector<std::pair<unsigned int, int>> Pairs;
    for (int k = 0; k < P->Faces.Count(); k++) {
        Pairs.clear();
        float S = 0;
        if (k < Faces.Count()) {
            LoopOf(unsigned(k), L);
            UVLoopOf(unsigned(k), T);
            // UVs are paired with vertices by place in the loop, so loops of different length give
            // no pairs and the face keeps its old UVs.
            if (L.Count() == T.Count()) {
                for (int i = 0; i < L.Count(); i++) {
                    Pairs.emplace_back(L[i], int(T[i]));
                }
                for (int i = 2; i + 1 < T.Count(); i++) {
                    if (int(T[0]) >= UVVerts.Count() || int(T[i]) >= UVVerts.Count() || int(T[i - 1]) >= UVVerts.Count()) {
                        continue;
                    }
                    const uv_vertexx &a = UVVerts[int(T[0])], &b = UVVerts[int(T[i - 1])], &c = UVVerts[int(T[i])];
                    // Adds minus twice the signed area of each fan triangle. For UVs (0,0), (1,0),
                    // (0,1) it adds 0*0 - 1*1 = -1, so counterclockwise faces end with S below 0.
                    S += (c.u - a.u) * (b.v - a.v) - (c.v - a.v) * (b.u - a.u);
                }
            }
        }
        CornerLoop(*P, P->CarcassCorners, unsigned(k), Base);
        List.clear();
        for (unsigned int c : Base) {
            if (int(c) >= P->Corners.Count()) {
                continue;
            }
            const VertexUV &Old = P->Corners[int(c)];
            int A = -1;
            for (const auto &pr : Pairs) {
                if (pr.first == Old.PosIndex) {
                    A = pr.second;
                    break;
                }
            }
            // A face the unwrap left without UVs keeps its corner (and so its place in the
            // mesh) with the UV it had.
            const auto Key = std::make_tuple(Old.PosIndex, Old.NormalIndex, A >= 0 ? int64_t(A) : -1 - int64_t(c), S <= 0);
            auto it = Made.find(Key);
            if (it == Made.end()) {
                VertexUV n = Old;
                if (A >= 0 && A < UVVerts.Count()) {
                    n.UV = cVec2(UVVerts[A].u, UVVerts[A].v);
                }
                it = Made.emplace(Key, unsigned(New.Add(n))).first;
            }
            List.push_back(it->second);
        }
        // Base was copied out before this, so the face's lists can be emptied and refilled.
        // P->Corners must stay as it is until the face loop ends, because later faces still hold
        // old indices.
        P->FaceCorners.del(unsigned(k), -1);
        P->CarcassCorners.del(unsigned(k), -1);
        for (unsigned int n : List) {
            P->FaceCorners.add(unsigned(k), n);
            P->CarcassCorners.add(unsigned(k), n);
        }
    }
    P->Corners.Clear();
    for (int i = 0; i < New.Count(); i++) {
        P->Corners.Add(New[i]);
    }
    P->CreateUVEdgesInfo();
}

// Returns 1 once the UVs are written and 0 if there are none or the user declines, in which case
// the mesh is unchanged. The target is PMS in every case. fromUVRoom also moves faces to their
// parents' UV sets and flips v, secondUV takes the UVs from ApplyScratch, and snap finds parent
// vertices by distance where no weights exist.
int ClusteredMesh::ApplyUVSet(bool fromUVRoom, bool secondUV, bool snap) {
    if (UVVerts.Count() == 0) {
        UvSetHooks::ShowModalMessageBox(TextManager::GetText("NO_UV_SET_MSG"), TextManager::GetText("UV_SET_WARN"),
                                        StdButtons::Ok(), 0, nullptr, nullptr, nullptr, 0);
        return 0;
    }
    if (UvSetHooks::ShowModalMessageBox(TextManager::GetText("UV_NO_UNDO"), TextManager::GetText("UV_SET_WARN"),
                                        StdButtons::OkCancel(), 0, nullptr, nullptr, nullptr, 0) != 1) {
        return 0;
    }
    PolyMesh &P = PMS;
    UndoMaster::RemoveAllFromDisk();
    if (fromUVRoom) {
        ModelPointsScope::CreateRUvHash(&P);
    }
    // 4. parents and position weights
    DynArray<unsigned int> Parent;
    CreateParentList(P, Parent);
    DynArray<VertexWeight, 15> PosW;
    // Has to happen before the corners are renumbered and SubdWeightList is rebuilt below, since
    // the stored weights refer to the old corner numbers.
    ConvertUV_w_to_Pos(P.SubdWeightList, PosW);
    P.OrigUVSet.UV.Clear();
    P.OrigUVSet.Indices.Clear();
    P.PList.Clear();
    P.InvPList.Clear();
    CreateParentList(P, P.PList);
    const int NF = P.Faces.Count();
    // Gives -1 for a face past the end of the parent list and for a parent number outside this
    // mesh's Faces, so callers need just one test.
    auto ParentOf = [&](int f) -> int {
        const int p = f < Parent.Count() ? int(Parent[f]) : -1;
        return p >= 0 && p < Faces.Count() ? p : -1;
    };
    DynArray<unsigned int> L, T;
    // A parent whose slot has no vertex loop (a reference set the room left out) carries
    // nothing: its children keep what they had.
    auto Carries = [&](int p) { return p >= 0 && FaceVerts.get(unsigned(p)) != nullptr; };
    // 5. UV sets follow the parents
    if (fromUVRoom) {
        for (int f = 0; f < NF; f++) {
            const int p = ParentOf(f);
            // A face already in its parent's set is skipped and so keeps its material; one that
            // moves takes the first material listed in the new set.
            if (!Carries(p) || P.Faces[f].UVSetIndex == Faces[p].uvSet) {
                continue;
            }
            const int s = Faces[p].uvSet;
            P.Faces[f].UVSetIndex = P.Faces[f].RTIndex = int16_t(s);
            if (s >= 0 && s < P.UVSets.Count() && P.UVSets[s] != nullptr && P.UVSets[s]->MtlsList.Count() > 0 &&
                P.UVSets[s]->MtlsList[0] != nullptr) {
                P.Faces[f].MtlIndex = uint16_t(P.UVSets[s]->MtlsList[0]->MtlIndex);
            }
        }
    }
    // 6. combinations of parent-level vertices
    std::unordered_map<unsigned int, std::vector<Combo>> Comb;
    for (int i = 0; i < PosW.Count(); i++) {
        const unsigned int a = PosW[i].Corner, b = PosW[i].Source;
        const float w = PosW[i].Weight;
        auto bi = Comb.find(b);
        if (bi != Comb.end() && !bi->second.empty()) {
            // A copy is needed because Comb[a] may insert and rehash, which invalidates bi, and
            // because a may equal b, in which case the loop would append to the list it walks.
            const std::vector<Combo> From = bi->second;
            std::vector<Combo> &A = Comb[a];
            for (const Combo &e : From) {
                auto it = std::find_if(A.begin(), A.end(), [&](const Combo &c) { return c.v == e.v; });
                if (it != A.end()) {
                    it->x += e.x * w;
                } else {
                    A.push_back(Combo{e.x * w, e.v});
                }
                if (e.v == b) {
                    for (Combo &c : Comb[b]) {
                        if (c.v == b) {
                            c.x += w;
                        }
                    }
                }
            }
        } else {
            // Appended without merging. If 10 is half 1 and half 2, and 20 is half 10 and half 1,
            // the list of 20 becomes 0.25 of 1, 0.25 of 2 and 0.5 of 1; the shares are summed
            // where they are used.
            Comb[a].push_back(Combo{w, b});
        }
    }
    // 7 and 8. new UVs, shared by vertex, normal, orientation and UV
    DynArray<VertexUV, 15> New;
    std::map<std::tuple<uint32_t, uint32_t, bool>, std::vector<unsigned int>> ByKey;
    // Holds indices into New, which are not the final corner numbers; Order translates them when
    // the tables are refilled.
    std::vector<std::vector<unsigned int>> NewLoop(static_cast<size_t>(NF));
    std::vector<int> OldToNew(size_t(P.Corners.Count()), -1);
    std::vector<uint8_t> KeptCorner; // per new corner: copied unchanged, so not flipped either
    std::vector<unsigned int> Loop;
    std::vector<VertexUV> Rec;
    const float Scale = P.ModelScale != 0 ? P.ModelScale : 1.0f;
    for (int f = 0; f < NF; f++) {
        CornerLoop(P, P.FaceCorners, unsigned(f), Loop);
        const int p = ParentOf(f);
        // Corners of such faces are copied once each through OldToNew and are not entered in
        // ByKey, so a face with new UVs never shares a corner with them and the kept flag is
        // unambiguous.
        if (!Carries(p)) {
            for (unsigned int c : Loop) {
                if (int(c) >= P.Corners.Count()) {
                    continue;
                }
                if (OldToNew[c] < 0) {
                    OldToNew[c] = New.Add(P.Corners[int(c)]);
                    // The resize also writes 0 for corners that other faces have added since the
                    // last kept one.
                    KeptCorner.resize(size_t(New.Count()), 0);
                    KeptCorner[size_t(OldToNew[c])] = 1;
                }
                NewLoop[size_t(f)].push_back(unsigned(OldToNew[c]));
            }
            continue;
        }
        LoopOf(unsigned(p), L);
        UVLoopOf(unsigned(p), T);
        // Finds vertex v on the parent's loop and returns its UV pair; uv2 falls back to uv where
        // ApplyScratch has no entry at that index. It fails for a vertex that is not on this
        // parent, which keeps UVs of neighbouring islands out of the blend.
        auto UVOf = [&](unsigned int v, cVec2 &uv, cVec2 &uv2) {
            for (int i = 0; i < L.Count() && i < T.Count(); i++) {
                if (L[i] == v && int(T[i]) < UVVerts.Count()) {
                    uv = cVec2(UVVerts[int(T[i])].u, UVVerts[int(T[i])].v);
                    uv2 = int(T[i]) < ApplyScratch.Count() ? cVec2(ApplyScratch[int(T[i])].u, ApplyScratch[int(T[i])].v) : uv;
                    return true;
                }
            }
            return false;
        };
        Rec.clear();
        for (unsigned int c : Loop) {
            if (int(c) >= P.Corners.Count()) {
                continue;
            }
            VertexUV r = P.Corners[int(c)];
            const unsigned int q = r.PosIndex;
            cVec2 uv(0, 0), uv2(0, 0);
            float wsum = 0;
            auto ci = Comb.find(q);
            if (ci != Comb.end() && !ci->second.empty()) {
                for (const Combo &e : ci->second) {
                    cVec2 a, b;
                    // Terms off this parent's loop are left out and the division by wsum makes up
                    // for them. With shares 0.5, 0.25 and 0.25 and the last one missing, wsum is
                    // 0.75 and the others count as 2/3 and 1/3.
                    if (UVOf(e.v, a, b)) {
                        uv += a * e.x;
                        uv2 += b * e.x;
                        wsum += e.x;
                    }
                }
            } else if (snap && int(q) < P.Positions.Count()) {
                // Verts are divided by Scale before the comparison, so the limit is 0.01 in their
                // own units: at Scale 10 the search starts from 0.001. Without a vertex closer
                // than that, wsum stays 0 and the corner gets UV (0, 0).
                float Best = 0.01f / Scale;
                int Found = -1;
                for (int i = 0; i < L.Count() && i < T.Count(); i++) {
                    const float d = (Verts[int(L[i])] / Scale - P.Positions[int(q)].Pos).Length();
                    if (d < Best) {
                        Best = d;
                        Found = i;
                    }
                }
                if (Found >= 0 && UVOf(L[Found], uv, uv2)) {
                    wsum = 1;
                }
            } else if (UVOf(q, uv, uv2)) {
                wsum = 1;
            }
            if (wsum != 0) {
                uv = uv / wsum;
                uv2 = uv2 / wsum;
            }
            // UV0 holds the other UV set only during the rebuild calls below; near the end it is
            // overwritten with UV for every corner not kept.
            if (secondUV) {
                r.UV = uv2;
                r.UV0 = uv;
            } else {
                r.UV = uv;
                r.UV0 = uv;
            }
            Rec.push_back(r);
        }
        // The last record repeats the first to close the loop, so it is left out of the area sum
        // and the sharing, and the loop is closed again afterwards. An empty loop gives 0.
        const int n = int(Rec.size()) > 0 ? int(Rec.size()) - 1 : 0;
        float S = 0;
        for (int k = 1; k + 1 < n; k++) {
            const cVec2 a = Rec[size_t(k)].UV - Rec[0].UV, b = Rec[size_t(k + 1)].UV - Rec[0].UV;
            S += a.x * b.y - a.y * b.x;
        }
        std::vector<unsigned int> &Out = NewLoop[size_t(f)];
        for (int k = 0; k < n; k++) {
            const VertexUV &r = Rec[size_t(k)];
            // Mirrored and unmirrored faces never share a corner, even at equal UVs. The sign is
            // taken before v is flipped, which reverses all changed faces alike and so leaves the
            // grouping valid.
            std::vector<unsigned int> &Same = ByKey[std::make_tuple(r.PosIndex, r.NormalIndex, S > 0)];
            int Found = -1;
            for (unsigned int i : Same) {
                const cVec2 d = New[int(i)].UV - r.UV;
                // Squared distance, so UVs closer than 0.00001 count as equal. UV0 is not
                // compared; a shared corner keeps that of the face that made it.
                if (d.x * d.x + d.y * d.y < 1e-10f) {
                    Found = int(i);
                    break;
                }
            }
            if (Found < 0) {
                Found = New.Add(r);
                Same.push_back(unsigned(Found));
            }
            Out.push_back(unsigned(Found));
        }
        if (!Out.empty()) {
            Out.push_back(Out[0]);
        }
    }
    // 9. base-face corner lists
    std::unordered_map<unsigned int, std::vector<int>> Children;
    for (int f = 0; f < NF; f++) {
        // Uses the raw parent number instead of ParentOf, so children that kept their old corners
        // are listed too and their base faces can still find corners below.
        const int p = f < Parent.Count() ? int(Parent[f]) : -1;
        if (p >= 0) {
            Children[unsigned(p)].push_back(f);
        }
    }
    std::vector<unsigned int> Keys;
    {
        hash_context c;
        while (auto *r = P.CarcassCorners.next_key(c)) {
            if (Keys.empty() || Keys.back() != r->key) {
                Keys.push_back(r->key);
            }
        }
        std::sort(Keys.begin(), Keys.end());
        // Each base face must appear once, otherwise its loop would be added to the table twice.
        Keys.erase(std::unique(Keys.begin(), Keys.end()), Keys.end());
    }
    std::unordered_map<unsigned int, std::vector<unsigned int>> NewBase;
    for (unsigned int k : Keys) {
        CornerLoop(P, P.CarcassCorners, k, Loop);
        std::vector<unsigned int> &Out = NewBase[k];
        const std::vector<int> &Ch = Children[k];
        for (unsigned int c : Loop) {
            if (int(c) >= P.Corners.Count()) {
                continue;
            }
            const uint32_t q = P.Corners[int(c)].PosIndex;
            int Found = -1;
            // A base corner becomes the first new corner at its position among the children's
            // loops. The closing repeat finds the same one, so the loop stays closed; a position
            // no child uses is dropped.
            for (size_t i = 0; i < Ch.size() && Found < 0; i++) {
                const std::vector<unsigned int> &NL = NewLoop[size_t(Ch[i])];
                for (size_t j = 0; j + 1 < NL.size(); j++) {
                    if (New[int(NL[j])].PosIndex == q) {
                        Found = int(NL[j]);
                        break;
                    }
                }
            }
            if (Found >= 0) {
                Out.push_back(unsigned(Found));
            }
        }
    }
    // 10. corners named by a base list first
    std::vector<int> Order(size_t(New.Count()), -1);
    int Next = 0;
    std::vector<uint8_t> InBase(size_t(New.Count()), 0);
    for (auto &kv : NewBase) {
        for (unsigned int i : kv.second) {
            InBase[i] = 1;
        }
    }
    for (int pass = 0; pass < 2; pass++) {
        for (int i = 0; i < New.Count(); i++) {
            // The first pass numbers corners used by a base loop, the second all others, each in
            // their existing order. With InBase 0, 1, 0, 1 the resulting Order is 2, 0, 3, 1.
            if ((InBase[size_t(i)] != 0) == (pass == 0)) {
                Order[size_t(i)] = Next++;
            }
        }
    }
    // From here old corner numbers mean nothing. All reads through them, for the weights, face
    // loops and base loops, have to be finished by now.
    P.Corners.Clear();
    P.Corners.Add(VertexUV{}, New.Count());
    KeptCorner.resize(size_t(New.Count()), 0);
    // Indexed by final corner number and still read after the rebuild calls at the end, so those
    // calls must not add, remove or reorder corners.
    std::vector<uint8_t> Kept(size_t(New.Count()), 0);
    for (int i = 0; i < New.Count(); i++) {
        P.Corners[Order[size_t(i)]] = New[i];
        Kept[size_t(Order[size_t(i)])] = KeptCorner[size_t(i)];
    }
    P.FaceCorners.reset();
    for (int f = 0; f < NF; f++) {
        for (unsigned int i : NewLoop[size_t(f)]) {
            P.FaceCorners.add(unsigned(f), unsigned(Order[i]));
        }
    }
    P.CarcassCorners.reset();
    for (unsigned int k : Keys) {
        for (unsigned int i : NewBase[k]) {
            P.CarcassCorners.add(k, unsigned(Order[i]));
        }
        NewBase[k].clear();
    }
    // 11.
    MarkCells(P);
    // 12. weights towards the parents' corners
    P.SubdWeightList.Clear();
    for (int f = 0; f < NF; f++) {
        const int p = ParentOf(f);
        if (!Carries(p)) {
            continue;
        }
        std::vector<unsigned int> Base;
        CornerLoop(P, P.CarcassCorners, unsigned(p), Base);
        std::vector<unsigned int> Done;
        CornerLoop(P, P.FaceCorners, unsigned(f), Loop);
        for (unsigned int u : Loop) {
            if (std::find(Done.begin(), Done.end(), u) != Done.end()) {
                continue;
            }
            Done.push_back(u);
            auto ci = Comb.find(P.Corners[int(u)].PosIndex);
            if (ci == Comb.end()) {
                continue;
            }
            std::vector<std::pair<unsigned int, float>> Sum;
            for (const Combo &e : ci->second) {
                for (unsigned int b : Base) {
                    if (P.Corners[int(b)].PosIndex == e.v) {
                        auto it = std::find_if(Sum.begin(), Sum.end(), [&](auto &s) { return s.first == b; });
                        if (it != Sum.end()) {
                            // Merges repeated terms of one vertex: shares of 0.25 and 0.5 of the
                            // same parent vertex become a single weight of 0.75.
                            it->second += e.x;
                        } else {
                            Sum.emplace_back(b, e.x);
                        }
                        break;
                    }
                }
            }
            for (auto &s : Sum) {
                P.SubdWeightList.Add(VertexWeight{u, s.first, s.second});
            }
        }
    }
    // 13. the room's v runs the other way
    if (fromUVRoom) {
        // Runs over corners and not over faces, so a corner shared by several faces is flipped
        // exactly once.
        for (int i = 0; i < P.Corners.Count(); i++) {
            if (Kept[size_t(i)] != 0) {
                continue;
            }
            P.Corners[i].UV.y = 1 - P.Corners[i].UV.y;
            P.Corners[i].UV0.y = 1 - P.Corners[i].UV0.y;
        }
    }
    // 14 to 16. everything that depends on UVs; the per-texel stores recomposite every tile.
    P.CreateEdgesIndex();
    for (int i = 0; i < P.RenderTargets.Count(); i++) {
        if (P.RenderTargets[i] != nullptr && P.RenderTargets[i]->PaintStore != nullptr) {
            P.RenderTargets[i]->PaintStore->FullRefresh = true;
        }
    }
    if (!fromUVRoom) {
        P.Apply_MT_Normals(0, 0, 0);
    } else {
        bool Stores = false;
        for (int i = 0; i < P.RenderTargets.Count(); i++) {
            MRenderTarget *t = P.RenderTargets[i];
            if (t == nullptr) {
                continue;
            }
            // Pointers are used so that the reset to -1 reaches the render target itself. It
            // happens even without a render system, so no old handle remains.
            for (int32_t *h : {&t->ColorTexture, &t->NormalTexture}) {
                if (*h != -1 && IRS != nullptr) {
                    IRS->DeleteTexture(*h);
                }
                *h = -1;
            }
            // One target with a PaintStore is enough to send the whole mesh down the first branch
            // below.
            Stores = Stores || t->PaintStore != nullptr;
        }
        if (Stores) {
            P.CreateTangentSpace(P.FaceCorners, false, true);
            P.CalcNormals();
            P.CreateTangentSpace(P.FaceCorners, false, true);
            P.ResizeMesh(-1, -1);
            P.CreateMeshes();
        } else {
            P.CreateMultiRenderTargets(0);
            P.ResizeMesh(0, -1);
            P.CreateMeshes();
            P.SetAllDirty();
        }
    }
    P.PutFacesInCells();
    P.SetAllDirty();
    MarkCells(P);
    P.CreateMeshes();
    for (int i = 0; i < P.Positions.Count(); i++) {
        P.Positions[i].Dirty = 0;
    }
    for (int i = 0; i < P.Corners.Count(); i++) {
        if (Kept[size_t(i)] == 0) {
            P.Corners[i].UV0 = P.Corners[i].UV;
        }
    }
    P.CreateUVEdgesInfo();
    P.ClearRT();
    return 1;
}

// Unwraps P from automatic seams and replaces all its UV sets and render targets with a single one
// of each. P is left as it was if the clustered mesh cannot be allocated.
void PerformFullUnwrap(PolyMesh *P, bool Smooth, float Aspect) {
    if (P == nullptr) {
        return;
    }
    std::unique_ptr<ClusteredMesh> M(new (std::nothrow) ClusteredMesh);
    if (M == nullptr) {
        comms::CoreError("Full unwrap: out of memory; the mesh keeps its UVs");
        return;
    }
    M->CreateFromPMS(P, false);
    M->UVAspect = Aspect;
    // The name is taken now because the set it comes from is deleted further down.
    _str Name;
    Name.Assign("Default");
    if (P->UVSets.Count() > 0 && P->UVSets[0] != nullptr) {
        Name.Assign(P->UVSets[0]->Name.cpchar() != nullptr ? P->UVSets[0]->Name.cpchar() : "");
    }
    // Smoothing evens out the normals the seams are cut by; the paint mesh keeps its positions.
    if (Smooth) {
        M->SmoothWithCC();
    }
    M->CalcFacesNormals();
    // Earlier seams and clusters are cleared first, so the unwrap follows just those AutoEdges
    // makes from the normals computed above.
    M->Seams.reset();
    M->EraseClusters();
    M->AutoEdges(true);
    M->UnwrapDirectly();
    M->ApplyUVtoPMS(P);
    M.reset();
    for (int i = 0; i < P->Corners.Count(); i++) {
        P->Corners[i].UV0 = P->Corners[i].UV;
    }
    int W = 0, H = 0;
    for (int i = 0; i < P->UVSets.Count(); i++) {
        if (P->UVSets[i] != nullptr) {
            // Width and height are maximised separately, so sets of 1024x4096 and 2048x2048 give
            // 2048x4096. The sizes must be gathered before the sets and targets are deleted.
            W = std::max(W, int(P->UVSets[i]->uvTexSizeX));
            H = std::max(H, int(P->UVSets[i]->uvTexSizeY));
        }
    }
    for (int i = 0; i < P->RenderTargets.Count(); i++) {
        if (P->RenderTargets[i] != nullptr) {
            W = std::max(W, int(P->RenderTargets[i]->rtSizeX));
            H = std::max(H, int(P->RenderTargets[i]->rtSizeY));
        }
    }
    if (W <= 0 || H <= 0) {
        W = H = 2048;
    }
    P->UVSets.DeleteAll();
    P->RenderTargets.DeleteAll();
    RTUVSet *S = new RTUVSet;
    S->uvTexSizeX = W;
    S->uvTexSizeY = H;
    S->Name.Assign(Name.cpchar() != nullptr ? Name.cpchar() : "");
    // The single set lists every material, since faces of all materials now belong to it.
    for (int m = 0; m < P->Materials.Count(); m++) {
        OneMtlInUVSet *e = new OneMtlInUVSet;
        e->MtlIndex = m;
        S->MtlsList.Add(e);
    }
    P->UVSets.Add(S);
    MRenderTarget *R = new MRenderTarget;
    R->rtSizeX = W;
    R->rtSizeY = H;
    R->Name.Assign(Name.cpchar() != nullptr ? Name.cpchar() : "");
    P->RenderTargets.Add(R);
    // Only set 0 and target 0 exist now, so any other index left on a face would point past the
    // lists.
    for (int f = 0; f < P->Faces.Count(); f++) {
        P->Faces[f].UVSetIndex = 0;
        P->Faces[f].RTIndex = 0;
    }
    P->OrigUVSet.UV.Clear();
    P->OrigUVSet.Indices.Clear();
}

namespace {

// The island outline's flattening: the record built, flattened angle-based then conformal.
bool FlattenForOutline(ClusteredMesh &Mesh, unsigned int Island, DynArray<ClusterVertex> &Points,
                       DynArray<int32_t> &Triangles) {
    UnwrapCluster R;
    if (!Mesh.CreateCluster(Island, R)) {
        return false;
    }
    R.FinalizeCreation();
    if (!R.Unwrap(true)) {
        return false;
    }
    R.OptimizeRotation();
    R.UVToOrigin();
    for (int i = 0; i < R.numVerts; i++) {
        const UnwVertex &v = R.verts[i];
        Points.Add(ClusterVertex{v.pos.x, v.pos.y, v.pos.z, v.uv.x, v.uv.y});
    }
    for (int t = 0; t < R.numFaces; t++) {
        if (R.faces[t].edge == nullptr) {
            continue;
        }
        // Each triangle takes four entries: its source face, then three vertex ids read from edges
        // 3t to 3t + 2.
        Triangles.Add(R.faces[t].sourceFace);
        for (int k = 0; k < 3; k++) {
            Triangles.Add(R.edges[3 * t + k].vert->id);
        }
    }
    return true;
}

// The UV-set import: a clustered mesh of the temporary mesh's faces, its current UVs and its
// imported ones, written into the scene mesh.
bool ApplyImportedUVs(PolyMesh *Temp, PolyMesh *Scene) {
    // ApplyUVSet writes to PMS whatever it is called for, so any other scene mesh is refused here.
    if (Temp == nullptr || Scene != &PMS) {
        comms::CoreError("UV import: the UV sets can only be written into the scene mesh");
        return false;
    }
    std::unique_ptr<ClusteredMesh> M(new (std::nothrow) ClusteredMesh);
    if (M == nullptr) {
        comms::CoreError("UV import: out of memory");
        return false;
    }
    M->CreateFromPMS(Temp, false);
    // Rebuilt with one entry per corner of Temp, and ApplyScratch in step with it. The UV loops
    // made by CreateFromPMS must therefore refer to UVs by corner number.
    M->UVVerts.Clear();
    M->ApplyScratch.Clear();
    for (int i = 0; i < Temp->Corners.Count(); i++) {
        const VertexUV &c = Temp->Corners[i];
        M->UVVerts.Add(uv_vertexx{c.PosIndex, 0, c.UV.x, c.UV.y});
        M->ApplyScratch.Add(uv_vertexx{c.PosIndex, 0, c.UV0.x, c.UV0.y});
    }
    // With secondUV set, the scene's UV comes from the UV0 values copied into ApplyScratch. Set
    // assignments and the direction of v are left alone, and a declined prompt is reported as
    // false.
    return M->ApplyUVSet(false, true, true) == 1;
}

} // namespace

void UVMapper_InstallHooks() {
    RetopoServices::FlattenIsland = FlattenForOutline;
    MeshImport_Services::PerformFullUnwrap = PerformFullUnwrap;
    ImportDP_Services::ApplyClusteredUVSet = ApplyImportedUVs;
    cPaintMesh_Services::TestSubW = TestSubW;
}
