// Drawing the clustered mesh in the viewport. The faces and the wire are built into render
// meshes only when the mesh changed and drawn from them every frame, once per mirror copy;
// the hover outline, the selection, the seeds and the seams on top are batched lines drawn
// each frame.
#include "app/retopo/ClusteredMesh.h"

#include "app/core/PackedColor.h"
#include "app/options/AppOptions.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/DrawHelpers.h"
#include "app/render/IRenderSystem.h"
#include "app/render/Mesh.h"
#include "app/render/RenderSystem.h"
#include "app/render/VertexFormats.h"
#include "app/retopo/MeshWalk.h"
#include "app/retopo/UV_map_Tool.h"
#include "app/tools/GeneralPen.h"
#include "comms/core/cMat4.h"
#include "comms/core/cVec4.h"
#include "comms/platform/cLog.h"
#include "comms/render/cRender.h"
#include "comms/render/cVertex.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cstring>
#include <vector>

using comms::cMat4;
using comms::cVec2;
using comms::cVec3;
using comms::VertexPC;
using comms::VertexTS;
using meshwalk::EdgeKey;
using meshwalk::ForEach;

namespace {

// A batch closes once more vertices than this are reserved; a face is never split.
constexpr int BatchVertices = 65000;

// Shaders, their variables and the checker textures, looked up once per backend start.
struct DrawParts {
    // Starts at -1 so that the first call of Parts fills the rest.
    int Generation = -1;
    int Uv = -1, TileFactor = -1;
    int WireMesh = -1, WireLines = -1;
    int Checker[3] = {-1, -1, -1};
};

// The current UV set seen by the previous draw.
int PrevUVSet = 0;

// Returns the shared identifiers, looking them up again when the backend's generation has moved
// on, as those of an earlier start no longer apply.
DrawParts &Parts() {
    static DrawParts P;
    if (P.Generation != comms::cRender::GetGeneration()) {
        const char *World = "#define WORLD_SPACE\n";
        P.Uv = IRS->GetShaderID("uv", VertexTS::FormatID, World);
        P.TileFactor = IRS->GetShaderVarID(P.Uv, "TileFactor");
        P.WireMesh = IRS->GetShaderID("wires", VertexPC::FormatID, World);
        P.WireLines = IRS->GetShaderID("wires", comms::cVertex::PositionColored::FormatID, World);
        static const char *const Names[3] = {"textures/checker0.tga", "textures/checker1.tga", "textures/checker2.tga"};
        for (int i = 0; i < 3; i++) {
            P.Checker[i] = IRS->GetTextureID(Names[i], false);
        }
        P.Generation = comms::cRender::GetGeneration();
    }
    return P;
}

// The render meshes take colours with the lowest byte read as red.
unsigned int SwapRedBlue(unsigned int c) { return (c & 0xFF00FF00u) | (c >> 16 & 0xFFu) | (c & 0xFFu) << 16; }

unsigned int IslandColor(int Island) {
    const DynArray<unsigned int> &Pal = UV_map_Tool::PalColors;
    if (Island == -1 || Pal.Count() == 0) {
        return 0xFF808080u;
    }
    const int n = Pal.Count();
    // The double modulo keeps negative numbers inside the palette: with 256 colours, island -2
    // gives -2, then 254.
    return Pal[((Island % n) + n) % n];
}

// The normal's x, y, z as 127 c + 128 from the lowest byte, 128 in the highest.
unsigned int PackNormal(const cVec3 &n) {
    comms::cVec4 v(127.0f * n.x + 128.0f, 127.0f * n.y + 128.0f, 127.0f * n.z + 128.0f, 128.0f);
    return V4D2DW(v);
}

void SetVar(int Shader, const char *Name, float Value) {
    // The lookup by name runs on each call, and a shader without the variable is skipped. That
    // lets DrawMesh send one set of variables to both the face and the wire shader.
    const int id = IRS->GetShaderVarID(Shader, Name);
    if (id != -1) {
        IRS->SetShaderVar(Shader, id, Value);
    }
}

void SetVar(int Shader, const char *Name, const cMat4 &Value) {
    const int id = IRS->GetShaderVarID(Shader, Name);
    if (id != -1) {
        IRS->SetShaderVar(Shader, id, Value);
    }
}

// Moves a vertex out along its normal by the extrusion, as the retopology faces are, so selection
// lines do not sink into them. A vertex without a normal yet stays where it is.
cVec3 Lifted(ClusteredMesh &M, unsigned int v) {
    const float e = uvtool()->RetopoExtrusion;
    const cVec3 n = int(v) < M.Normals.Count() ? M.Normals[int(v)] : cVec3(0, 0, 0);
    return M.Verts[int(v)] + n * e;
}

// Whether the face's paint-mesh counterpart is shown, or it has none.
bool CounterpartShown(int Face) {
    const int p = PMS.GetInvParent(Face);
    // Only -1 means that there is no counterpart; any other index outside the paint mesh counts as
    // hidden.
    return p == -1 || (p >= 0 && p < PMS.Faces.Count() && PMS.Faces[p].Visible != 0);
}

// Writes one face's vertices, indices and wire vertices at the offsets NV, NI and NW (NV, and
// so the indices, counted within the face's batch). Without arrays it only counts, so the
// faces of a rebuild can be counted and then written in parallel. Reads the mesh only.
struct FaceWriter {
    // The mesh is shared by all parallel writers, so nothing below may change it. The scratch
    // arrays belong to one writer, which is why each task builds its own.
    ClusteredMesh &M;
    float VMul;
    bool White;
    float Extrusion;
    bool Invert;
    VertexTS *V = nullptr;
    uint16_t *I16 = nullptr;
    uint32_t *I32 = nullptr;
    VertexPC *Wire = nullptr;
    // Per face which of its first 64 sides take a wire line: noted by the counting pass, read
    // by the writing pass (Writing), so the shared-side rule asks the edge table once.
    uint64_t *WireSides = nullptr;
    bool Writing = false;
    bool NoSeams = false; // the seam table is empty: no side asks it
    // NV and NI count within a batch, but NW counts across the whole mesh, since all batches share
    // one wire mesh.
    int NV = 0, NI = 0, NW = 0;
    // Scratch kept from face to face.
    DynArray<unsigned int> L, UL;
    std::vector<cVec3> Pos, Nrm;

