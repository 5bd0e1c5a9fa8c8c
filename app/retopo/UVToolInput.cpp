// The UV tool's input helpers: brush selection, seams and island seeds by click, the mirrored
// pick, the border path search, polygons from point lists and UV edge strips.
#include "app/retopo/MeshWalk.h"
#include "app/retopo/UV_map_Tool.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SurfaceModificator.h"
#include "app/ui/KeyState.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

using comms::cVec2;
using comms::cVec3;
using meshwalk::EdgeKey;
using meshwalk::ForEach;

namespace {

template <class T> int IndexIn(const DynArray<T> &List, const T &Value) {
    for (int i = 0; i < List.Count(); i++) {
        if (List[i] == Value) {
            return i;
        }
    }
    return -1;
}

// Adds the brush's elements not yet in Sel or, with Remove, takes out those that are.
template <class T> void Toggle(DynArray<T> &Sel, const DynArray<T> &Brush, bool Remove, DynArray<float> *Weights) {
    for (int i = 0; i < Brush.Count(); i++) {
        const int At = IndexIn(Sel, Brush[i]);
        if (Remove && At >= 0) {
            Sel.Del(At, 1);
            if (Weights != nullptr && At < Weights->Count()) {
                Weights->Del(At, 1);
            }
        } else if (!Remove && At < 0) {
            Sel.Add(Brush[i]);
            if (Weights != nullptr) {
                Weights->Add(1.0f);
            }
        }
    }
}

} // namespace

void UV_map_Tool::AddSel() {
    const bool Ctrl = _CTRL() != 0;
    if (!Ctrl && _SHIFT() == 0) {
        Mesh.SelVerts.Clear();
        Mesh.SelVertWeights.Clear();
        Mesh.SelEdges.Clear();
        Mesh.SelFaces.Clear();
    }
    if (TweakVerts) {
        DynArray<unsigned int> B;
        Mesh.CollectVertsInBrush(B);
        Toggle(Mesh.SelVerts, B, Ctrl, &Mesh.SelVertWeights);
    }
    if (TweakEdges && Mesh.Hover.EdgeV1 != -1) {
        DynArray<DWORDS2> B;
        Mesh.CollectEdgesInBrush(B);
        Toggle(Mesh.SelEdges, B, Ctrl, nullptr);
    }
    if (TweakFaces && Mesh.Hover.Face != -1) {
        DynArray<unsigned int> B;
        Mesh.CollectFacesInBrush(B);
        Toggle(Mesh.SelFaces, B, Ctrl, nullptr);
    }
}

void UV_map_Tool::ClickOnEdge(bool Add) {
    for (int i = 0; i < Mesh.SelEdges.Count(); i++) {
        const DWORDS2 e = EdgeKey(Mesh.SelEdges[i].V1, Mesh.SelEdges[i].V2);
        if (Add) {
            Mesh.Seams.add(e, 1);
        } else {
            Mesh.Seams.del(e, -1);
        }
    }
}

void UV_map_Tool::ClickOnFace(const PickResult &Picked) {
    Mesh.DeleteOutlines();
    if (Mesh.Islands.Count() > Mesh.IslandSeeds) {
        Mesh.Islands.Del(Mesh.IslandSeeds, Mesh.Islands.Count() - Mesh.IslandSeeds);
    }
    for (int i = 0; i < Mesh.Islands.Count(); i++) {
        if (Mesh.Islands[i].seedFace == Picked.Face) {
            Mesh.Islands.Del(i, 1);
            Mesh.IslandSeeds--;
            return;
        }
    }
    int Largest = 0;
    for (int i = 0; i < Mesh.Islands.Count(); i++) {
        Largest = std::max(Largest, Mesh.Islands[i].island);
    }
    Mesh.Islands.Add(ClusterInfo{Picked.Face, Largest + 1, nullptr});
    Mesh.IslandSeeds++;
}

PickResult UV_map_Tool::GetSymmetricalPick(const PickResult &Picked) {
    PickResult r;
    const int m = GeneralPen::SymmetryMask;
    if ((m & 7) == 0) {
        return r;
    }
    cVec2 Cursor;
    GetCursorPos2S(Cursor);
    for (int x = 0; x <= ((m & 1) != 0 ? 1 : 0); x++) {
        for (int y = 0; y <= ((m & 2) != 0 ? 1 : 0); y++) {
            for (int z = 0; z <= ((m & 4) != 0 ? 1 : 0); z++) {
                const int Index = x + 2 * y + 4 * z;
                if (Index == 0) {
                    continue;
                }
                if (Picked.EdgeV1 != -1) {
                    const DWORDS2 e = Mesh.GetOppPEdge(DWORDS2{unsigned(Picked.EdgeV1), unsigned(Picked.EdgeV2)});
                    r.EdgeV1 = int(e.V1);
                    r.EdgeV2 = int(e.V2);
                } else {
                    GeneralPen::PushSymmParam(Index);
                    r = Mesh.Pick(int(Cursor.x), int(Cursor.y), Picked.Vertex != -1, false, Picked.Face != -1, false,
                                  meshwalk::None);
                    GeneralPen::PopSymmParam(Index);
                }
            }
        }
    }
    return r;
}

