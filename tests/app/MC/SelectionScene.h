// A scene for the surface selections: the surface pick scene with a flat slab and the
// selection weight of every cell vertex read back from a pool.
#pragma once

#include "tests/app/MC/SurfacePickScene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

class SelectionScene : public SurfacePickScene {
protected:
    // A slab 80 x 80 voxels wide and 8 thick around the origin, its top face at z = 4.
    static VolumeObject &Slab() {
        VolumeObject &o = *AddVolume("Slab");
        FillField(o, -46, 46, [](int x, int y, int z) {
            return ToDensity(
                std::min({40.0f - std::fabs(float(x)), 40.0f - std::fabs(float(y)), 4.0f - std::fabs(float(z))}));
        });
        FinishShape(o);
        return o;
    }

    // A cell vertex and its entry's weight (-1 without an entry).
    struct Sample {
        comms::cVec3 Pos;
        int64_t Weight;
        MCVertex *Vertex;
    };
    // Every cell vertex in cell-hash order.
    static std::vector<Sample> Weights(VolumeObject &o, PickedPool &P) {
        std::vector<Sample> Out;
        hash_context c;
        while (auto *r = o.Cells.next_key(c)) {
            VolumeCellAttrib *a = r->value != nullptr ? r->value->Attrib : nullptr;
            if (a == nullptr) {
                continue;
            }
            P.SetContext(&o, r->value, int32_t(r->key.V1), int32_t(r->key.V2), int32_t(r->key.V3));
            for (int i = 0; i < a->Verts.Count(); i++) {
                const VLink *e = P.GetVertex2(i);
                Out.push_back({a->Verts[i].Pos, e != nullptr ? int64_t(e->Weight) : -1, &a->Verts[i]});
            }
        }
        return Out;
    }
};
