// Restores arbitrary text as a paint mesh's layer list, taken as a scene's list text or, when
// it starts with the tag, from an "LR01" undo record. A text that fails leaves the list, the
// face blocks and the current layer as they were; one that loads leaves unique IDs and every
// face block pointing at a layer of the list, with the base block first.
#include "FuzzOneThread.h"
#include "FuzzSmallMesh.h"
#include "app/paintmesh/PolyMesh.h"
#include "comms/core/cCoreHooks.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
void Quiet(comms::cLogLevel, const char *) {}

std::string Text(PolyMesh &m) {
    _str t;
    m.StoreLayersInfo(t);
    return t.cpchar() != nullptr ? t.cpchar() : "";
}

// The text of an "LR01" record: tag, caller ID, length L, L bytes ending in a zero.
bool RecordText(const uint8_t *Data, size_t Size, std::string &Out) {
    if (Size < 12 || std::memcmp(Data, "10RL", 4) != 0) {
        return false;
    }
    uint32_t L;
    std::memcpy(&L, Data + 8, 4);
    if (L == 0 || L > Size - 12) {
        Out.clear();
        return true;
    }
    Out.assign(reinterpret_cast<const char *>(Data + 12), L - 1);
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    comms::cCoreHooks::LogLine = Quiet;
    FuzzOnOneThread();
    PolyMesh m;
    UseSmallTables(m);
    PolyMesh *Old = CPMS;
    CPMS = &m;
    m.AddVertexPos(comms::cVec3(0, 0, 0));
    VertexUV c{};
    m.AddVertexUV(&c);
    m.AddFaceVertex(0, 0);
    FaceInfo &F = m.Faces[0];
    F.GridW = F.GridH = 1;
    F.Points = new SurfPoint3D[1]();
    m.AddLayer(false, -1, -1);
    m.AddLayer(true, -1, -1);
    m.AddLayer(false, -1, 4);
    m.GetSomeLayer(0, 0, true);
    m.GetSomeLayer(0, 4, true);
    m.GetSomeLayer(0, 1, true);

    std::string In;
    if (!RecordText(Data, Size, In)) {
        In.assign(reinterpret_cast<const char *>(Data), Size);
    }
    In = In.c_str(); // the text ends at its first zero, as stored
    const std::string Before = Text(m);
    _str t(In.c_str());
    if (!m.RestoreLayersInfo(t)) {
        if (Text(m) != Before || m.CurrLayer != 1 || m.Faces[0].Layers.Count() != 3 ||
            m.Faces[0].Layers[1].LayerID != 1 || m.Faces[0].Layers[1].Layer != m.GetLayer(1)) {
            std::abort();
        }
    } else {
        for (int i = 0; i < m.LayerList.Count(); i++) {
            for (int j = i + 1; j < m.LayerList.Count(); j++) {
                if (m.LayerList[i]->LayerID == m.LayerList[j]->LayerID) {
                    std::abort();
                }
            }
        }
        FaceInfo &G = m.Faces[0];
        if (G.Layers.Count() < 1 || G.Layers[0].LayerID != 0) {
            std::abort();
        }
        for (int k = 0; k < G.Layers.Count(); k++) {
            OneLayerInfo *L = G.Layers[k].Layer;
            bool Listed = false;
            for (int i = 0; i < m.LayerList.Count(); i++) {
                Listed = Listed || m.LayerList[i] == L;
            }
            if (!Listed || L->LayerID != G.Layers[k].LayerID) {
                std::abort();
            }
        }
        m.CalcFaceAttributesWithLayers(0);
    }
    CPMS = Old;
    return 0;
}
