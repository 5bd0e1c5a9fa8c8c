// The entry of our FBX layer: the manager that owns everything made through it, the reader
// registry with its format detection, and the importer that fills a scene from FBX bytes
// already in memory (the caller's buffer; the layer opens no file).
//
// Readers: 0 "FBX binary (*.fbx)" (binary 7.x), 1 "FBX ascii (*.fbx)" (ASCII 7.x). Failures
// answer false with GetLastErrorString saying why, for the caller to log; a mesh left out of
// an imported scene logs its own CoreWarning line. Safe on untrusted
// bytes (see FbxDocument.h and KFbxScene.h). One thread at a time per manager.
#pragma once

#include "platform/fbx/KFbxScene.h"

#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace fbxsdk_2006_11_1 {

class KFbxSdkManager {
public:
    static KFbxSdkManager *CreateKFbxSdkManager();
    // Destroys the manager with every importer, scene and converter made through it.
    void DestroyKFbxSdkManager();

    // New layer elements with the given name, mapping none, reference direct, for a layer to
    // take (KFbxLayer::Set...); null when memory runs out.
    KFbxLayerElementMaterial *CreateKFbxLayerElementMaterial(const char *Name) { return NewElement<KFbxLayerElementMaterial>(Name); }
    KFbxLayerElementTexture *CreateKFbxLayerElementTexture(const char *Name) { return NewElement<KFbxLayerElementTexture>(Name); }
    KFbxLayerElementNormal *CreateKFbxLayerElementNormal(const char *Name) { return NewElement<KFbxLayerElementNormal>(Name); }
    KFbxLayerElementUV *CreateKFbxLayerElementUV(const char *Name) { return NewElement<KFbxLayerElementUV>(Name); }

    // Takes ownership; answers Object.
    template <class T> T *Own(std::unique_ptr<T> Object) {
        T *Raw = Object.get();
        Owned.push_back(std::move(Object));
        return Raw;
    }

private:
    template <class T> static T *NewElement(const char *Name) {
        T *E = new (std::nothrow) T();
        if (E != nullptr) E->Name = Name != nullptr ? Name : "";
        return E;
    }

    std::vector<std::unique_ptr<KFbxObject>> Owned;
};

class KFbxIOPluginRegistry {
public:
    // True with the reader's id when the bytes are binary or ASCII FBX.
    bool DetectFileFormat(const void *Bytes, size_t Size, int &ReaderId) const;
    // The id of the reader with this description, or -1.
    int FindReaderIDByDescription(const char *Description) const;
    // The writer KFbxExporter uses by default: 0, binary FBX 7.4.
    int GetNativeWriterFormat() const { return 0; }
};

class KFbxIOPluginRegistryAccessor {
public:
    static KFbxIOPluginRegistry *Get();
};

class KFbxImporter : public KFbxObject {
public:
    // A new importer owned by Manager; null for a null manager.
    static KFbxImporter *Create(KFbxSdkManager *Manager, const char *Name);
    // The reader Import uses (see above); -1 leaves it to detection.
    void SetFileFormat(int ReaderId) { Format = ReaderId; }
    // Binds Size bytes, which must stay alive until Import; false for empty bytes.
    bool Initialize(const void *Bytes, size_t Size);
    // Fills Scene (emptied first) from the bound bytes; false when the bytes do not parse with
    // the reader, the file is older than 7.0 or memory ran out (the scene then has only its root).
    bool Import(KFbxScene *Scene);
    const char *GetLastErrorString() const { return Error.c_str(); }

private:
    int Format = -1;
    const void *Bytes = nullptr;
    size_t Size = 0;
    std::string Error;
};

} // namespace fbxsdk_2006_11_1
