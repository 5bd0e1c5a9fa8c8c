// The five converters share one walk of the polygon stream that yields each polygon's usable
// corners; counting and filling use the same walk, so the arrays are sized for exactly what is
// written.
#include "app/MC/voxel/StaticFromRawMesh.h"

#include "app/MC/voxel/FastInvSqrt.h"
#include "app/render/IRenderSystem.h"
#include "app/render/Mesh.h"
#include "comms/platform/cLog.h"
#include "comms/render/RenderLookup.h"
#include "comms/render/cRender.h"
#include "comms/render/cVertex.h"
#include "excomms/cMeshConatainer.h"

#include <cstdint>
#include <new>
#include <vector>

using comms::cLog;
using comms::cMeshConatainer;
using comms::cVec2;
using comms::cVec3;
using Textured = comms::cVertex::PositionNormalTextured;
using Plain = comms::cVertex::PositionNormal;

namespace {

constexpr int MaxShortIndexVertices = 59999;

// One polygon of the stream: its header's record index, object and usable corners.
struct PolyView {
    int Record;
    int Object;
    int Corners; // the header's corner count
    std::vector<int> Used; // record indices of the usable corners
};

// Walks the stream, calling f for every polygon with its usable corners (a corner is usable when
// Usable(corner) holds). Bad is raised once for every corner skipped. Stops at a header whose
// count is negative or runs past the end.
template <class UsableF, class F> void WalkPolys(const cMeshConatainer &m, UsableF Usable, int &Bad, F f) {
    const int R = m.Polys.Count();
    PolyView v;
    for (int h = 0; h < R;) {
        const int n = m.Polys[h][0];
        if (n < 0 || n > R - h - 1) {
            Bad++;
            break;
        }
        v.Record = h;
        v.Object = m.Polys[h][2];
        v.Corners = n;
        v.Used.clear();
        for (int i = 0; i < n; i++) {
            if (Usable(m.Polys[h + 1 + i])) {
                v.Used.push_back(h + 1 + i);
            } else {
                Bad++;
            }
        }
        f(v);
        h += n + 1;
    }
}

// Flags per object: its name holds "_negative" (letter case counted).
std::vector<char> NegativeObjects(const cMeshConatainer &m) {
    std::vector<char> Neg(size_t(m.Objects.Count()), 0);
    for (int i = 0; i < m.Objects.Count(); i++) {
        Neg[size_t(i)] = m.Objects[i].Name.IndexOf("_negative") >= 0 ? 1 : 0;
    }
    return Neg;
}

bool IsNegative(const std::vector<char> &Neg, int Object) {
    return Object >= 0 && size_t(Object) < Neg.size() && Neg[size_t(Object)] != 0;
}

void LogSkipped(const char *Who, int Bad) {
    if (Bad > 0) {
        cLog::Warning("%s: %d damaged polygon corners skipped", Who, Bad);
    }
}

// Index writer for a mesh of NV vertices: 16-bit up to MaxShortIndexVertices, else 32-bit.
class Indices {
public:
    bool Start(StaticMesh &Mesh, int NV) {
        Wide = NV > MaxShortIndexVertices;
        if (Wide) {
            I32 = Mesh.getIndices4();
        } else {
            I16 = Mesh.getIndices();
        }
        return Wide ? I32 != nullptr : I16 != nullptr;
    }
    void Add(int i) {
        if (Wide) {
            I32[n++] = uint32_t(i);
        } else {
            I16[n++] = uint16_t(i);
        }
    }
    // The fan over the vertices v[0 .. count).
    template <class V> void Fan(const V &v, int Count) {
        for (int k = 2; k < Count; k++) {
            Add(v(0));
            Add(v(k - 1));
            Add(v(k));
        }
    }
    int n = 0;

private:
    bool Wide = false;
    uint16_t *I16 = nullptr;
    uint32_t *I32 = nullptr;
};

// A mesh for NV vertices and NI indices, or null (logged) when it cannot be had.
StaticMesh *NewMesh(int NV, int NI, int Format, const char *Who, size_t VertexBytes) {
    // Without a render backend the format has no size and the buffer would be too small for
    // the vertices written into it.
    if (comms::cRender::GetVertexSize(Format) < int(VertexBytes)) {
        cLog::Warning("%s: the vertex format is not known to the renderer", Who);
        return nullptr;
    }
    StaticMesh *Mesh = new (std::nothrow) StaticMesh;
    if (Mesh == nullptr) {
        cLog::Warning("%s: no memory for the mesh", Who);
        return nullptr;
    }
    Mesh->create(NV, NI, Format);
    if (Mesh->getVertexData() == nullptr) {
        cLog::Warning("%s: no memory for %d vertices", Who, NV);
        delete Mesh;
        return nullptr;
    }
    return Mesh;
}

StaticMesh *Finish(StaticMesh *Mesh, int NV, int NI, int Shader) {
    Mesh->setNInd(NI);
    Mesh->setNVert(NV);
    Mesh->unlock();
    if (Shader != -1) {
        Mesh->setShader(Shader);
    }
    return Mesh;
}

// Each function keeps its own id, looked up once per start of the render backend.
int PreviewShader(comms::cRenderCachedID &Kept, const char *Name) {
    return Kept.Get([Name] { return IRS->GetShaderID(Name, Textured::FormatID, ""); });
}

comms::cRenderCachedID RawShader, Raw2Shader, SkyShader;

// The shared-vertex forms: one vertex per position; Fill writes vertex i.
template <class Vertex, class FillF>
StaticMesh *SharedMesh(cMeshConatainer &m, int Format, const char *Who, FillF Fill, bool Negatives, int Shader) {
    m.CalcNormals();
    const int P = m.Positions.Count();
    const auto Usable = [P](const comms::cVec<int, 3> &c) { return c[0] >= 0 && c[0] < P; };
    int Bad = 0;
    long long T = 0;
    WalkPolys(m, Usable, Bad, [&](const PolyView &v) { T += v.Used.size() >= 3 ? int(v.Used.size()) - 2 : 0; });
    if (T == 0 || 3 * T > 0x7FFFFFFFLL) {
        LogSkipped(Who, Bad);
        return nullptr;
    }
    StaticMesh *Mesh = NewMesh(P, int(3 * T), Format, Who, sizeof(Vertex));
    if (Mesh == nullptr) {
        return nullptr;
    }
    Vertex *V = reinterpret_cast<Vertex *>(Mesh->getVertexData());
    for (int i = 0; i < P; i++) {
        Fill(V[i], i);
    }
    Indices Ix;
    if (!Ix.Start(*Mesh, P)) {
        cLog::Warning("%s: no memory for the indices", Who);
        delete Mesh;
        return nullptr;
    }
    const std::vector<char> Neg = NegativeObjects(m);
    Bad = 0;
    WalkPolys(m, Usable, Bad, [&](const PolyView &v) {
        const int n = int(v.Used.size());
        if (n < 3) {
            return;
        }
        if constexpr (sizeof(Vertex) == sizeof(Textured)) {
            if (Negatives && IsNegative(Neg, v.Object)) {
                for (int r : v.Used) {
                    V[m.Polys[r][0]].TexCoord.x = 1.0f;
                }
            }
        }
        Ix.Fan([&](int k) { return m.Polys[v.Used[size_t(k)]][0]; }, n);
    });
    LogSkipped(Who, Bad);
    return Finish(Mesh, P, Ix.n, Shader);
}

// The flat form's sampling step: from 2,800,000 records on only every s-th header is taken.
int FlatStep(const cMeshConatainer &m) { return m.Polys.Count() / 2800000 + 1; }

// The flat form's walk: f(h, n, k) for each taken polygon (header record h, n corners, k of
// them usable, k >= 3, h a multiple of s); Bad counts the skipped corners and a damaged stream
// as WalkPolys does.
template <class F> void WalkFlat(const cMeshConatainer &m, int s, int &Bad, F f) {
    const int R = m.Polys.Count(), P = m.Positions.Count();
    for (int h = 0; h < R;) {
        const int n = m.Polys[h][0];
        if (n < 0 || n > R - h - 1) {
            Bad++;
            break;
        }
        int k = 0;
        for (int i = 1; i <= n; i++) {
            const int c = m.Polys[h + i][0];
            k += c >= 0 && c < P ? 1 : 0;
        }
        Bad += n - k;
        if (h % s == 0 && k >= 3) {
            f(h, n, k);
        }
        h += n + 1;
    }
}

// The k usable corners of the polygon at header h into V[0 .. k): their positions, the normal
// of the fan about their centroid (the cross products summed in corner order), u.
void FlatPoly(const cMeshConatainer &m, int h, int n, int k, float u, Textured *V) {
    const int P = m.Positions.Count();
    const cVec3 *Pos = m.Positions.ToPtr();
    const comms::cVec<int, 3> *C = m.Polys.ToPtr() + h + 1;
    if (k == n) {
        // Every corner usable (the common case): the same sums without the checks.
        cVec3 c(0, 0, 0);
        for (int i = 0; i < n; i++) {
            c += Pos[C[i][0]];
        }
        c = c * (1.0f / float(n));
        cVec3 N(0, 0, 0);
        for (int i = 0; i + 1 < n; i++) {
            N += cVec3::Cross(Pos[C[i][0]] - c, Pos[C[i + 1][0]] - c);
        }
        N += cVec3::Cross(Pos[C[n - 1][0]] - c, Pos[C[0][0]] - c);
        FastNormalize(N);
        for (int i = 0; i < n; i++) {
            V[i].Pos = Pos[C[i][0]];
            V[i].Normal = N;
            V[i].TexCoord = cVec2(u, 0.0f);
        }
        return;
    }
    cVec3 c(0, 0, 0);
    for (int i = 0; i < n; i++) {
        if (C[i][0] >= 0 && C[i][0] < P) {
            c += Pos[C[i][0]];
        }
    }
    c = c * (1.0f / float(k));
    cVec3 N(0, 0, 0);
    int First = -1, Prev = -1, j = 0;
    for (int i = 0; i < n; i++) {
        const int p = C[i][0];
        if (p < 0 || p >= P) {
            continue;
        }
        if (Prev >= 0) {
            N += cVec3::Cross(Pos[Prev] - c, Pos[p] - c);
        } else {
            First = p;
        }
        Prev = p;
        V[j].Pos = Pos[p];
        V[j].TexCoord = cVec2(u, 0.0f);
        j++;
    }
    N += cVec3::Cross(Pos[Prev] - c, Pos[First] - c);
    FastNormalize(N);
    for (j = 0; j < k; j++) {
        V[j].Normal = N;
    }
}

} // namespace

