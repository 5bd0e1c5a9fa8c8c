// The island outline: flattening one island with per-face stretch, and the worker that does
// it off the main thread on a copy of the island.
#include "app/retopo/ClusterThreadStorage.h"
#include "app/retopo/MeshWalk.h"
#include "app/retopo/RetopoServices.h"
#include "app/retopo/UV_map_Tool.h"

#include <cmath>
#include <unordered_map>

using comms::cVec3;
using meshwalk::EdgeKey;

// Flattens one mesh island into an outline with UVs scaled to the unit square and a stretch value
// per face, and does so on a background thread. The main thread copies the island into a request,
// and ClustersThreadProc runs ClusteredMesh::CalcClusterInfo on that copy and turns the copy's
// face numbers back into the mesh's. The request then passes through Finished to StoreFinished,
// which moves the outline into the mesh. The running flag bars a second start, and whoever takes
// the request out of Finished owns it.
ClusterPoly *ClusteredMesh::CalcClusterInfo(unsigned int Island) {
    int k = 0;
    for (int f = 0; f < Faces.Count(); f++) {
        k += Faces[f].island == int(Island) && FaceVerts.get(unsigned(f)) != nullptr ? 1 : 0;
    }
    // An empty or oversized island yields an empty outline; null is left to mean that flattening
    // failed. 10000 faces are still flattened, 10001 are not.
    if (k == 0 || k > 10000) {
        return new ClusterPoly;
    }
    const int Count = Faces.Count();
    ClusterPoly *Out = new ClusterPoly;
    DynArray<int32_t> Tris;
    if (!RetopoServices::FlattenIsland(*this, Island, Out->points, Tris) || Faces.Count() != Count) {
        delete Out;
        return nullptr;
    }
    float umin = 1e7f, vmin = 1e7f, umax = -1e7f, vmax = -1e7f;
    for (int i = 0; i < Out->points.Count(); i++) {
        umin = std::fmin(umin, Out->points[i].u);
        umax = std::fmax(umax, Out->points[i].u);
        vmin = std::fmin(vmin, Out->points[i].v);
        vmax = std::fmax(vmax, Out->points[i].v);
    }
    Out->width = umax - umin;
    Out->height = vmax - vmin;
    // Both axes share one divisor, so the outline keeps its proportions: extents of 4 by 2 end as
    // 1 by 0.5. The width and height fields keep the unscaled 4 and 2.
    const float s = std::fmax(Out->width, Out->height);
    // A collapsed island keeps its UVs rather than dividing by zero.
    if (s > 0) {
        for (int i = 0; i < Out->points.Count(); i++) {
            Out->points[i].u = (Out->points[i].u - umin) / s;
            Out->points[i].v = (Out->points[i].v - vmin) / s;
        }
    }
    float Largest = 0;
    const int NP = Out->points.Count();
    for (int t = 0; t + 3 < Tris.Count(); t += 4) {
        const int f = Tris[t], a = Tris[t + 1], b = Tris[t + 2], c = Tris[t + 3];
        if (f < 0 || f >= Faces.Count() || a < 0 || b < 0 || c < 0 || a >= NP || b >= NP || c >= NP) {
            continue;
        }
        // A triangle takes five entries: 3, the face, then three point indices. ClustersThreadProc
        // depends on this stride to find the face entries.
        for (int32_t v : {3, f, a, b, c}) {
            Out->polygons.Add(v);
        }
        const ClusterVertex &A = Out->points[a], &B = Out->points[b], &C = Out->points[c];
        const float Area = 0.5f * cVec3::Cross(cVec3(B.x - A.x, B.y - A.y, B.z - A.z), cVec3(C.x - A.x, C.y - A.y, C.z - A.z)).Length();
        const float UVArea = 0.5f * std::fabs((B.u - A.u) * (C.v - A.v) - (C.u - A.u) * (B.v - A.v));
        // The ratio is UV area per surface area: 0.5 over 2 gives 0.25. A triangle without surface
        // area gets 0 instead of a division by zero.
        Faces[f].stretch = Area > 0 ? UVArea / Area : 0.0f;
        Largest = std::fmax(Largest, Faces[f].stretch);
    }
    for (int f = 0; f < Faces.Count(); f++) {
        if (Faces[f].island == int(Island)) {
            Faces[f].stretch = Largest > 0 ? Faces[f].stretch / Largest : 0.0f;
        }
    }
    return Out;
}

ClusterThreadStorage::~ClusterThreadStorage() {
    // The worker writes to Finished and running in this object, so it must have ended before the
    // leftover request is freed and the members go.
    if (thread != 0) {
        comms::cThread::WaitThread(thread);
    }
    delete Finished.exchange(nullptr);
}

