/*
 * Applies stroke segments and settles their backups at the end of a stroke or in its middle. Apply
 * passes a GeneralPen point function to ApplyModFunfcion with the view-direction test set from the
 * back-face option. While a stroke runs, its former state lies in the vertex backup, the mesh's
 * face history and the tiles' edit backups. KillBackup closes a stroke by passing the face history
 * to undo and emptying the vertex backup; RestoreBackup takes the stroke's changes back without a
 * redo record.
 */
#include "app/tools/StrokeModificators.h"

#include "app/layers/ModelPointsScope.h"
#include "app/paintmesh/FaceUndo.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ToolServices.h"

#include <cstring>
#include <utility>
#include <vector>

using SM = SurfaceModificator;

DrawingModificator DrawMod;
AdditiveModificator AddMod;
SmoothModificator SmoothMod;

uni_hash<comms::cVec3 *, unsigned int, 3517, 512> SurfaceModificator::SculptHash;

namespace {

// The view-direction test follows the back-face option for the segment only.
void ApplyFacingAware(fnModPoint Fn, bool Replay) {
    // UseViewDir is shared by the other modificators, so the old value has to return once the
    // segment is done.
    const bool Saved = SM::UseViewDir;
    SM::UseViewDir = SM::IgnoreBackFaces;
    SM::ApplyModFunfcion(Fn, true, Replay);
    SM::UseViewDir = Saved;
}

PolyMesh *StrokeMesh() { return SM::M != nullptr ? SM::M : CPMS; }

} // namespace

void AdditiveModificator::Apply() { ApplyFacingAware(GeneralPen::ModifyPointGrow, true); }

void DrawingModificator::Apply() {
    const int t = GeneralPen::PenPressureType;
    ApplyFacingAware(GeneralPen::ModifyPointPS, !(t == 4 || t == 5 || t == 6 || t == 9));
}

void SurfaceModificator::ClearSculptHash() {
    hash_context c;
    // The table holds owned arrays, so they are freed first; resetting it at once afterwards
    // leaves no entry pointing at freed memory.
    while (comms::cVec3 **e = SculptHash.next(c)) {
        delete[] *e;
    }
    SculptHash.reset();
}

void SurfaceModificator::KillBackup() {
    PolyMesh *Mesh = StrokeMesh();
    if (Mesh == nullptr) {
        Backup.reset();
        return;
    }
    if (Backup.elem_count() > 0) {
        hash_context c;
        while (auto *e = Backup.next_key(c)) {
            // Backup is keyed by vertex. Each vertex leads to its cell, whose bounding box is
            // marked invalid because the stroke may have moved the vertex.
            if (tri_DWORD *Cell = Mesh->VertexCells.get(e->key)) {
                if (ValidAABB *Box = Mesh->CellBoxes.get(*Cell)) {
                    Box->Valid = 0;
                }
            }
        }
        Backup.reset();
    }
    Mesh->DropFacesHistoryToUndo();
    Mesh->LayersBackupText.Clear();
}

void SurfaceModificator::RestoreBackup() {
    PolyMesh *Mesh = StrokeMesh();
    if (Mesh == nullptr) {
        return;
    }
    // Mid-stroke: the stroke's own undo step is written by KillBackup, so this one writes no
    // redo record.
    OneBackupItem Item;
    Item.Mesh = Mesh;
    Item.CreateRedo = false;
    if (Mesh->FaceHistory.elem_count() > 0) {
        std::vector<std::pair<bi_DWORD, OneFaceBackup *>> Dropped;
        hash_context c;
        while (auto *e = Mesh->FaceHistory.next_key(c)) {
            OneFaceBackup *b = e->value;
            if (b == nullptr) {
                // The face had no block of the layer when the stroke began.
                OneFaceBackup Empty{};
                Empty.Face = int32_t(e->key.V1);
                Empty.LayerID = int32_t(e->key.V2);
                Item.Faces.Add(Empty);
            } else if (b->Dropped) {
                // Gathered first and deleted after the scan, since removing entries would disturb
                // the table being walked.
                Dropped.emplace_back(e->key, b);
            } else {
                Item.Faces.Add(*b); // the arrays stay the history's
            }
        }
        for (auto &d : Dropped) {
            const unsigned Face = d.first.V1;
            // The face may hold a different block by now, so its pointer is cleared only when it
            // still names the one about to be freed.
            if (Face < unsigned(Mesh->Faces.Count()) && Mesh->Faces[int(Face)].Backup == d.second) {
                Mesh->Faces[int(Face)].Backup = nullptr;
            }
            Mesh->FaceHistory.del_elm(d.first, d.second);
            DeleteFaceBackup(d.second);
        }
        Item.Undo();
    }
    for (int r = 0; r < Mesh->RenderTargets.Count(); r++) {
        ModelPointsScope *S = Mesh->GetMPS(r);
        if (S == nullptr || !S->EditStarted) {
            continue;
        }
        hash_context c;
        while (auto *e = S->Tiles.next_key(c)) {
            MapQuad *T = e->value;
            LayerQuad *Block = T != nullptr && T->EditBackup != nullptr ? T->FindLayer(Mesh->CurrLayer) : nullptr;
            if (Block == nullptr) {
                continue;
            }
            std::memcpy(Block->Points, T->EditBackup->Points, sizeof(Block->Points));
            // With its backup freed and nulled, the tile is skipped by a second restore until a
            // new backup is made.
            ModelPointsScope::FreeLQ(T->EditBackup);
            T->EditBackup = nullptr;
            if (S->DirtyTiles.get(e->key) == nullptr) {
                S->DirtyTiles.add(e->key, 1u);
            }
            T->Dirty = 1;
        }
    }
    if (cTool_Services::HaveCurVObj()) {
        cTool_Services::RestoreCurVObjFromBackup();
    }
}