    void Index(int i) {
        if (I32 != nullptr) {
            I32[NI] = uint32_t(i);
        } else if (I16 != nullptr) {
            I16[NI] = uint16_t(i);
        }
        // Advances even without an array; the counting pass relies on this to get the numbers that
        // the writing pass will need.
        NI++;
    }
    void Vertex(const cVec3 &p, cVec2 uv, unsigned int Color, unsigned int Normal) {
        if (V != nullptr) {
            VertexTS &t = V[NV];
            t.Pos = p;
            t.TexCoord = cVec2(uv.x, uv.y * VMul);
            t.Color = Color;
            t.Specular = Normal;
        }
        NV++;
    }
    cVec2 UVOf(int k) const {
        // A missing or out-of-range UV index gives 0, 0. The counting pass leaves UL empty and so
        // always ends up there, which does no harm as it stores nothing.
        if (k < UL.Count() && int(UL[k]) >= 0 && int(UL[k]) < M.UVVerts.Count()) {
            const uv_vertexx &u = M.UVVerts[int(UL[k])];
            return cVec2(u.u, u.v);
        }
        return cVec2(0, 0);
    }
    // Emits two vertices for each side this face has to draw. A side running from the higher to
    // the lower vertex is always drawn, one running upwards only on a border. Of two faces sharing
    // edge 3-7, the one walking 7 to 3 draws it and the one walking 3 to 7 leaves it out.
    void WireEdges(int f) {
        const int n = L.Count() - 1;
        // The note has one bit per side, so a face of more than 64 sides is not noted and applies
        // the rule again in the writing pass.
        const bool Noted = WireSides != nullptr && n <= 64;
        uint64_t Sides = Noted && Writing ? WireSides[f] : 0;
        // The tables' buckets lie all over memory: the face's lookups are started together.
        for (int i = 1; i <= n; i++) {
            const unsigned int a = L[i - 1], b = L[i];
            if (Noted && Writing) {
                if (Wire != nullptr && !NoSeams && (Sides >> ((i - 1) & 63) & 1) != 0) {
                    M.Seams.prefetch(EdgeKey(a, b));
                }
            } else if (!(b < a)) {
                M.EdgeFaces.prefetch(EdgeKey(a, b));
            }
        }
        for (int i = 1; i <= n; i++) {
            const unsigned int a = L[i - 1], b = L[i];
            const DWORDS2 e = EdgeKey(a, b);
            // The mask keeps the shift below 64 on such long faces, where the bits are not stored.
            const uint64_t Bit = uint64_t(1) << ((i - 1) & 63);
            if (Noted && Writing) {
                if ((Sides & Bit) == 0) {
                    continue;
                }
            } else if (!(b < a) && M.EdgeFaces.size(e) != 1) {
                continue;
            } else {
                Sides |= Bit;
            }
            if (Wire != nullptr) {
                const bool Seam = !NoSeams && M.Seams.get(e) != nullptr;
                const unsigned int c = SwapRedBlue(Seam ? 0xFF00FF00u : 0xFF000000u);
                Wire[NW] = {Pos[size_t(i - 1)], c};
                // The modulo leads the last side back to corner 0.
                Wire[NW + 1] = {Pos[size_t(i % n)], c};
            }
            NW += 2;
        }
        if (Noted && !Writing) {
            WireSides[f] = Sides;
        }
    }

