/*
 * Picks a codec by file extension and fits the container it yields to the program. LoadMesh
 * decodes into a new container, adds UV sets when the codec made none, then turns the axes;
 * SaveMesh turns the caller's container in place, encodes it and turns it back. Both call Init
 * before looking up a codec, so the built-in formats are registered by then. The codec list and
 * m_SwapYZ are static and shared between calls.
 */
#include "excomms/cMeshIO.h"

#include "comms/core/cCoreHooks.h"
#include "comms/core/cIO.h"
#include "excomms/cData.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshFbx.h"
#include "excomms/cMeshLwo.h"
#include "excomms/cMeshObj.h"
#include "excomms/cMeshPly.h"
#include "excomms/cMeshStl.h"

// Stamps and tool presets are kept in the program's own axes.
bool AllowSwapYZ(const char *Path) {
    if (Path == nullptr) {
        return true;
    }
    const comms::cStr p(Path);
    // The match is on text anywhere in the path, not on a folder level, so a file name containing
    // one of the words counts as well.
    return p.IndexOf("VoxStamps", 0, p.Length(), true) < 0 && p.IndexOf("ToolsPresets", 0, p.Length(), true) < 0;
}

namespace comms {

cList<cMeshIO::MeshCodecInfo> cMeshIO::m_MeshCodecs;
// SaveMesh reads this twice, before and after encoding. It must not change in between, or the
// caller's container stays turned.
bool cMeshIO::m_SwapYZ = false;

namespace {

// Gives each surface a UV set of its name and points every polygon at its surface's set.
void AddSurfaceUVSets(cMeshConatainer *Mesh) {
    for (const cSurface &Surface : Mesh->Surfaces) {
        cUVSet Set;
        Set.Name = Surface.Name;
        Mesh->UVSets.Add(Set);
    }
    cList<cVec<int, 3>> &Polys = Mesh->Polys;
    // Polys is a flat stream: a header triple with the corner count first and the surface word
    // second, then one triple per corner. A triangle at H = 0 fills 0 to 3, so the next header is
    // at 4.
    for (int H = 0; H < Polys.Count();) {
        const int n = Polys[H][0];
        // A negative count, or one running past the end, makes later headers impossible to find,
        // so the walk stops there.
        if (n < 0 || n >= Polys.Count() - H) {
            break;
        }
        const unsigned int w = unsigned(Polys[H][1]);
        Polys[H][1] = int(w | (w << 16));
        H += n + 1;
    }
}

} // namespace

void cMeshIO::Init() {
    static bool Done = false;
    if (Done) {
        return;
    }
    // Set before the first AddCodec, because AddCodec calls Init again; otherwise the two would
    // call each other without end.
    Done = true;
    // The format codecs register here as they are added, in the order Obj, Lwo, Fbx, Stl, Ply.
    static cMeshObj Obj;
    AddCodec("Obj", &Obj);
    static cMeshLwo Lwo;
    AddCodec("Lwo", &Lwo);
    static cMeshFbx Fbx;
    AddCodec("Fbx", &Fbx);
    static cMeshStl Stl;
    AddCodec("Stl", &Stl);
    static cMeshPly Ply;
    AddCodec("Ply", &Ply);
}

bool cMeshIO::AddCodec(const char *Name, cMeshCodec *Codec) {
    // Puts the built-in codecs in first, so a codec added from outside under a built-in name is
    // refused.
    Init();
    if (Name == nullptr) {
        return false;
    }
    for (const MeshCodecInfo &Info : m_MeshCodecs) {
        if (cStr::CompareNoCase(Info.Name.ToCharPtr(), Name) == 0) {
            return false;
        }
    }
    MeshCodecInfo Info;
    Info.Name = Name;
    Info.Codec = Codec;
    m_MeshCodecs.Add(Info);
    CoreLog("cMeshIO::AddCodec(): Added \"%s\" mesh codec.", Name);
    return true;
}

cMeshCodec *cMeshIO::FindCodec(const cStr &Ext) {
    for (const MeshCodecInfo &Info : m_MeshCodecs) {
        if (cStr::CompareNoCase(Info.Name.ToCharPtr(), Ext.ToCharPtr()) == 0) {
            return Info.Codec;
        }
    }
    return nullptr;
}

cMeshConatainer *cMeshIO::LoadMesh(const char *Path) {
    Init();
    if (Path == nullptr) {
        CoreWarning("cMeshIO::LoadMesh(): File name is NULL.");
        return nullptr;
    }
    const cStr Whole(Path);
    // Each part goes through LoadMesh on its own, so its UV sets and axis turn are done before it
    // is appended. The part's container is deleted after joining.
    if (Whole.IndexOf(";") >= 0) {
        cMeshConatainer *Joined = new cMeshConatainer();
        cList<cStr> Parts;
        cStr::Split(Path, &Parts, ";");
        for (const cStr &Part : Parts) {
            cMeshConatainer *Mesh = LoadMesh(Part.ToCharPtr());
            if (Mesh != nullptr) {
                Joined->ConcateWith(Mesh);
                delete Mesh;
            }
        }
        return Joined;
    }

    const cStr Absolute = cIO::EnsureAbsolutePath(Path);
    const cStr Ext = Absolute.GetFileExtension();
    if (Ext.IsEmpty()) {
        CoreWarning("cMeshIO::LoadMesh(): File name \"%s\" has no extension.", Absolute.ToCharPtr());
        return nullptr;
    }
    cData Data;
    Data.SetFilePn(Absolute.ToCharPtr(), false);
    // An empty file ends here too, with the same warning as one that cannot be opened.
    if (Data.Size() == 0) {
        CoreWarning("cMeshIO::LoadMesh(): Can't open file \"%s\".", Absolute.ToCharPtr());
        return nullptr;
    }
    CoreLog("cMeshIO::LoadMesh(): Loaded mesh file \"%s\".", Absolute.ToCharPtr());
    cMeshCodec *Codec = FindCodec(Ext);
    if (Codec == nullptr) {
        CoreWarning("cMeshIO::LoadMesh(): No codec for mesh file \"%s\".", Absolute.ToCharPtr());
        return nullptr;
    }
    cMeshConatainer *Mesh = Codec->Decode(Data);
    if (Mesh == nullptr) {
        return nullptr;
    }
    if (Mesh->UVSets.IsEmpty()) {
        AddSurfaceUVSets(Mesh);
    }
    if (m_SwapYZ && ::AllowSwapYZ(Absolute.ToCharPtr())) {
        SwapYZ(Mesh, false);
    }
    return Mesh;
}

bool cMeshIO::SaveMesh(cMeshConatainer &Mesh, const char *Path) {
    Init();
    if (Path == nullptr) {
        CoreWarning("cMeshIO::SaveMesh(): File name is NULL.");
        return false;
    }
    const cStr Ext = cStr(Path).GetFileExtension();
    if (Ext.IsEmpty()) {
        CoreWarning("cMeshIO::SaveMesh(): File name \"%s\" has no extension.", Path);
        return false;
    }
    cMeshCodec *Codec = FindCodec(Ext);
    if (Codec == nullptr) {
        CoreWarning("cMeshIO::SaveMesh(): No codec for mesh file \"%s\".", Path);
        return false;
    }
    if (m_SwapYZ) {
        SwapYZ(&Mesh, true);
    }
    cData Data;
    Data.SetFilePn(Path, true);
    const bool Encoded = Codec->Encode(Mesh, &Data);
    // Turned back before either return below, so the caller's container is restored after a failed
    // encode as well.
    if (m_SwapYZ) {
        SwapYZ(&Mesh, false);
    }
    // A failed encoder leaves the old file in place rather than a half-written one. It has
    // logged why, so only a file that could not be stored gets a line here.
    if (!Encoded) {
        Data.Abandon();
        return false;
    }
    if (!Data.Clear()) {
        CoreWarning("cMeshIO::SaveMesh(): Can't write mesh file \"%s\".", Path);
        return false;
    }
    return true;
}

void cMeshIO::SwapYZ(cMeshConatainer *Mesh, bool Back) {
    if (Mesh == nullptr) {
        return;
    }
    // Forward takes (1, 2, 3) to (2, 3, 1), and back takes that to (1, 2, 3). Components only
    // change places, so no rounding creeps in. The cyclic order makes it a rotation, not a mirror,
    // so polygon winding stays right and normals keep their length.
    auto Turn = [Back](cList<cVec3> &List) {
        for (cVec3 &v : List) {
            v = Back ? cVec3(v.z, v.x, v.y) : cVec3(v.y, v.z, v.x);
        }
    };
    Turn(Mesh->Positions);
    Turn(Mesh->Normals);
    // Morph offsets live in the same space as the positions they move.
    for (OneMorph *Morph : Mesh->Morphs) {
        if (Morph != nullptr) {
            Turn(Morph->Offsets);
        }
    }
}

} // namespace comms
