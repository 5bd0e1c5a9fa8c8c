// PolyMesh::ImportRefMesh: a mesh file as a display-only reference mesh.
#include "app/scene/MeshImport.h"

#include "app/core/uni_hash_keys.h"
#include "app/paintmesh/EdgeUses.h"
#include "app/paintmesh/FlatFaces.h"
#include "app/paintmesh/ImportSettings.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/scene/SceneFile.h"

#include "comms/core/cCoreHooks.h"
#include "excomms/cMeshConatainer.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <type_traits>

namespace {

const char *const GreyTexture = "Textures\\grey.dds";

// One display target per UV set showing the colour texture of its materials, or grey.
void MakeRefTargets(PolyMesh &m) {
    const int Normal = MeshImport_Services::GetTextureID("Textures\\whitet.dds");
    for (int s = 0; s < m.UVSets.Count(); s++) {
        RTUVSet &u = *m.UVSets[s];
        const char *Tex = nullptr;
        for (int i = 0; i < u.MtlsList.Count(); i++) {
            const int Mtl = u.MtlsList[i]->MtlIndex;
            if (Mtl >= 0 && Mtl < m.Materials.Count() && m.Materials[Mtl]->TexName.Length() > 0) {
                Tex = m.Materials[Mtl]->TexName.cpchar();
            }
        }
        int Id = Tex != nullptr ? MeshImport_Services::GetTextureID(Tex) : -1;
        if (Id == -1) {
            Tex = GreyTexture;
            Id = MeshImport_Services::GetTextureID(Tex);
        }
        MRenderTarget *t = new MRenderTarget;
        t->Name.Assign(u.Name.cpchar());
        t->rtSizeX = t->rtSizeY = 0;
        t->UseExternalTexture = true;
        t->ExtTextureName.Assign(Tex);
        t->ColorTexture = Id;
        t->NormalTexture = Normal;
        m.RenderTargets.Add(t);
    }
}

} // namespace