    // Runs once to count and once to write, and must take the same branches both times, or the
    // face would spill over the offsets set aside for it. In retopology mode a face of three or
    // more corners becomes a fan around a raised centre; otherwise it is a fan from its first
    // corner.
    void Face(int f) {
        M.LoopOf(unsigned(f), L);
        // Loops of fewer than three entries reserved nothing.
        if (L.Count() < 3) {
            return;
        }
        if (V != nullptr) {
            M.UVLoopOf(unsigned(f), UL);
        } else {
            UL.Clear();
        }
        const int n = L.Count() - 1;
        const MeshFaceInfo &F = M.Faces[f];
        unsigned int Color = White ? 0xFFFFFFFFu : IslandColor(F.island);
        const unsigned int Normal = PackNormal(F.normal);
        Pos.resize(static_cast<size_t>(n) + 1);
        if (M.RetopoMode && n > 2) {
            Nrm.resize(static_cast<size_t>(n));
            bool Kept = false;
            for (int k = 0; k < n; k++) {
                const int v = int(L[k]);
                Pos[size_t(k)] = M.Verts[v];
                Nrm[size_t(k)] = v < M.Normals.Count() ? M.Normals[v] : cVec3(0, 0, 0);
                // The operator does not stop early, so every corner goes through the check, which
                // is handed the address of that corner's normal. One corner answering 1 keeps the
                // whole face.
                Kept |= ClusteredMesh::CheckPointSymm(Pos[size_t(k)], Invert, AppOptions::SymmSnapValue,
                                                      &Nrm[size_t(k)]) == 1;
            }
            if (!Kept) {
                // Leaves before anything is counted, so a dropped face takes no vertices, indices
                // or wire.
                return;
            }
            // The mask caps the alpha, so faces of the current layer look denser than those of
            // other layers.
            Color &= F.layer == M.CurLayer ? 0xA0FFFFFFu : 0x40FFFFFFu;
            Color = SwapRedBlue(Color);
            cVec3 Mid(0, 0, 0);
            cVec2 MidUV(0, 0);
            float Shortest = 100.0f;
            for (int k = 0; k < n; k++) {
                Mid += Pos[size_t(k)];
                const cVec2 uv = UVOf(k);
                MidUV = cVec2(MidUV.x + uv.x, MidUV.y + uv.y);
                const float d = (Pos[size_t((k + 1) % n)] - Pos[size_t(k)]).Length();
                Shortest = d < Shortest ? d : Shortest;
            }
            // Shortest and Mid come from the corners before they are lifted. With a shortest side
            // of 2 and an extrusion of 0.5 the centre rises by 0.7, which domes the face slightly.
            Mid = Mid / float(n) + F.normal * (0.1f * Shortest + Extrusion);
            const int Base = NV;
            Vertex(Mid, cVec2(MidUV.x / float(n), MidUV.y / float(n)), Color, Normal);
            for (int k = 0; k < n; k++) {
                Pos[size_t(k)] += Nrm[size_t(k)] * Extrusion;
                Vertex(Pos[size_t(k)], UVOf(k), Color, Normal);
            }
            // The centre sits at Base and the corners at Base + 1 to Base + n. For four corners
            // the first triangle is 2, 0, 1 and the last 1, 0, 4, the modulo closing the fan.
            for (int i = 1; i <= n; i++) {
                Index(Base + 1 + i % n);
                Index(Base);
                Index(Base + i);
            }
        } else {
            if (M.RetopoMode) {
                Color &= 0x80FFFFFFu;
            }
            Color = SwapRedBlue(Color);
            const int Base = NV;
            for (int k = 0; k < n; k++) {
                Pos[size_t(k)] = M.Verts[int(L[k])];
                Vertex(Pos[size_t(k)], UVOf(k), Color, Normal);
            }
            // A face of n corners gives n - 2 triangles: for four corners 0, 1, 2 and 0, 2, 3. Two
            // corners give none.
            for (int j = 2; j < n; j++) {
                Index(Base);
                Index(Base + j - 1);
                Index(Base + j);
            }
        }
        if (M.DrawWire) {
            // Comes last because the wire reads Pos, which by now holds the final, possibly
            // lifted, corners.
            WireEdges(f);
        }
    }
};

// Faces [First, Last) of one render mesh.
struct Batch {
    // Last is one past the end. Reserved and Indices are upper limits for allocation, while NV and
    // NI are what the faces really use.
    int First, Last, Reserved, Indices;
    int NV = 0, NI = 0; // written
    int W0 = 0, W1 = 0; // its wire vertices
};

} // namespace

