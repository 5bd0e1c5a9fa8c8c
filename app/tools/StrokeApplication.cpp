// Applying a point callback to the current stroke segment: the entries of SurfaceModificator
// that collect the points, set the per-application globals, run the face workers and bring
// the paint mesh's derived data up to date.
#include "app/tools/SurfaceModificator.h"

#include "app/layers/ModelPointsScope.h"
#include "app/layers/PointFunctions.h"
#include "app/paintmesh/MeshDrawServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/RenderSystem.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/FaceWorkers.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ScreenProjection.h"
#include "app/tools/ToolServices.h"
#include "app/tools/TrajectoryMaster.h"
#include "app/ui/BaseWidget.h"
#include "comms/core/cMath.h"

#include <cmath>

using comms::cVec3;
using SM = SurfaceModificator;

namespace {

// Any strip index but 0 means that a strip is in use.
bool StripPenCurrent() { return GeneralPen::CurrentStrip != 0; }

// The pen shape of one application: a multiple selection draws one of its shapes, put back
// when the application ends.
class ShapeDraw {
public:
    // The current shape is remembered even when there is nothing to draw from, so the destructor
    // can restore it unconditionally.
    ShapeDraw() : m_Ptr(GeneralPen::CurrentShapePtr), m_Index(GeneralPen::CurrentShape) {
        const DynArray<int> &Sel = GeneralPen::SelectedShapes;
        if (Sel.Count() > 1) {
            // StartApplication seeds the generator from StartRandom before this object is made, so
            // the same StartRandom gives the same shape. Keep that order.
            const int k = Sel[comms::cMath::Rand(0, 32768) % Sel.Count()];
            // An index outside RadialShapes leaves the current shape in use.
            if (k >= 0 && k < GeneralPen::RadialShapes.Count()) {
                GeneralPen::CurrentShape = k;
                GeneralPen::CurrentShapePtr = GeneralPen::RadialShapes[k];
            }
        }
    }
    ~ShapeDraw() {
        GeneralPen::CurrentShapePtr = m_Ptr;
        GeneralPen::CurrentShape = m_Index;
    }
    // A copy would restore the shape a second time, possibly in the middle of another application.
    ShapeDraw(const ShapeDraw &) = delete;
    ShapeDraw &operator=(const ShapeDraw &) = delete;

private:
    BasicPenShape *m_Ptr;
    int m_Index;
};

// The segment's frame and the per-application globals.
void SetFrameGlobals() {
    // The workers receive only an int, so everything they need about the segment goes through
    // these globals, which have to be set before RunWorkers.
    SM::GetTNB(mp_T, mp_N0, mp_B, true);
    // Whatever the name suggests, novar is true when at least one of the three variations is on.
    novar = GeneralPen::AllowDepthVariation || GeneralPen::AllowOpacityVariation || GeneralPen::AllowSpecVariation;
    mp_dist = (SM::CurrPos - SM::PrevPos).Length();
    BasicPenShape *Strip = GeneralPen::CurrentStripPtr;
    // Without a strip the aspect is 1, so AdvanceStrip can divide by it in either case.
    mp_aspect = StripPenCurrent() && Strip != nullptr ? Strip->GetAspect() : 1.0f;
    // The product tells whether the pass is mirrored an odd number of times: (-1, 1, 1) gives -1,
    // (-1, -1, 1) gives 1. A zero product is replaced by 1.
    mp_ortM = SM::SymmMul[0] * SM::SymmMul[1] * SM::SymmMul[2];
    if (mp_ortM == 0.0f) {
        mp_ortM = 1.0f;
    }
}

// Steps shared by every entry before the workers: false when nothing is to be applied (a
// short strip segment or a hidden layer).
bool StartApplication(PolyMesh &m) {
    // A strip is laid along the segment, and one this short has no usable direction.
    if (StripPenCurrent() && (SM::CurrPos - SM::PrevPos).Length() < 0.001f) {
        return false;
    }
    comms::cMath::Randomize(SM::StartRandom);
    if (HiddenLayerWarned(m)) {
        return false;
    }
    SM::PrepareCubic();
    // The stamp advances only once the application is certain to run; a refused one leaves it
    // alone.
    PolyMesh::LastStamp++;
    return true;
}

// EnableDepHash is on only while the workers run, so code outside them sees it off.
void RunWorkers(PolyMesh &m, void (*Worker)(int)) {
    EnableDepHash = true;
    m.Apply_MT_Operation(2, Worker, 0.0f, 0.0f);
    EnableDepHash = false;
}

void AdvanceStrip() {
    if (SM::Radius > 0.0f) {
        // The strip position advances by the length in units of radius times aspect: length 20,
        // radius 10 and aspect 2 add 1. A radius of 0 would divide by zero and leaves StartU as it
        // is.
        SM::StartU += mp_dist / SM::Radius / mp_aspect;
    }
}

// Has to run before the workers, so that the undo store receives the faces in their state before
// the change.
void DropNearFaces(PolyMesh &m) {
    for (int i = 0; i < SM::NearFaces.Count(); i++) {
        m.DropFaceToUndo(unsigned(SM::NearFaces[i]));
    }
}

void InvalidateDisplacedFaces(PolyMesh &m) {
    if (!cMeshDraw_Services::DisplaceObject()) {
        return;
    }
    for (int i = 0; i < SM::NearFaces.Count(); i++) {
        m.InvalidateFaceGeometry(unsigned(SM::NearFaces[i]), true, true);
    }
}

// Turns a weighted sum of positions into its mean: (6, 0, 0) with weight 3 becomes (2, 0, 0) with
// weight 1. A vertex of weight 0 keeps its position. A second call changes nothing, so a vertex
// may appear in several lists.
void Renormalise(PolyMesh &m, unsigned int Vertex) {
    if (Vertex >= unsigned(m.Positions.Count())) {
        return;
    }
    VertexPos &p = m.Positions[int(Vertex)];
    if (p.Weight != 0.0f) {
        p.Pos = p.Pos * (1.0f / p.Weight);
    }
    p.Weight = 1.0f;
}

// The per-vertex way, also the body of the UV-view entry (Worker ApplyMFNUV, which always
// renormalises the vertices).
void ApplyPerVertex(fnModPoint Fn, bool SaveUndo, void (*Worker)(int), bool AlwaysNormalise) {
    PolyMesh &m = *SM::M;
    mp_fn = Fn;
    if (!StartApplication(m)) {
        return;
    }
    // The vertices start the run with weight 1, so what the workers add is weighed against a plain
    // position.
    for (int i = 0; i < SM::InsideVerts.Count(); i++) {
        const unsigned int v = SM::InsideVerts[i];
        if (v < unsigned(m.Positions.Count())) {
            m.Positions[int(v)].Mark = 1;
            Renormalise(m, v);
        }
    }
    const float Scale = m.ModelScale;
    for (int i = 0; i < SM::NearVerts.Count(); i++) {
        const PickedVertInfo &p = SM::NearVerts[i];
        // Only the first application that reaches a vertex stores it; later ones must not
        // overwrite the earlier state with an already changed one.
        if (SM::Backup.get(p.VertIndex) == nullptr) {
            // The backup is in unscaled coordinates: at scale 2 a picked (4, 0, 0) is stored as
            // (2, 0, 0). With scale 0 the position is taken as it is.
            const VertexBackup b{Scale != 0.0f ? p.ScaledPos * (1.0f / Scale) : p.ScaledPos, p.VertNormal, p.VertNormal};
            SM::Backup.add(p.VertIndex, b);
        }
    }
    // Declared after StartApplication, which seeds the random pick, and kept in scope until the
    // function returns, so the chosen shape is current throughout the worker run.
    const ShapeDraw Shape;
    SetFrameGlobals();
    const float Deep = GeneralPen::DeepDegree;
    if (SaveUndo) {
        DropNearFaces(m);
    }
    RunWorkers(m, Worker);
    // Put back so that a change of DeepDegree during the run does not carry over into the next
    // application.
    GeneralPen::DeepDegree = Deep;
    for (int i = 0; i < SM::NearVerts.Count(); i++) {
        m.InvalidatePosVertex(SM::NearVerts[i].VertIndex);
    }
    m.Apply_MT_Attrib(2, 0.0f, 0.0f);
    const bool Depth = GeneralPen::EnableChannel[0];
    if (Depth) {
        m.Apply_MT_Normals(2, 0.0f, 0.0f);
    }
    for (int i = 0; i < SM::NearFaces.Count(); i++) {
        m.AddDirtyFace(unsigned(SM::NearFaces[i]));
    }
    if (Depth || AlwaysNormalise) {
        // After the run the weights are brought back to 1, so the next application starts from
        // plain positions, and the normals are brought to unit length.
        for (int i = 0; i < SM::NearVerts.Count(); i++) {
            const PickedVertInfo &p = SM::NearVerts[i];
            Renormalise(m, p.VertIndex);
            if (p.NormalIndex < unsigned(m.Normals.Count())) {
                m.Normals[int(p.NormalIndex)].Normalize();
            }
        }
        for (int i = 0; i < SM::InsideVerts.Count(); i++) {
            const unsigned int v = SM::InsideVerts[i];
            if (v < unsigned(m.Positions.Count())) {
                m.Positions[int(v)].Mark = 0;
                Renormalise(m, v);
            }
        }
    } else {
        for (int i = 0; i < SM::NearVerts.Count(); i++) {
            const unsigned int v = SM::NearVerts[i].VertIndex;
            if (v < unsigned(m.Positions.Count())) {
                m.Positions[int(v)].Mark = 0;
            }
        }
    }
    // Comes last and uses the mp_dist and mp_aspect that SetFrameGlobals computed for this
    // segment.
    AdvanceStrip();
}

// Pressure types 4 and 5: the segment is cut into 11 samples cast onto the mesh, and the
// callback applied along the samples as short segments of pressure type 0.
void ApplyResampled(fnModPoint Fn, bool SaveUndo) {
    PolyMesh &m = *SM::M;
    struct Sample {
        cVec3 P, N;
        float r;
        int Face;
    };
    Sample S[11];
    int n = 0;
    const bool InUV = m.LastPick.InUV;
    cVec3 N = SM::LastNormal;
    N.Normalize();
    for (int k = 0; k <= 10; k++) {
        const float t = float(k) / 10.0f;
        // The slot is claimed only by the n++ at the end of the loop. A sample that misses the
        // mesh leaves n alone and the next one overwrites it, so S[0] to S[n - 1] hold hits only.
        Sample &s = S[n];
        s.P = SM::PrevPos - SM::GetCubicDV(cVec3(0.0f, 0.0f, 0.0f), t);
        s.r = SM::GetCubicR(t, true);
        s.N = N;
        s.Face = m.LastPick.Face;
        if (!InUV) {
            // The start value is -1 as an int, so a cast that sets no face is recognised by the
            // sign and the sample is skipped.
            unsigned int Face = 0xFFFFFFFFu;
            s.P = m.PutPointOnSurface(s.P, SM::ViewDir, Face, nullptr, false, false, false);
            if (int(Face) < 0) {
                continue;
            }
            s.Face = int(Face);
        }
        n++;
    }
    const int Type = GeneralPen::PenPressureType;
    const int Mask = GeneralPen::SymmetryMask;
    // With type 4 or 5 still set, the nested ApplyModFunfcion would come back here without end.
    GeneralPen::PenPressureType = 0;
    GeneralPen::SymmetryMask = 0;
    // A single sample makes no segment, so nothing is applied, but type and mask are still put
    // back below.
    if (n > 1) {
        const cVec3 Curr = SM::CurrPos, Prev = SM::PrevPos, PrevPrev = SM::PrevPrevPos;
        SM::PrevN = SM::LastNormal = S[0].N;
        // All positions are set to the first sample, so the walk starts there and not at the end
        // of the real segment.
        SM::CurrPos = SM::PrevPrevPos = SM::PrevPos = m.LastPick.Point = S[0].P;
        for (int i = 0; i < n; i++) {
            SM::LastNormal = S[i].N;
            m.LastPick.Point = S[i].P;
            m.LastPick.Face = S[i].Face;
            SM::Set(&PMS, S[i].r);
            if (InUV) {
                InitUVRef(S[i].P.x, S[i].P.y, 2);
            }
            // The vertex and face lists belong to one position, so they are collected again for
            // each sample before the callback is applied.
            SM::CreateVertList();
            SM::ApplyModFunfcion(Fn, SaveUndo, false);
        }
        // The caller's segment is put back, since the loop has moved these positions along the
        // samples.
        SM::CurrPos = Curr;
        SM::PrevPos = Prev;
        SM::PrevPrevPos = PrevPrev;
    }
    // Put back whatever the number of samples: a mask left at 0 would drop the symmetry of the
    // rest of the stroke.
    GeneralPen::SymmetryMask = Mask;
    GeneralPen::PenPressureType = Type;
}

} // namespace

