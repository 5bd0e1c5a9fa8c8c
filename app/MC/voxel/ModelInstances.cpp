// Model instances: a model is voxelised once into a child layer named after it, at a density
// tied to the layer it is placed in; later placements of the same model are instance layers
// sharing those voxels. The model layer's "ExData" keeps the parent density w and the first
// placement scale g as "%f %f", always with '.' as the decimal point.
#include "app/MC/voxel/MergeDrivers.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VolumeUndo.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/tools/GeneralPen.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cStr.h"
#include "excomms/cMeshConatainer.h"

#include <charconv>
#include <cmath>
#include <cstring>

using comms::cMat4;
using comms::cMeshConatainer;
using comms::cVec3;

namespace {

// |Y M|: how much M scales the Y axis.
float ScaleOf(const cMat4 &M) { return cVec3::TransformNormal(cVec3(0, 1, 0), M).Length(); }

bool Usable(float s) { return std::isfinite(s) && s > 0.0f; }

// The model's file name without folder and extension, "Model" when that is empty.
DString ModelName(const cMeshConatainer &Model) {
    const char *Path = Model.Name.ToCharPtr();
    const char *Base = Path;
    for (const char *p = Path; *p != 0; p++) {
        if (*p == '/' || *p == '\\') {
            Base = p + 1;
        }
    }
    const char *Dot = std::strrchr(Base, '.');
    const size_t Len = Dot != nullptr ? size_t(Dot - Base) : std::strlen(Base);
    DString Name;
    if (Len == 0) {
        Name.Assign("Model");
    } else {
        Name.Assign(Base);
        Name.Limit(int(Len));
    }
    return Name;
}

// One number as "%f" reads it, independent of the locale: blanks, an optional sign, then the
// number. Null when there is none.
const char *ReadNumber(const char *p, float &Value) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') {
        p++;
    }
    if (*p == '+' && p[1] != '-') {
        p++;
    }
    const auto r = std::from_chars(p, p + std::strlen(p), Value);
    return r.ec == std::errc() ? r.ptr : nullptr;
}

// The two numbers of "ExData"; false unless both read.
bool ReadInstanceData(const char *Text, float &w, float &g) {
    const char *p = ReadNumber(Text, w);
    return p != nullptr && ReadNumber(p, g) != nullptr;
}

void Place(VoxTreeBranch *b, const cMat4 &M) {
    b->Vob->SetTransform(M);
    b->Tr = M;
    if (!cMat4::Invert(M, &b->InvTr)) {
        b->InvTr = cMat4::Identity;
    }
}

void MakeCurrent(VoxTreeBranch *b) {
    if (b->Vob != nullptr) {
        VolumeObject::SetCur(b);
    }
}

} // namespace

void VoxTreeBranch::MergeInstance(cMeshConatainer *Model, cMat4 X) {
    if (Model == nullptr) {
        return;
    }
    const float g = ScaleOf(X);
    if (!Usable(g)) {
        comms::CoreWarning("Model placement refused: its matrix collapses the model");
        return;
    }
    const DString Name = ModelName(*Model);
    VoxTreeBranch *Existing = nullptr;
    for (int i = 0; i < ChildObjects.Count() && Existing == nullptr; i++) {
        if (ChildObjects[i] != nullptr && ChildObjects[i]->Name == Name.cpchar()) {
            Existing = ChildObjects[i];
        }
    }

    if (cVoxelTool_Services::RespectNegativeVolumes()) {
        DynArray<VoxTreeBranch *, 15> Layers;
        CollectChildVO(this, &Layers);
        bool Cut = false;
        for (int k = 0; k < Layers.Count(); k++) {
            VoxTreeBranch *L = Layers[k];
            if (L->Instance || L->Vob == nullptr) {
                continue;
            }
            for (int i = 0; i < Model->Objects.Count(); i++) {
                if (IsNegativeObjectName(Model->Objects[i].Name.ToCharPtr())) {
                    L->MergeModel(*Model, X, true, false, false, 0, i);
                    Cut = true;
                }
            }
        }
        if (Cut) {
            Volume_Undo::Drop(nullptr, nullptr);
        }
    }

    if (Existing != nullptr) {
        float w0 = 0.0f, g0 = 0.0f;
        if (!ReadInstanceData(Existing->ExData.cpchar(), w0, g0)) {
            return;
        }
        if (!Usable(g0)) {
            comms::CoreWarning("Model placement refused: layer \"%s\" holds no usable scale", Name.cpchar());
            return;
        }
        VoxTreeBranch *I = Existing->Clone(true, nullptr, true, false, cMat4::Identity, false);
        if (I == nullptr || I->Vob == nullptr) {
            return;
        }
        Place(I, cMat4::Scaling(ScaleOf(Existing->Tr) / g0) * X);
        for (int i = 0; i < I->ChildObjects.Count(); i++) {
            VoxTreeBranch *C = I->ChildObjects[i];
            VoxTreeBranch *F = C != nullptr && C->Vob != nullptr ? RootVTree.find(C->Vob) : nullptr;
            if (F != nullptr) {
                Place(C, cMat4::Scaling(ScaleOf(F->Tr) / g0) * X);
            }
        }
        MakeCurrent(this);
        return;
    }

    float w = ScaleOf(Tr);
    const float Density = cVoxelTool_Services::ExtraIntanceDensity();
    if (Density > 0.0f) {
        w /= Density;
    }
    if (!Usable(w)) {
        comms::CoreWarning("Model placement refused: layer \"%s\" has no usable scale", this->Name.cpchar());
        return;
    }
    VoxTreeBranch *N = Add(Name.cpchar(), false, &cMat4::Identity);
    if (N == nullptr || N->Vob == nullptr) {
        return;
    }
    cMat4 ToVoxels = cMat4::Scaling(g / w);
    N->Vob->MergeModel(*Model, ToVoxels, false, false, false, 1, -1);
    const cMat4 Back = cMat4::Scaling(w / g) * X;
    Place(N, N->Tr * Back);
    for (int i = 0; i < N->ChildObjects.Count(); i++) {
        VoxTreeBranch *C = N->ChildObjects[i];
        if (C != nullptr && C->Vob != nullptr) {
            Place(C, C->Vob->Transform * Back);
        }
    }
    N->ExData.Assign(comms::cStr::Format("%f %f", double(w), double(g)).ToCharPtr());
    MakeCurrent(this);
}

void VoxTreeBranch::MergeInstanceSymm(cMeshConatainer *Model, cMat4 X) {
    Volume_Undo::Drop(nullptr, nullptr);
    MergeInstance(Model, X);
    if (GeneralPen::SymmetryMask != 0) {
        const int Mask = GeneralPen::SymmetryMask;
        const cVec3 Centre = GeneralPen::SymmCenter;
        for (int Axis = 0; Axis < 3; Axis++) {
            if ((Mask & (1 << Axis)) == 0) {
                continue;
            }
            // The mirror acts in this layer's own coordinates.
            const cMat4 R = cMat4::ScalingAt(Centre, Axis == 0 ? -1.0f : 1.0f, Axis == 1 ? -1.0f : 1.0f,
                                             Axis == 2 ? -1.0f : 1.0f);
            MergeInstance(Model, X * InvTr * R * Tr);
        }
    }
    Volume_Undo::NoDrop();
}
