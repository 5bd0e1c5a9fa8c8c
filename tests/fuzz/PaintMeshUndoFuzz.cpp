// Replays arbitrary bytes as one undo record of the paint mesh, chosen by its first four bytes
// (the magic as it lies in a step file), against a fixed scene: two quads, face 0 with a 2 x 2
// grid and blocks of layers 0 and 1, face 1 painted per pixel through a 32 x 32 store with two
// tiles, a patch bitset and a curve tool. A replay may log and stop early but must not crash,
// leak or touch memory out of range; afterwards every face's grid and blocks are still whole.
#include "FuzzOneThread.h"
#include "FuzzSmallMesh.h"
#include "app/core/BinStream.h"
#include "app/core/bitset.h"
#include "app/layers/ModelPointsScope.h"
#include "app/layers/ShortPtArray.h"
#include "app/paintmesh/MeshDrawServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/PlatformShims.h"
#include "app/scene/PaintMeshUndo.h"
#include "app/scene/UndoMaster.h"
#include "comms/core/cCoreHooks.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {
void Quiet(comms::cLogLevel, const char *) {}

CurvePoints s_Curve;
float s_Selection[6];
UnlimitedBitset s_Patches;

void Corner(PolyMesh &m, unsigned int p, float u, float v) {
    VertexUV c{};
    c.PosIndex = c.NormalIndex = p;
    c.UV = c.UV0 = comms::cVec2(u, v);
    m.AddVertexUV(&c);
}

void Build(PolyMesh &m) {
    m.Clear(false);
    UseSmallTables(m);
    for (int j = 0; j < 2; j++) {
        for (int i = 0; i < 3; i++) {
            const unsigned int p = unsigned(m.AddVertexPos(comms::cVec3(float(i), float(j), 0.0f)));
            m.AddVertexN(comms::cVec3(0, 0, 1));
            Corner(m, p, 0.5f * float(i), 0.5f * float(j));
        }
    }
    const unsigned int Quads[2][5] = {{0, 1, 4, 3, 0}, {1, 2, 5, 4, 1}};
    for (unsigned int f = 0; f < 2; f++) {
        for (unsigned int c : Quads[f]) {
            m.AddFaceVertex(f, c);
        }
        m.FinalizeFace(f);
        m.Faces[int(f)].Neighbours[0] = m.Faces[int(f)].Neighbours[1] = -1;
        m.Faces[int(f)].Neighbours[2] = m.Faces[int(f)].Neighbours[3] = -1;
    }
    m.AddLayer(true, -1, 0);
    m.AddLayer(false, -1, 1);
    MRenderTarget *t = new MRenderTarget;
    t->rtSizeX = t->rtSizeY = 32;
    t->PatchSpace = &s_Patches;
    m.RenderTargets.Add(t);
    ModelPointsScope *s = new ModelPointsScope;
    s->SizeX = s->SizeY = 32;
    s->Mesh = &m;
    t->PaintStore = s;
    FaceInfo &F = m.Faces[0];
    F.GridW = F.GridH = 2;
    F.Points = new SurfPoint3D[4]();
    m.GetSomeLayer(0, 0, true);
    m.GetSomeLayer(0, 1, true);
    FaceInfo &G = m.Faces[1];
    G.TexelList = ShortPtArray::Alloc(3);
    for (int i = 0; i < 3; i++) {
        G.TexelList->Entries()[i].X = int16_t(14 + 2 * i);
        G.TexelList->Entries()[i].Y = 3;
    }
    for (int tx = 0; tx < 2; tx++) {
        MapQuadRef Ref;
        s->GetQuadRef(Ref, 16 * tx, 0, true, false, false);
        Ref.Tile->AddLayerRef(&m, m.GetLayer(tx));
    }
    m.PutFacesInCells();
}

void Init() {
    FuzzOnOneThread();
    static char Home[] = "/tmp/pelm-undo-fuzz-XXXXXX";
    if (mkdtemp(Home) == nullptr) {
        std::abort();
    }
    cMain_WorkPath = Home;
    SetTempFileFolder(Home);
    PaintMeshUndo_InstallHooks();
    UndoMaster_InstallHooks();
    cMeshDraw_Services::UseVertexBasedShader = [] { return true; };
    cMeshDraw_Services::DisplaceObject = [] { return true; };
    cPaintMeshUndo_Services::SelectionValue = [](unsigned int v) { return v < 6 ? &s_Selection[v] : nullptr; };
    cPaintMeshUndo_Services::ActiveCurveTool = [] { return 7; };
    cPaintMeshUndo_Services::GetCurvePoints = [](int Id, CurvePoints &Out) {
        Out = s_Curve;
        return Id == 7;
    };
    cPaintMeshUndo_Services::SetCurvePoints = [](int Id, const CurvePoints &In) {
        if (Id != 7) {
            return false;
        }
        s_Curve = In;
        return true;
    };
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    static bool Ready = false;
    if (!Ready) {
        Init();
        Ready = true;
    }
    comms::cCoreHooks::LogLine = Quiet;
    if (Size < 4) {
        return 0;
    }
    uint32_t Magic;
    std::memcpy(&Magic, Data, 4);
    Build(PMS);
    UndoMaster::RemoveAllFromDisk();
    MemoryBinStream In;
    In.Write(Data, unsigned(Size));
    In.SetReadPos(4);
    // The kinds the store registers, replayed as Undo does, in both directions.
    static BasicUndoMaker *Kinds[] = {new SurfaceUndo, new FreezeUndo, new LayersUndo, new CurvesUndo,
                                      new VertUndo, new VertSelUndo, new PlanePicUndo, new PolyHideUndo,
                                      new FullFaceUndo, new SelFaceUndo};
    for (BasicUndoMaker *k : Kinds) {
        if (k->GetMagic() == Magic) {
            UndoMaster::SubstRedo = (Data[Size - 1] & 1) == 0;
            UndoMaster::RedoMode = !UndoMaster::SubstRedo;
            k->Undo(In);
            UndoMaster::SubstRedo = UndoMaster::RedoMode = false;
        }
    }
    for (int f = 0; f < PMS.Faces.Count(); f++) {
        const FaceInfo &F = PMS.Faces[f];
        for (int b = 0; b < F.Layers.Count(); b++) {
            if (F.Points == nullptr || F.Layers.Items[b].Points == nullptr) {
                std::abort();
            }
        }
    }
    PMS.Clear(false);
    s_Patches.clear();
    CPMS = &PMS;
    return 0;
}
