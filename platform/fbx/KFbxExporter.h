// The writing side of our FBX layer: a scene built through the Create functions becomes a
// binary FBX 7.4 file in a byte buffer (the caller stores it; the layer opens no file).
//
// Written: every node below the root with its parent (a node with a mesh as a "Mesh" model, any
// other as a "Null" model), each mesh's control points, polygons and layer 0 (normals, the
// material indices, the diffuse UVs and any other texture type's UVs that differ from them),
// its materials as Phong materials and its textures connected to their material's
// "DiffuseColor", "SpecularColor", "Bump" or "NormalMap" property, as the polygons pair
// them. Materials with the same name and textures and textures with the same file and use
// are written once. Arrays over 128 bytes are zlib-compressed. The output is the same for the
// same scene (no clock is read). One thread at a time.
#pragma once

#include "platform/fbx/KFbxScene.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace fbxsdk_2006_11_1 {

// Grows a vector without zeroing what is about to be written over (hundreds of megabytes for
// a large mesh).
template <class T> struct UninitAllocator : std::allocator<T> {
    template <class U> struct rebind {
        using other = UninitAllocator<U>;
    };
    UninitAllocator() = default;
    template <class U> UninitAllocator(const UninitAllocator<U> &) {}
    template <class U, class... A> void construct(U *p, A &&...a) {
        if constexpr (sizeof...(A) == 0) ::new (static_cast<void *>(p)) U;
        else ::new (static_cast<void *>(p)) U(std::forward<A>(a)...);
    }
};
using FbxBytes = std::vector<uint8_t, UninitAllocator<uint8_t>>;

class KFbxExporter : public KFbxObject {
public:
    // A new exporter owned by Manager; null for a null manager.
    static KFbxExporter *Create(KFbxSdkManager *Manager, const char *Name);
    // 0 (the native writer) is the only writer; Export fails with any other.
    void SetFileFormat(int WriterId) { Format = WriterId; }
    // Binds the buffer Export fills; false for null.
    bool Initialize(FbxBytes *Out);
    // Writes the scene into the bound buffer (replaced). False, with the buffer emptied and
    // GetLastErrorString saying why, when nothing is bound, the scene cannot be written (a
    // polygon without corners, an index outside its element, a file past 4 GB) or memory
    // runs out.
    bool Export(KFbxScene *Scene);
    const char *GetLastErrorString() const { return Error.c_str(); }
    // Unbinds the buffer; the manager frees the exporter.
    void Destroy(bool Recursive = false, bool DependentsToo = false);

    // For tests: when set and answering true for the bytes written so far, writing fails as if
    // memory ran out.
    static bool (*WriteFault)(size_t BytesSoFar);
    // Puts WriteFault back to its default (none).
    static void ResetAll();

private:
    int Format = 0;
    FbxBytes *Out = nullptr;
    std::string Error;
};

} // namespace fbxsdk_2006_11_1