void RefFacePass(PolyMesh &m) {
    // Edge k of a face answers in word SlotOf[k] the last face other than itself on that edge
    // (by position indices), -1 for none. Every edge use is filed under its smaller position
    // (modulo the number of positions, for indices past them): a position's list is short, so
    // sorting each list finds the answers without one sort of all the uses. The answer is a
    // maximum over the edge's faces, so the order in which the workers file the uses changes
    // nothing.
    struct EdgeUse {
        uint32_t Lo, Hi;
        int Face, Slot;
        bool operator<(const EdgeUse &o) const {
            return Lo != o.Lo ? Lo < o.Lo : Hi != o.Hi ? Hi < o.Hi : Face < o.Face;
        }
    };
    const int SlotOf[4] = {0, 3, 1, 2}; // edge k goes to neighbour word SlotOf[k]
    const int NumFaces = m.Faces.Count();
    // Made here, not by the first of several threads reading the table at once.
    const bool HasCorners = m.FaceCorners._check_table();
    // The tables take huge pages, kept for the next pass over a mesh of about this size: on a
    // large mesh fresh 4 KB pages cost more than the pass's work.
    auto Table = [](auto *Type, size_t n) {
        using T = std::remove_pointer_t<decltype(Type)>;
        auto Free = [n](T *p) { LargePages<T>().deallocate(p, n); };
        return std::unique_ptr<T[], decltype(Free)>(LargePages<T>().allocate(n), Free);
    };
    // Fn(face, k, a, b) for edge k of each face of the range, from position a to position b.
    const auto EachEdge = [&](const tbb::blocked_range<int> &r, const auto &Fn) {
        for (int f = r.begin(); f != r.end(); f++) {
            FaceScan h(m, unsigned(f));
            const unsigned int *e = h.next();
            if (e == nullptr) {
                continue;
            }
            uint32_t Prev = m.Corners[int(*e)].PosIndex;
            for (int k = 0; (e = h.next()) != nullptr; k++) {
                const uint32_t Cur = m.Corners[int(*e)].PosIndex;
                Fn(f, k, Prev, Cur);
                Prev = Cur;
            }
        }
    };
    // A face's neighbours are found afresh and its grid is made again.
    const auto ResetFace = [](FaceInfo &F) {
        if (F.RTIndex == -1) {
            F.RTIndex = -2;
        }
        for (int k = 0; k < 4; k++) {
            F.Neighbours[k] = -1;
        }
        F.GridW = F.GridH = 0;
    };
    // Uses grouped for the mesh already answer when every corner is on the position of its own
    // index (a surface merged into an empty scene): corner edges are then position edges.
    const EdgeUseGroups *Groups = HasCorners ? HeldEdgeUses(m) : nullptr;
    if (Groups != nullptr) {
        std::atomic<bool> Other{false};
        tbb::parallel_for(tbb::blocked_range<int>(0, m.Corners.Count(), 16384), [&](const tbb::blocked_range<int> &r) {
            for (int c = r.begin(); c != r.end() && !Other.load(std::memory_order_relaxed); c++) {
                if (m.Corners[c].PosIndex != uint32_t(c)) {
                    Other.store(true, std::memory_order_relaxed);
                }
            }
        });
        if (Other.load(std::memory_order_relaxed)) {
            Groups = nullptr;
        }
    }
    if (Groups != nullptr) {
        // Each use's answer goes by its list entry, then every face takes its words with the
        // rest of its record in one pass in face order: the records are too large to be
        // written at random.
        const GroupedUse *const Uses = Groups->Uses.data();
        const unsigned int *const Start = Groups->Lists->Start.data();
        auto Answer = Table(static_cast<int32_t *>(nullptr), std::max<size_t>(Groups->Lists->Corner.size(), 1));
        const tbb::blocked_range<size_t> AllCorners(0, Groups->Off.size() - 1, 1024);
        tbb::parallel_for(AllCorners, [&](const tbb::blocked_range<size_t> &r) {
            for (size_t c = r.begin(); c != r.end(); c++) {
                const GroupedUse *const ListEnd = Uses + Groups->Off[c + 1];
                for (const GroupedUse *Run = Uses + Groups->Off[c]; Run != ListEnd;) {
                    const GroupedUse *End = Run + 1;
                    while (End != ListEnd && End->Hi == Run->Hi) {
                        End++;
                    }
                    // A run's faces rise with its positions: the last other face is the last
                    // before the uses of the same face at the end.
                    for (const GroupedUse *i = Run; i != End; i++) {
                        const GroupedUse *j = End;
                        while (j > Run && j[-1].Face == i->Face) {
                            j--;
                        }
                        Answer[i->Pos] = j > Run ? int32_t(j[-1].Face) : -1;
                    }
                    Run = End;
                }
            }
        });
        tbb::parallel_for(tbb::blocked_range<int>(0, NumFaces), [&](const tbb::blocked_range<int> &r) {
            for (int f = r.begin(); f != r.end(); f++) {
                FaceInfo &F = m.Faces[f];
                ResetFace(F);
                // Edge k of the face ends at its entry k + 1.
                const unsigned int First = Start[f], Edges = std::min(Start[f + 1] - First, 5u);
                for (unsigned int k = 0; k + 1 < Edges; k++) {
                    F.Neighbours[SlotOf[k]] = Answer[First + 1 + k];
                }
            }
        });
        return;
    }
    tbb::parallel_for(tbb::blocked_range<int>(0, NumFaces), [&](const tbb::blocked_range<int> &r) {
        for (int f = r.begin(); f != r.end(); f++) {
            ResetFace(m.Faces[f]);
        }
    });
    if (!HasCorners) {
        return;
    }
    // First[p] .. First[p + 1]: the uses filed under position p. First[p] counts them, then
    // holds the end of their list after the sum, and counts down to its start as they are filed.
    const size_t Lists = size_t(std::max(m.Positions.Count(), 1));
    const auto ListOf = [Lists](uint32_t a, uint32_t b) { return size_t(std::min(a, b)) % Lists; };
    auto First = Table(static_cast<uint32_t *>(nullptr), Lists + 1);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, Lists), [&](const tbb::blocked_range<size_t> &r) {
        std::fill(&First[r.begin()], &First[r.begin()] + r.size(), 0u);
    });
    tbb::parallel_for(tbb::blocked_range<int>(0, NumFaces), [&](const tbb::blocked_range<int> &r) {
        EachEdge(r, [&](int, int, uint32_t a, uint32_t b) {
            std::atomic_ref<uint32_t>(First[ListOf(a, b)]).fetch_add(1, std::memory_order_relaxed);
        });
    });
    for (size_t p = 1; p < Lists; p++) {
        First[p] += First[p - 1];
    }
    const size_t NumUses = First[Lists - 1];
    First[Lists] = uint32_t(NumUses);
    if (NumUses == 0) {
        return;
    }
    // Left unset here: the workers write every entry, so its pages are first touched in parallel.
    auto Uses = Table(static_cast<EdgeUse *>(nullptr), NumUses);
    tbb::parallel_for(tbb::blocked_range<int>(0, NumFaces), [&](const tbb::blocked_range<int> &r) {
        EachEdge(r, [&](int f, int k, uint32_t a, uint32_t b) {
            const uint32_t At =
                std::atomic_ref<uint32_t>(First[ListOf(a, b)]).fetch_sub(1, std::memory_order_relaxed) - 1;
            Uses[At] = {std::min(a, b), std::max(a, b), f, k < 4 ? SlotOf[k] : -1};
        });
    });
    // Each use writes its own face's word, so lists may be answered in any order.
    tbb::parallel_for(tbb::blocked_range<size_t>(0, Lists, 1024), [&](const tbb::blocked_range<size_t> &r) {
        for (size_t p = r.begin(); p != r.end(); p++) {
            EdgeUse *const List = Uses.get() + First[p], *const ListEnd = Uses.get() + First[p + 1];
            std::sort(List, ListEnd);
            for (EdgeUse *Start = List; Start != ListEnd;) {
                EdgeUse *End = Start + 1;
                while (End != ListEnd && End->Lo == Start->Lo && End->Hi == Start->Hi) {
                    End++;
                }
                for (EdgeUse *i = Start; i != End; i++) {
                    if (i->Slot < 0) {
                        continue;
                    }
                    EdgeUse *j = End;
                    while (j > Start && j[-1].Face == i->Face) {
                        j--;
                    }
                    m.Faces[i->Face].Neighbours[i->Slot] = j > Start ? j[-1].Face : -1;
                }
                Start = End;
            }
        }
    });
}