StaticMesh *CreateStaticFromRawMesh(cMeshConatainer *Mesh) {
    if (Mesh == nullptr) {
        return nullptr;
    }
    if (Mesh->Positions.Count() > 6000000) {
        return CreateStaticFromRawMesh2(Mesh);
    }
    const int Shader = PreviewShader(RawShader, "mpreview");
    return SharedMesh<Textured>(
        *Mesh, Textured::FormatID, "CreateStaticFromRawMesh",
        [Mesh](Textured &v, int i) {
            v.Pos = Mesh->Positions[i];
            v.Normal = Mesh->Normals[i];
            v.TexCoord = cVec2(0.0f, 0.0f);
        },
        true, Shader);
}

StaticMesh *CreateStaticFromRawMesh2(cMeshConatainer *Mesh) {
    if (Mesh == nullptr) {
        return nullptr;
    }
    const char *Who = "CreateStaticFromRawMesh2";
    const cMeshConatainer &m = *Mesh;
    const int s = FlatStep(m);
    int Bad = 0;
    long long NV = 0, T = 0;
    WalkFlat(m, s, Bad, [&](int, int, int k) {
        NV += k;
        T += k - 2;
    });
    if (T == 0 || 3 * T > 0x7FFFFFFFLL || NV > 0x7FFFFFFFLL) {
        LogSkipped(Who, Bad);
        return nullptr;
    }
    StaticMesh *Out = NewMesh(int(NV), int(3 * T), Textured::FormatID, Who, sizeof(Textured));
    if (Out == nullptr) {
        return nullptr;
    }
    Textured *V = reinterpret_cast<Textured *>(Out->getVertexData());
    Indices Ix;
    if (!Ix.Start(*Out, int(NV))) {
        cLog::Warning("%s: no memory for the indices", Who);
        delete Out;
        return nullptr;
    }
    const std::vector<char> Neg = NegativeObjects(m);
    int Next = 0;
    Bad = 0;
    WalkFlat(m, s, Bad, [&](int h, int n, int k) {
        FlatPoly(m, h, n, k, IsNegative(Neg, m.Polys[h][2]) ? 1.0f : 0.0f, V + Next);
        const int First = Next;
        Ix.Fan([First](int j) { return First + j; }, k);
        Next += k;
    });
    LogSkipped(Who, Bad);
    return Finish(Out, int(NV), Ix.n, PreviewShader(Raw2Shader, "mpreview"));
}