// Collects the points, then picks one way to apply the callback: resampling for pressure types 4
// and 5, per texel, the UV view, or per vertex. The order of the tests matters, because resampling
// calls this function again for each sample, and that call makes the remaining choice.
void SurfaceModificator::ApplyModFunfcion(fnModPoint Fn, bool SaveUndo, bool Replay) {
    const int Type = GeneralPen::PenPressureType;
    if (Type == 6) {
        SetPoints = true;
    }
    // SetPoints overrides the caller's request, so no replay takes place while it is set.
    if (SetPoints) {
        Replay = false;
    }
    if (Type == 3) {
        // Clears the pressed state of the left button, so code that reads it after this sees the
        // button as released.
        Widgets::lPressed = false;
    }
    SimplifiedMaker = Replay;
    if (Replay) {
        const float e = comms::cMath::Epsilon;
        // A factor that differs from 1, as in (-1, 1, 1), means a mirrored pass, which goes
        // through ApplySymm where the plain pass calls Create.
        if (std::fabs(SymmMul[0] - 1.0f) > e || std::fabs(SymmMul[1] - 1.0f) > e || std::fabs(SymmMul[2] - 1.0f) > e) {
            TMaster.ApplySymm();
        } else {
            TMaster.Create(true, true, 0.25f, false);
        }
    }
    // Has to come before the choice below, which looks at the first entry of NearFaces. That one
    // face decides for the whole application whether it is painted per texel.
    CreateVertList();
    if (M == nullptr) {
        SimplifiedMaker = false;
        return;
    }
    if (Type == 4 || Type == 5) {
        ApplyResampled(Fn, SaveUndo);
    } else if (NearFaces.Count() > 0 && NearFaces[0] >= 0 && NearFaces[0] < M->Faces.Count() &&
               M->Faces[NearFaces[0]].UVSetIndex != -1 && M->GetMPS(M->Faces[NearFaces[0]].RTIndex) != nullptr) {
        // A callback without a per-texel twin does not paint per-texel faces.
        if (fnModPointPL Twin = ConvertPLFN(Fn)) {
            ApplyModFunfcionPL(Twin, SaveUndo);
        }
    } else if (M->LastPick.InUV && FullUVPaintMode) {
        UseViewDir = false;
        ApplyModFunfcionUV(Fn, SaveUndo);
    } else {
        if (M->LastPick.InUV) {
            UseViewDir = false;
        }
        ApplyPerVertex(Fn, SaveUndo, ApplyMFN, false);
    }
    // Cleared on both ways out, so the flag does not outlast the call.
    SimplifiedMaker = false;
}