// The loop ends with its first corner, so pairing each entry with the one before also draws the
// closing side. Face is not checked here; callers test the range.
void ClusteredMesh::DrawFace(int Face, unsigned int Color) {
    DynArray<unsigned int> L;
    LoopOf(unsigned(Face), L);
    for (int i = 1; i < L.Count(); i++) {
        ::rsLine(Lifted(*this, L[i - 1]), Lifted(*this, L[i]), Color);
    }
}

void ClusteredMesh::DrawVert(int Vertex, unsigned int Color) { DrawCoolScreenSphere(Lifted(*this, unsigned(Vertex)), 4, Color); }

// Rebuilds the render meshes when needed, then draws them for each mirror copy and puts the
// overlays on top. Extrusion, layer, wire and checker choices are baked in at the rebuild, so a
// change to them shows only once MeshChanged is set.
void ClusteredMesh::DrawMesh() {
    if (Faces.Count() == 0) {
        return;
    }
    UpdateHashes();
    UV_map_Tool::CheckPalColors(256);
    DrawParts &P = Parts();
    UV_map_Tool *Tool = uvtool();
    const bool Custom = UV_map_Tool::CheckerType == 3;

    IRS->SetShader(P.Uv);
    if (P.TileFactor != -1) {
        IRS->SetShaderVar(P.Uv, P.TileFactor, Custom ? 1.0f : 8.0f);
    }
    rsEnableZ(true);
    // Multiplies every V coordinate at the rebuild: a custom checker is flipped, the built-in ones
    // follow the UV aspect.
    const float VMul = Custom ? -1.0f : UVAspect;

    if (CurUVSet != PrevUVSet) {
        // Only faces of the current UV set are written, so switching sets needs a rebuild.
        MeshChanged = true;
        PrevUVSet = CurUVSet;
        ClearSel();
    }
    if (DrawGeneration != comms::cRender::GetGeneration()) {
        // Buffers of an older backend start went with it.
        for (int i = 0; i < DrawMeshes.Count(); i++) {
            DrawMeshes[i]->ForgetBuffers();
            delete DrawMeshes[i];
        }
        // The empty list makes the test below rebuild even if the mesh itself has not changed.
        DrawMeshes.Clear();
        DrawGeneration = comms::cRender::GetGeneration();
    }

    // The writers fill whole vertices: only into formats of exactly their size.
    const bool FormatsFit = comms::cRender::GetVertexSize(VertexTS::FormatID) == int(sizeof(VertexTS)) &&
                            comms::cRender::GetVertexSize(VertexPC::FormatID) == int(sizeof(VertexPC));
    if (!FormatsFit) {
        static bool Told = false;
        if (!Told) {
            comms::cLog::Warning("Retopology mesh: the face and wire vertex formats are not registered; nothing is drawn");
            Told = true;
        }
    } else if (MeshChanged || DrawMeshes.Count() == 0) {
        UVViewStamp += 1234567;
        MeshChanged = false;
        DynArray<unsigned int> UL;
        for (int f = 0; f < Faces.Count(); f++) {
            UVLoopOf(unsigned(f), UL);
            for (int k = 0; k < UL.Count(); k++) {
                if (int(UL[k]) >= 0 && int(UL[k]) < UVVerts.Count()) {
                    // A UV vertex used by several faces ends up with the set of the last one.
                    UVVerts[int(UL[k])].uvSet = Faces[f].uvSet;
                }
            }
        }
        for (int i = 0; i < DrawMeshes.Count(); i++) {
            delete DrawMeshes[i];
        }
        DrawMeshes.Clear();
        UpdatePosVisibility();

        int Texture = P.Checker[0];
        switch (UV_map_Tool::CheckerType) {
        case 1: Texture = P.Checker[1]; break;
        case 2: Texture = P.Checker[2]; break;
        case 3: Texture = UV_map_Tool::CheckerCustomTexture != -1 ? UV_map_Tool::CheckerCustomTexture : P.Checker[0]; break;
        default: break;
        }
        // The batches, then every written face counted and written in parallel (the hashes'
        // tables are made first, so the walks below only read).
        const int NF = Faces.Count();
        (void)FaceVerts.size(0u);
        (void)FaceUVs.size(0u);
        (void)EdgeFaces.size(DWORDS2{0, 0});
        (void)Seams.size(DWORDS2{0, 0});
        std::vector<uint8_t> Written(size_t(NF), 0);
        std::vector<Batch> Batches;
        int First = 0;
        while (First < NF) {
            Batch b{First, First, 0, 0, 0, 0};
            for (; b.Last < NF; b.Last++) {
                const int f = b.Last;
                if (!RetopoMode && !CounterpartShown(f)) {
                    // The face still falls inside the batch's range, but it reserves nothing and
                    // its Written entry stays 0.
                    continue;
                }
                Written[size_t(f)] = Faces[f].visible != 0 && Faces[f].uvSet == CurUVSet;
                // Counts the closing entry too, so a quad gives 5 and reserves 5 vertices and 12
                // indices, exactly what the centred fan needs; the plain fan uses 4 and 6. Faces
                // that will not be written reserve as well, which only leaves spare room.
                const int s = FaceVerts.size(unsigned(f));
                if (s > 2) {
                    b.Reserved += s;
                    b.Indices += 3 * s - 3;
                }
                if (b.Reserved > BatchVertices) {
                    // The face that crosses the limit stays in this batch. The break skips the
                    // loop's own increment, so Last is moved past it by hand.
                    b.Last++;
                    break;
                }
            }
            Batches.push_back(b);
            First = b.Last;
        }
        const float Ext = Tool->RetopoExtrusion;
        const bool Inv = Tool->InvSymmDirection;
        // Per face its vertex, index and wire offsets: counts first, then running sums.
        std::vector<int> VOff(size_t(NF), 0), IOff(size_t(NF), 0), WOff(size_t(NF), 0);
        std::vector<uint64_t> WireSides(DrawWire ? size_t(NF) : 0);
        const bool NoSeams = Seams.elem_count() == 0;
        tbb::parallel_for(tbb::blocked_range<int>(0, NF, 2048), [&](const tbb::blocked_range<int> &r) {
            FaceWriter W{*this, VMul, Custom, Ext, Inv};
            W.WireSides = DrawWire ? WireSides.data() : nullptr;
            for (int f = r.begin(); f < r.end(); f++) {
                if (Written[size_t(f)] != 0) {
                    // Starting from zero for each face makes the counters that face's own numbers.
                    // Each task writes only the entries of its own faces, so no locking is needed.
                    W.NV = W.NI = W.NW = 0;
                    W.Face(f);
                    VOff[size_t(f)] = W.NV, IOff[size_t(f)] = W.NI, WOff[size_t(f)] = W.NW;
                }
            }
        });
        int Wires = 0;
        for (Batch &b : Batches) {
            int v = 0, i = 0;
            b.W0 = Wires;
            for (int f = b.First; f < b.Last; f++) {
                const int nv = VOff[size_t(f)], ni = IOff[size_t(f)], nw = WOff[size_t(f)];
                // Swaps each count for the sum of those before it: vertex counts 5, 0, 4 become
                // offsets 0, 5, 5 with a total of 9. Vertices and indices restart with every
                // batch, the wire runs on.
                VOff[size_t(f)] = v, IOff[size_t(f)] = i, WOff[size_t(f)] = Wires;
                v += nv, i += ni, Wires += nw;
            }
            b.NV = v, b.NI = i, b.W1 = Wires;
        }
        // The wire goes straight into its render mesh, added after the batches.
        StaticMesh *WireMesh = nullptr;
        VertexPC *Wire = nullptr;
        if (Wires > 0) {
            WireMesh = new StaticMesh;
            // Sized to the exact count, which is why the counting pass must be finished first.
            WireMesh->create(Wires, Wires, VertexPC::FormatID);
            WireMesh->setTopology(comms::cTopology::LineList);
            WireMesh->setShader(P.WireMesh);
            Wire = reinterpret_cast<VertexPC *>(WireMesh->getVertexData());
        }
        for (const Batch &b : Batches) {
            StaticMesh *m = new StaticMesh;
            m->create(b.Reserved + 128, b.Indices, VertexTS::FormatID);
            m->setShader(P.Uv);
            m->setTexture(Texture, 0);
            VertexTS *const V = reinterpret_cast<VertexTS *>(m->getVertexData());
            // A batch past 65,535 vertices (one face of hundreds of corners) takes 4-byte indices.
            uint32_t *const I32 = b.Reserved + 128 > 65535 ? m->getIndices4() : nullptr;
            uint16_t *const I16 = I32 == nullptr ? m->getIndices() : nullptr;
            const int NV = b.NV, NI = b.NI;
            if (V != nullptr && (I16 != nullptr || I32 != nullptr)) {
                tbb::parallel_for(tbb::blocked_range<int>(b.First, b.Last, 2048), [&](const tbb::blocked_range<int> &r) {
                    FaceWriter Part{*this, VMul, Custom, Ext, Inv};
                    // All tasks share these arrays; the offsets give every face a stretch of its
                    // own, so the writes never overlap.
                    Part.V = V, Part.I16 = I16, Part.I32 = I32, Part.Wire = Wire;
                    Part.WireSides = DrawWire ? WireSides.data() : nullptr;
                    Part.Writing = true;
                    Part.NoSeams = NoSeams;
                    for (int f = r.begin(); f < r.end(); f++) {
                        if (Written[size_t(f)] != 0) {
                            Part.NV = VOff[size_t(f)], Part.NI = IOff[size_t(f)], Part.NW = WOff[size_t(f)];
                            Part.Face(f);
                        }
                    }
                });
                // The buffers were made for the upper limits, so the real counts are set here to
                // keep the unused tail from being drawn.
                m->setNVert(NV);
                m->setNInd(NI);
                m->setNPri(NI / 3);
            } else if (Wire != nullptr && b.W1 > b.W0) {
                // An unwritten batch leaves its wire lines empty.
                std::memset(static_cast<void *>(Wire + b.W0), 0, size_t(b.W1 - b.W0) * sizeof(VertexPC));
            }
            DrawMeshes.Add(m);
        }
        if (WireMesh != nullptr) {
            StaticMesh *m = WireMesh;
            const int n = Wires;
            uint32_t *I = m->getIndices4();
            if (Wire != nullptr && I != nullptr) {
                for (int i = 0; i < n; i++) {
                    // Consecutive pairs form the lines, so the indices just count up. They are 4
                    // bytes wide because one mesh holds the wire of all batches and can pass
                    // 65,535 vertices.
                    I[i] = uint32_t(i);
                }
                m->setNVert(n);
                m->setNInd(n);
                m->setNPri(n / 2);
            }
            // Added last, so within each mirror copy the wire is drawn after the faces.
            DrawMeshes.Add(m);
        }
        for (int i = 0; i < DrawMeshes.Count(); i++) {
            DrawMeshes[i]->unlock();
        }
    }

    // The plain copy, then the mirrored ones of the retopology room.
    IRS->SetShader(P.Uv);
    SetShaderDefaults(P.Uv, 1);
    const int Mask = RetopoMode ? GeneralPen::SymmetryMask & 7 : 0;
    const cVec3 &c = GeneralPen::SymmCenter;
    for (int Copy = 0; Copy < 8; Copy++) {
        // A copy is drawn only if all its mirrored axes are switched on: mask 5 allows copies 0,
        // 1, 4 and 5.
        if ((Copy & ~Mask) != 0) {
            continue;
        }
        cMat4 Transform = cMat4::Identity;
        if (Copy != 0) {
            const cVec3 S((Copy & 1) != 0 ? -1.0f : 1.0f, (Copy & 2) != 0 ? -1.0f : 1.0f, (Copy & 4) != 0 ? -1.0f : 1.0f);
            // Applied left to right: with a centre at x = 2, a point at x = 5 goes to 3, then -3,
            // then -1.
            Transform = cMat4::Translation(-c) * cMat4::Scaling(S) * cMat4::Translation(c);
        }
        for (int i = 0; i < DrawMeshes.Count(); i++) {
            StaticMesh *m = DrawMeshes[i];
            const int s = m->getShader();
            // The list mixes face and wire meshes, so shader and variables are set anew for every
            // mesh.
            IRS->SetShader(s);
            SetVar(s, "Transform", Transform);
            SetVar(s, "Opc", Copy != 0 ? 0.5f : 1.0f);
            SetVar(s, "ViewBias", UV_map_Tool::ViewBias);
            m->render();
        }
    }
    rsFlush(true, true, true, true);
    rsRestoreShader();
    rsEnableZ(true);

    for (int k = 0; k < IslandSeeds && k < Islands.Count(); k++) {
        const int f = Islands[k].seedFace;
        // A seed's face may have been emptied or removed since it was placed, so both the range
        // and the loop are checked.
        if (f >= 0 && f < Faces.Count() && FaceVerts.size(unsigned(f)) > 0) {
            DrawCoolSphere(GetFaceCenter(f), GetFaceIntRadius(f), IslandColor(Faces[f].island), false);
        }
    }

    // Without the depth test the hovered outline shows through the surface.
    rsEnableZ(false);
    if (Hover.Face >= 0 && Hover.Face < Faces.Count()) {
        DynArray<unsigned int> L;
        LoopOf(unsigned(Hover.Face), L);
        for (int i = 1; i < L.Count(); i++) {
            ::rsLine(Verts[int(L[i - 1])], Verts[int(L[i])], 0xFFFFFF00u);
        }
    }
    // Lines are batched, so they have to be flushed before the depth state or the shader changes,
    // or they would be drawn with the wrong one. The same holds for the flushes below.
    rsFlush(true, true, true, true);

    IRS->SetShader(P.WireLines);
    SetVar(P.WireLines, "ViewBias", UV_map_Tool::ViewBias);
    // Overlays are drawn once, unmirrored, so the transform is set back to identity.
    SetVar(P.WireLines, "Transform", cMat4::Identity);
    rsSetShader(P.WireLines);
    rsEnableZ(true);

    if (Tool->DrawSelectedElements()) {
        // Elements of a kind that can be selected now are opaque yellow, the others a translucent
        // cyan.
        const unsigned int FaceColor = Tool->AllowSelFaces() ? 0xFFFFFF00u : 0x6000FFFFu;
        for (int i = 0; i < SelFaces.Count(); i++) {
            if (int(SelFaces[i]) < Faces.Count()) {
                DrawFace(int(SelFaces[i]), FaceColor);
            }
        }
        const bool Edges = Tool->AllowSelEdges() || Tool->AllowSelEdgeLoops() || Tool->AllowSelEdgeRings();
        for (int i = 0; i < SelEdges.Count(); i++) {
            const DWORDS2 &e = SelEdges[i];
            // A stored edge can have an empty end or one past the vertex array, and neither can be
            // looked up.
            if (e.V1 == meshwalk::None || e.V2 == meshwalk::None || int(e.V1) >= Verts.Count() ||
                int(e.V2) >= Verts.Count()) {
                continue;
            }
            ::rsLine(Lifted(*this, e.V1), Lifted(*this, e.V2), Edges ? 0xFFFFFF00u : 0x6000FFFFu);
        }
        rsFlush(true, true, true, true);
        rsEnableZ(false);
        // The vertex markers are drawn outside the line shader and without the depth test.
        rsRestoreShader();
        if (Tool->AllowSelVerts()) {
            for (int i = 0; i < SelVerts.Count(); i++) {
                if (int(SelVerts[i]) < Verts.Count()) {
                    DrawVert(int(SelVerts[i]), 0xFFA0A000u);
                }
            }
        }
    } else {
        rsRestoreShader();
        for (int i = 0; i < SelFaces.Count(); i++) {
            if (int(SelFaces[i]) < Faces.Count()) {
                DrawFace(int(SelFaces[i]), 0xFF00FFFFu);
            }
        }
    }

    rsFlush(true, true, true, true);
    rsEnableZ(true);
    hash_context All;
    while (auto *r = Seams.next_key(All)) {
        const DWORDS2 e = r->key;
        // Seams are drawn at the unlifted positions, and only where both ends exist and the edge
        // counts as visible.
        if (int(e.V1) < Verts.Count() && int(e.V2) < Verts.Count() && GetEdgeVisibility(e.V1, e.V2)) {
            ::rsLine(Verts[int(e.V1)], Verts[int(e.V2)], 0xFF00FF00u);
        }
    }
    rsFlush(true, true, true, true);
    rsRestoreShader();
    IRS->Flush();
}