float UV_map_Tool::FindConnector(int From, int To, DynArray<uv_NewVert> &Path, int Depth, float Length) {
    if (From < 0 || From >= Mesh.Verts.Count()) {
        return FLT_MAX;
    }
    float Best = FLT_MAX;
    DynArray<uv_NewVert> BestPath;
    bool Done = false;
    ForEach(Mesh.VertNeighbours, unsigned(From), [&](unsigned int n) {
        if (Done || int(n) >= Mesh.Verts.Count() || Mesh.EdgeFaces.size(EdgeKey(unsigned(From), n)) > 1) {
            return;
        }
        uv_NewVert e;
        e.vertex = int(n);
        e.pos = Mesh.Verts[int(n)];
        const float Cost = Length + (Mesh.Verts[int(n)] - Mesh.Verts[From]).Length();
        if (int(n) == To) {
            Path.Add(e);
            Best = Cost;
            BestPath.Clear();
            Done = true;
            return;
        }
        if (Depth <= 0) {
            Best = FLT_MAX;
            BestPath.Clear();
            Done = true;
            return;
        }
        DynArray<uv_NewVert> Copy;
        Path.CopyArrayTo(Copy);
        Copy.Add(e);
        const float c = FindConnector(int(n), To, Copy, Depth - 1, Cost);
        if (c < Best) {
            Best = c;
            Copy.CopyArrayTo(BestPath);
        }
    });
    if (Done) {
        return Best;
    }
    if (Best < FLT_MAX) {
        BestPath.CopyArrayTo(Path);
    }
    return Best;
}

void UV_map_Tool::AddPolyLine(DynArray<uv_NewVert> &Points) {
    const unsigned int Face = Mesh.GetNewFace(true, -1, -1);
    if (Points.Count() < 4) {
        return;
    }
    for (int i = 1; i < Points.Count();) {
        if ((Points[i].pos - Points[i - 1].pos).Length() < 0.01f) {
            Points.Del(i, 1);
        } else {
            i++;
        }
    }
    if (Points.Count() < 4) {
        return;
    }
    const int n = Points.Count();
    Points[n - 1] = Points[0];
    cVec3 c(0, 0, 0);
    for (int i = 1; i < n - 1; i++) {
        c += Points[i].pos;
    }
    c /= float(n - 2);
    cVec3 N(0, 0, 0);
    for (int i = 0; i + 1 < n; i++) {
        N += cVec3::Cross(Points[i].pos - c, Points[i + 1].pos - c);
    }
    const bool Reversed = cVec3::Dot(N, SurfaceModificator::ViewDir) > 0;
    auto Reverse = [&]() {
        for (int i = 0, j = n - 1; i < j; i++, j--) {
            std::swap(Points[i], Points[j]);
        }
    };
    if (Reversed) {
        Reverse();
    }
    unsigned int Prev = 0;
    for (int i = 0; i < n; i++) {
        uv_NewVert &p = i == n - 1 ? Points[0] : Points[i];
        if (p.vertex < 0 || p.vertex >= Mesh.Verts.Count()) {
            p.vertex = int(Mesh.GetNewVert(p.pos, cVec3(0, 0, 1)));
        }
        const unsigned int v = unsigned(p.vertex);
        Mesh.FaceVerts.add(Face, v);
        if (i > 0) {
            Mesh.EdgeFaces.add(EdgeKey(Prev, v), Face);
            Mesh.VertNeighbours.add_uniq(Prev, v);
            Mesh.VertNeighbours.add_uniq(v, Prev);
        }
        Prev = v;
    }
    Points[n - 1] = Points[0];
    if (Reversed) {
        Reverse();
    }
    Mesh.Cleanup(false);
    ExpandClusters();
    Mesh.CalcFacesNormals();
    Mesh.MeshChanged = true;
}

bool UV_map_Tool::ExtractStripFromEdges(DynArray<bool> &Used, DynArray<unsigned int> &Strip) {
    Strip.Clear();
    const DynArray<DWORDS2> &E = Mesh.SelUVEdges;
    while (Used.Count() < E.Count()) {
        Used.Add(false);
    }
    int Start = -1;
    for (int i = 0; i < E.Count() && Start < 0; i++) {
        if (!Used[i]) {
            Start = i;
        }
    }
    if (Start < 0) {
        return false;
    }
    Used[Start] = true;
    Strip.Add(E[Start].V1);
    Strip.Add(E[Start].V2);
    for (bool Found = true; Found;) {
        Found = false;
        for (int i = 0; i < E.Count() && !Found; i++) {
            if (Used[i]) {
                continue;
            }
            const unsigned int First = Strip[0], Last = Strip[Strip.Count() - 1];
            if (E[i].V1 == First) {
                Strip.Insert(0, E[i].V2);
            } else if (E[i].V2 == First) {
                Strip.Insert(0, E[i].V1);
            } else if (E[i].V1 == Last) {
                Strip.Add(E[i].V2);
            } else if (E[i].V2 == Last) {
                Strip.Add(E[i].V1);
            } else {
                continue;
            }
            Used[i] = true;
            Found = true;
        }
    }
    const unsigned int a = Strip[0], b = Strip[Strip.Count() - 1];
    if (int(a) < Mesh.UVVerts.Count() && int(b) < Mesh.UVVerts.Count()) {
        const float du = Mesh.UVVerts[int(b)].u - Mesh.UVVerts[int(a)].u;
        const float dv = Mesh.UVVerts[int(b)].v - Mesh.UVVerts[int(a)].v;
        if (std::fabs(du) > std::fabs(dv) ? du < 0 : dv < 0) {
            for (int i = 0, j = Strip.Count() - 1; i < j; i++, j--) {
                std::swap(Strip[i], Strip[j]);
            }
        }
    }
    return Strip.Count() > 0;
}