bool UpdateStaticFromRawMesh2(StaticMesh *Preview, cMeshConatainer *Mesh) {
    if (Preview == nullptr || Mesh == nullptr || Preview->getNVert() <= 0) {
        return false;
    }
    const cMeshConatainer &m = *Mesh;
    const long long NV = Preview->getNVert();
    // Kept between calls: a drag rewrites the same mesh every frame.
    static std::vector<Textured> Staged;
    if (Staged.size() < size_t(NV)) {
        Staged.resize(size_t(NV));
    }
    const std::vector<char> Neg = NegativeObjects(m);
    Textured *V = Staged.data();
    long long Next = 0, T = 0;
    int Bad = 0;
    bool Fits = true;
    WalkFlat(m, FlatStep(m), Bad, [&](int h, int n, int k) {
        if (!Fits || Next + k > NV) {
            Fits = false;
            return;
        }
        FlatPoly(m, h, n, k, IsNegative(Neg, m.Polys[h][2]) ? 1.0f : 0.0f, V + Next);
        Next += k;
        T += k - 2;
    });
    return Fits && Next == NV && 3 * T == Preview->getNInd() && Preview->UpdateVertices(V, int(NV));
}

StaticMesh *CreateStaticFromRawMeshMV(cMeshConatainer *Mesh) {
    if (Mesh == nullptr) {
        return nullptr;
    }
    return SharedMesh<Plain>(
        *Mesh, Plain::FormatID, "CreateStaticFromRawMeshMV",
        [Mesh](Plain &v, int i) {
            v.Pos = Mesh->Positions[i];
            v.Normal = Mesh->Normals[i] * -1.0f;
        },
        false, -1);
}