void SurfaceModificator::ApplyModFunfcionUV(fnModPoint Fn, bool SaveUndo) {
    if (M == nullptr) {
        return;
    }
    if (M->LastPick.InUV) {
        UseViewDir = false;
    }
    ApplyPerVertex(Fn, SaveUndo, ApplyMFNUV, true);
}

void SurfaceModificator::ApplyModFunfcionPL(fnModPointPL Fn, bool SaveUndo) {
    if (M == nullptr) {
        return;
    }
    PolyMesh &m = *M;
    // Stored only while the text is empty, so later applications keep the first state and not one
    // already painted over.
    if (m.LayersBackupText.IsEmpty()) {
        m.StoreLayersInfo(m.LayersBackupText);
    }
    if (m.LastPick.InUV) {
        UseViewDir = false;
        if (FullUVPaintMode) {
            // Leaves before StartApplication, because the UV entry calls it itself; running both
            // would advance the stamp twice.
            ApplyModFunfcionUVPL(Fn, SaveUndo);
            return;
        }
    }
    mp_fnPL = Fn;
    if (!StartApplication(m)) {
        return;
    }
    const ShapeDraw Shape;
    SetFrameGlobals();
    const float Deep = GeneralPen::DeepDegree;
    if (SaveUndo) {
        DropNearFaces(m);
    }
    rsRestoreShader();
    rsEnableZ(false);
    // The faces are marked before the workers run. Faces without a texel list or without a scope
    // are passed over.
    if (SaveUndo) {
        const bool WorldNormals = GeneralPen::DepthOnColorDependence == 14 || GeneralPen::DepthOnColorDependence == 15;
        for (int i = 0; i < NearFaces.Count(); i++) {
            const int f = NearFaces[i];
            if (f < 0 || f >= m.Faces.Count() || m.Faces[f].TexelList == nullptr) {
                continue;
            }
            if (ModelPointsScope *S = m.GetMPS(m.Faces[f].RTIndex)) {
                S->MarkDirtyFace(f);
                if (WorldNormals) {
                    S->AddFaceToWorldNrm(f, 1);
                }
            }
        }
    }
    rsFlush(true, true, true, true);
    RunWorkers(m, ApplyMFNPL);
    GeneralPen::DeepDegree = Deep;
    AdvanceStrip();
    // The per-texel way calls no vertex or normal updates; only faces of a displaced object have
    // their geometry invalidated.
    InvalidateDisplacedFaces(m);
}

