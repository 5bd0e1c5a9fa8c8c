// Imports arbitrary bytes with one FBX reader, chosen at build time by PELM_FUZZ_FBX_ASCII
// (binary when unset), walks the scene through every mesh accessor, triangulates, and reads
// the same bytes through the "Fbx" mesh codec and the engine's FBX model, animation and camera
// codecs. Every index a loaded mesh or model hands out must lie inside the array it indexes.
#include "comms/core/cCoreHooks.h"
#include "comms/core/cFile.h"
#include "comms/models/cAnim.h"
#include "comms/models/cCamera.h"
#include "comms/models/cCodecFbx.h"
#include "comms/models/cModel.h"
#include "excomms/cData.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshFbx.h"
#include "platform/fbx/KFbxImporter.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace fbxsdk_2006_11_1;

namespace {

// Runs on a mesh both before and after triangulation. A corner's control point index must be in
// range, while its UV index may also be -1, the only value that passes when the mesh has no UVs.
// The normal is fetched just to run that accessor on each corner; its value is not checked.
void CheckMesh(KFbxMesh &Mesh) {
    const int Points = Mesh.GetControlPointsCount();
    const int UVs = Mesh.GetTextureUVCount();
    for (int p = 0; p < Mesh.GetPolygonCount(); p++) {
        for (int i = 0; i < Mesh.GetPolygonSize(p); i++) {
            const int v = Mesh.GetPolygonVertex(p, i);
            const int t = Mesh.GetTextureUVIndex(p, i);
            if (v < 0 || v >= Points || t < -1 || t >= UVs) std::abort();
            KFbxVector4 n;
            Mesh.GetPolygonVertexNormal(p, i, n);
        }
    }
}

// Goes depth first from the root at depth 0. The Mesh pointer is taken before the conversion and
// used again after it, so triangulation has to change the same mesh object rather than replace it.
void Walk(KFbxNode *Node, KFbxGeometryConverter *Converter, int Depth) {
    if (Depth > 600) std::abort(); // the layer bounds the hierarchy
    if (KFbxMesh *Mesh = Node->GetMesh()) {
        CheckMesh(*Mesh);
        Converter->TriangulateInPlace(Node);
        CheckMesh(*Mesh);
        for (int p = 0; p < Mesh->GetPolygonCount(); p++) {
            if (Mesh->GetPolygonSize(p) != 3) std::abort();
        }
    }
    for (int i = 0; i < Node->GetChildCount(); i++) Walk(Node->GetChild(i), Converter, Depth + 1);
}

// Polys is one flat list of records: a header entry holding the corner count n, the surface and
// the object, then n corner entries. A triangle with its header at 0 has its corners at 1 to 3,
// and the next header is at 4.
void CheckContainer(const comms::cMeshConatainer &m) {
    for (int H = 0; H < m.Polys.Count(); H += m.Polys[H][0] + 1) {
        const int n = m.Polys[H][0];
        // Rejecting n below 1 keeps the outer loop moving forward. With 4 entries and H at 0, n =
        // 3 passes and n = 4 would run past the end. Subtracting H, rather than adding n to it,
        // avoids overflow for a huge n.
        if (n < 1 || n >= m.Polys.Count() - H) std::abort();
        // The surface number is the low 16 bits, so it cannot be negative and needs just the upper
        // check.
        const int Surface = int(unsigned(m.Polys[H][1]) & 0xFFFFu);
        if (Surface >= m.Surfaces.Count() || m.Polys[H][2] < 0 || m.Polys[H][2] >= m.Objects.Count()) std::abort();
        for (int k = H + 1; k <= H + n; k++) {
            const auto &c = m.Polys[k];
            // A corner may lack a texture coordinate (-1), but it must have a position and a
            // normal.
            if (c[0] < 0 || c[0] >= m.Positions.Count() || c[1] < -1 || c[1] >= m.TexCoords.Count() || c[2] < 0 ||
                c[2] >= m.Normals.Count()) {
                std::abort();
            }
        }
    }
}

// A codec may refuse the bytes, even though the importer took them; its checks are then skipped.
void CheckEngineCodecs(const uint8_t *Bytes, size_t Size) {
    comms::cFile File;
    File.Copy(Bytes, int(Size), "fuzz.fbx");
    comms::cModel Model;
    if (comms::cCodecFbxModel().Decode(File, &Model)) {
        for (int j = 0; j < Model.Joints.Count(); j++) {
            // A parent of -1 is allowed and stands for no parent.
            if (Model.Joints[j].Parent < -1 || Model.Joints[j].Parent >= Model.Joints.Count()) std::abort();
        }
        for (int m = 0; m < Model.Meshes.Count(); m++) {
            const comms::cModel::Mesh &Mesh = Model.Meshes[m];
            // IsStatic decides which of the two vertex arrays the indices refer to.
            const int n = Model.IsStatic ? Mesh.StaticVertices.Count() : Mesh.AnimVertices.Count();
            for (int i = 0; i < Mesh.Indices.Count(); i++) {
                if (Mesh.Indices[i] < 0 || Mesh.Indices[i] >= n) std::abort();
            }
            for (int v = 0; v < Mesh.AnimVertices.Count(); v++) {
                const comms::cVec4 &k = Mesh.AnimVertices[v].Indices;
                // These indices are stored as floats and held below 256, whatever the number of
                // joints.
                for (float j : {k.x, k.y, k.z, k.w}) {
                    if (j < 0.0f || j >= 256.0f) std::abort();
                }
            }
        }
    }
    comms::cAnim Anim;
    if (comms::cCodecFbxAnim().Decode(File, &Anim)) {
        if (Anim.Frames.Count() > cCodecFbx_MaxFrames) std::abort();
        for (int f = 0; f < Anim.Frames.Count(); f++) {
            // Each frame needs one entry per hierarchy, so that one index serves both arrays.
            if (Anim.Frames[f].Count() != Anim.Hierarchies.Count()) std::abort();
        }
    }
    comms::cCamera Track;
    if (comms::cCodecFbxCamera().Decode(File, &Track)) {
        for (int c = 0; c < Track.Cameras.Count(); c++) {
            if (Track.Cameras[c].StartFrame < 0 || Track.Cameras[c].Frames.Count() > cCodecFbx_MaxFrames) std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Bytes, size_t Size) {
    comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *) {};
    // Made once per process, so each input overwrites the same file. mkdtemp fills in the X's in
    // place, which is why the patterns are writable arrays. If neither folder can be made, the
    // file goes straight into /tmp.
    static const std::string Path = [] {
        char Shared[] = "/dev/shm/pelm-fbxfuzz-XXXXXX";
        char Pattern[] = "/tmp/pelm-fbxfuzz-XXXXXX";
        const char *Made = mkdtemp(Shared);
        if (Made == nullptr) Made = mkdtemp(Pattern);
        return std::string(Made != nullptr ? Made : "/tmp") + "/f.fbx";
    }();
    KFbxSdkManager *Manager = KFbxSdkManager::CreateKFbxSdkManager();
    KFbxImporter *Importer = KFbxImporter::Create(Manager, "");
#ifdef PELM_FUZZ_FBX_ASCII
    Importer->SetFileFormat(1);
#else
    Importer->SetFileFormat(0);
#endif
    KFbxScene *Scene = KFbxScene::Create(Manager, "");
    bool Imported = false;
    if (Importer->Initialize(Bytes, Size) && Importer->Import(Scene)) {
        Imported = true;
        Walk(Scene->GetRootNode(), KFbxGeometryConverter::Create(Manager, ""), 0);
    }
    // The scene is not used after this, so the outcome is kept in Imported.
    Manager->DestroyKFbxSdkManager();
    if (!Imported) return 0;
    CheckEngineCodecs(Bytes, Size);

    FILE *f = std::fopen(Path.c_str(), "wb");
    if (f == nullptr) return 0;
    // A short write must end the run here: a truncated file could fail to decode and set off the
    // abort below.
    const bool Written = std::fwrite(Bytes, 1, Size, f) == Size;
    if (std::fclose(f) != 0 || !Written) return 0;
    comms::cData Data;
    Data.SetFilePn(Path.c_str(), false);
    comms::cMeshFbx Codec;
    comms::cMeshConatainer *m = Codec.Decode(Data);
    if (m == nullptr) std::abort(); // the layer imported these bytes a moment ago
    CheckContainer(*m);
    delete m;
    return 0;
}