void ClusterThreadStorage::CalcClusterInfo(int Island, UV_map_Tool *Tool) {
    if (running.load() != 0 || Tool == nullptr) {
        return;
    }
    if (thread != 0) {
        comms::cThread::WaitThread(thread); // it has ended: running is cleared last
        thread = 0;
    }
    ClusteredMesh &M = Tool->Mesh;
    OutlineRequest *R = new OutlineRequest;
    R->Owner = this;
    R->Island = Island;
    R->FaceCount = M.Faces.Count();
    DynArray<unsigned int> Island_;
    for (int f = 0; f < M.Faces.Count(); f++) {
        if (M.Faces[f].island == Island && M.FaceVerts.get(unsigned(f)) != nullptr) {
            Island_.Add(unsigned(f));
        }
    }
    // A larger island is not previewed: the empty copy gives the empty outline.
    if (Island_.Count() <= 10000) {
        ClusteredMesh &C = R->Copy;
        std::unordered_map<unsigned int, unsigned int> V, U;
        DynArray<unsigned int> L, T;
        // Gives a mesh vertex its number in the copy, adding it at first sight: vertices 40, 7, 40
        // become 0, 1, 0.
        auto Vert = [&](unsigned int v) {
            auto it = V.emplace(v, unsigned(C.Verts.Count()));
            if (it.second) {
                C.Verts.Add(M.Verts[int(v)]);
                C.Normals.Add(int(v) < M.Normals.Count() ? M.Normals[int(v)] : cVec3(0, 0, 0));
            }
            return it.first->second;
        };
        for (int i = 0; i < Island_.Count(); i++) {
            const unsigned int f = Island_[i];
            MeshFaceInfo fi = M.Faces[int(f)];
            fi.layer = 0;
            const unsigned int cf = unsigned(C.Faces.Add(fi));
            R->SourceFace.push_back(int(f));
            M.ToDA(f, L);
            for (int k = 0; k < L.Count(); k++) {
                L[k] = Vert(L[k]);
            }
            C.FromDA(cf, L);
            M.ToDAUV(f, T);
            for (int k = 0; k < T.Count(); k++) {
                const unsigned int u = T[k];
                // One UV index out of range drops the whole UV loop; the face itself stays in the
                // copy without UVs.
                if (int(u) >= M.UVVerts.Count()) {
                    T.Clear();
                    break;
                }
                auto it = U.emplace(u, unsigned(C.UVVerts.Count()));
                if (it.second) {
                    uv_vertexx x = M.UVVerts[int(u)];
                    x.vertex = Vert(x.vertex);
                    C.UVVerts.Add(x);
                }
                T[k] = it.first->second;
            }
            C.FromDAUV(cf, T);
            // The closed loop is read again, so the side from the last corner to the first is
            // tested for a seam too. Its corners are already in V.
            M.LoopOf(f, L);
            for (int k = 1; k < L.Count(); k++) {
                if (M.Seams.get(EdgeKey(L[k - 1], L[k])) != nullptr) {
                    C.Seams.add_once(EdgeKey(V[L[k - 1]], V[L[k]]), 1);
                }
            }
        }
        C.CreateTopoLists();
    }
    // These are set before the thread exists: a quick worker could otherwise clear running first,
    // and the late store of 1 would block later requests.
    running = 1;
    Tool->KeepOutline = true;
    island = Island;
    tool = Tool;
    thread = comms::cThread::CreateThread(ClustersThreadProc, R);
    if (thread == 0) {
        delete R;
        running = 0;
    }
}

OutlineRequest::~OutlineRequest() { delete Result; }

void ClustersThreadProc(void *Arg) {
    OutlineRequest *R = static_cast<OutlineRequest *>(Arg);
    ClusterThreadStorage *S = R->Owner;
    try {
        R->Result = R->Copy.CalcClusterInfo(unsigned(R->Island));
        if (R->Result != nullptr) {
            for (int i = 1; i < R->Result->polygons.Count(); i += 5) {
                R->Result->polygons[i] = R->SourceFace[size_t(R->Result->polygons[i])];
            }
        }
    } catch (...) {
        // A failure becomes a null Result. The request is still handed over and running still
        // cleared, so another outline can start.
        delete R->Result;
        R->Result = nullptr;
    }
    // An earlier request nobody has taken comes back from the exchange and is freed. R must not be
    // touched afterwards, as StoreFinished may already have deleted it.
    delete S->Finished.exchange(R);
    S->running = 0;
}

bool ClusterThreadStorage::StoreFinished() {
    OutlineRequest *R = Finished.exchange(nullptr);
    if (R == nullptr || tool == nullptr) {
        delete R;
        return false;
    }
    ClusteredMesh &M = tool->Mesh;
    // Island numbers start at 1, so island 1 is stored in Islands[0].
    const bool Keep = tool->KeepOutline && R->Island >= 1 && R->Island <= M.Islands.Count() &&
                      M.Faces.Count() == R->FaceCount;
    if (Keep) {
        delete M.Islands[R->Island - 1].outline;
        M.Islands[R->Island - 1].outline = R->Result;
        // The mesh owns the outline now; without this the request's destructor would free it.
        R->Result = nullptr;
        for (size_t c = 0; c < R->SourceFace.size(); c++) {
            M.Faces[R->SourceFace[c]].stretch = R->Copy.Faces[int(c)].stretch;
        }
    }
    delete R;
    return Keep;
}