StaticMesh *CreateStaticFromRawMeshMC(cMeshConatainer *Mesh) {
    if (Mesh != nullptr && Mesh->Positions.Count() > 1000000) {
        return CreateStaticFromRawMesh2(Mesh);
    }
    return CreateStaticFromRawMeshMV(Mesh);
}

StaticMesh *CreateStaticFromRawMeshUV(cMeshConatainer *Mesh) {
    if (Mesh == nullptr) {
        return nullptr;
    }
    const char *Who = "CreateStaticFromRawMeshUV";
    cMeshConatainer &m = *Mesh;
    m.CalcNormals();
    const int P = m.Positions.Count();
    const int NT = m.TexCoords.Count();
    const auto Usable = [P, NT](const comms::cVec<int, 3> &c) {
        return c[0] >= 0 && c[0] < P && c[1] >= 0 && c[1] < NT;
    };
    int Bad = 0;
    long long T = 0;
    WalkPolys(m, Usable, Bad, [&](const PolyView &v) { T += v.Used.size() >= 3 ? int(v.Used.size()) - 2 : 0; });
    if (T == 0 || 3 * T > 0x7FFFFFFFLL) {
        LogSkipped(Who, Bad);
        return nullptr;
    }
    StaticMesh *Out = NewMesh(NT, int(3 * T), Textured::FormatID, Who, sizeof(Textured));
    if (Out == nullptr) {
        return nullptr;
    }
    Textured *V = reinterpret_cast<Textured *>(Out->getVertexData());
    for (int j = 0; j < NT; j++) {
        V[j].Pos = cVec3(0, 0, 0);
        V[j].Normal = cVec3(0, 0, 0);
        V[j].TexCoord = m.TexCoords[j];
    }
    Indices Ix;
    if (!Ix.Start(*Out, NT)) {
        cLog::Warning("%s: no memory for the indices", Who);
        delete Out;
        return nullptr;
    }
    Bad = 0;
    WalkPolys(m, Usable, Bad, [&](const PolyView &v) {
        for (int r : v.Used) {
            V[m.Polys[r][1]].Pos = m.Positions[m.Polys[r][0]];
        }
        if (v.Used.size() >= 3) {
            Ix.Fan([&](int k) { return m.Polys[v.Used[size_t(k)]][1]; }, int(v.Used.size()));
        }
    });
    LogSkipped(Who, Bad);
    return Finish(Out, NT, Ix.n, PreviewShader(SkyShader, "skypreview"));
}