void SurfaceModificator::ApplyModFunfcionUVPL(fnModPointPL Fn, bool SaveUndo) {
    if (M == nullptr) {
        return;
    }
    PolyMesh &m = *M;
    if (m.LastPick.InUV) {
        UseViewDir = false;
    }
    mp_fnPL = Fn;
    if (!StartApplication(m)) {
        return;
    }
    const ShapeDraw Shape;
    SetFrameGlobals();
    const float Deep = GeneralPen::DeepDegree;
    if (SaveUndo) {
        DropNearFaces(m);
    }
    // Unlike in ApplyModFunfcionPL, the faces are marked whether or not undo is saved.
    for (int i = 0; i < NearFaces.Count(); i++) {
        const int f = NearFaces[i];
        if (f < 0 || f >= m.Faces.Count() || m.Faces[f].TexelList == nullptr) {
            continue;
        }
        if (ModelPointsScope *S = m.GetMPS(m.Faces[f].RTIndex)) {
            S->MarkDirtyFace(f);
        }
    }
    RunWorkers(m, ApplyMFNUVPL);
    GeneralPen::DeepDegree = Deep;
    AdvanceStrip();
    InvalidateDisplacedFaces(m);
}

void SurfaceModificator::ApplyModFunfcionSymm(fnModPoint Fn, bool SaveUndo, bool Replay) {
    // Checked once up front, so a hidden layer stops all mirrored passes together.
    if (M != nullptr && HiddenLayerWarned(*M)) {
        return;
    }
    const cVec3 Normal = LastNormal;
    SimplifiedMaker = true;
    const float Sp = StartSp;
    ApplyModFunfcion(Fn, SaveUndo, Replay);
    const float After = StartSp;
    // The mirrored passes start from the value the plain pass started from. At the end StartSp
    // takes what the plain pass left, so the stroke advances once, however many mirrors there are.
    StartSp = Sp;
    const int Mask = GeneralPen::SymmetryMask;
    if (Mask != 0) {
        // Bits 0, 1 and 2 of the mask switch on x, y and z, and each combination of them gets a
        // pass. Mask 5 (x and z) gives the indices 4, 1 and 5 in that order.
        for (int x = 0; x <= (Mask & 1); x++) {
            for (int y = 0; y <= ((Mask >> 1) & 1); y++) {
                for (int z = 0; z <= ((Mask >> 2) & 1); z++) {
                    // This combination is the plain pass, already done above.
                    if (x == 0 && y == 0 && z == 0) {
                        continue;
                    }
                    const int Index = x + 2 * y + 4 * z;
                    // Push and pop have to enclose the pass with the same index, so the next
                    // combination starts from the unmirrored parameters.
                    GeneralPen::PushSymmParam(Index);
                    ApplyModFunfcion(Fn, SaveUndo, Replay);
                    GeneralPen::PopSymmParam(Index);
                }
            }
        }
    }
    StartSp = After;
    // The passes can change LastNormal, as resampling does, so the caller gets back its own.
    LastNormal = Normal;
}