bool PolyMesh::ImportRefMesh(PolyMesh *Frame, const char *Path) {
    if (Path == nullptr) {
        comms::CoreError("Reference import: no file name");
        return false;
    }
    const bool Secondary = this != &PMS;
    // 1.
    comms::cStr Recent(Path);
    Recent.Append("(ref)");
    SceneFile_Services::AddFileToRecent(Recent.ToCharPtr());
    // 2. Read before clearing, so that a file that gives nothing leaves the scene as it was.
    std::unique_ptr<comms::cMeshConatainer> c(LoadMeshForImport(Path, "Reference import"));
    if (c == nullptr) {
        return false;
    }
    Clear(Secondary);
    // 3.
    bool uvMissing = false;
    if (!InternalReadObj(c.get(), MeshFileBaseName(Path).ToCharPtr(), uvMissing)) {
        Clear(Secondary);
        return false;
    }
    GetLayer(0);
    GetLayer(1);
    c.reset();
    // 4.
    MakeRefTargets(*this);
    // 5.
    RefFacePass(*this);
    // 6.
    const bool Keys = MeshImport_Services::CtrlAltShiftHeld();
    AABoundBox b{{1e11f, 1e11f, 1e11f}, {-1e11f, -1e11f, -1e11f}};
    for (int i = 0; i < Positions.Count(); i++) {
        const comms::cVec3 &p = Positions[i].Pos;
        b.Min = comms::cVec3(std::fmin(b.Min.x, p.x), std::fmin(b.Min.y, p.y), std::fmin(b.Min.z, p.z));
        b.Max = comms::cVec3(std::fmax(b.Max.x, p.x), std::fmax(b.Max.y, p.y), std::fmax(b.Max.z, p.z));
    }
    comms::cVec3 Centre(0.0f, 0.0f, 0.0f);
    if (!Keys && !Global_DontCentrify) {
        Centre = comms::cVec3(b.Min.x != 0.0f ? (b.Min.x + b.Max.x) * 0.5f : 0.0f,
                              b.Min.y != 0.0f ? (b.Min.y + b.Max.y) * 0.5f : 0.0f,
                              b.Min.z != 0.0f ? (b.Min.z + b.Max.z) * 0.5f : 0.0f);
    }
    if (Frame != nullptr) {
        Centre = Frame->ExportOffset;
    }
    ExportOffset = Centre;
    for (int i = 0; i < Positions.Count(); i++) {
        Positions[i].Pos -= Centre;
    }
    b.Min -= Centre;
    b.Max -= Centre;
    Bounds = b;
    if (Frame != nullptr) {
        CellSize = Frame->CellSize;
        ModelScale = Frame->ModelScale;
    } else if (!Keys) {
        CellSize = GetBestCellSize(Bounds);
        const float d = (b.Max - b.Min).Length();
        ModelScale = std::isfinite(d) && d > 0.0f ? 1024.0f / d : 1.0f;
    }
    // 7.
    CalcNormals();
    PutFacesInCells();
    CreateMeshes();
    if (RayScanGrid.Valid()) {
        CreateOcScan();
    }
    SceneFile_Services::SetNeedRecreate();
    return true;
}
