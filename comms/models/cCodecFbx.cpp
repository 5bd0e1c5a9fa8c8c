/*
 * Holds what the FBX imports share: opening a scene from the bytes of a cFile and turning FBX
 * matrices into the engine's. cCodecFbx_OpenScene owns the SDK manager and runs the caller's
 * Convert function between import and teardown, so scene pointers are good for that call alone and
 * results have to be written into Context.
 */
#include "comms/models/cCodecFbx.h"

#include "comms/core/cFile.h"
#include "comms/models/cCodecFbxScene.h"
#include "comms/platform/cLog.h"

#include <new>

using namespace fbxsdk_2006_11_1;

// Copies element for element, without a transpose, so the translation stays in row 3, where the
// model import reads it.
void cCodecFbx_Convert(const KFbxMatrix &In, comms::cMat4 *Out) {
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) Out->m[r][c] = float(In.Get(r, c));
}

// The geometric offset moves a node's own content and not its children, so callers multiply it in
// for the node alone.
KFbxXMatrix cCodecFbx_GetGeometry(const KFbxNode *Node) {
    KFbxXMatrix m;
    m.SetT(Node->GetGeometricTranslation(KFbxNode::eSOURCE_SET));
    m.SetR(Node->GetGeometricRotation(KFbxNode::eSOURCE_SET));
    m.SetS(Node->GetGeometricScaling(KFbxNode::eSOURCE_SET));
    return m;
}

KFbxXMatrix cCodecFbxModel_GetGeometry(const KFbxNode *Node) { return cCodecFbx_GetGeometry(Node); }

namespace comms {

bool cCodecFbx_OpenScene(const cFile &File, bool (*Convert)(KFbxSdkManager *, KFbxScene *, void *), void *Context) {
    const char *Path = File.GetName().ToCharPtr();
    KFbxSdkManager *Manager = KFbxSdkManager::CreateKFbxSdkManager();
    if (Manager == nullptr) return false;
    KFbxImporter *Importer = KFbxImporter::Create(Manager, "");
    KFbxIOPluginRegistry *Registry = KFbxIOPluginRegistryAccessor::Get();
    int Reader = -1;
    // The bytes choose the reader; if no format is recognised, the binary FBX reader is tried.
    if (!Registry->DetectFileFormat(File.GetBytes(), size_t(File.GetSize()), Reader)) {
        Reader = Registry->FindReaderIDByDescription("FBX binary (*.fbx)");
    }
    KFbxScene *Scene = KFbxScene::Create(Manager, "");
    bool Done = false;
    if (Importer == nullptr || Scene == nullptr || !Importer->Initialize(File.GetBytes(), size_t(File.GetSize()))) {
        cLog::Warning("Unable to open file \"%s\"%s%s", Path, cLog::EndLn, Importer != nullptr ? Importer->GetLastErrorString() : "");
    } else {
        Importer->SetFileFormat(Reader);
        if (!Importer->Import(Scene)) {
            cLog::Warning("Unable to import file \"%s\"%s%s", Path, cLog::EndLn, Importer->GetLastErrorString());
        } else {
            Done = true;
        }
    }
    if (Done) {
        // Running out of memory is caught here so that the manager below is still destroyed.
        try {
            Done = Convert(Manager, Scene, Context);
        } catch (const std::bad_alloc &) {
            cLog::Warning("Out of memory importing \"%s\".", Path);
            Done = false;
        }
    }
    Manager->DestroyKFbxSdkManager();
    return Done;
}

} // namespace comms
