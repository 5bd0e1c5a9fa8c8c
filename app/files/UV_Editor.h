// The UV tweak editor of the paint mesh PMS: selected UV vertices (corners) are moved in the
// texture preview and the corners that depend on them through the mesh's weight list follow,
// each by the weighted sum of its sources' moves. The second UV pair (UV0) of the corners linked
// to a moved corner follows its new UV through a linear map fitted by least squares over the
// sources of the chosen weights. Nothing in the program offers the editor yet; its "UVTW" undo
// record is reachable through the undo store.
//
// Corner indices are taken against PMS as it is when an operation runs: weight entries naming a
// corner past the mesh are skipped, and a "UVTW" record is checked whole before it restores
// anything. Main thread only.
#pragma once

#include "app/core/DynArray.h"
#include "app/core/uni_hash.h"
#include "app/paintmesh/MeshRecords.h"
#include "app/scene/UndoMaster.h"
#include "comms/core/cVec2.h"

// One move of one corner, in UV units.
struct uvTransItem {
    float du, dv;
    int uv;
};

class UV_Editor {
public:
    UV_Editor();
    ~UV_Editor();
    UV_Editor(const UV_Editor &) = delete;
    UV_Editor &operator=(const UV_Editor &) = delete;

    void SelectVert(int uv);
    void ClearSel();
    bool IsSelected(int uv);

    // Chooses the weight entries reached from the selection in one walk of PMS's weight list,
    // the faces using a reached corner, and fits the map over the entries' sources. The map
    // counts as fitted only when its matrix could be inverted.
    void CreateWeights();
    // Moves the selection by a screen movement (pixels) in the texture preview.
    void Translate(float dx, float dy);
    // Applies the moves, then passes them on along weights; each target moves once.
    void PerformTransformation(DynArray<uvTransItem, 15> &items);
    // UV0 of every corner that Links lists under uv becomes st.
    void SyncUV0(int uv, comms::cVec2 st);
    // Marks the changed corners' positions and the faces for rebuilding.
    void InvalidateFaces();
    // The fitted map at (u, v): (s, t). Only meaningful while Fitted.
    comms::cVec2 MapST(comms::cVec2 uv) const;

    // The chosen entries (target Corner, Source, Weight) in the mesh's list order.
    DynArray<VertexWeight, 15> weights;
    // Faces using a reached corner, in face order.
    DynArray<int, 15> faces;
    // The link map: corner -> the corners whose UV0 follows it (a multi-map). The mesh keeps no
    // such map of its own yet, so whoever builds the links fills it here.
    uni_hash<unsigned int, unsigned int, 4093, 512> Links;

    float ou = 0, ov = 0, os = 0, ot = 0;
    float A = 0, B = 0, C = 0, D = 0;
    // False when no entry was chosen or the fit's matrix was singular: followers keep UV0.
    bool Fitted = false;

private:
    uni_hash<unsigned int, unsigned int, 4093, 512> Sel;
};

extern UV_Editor UVED;

// The "UVTW" record: per chosen weight entry the target's and the source's index, u, v, s, t
// (raw bits), then the editor's faces.
class UVTweak_Undo : public BasicUndoMaker {
public:
    unsigned int GetMagic() override;
    // Restores the listed corners and marks the faces. A record whose counts run past its bytes
    // or that names a corner or face past PMS restores nothing (one log line).
    void Undo(BinStream &In) override;
    // Writes the record of UVED's weights and faces (magic first) into Out.
    static void Write(BinStream &Out);
    // Write, handed to the undo store as one step.
    static void Drop();
};

// Installs the "UVTW" kind into the undo store's registry.
void UVTweak_InstallHooks();
