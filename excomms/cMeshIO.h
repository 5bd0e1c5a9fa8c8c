// comms::cMeshIO: the registry that reads and writes mesh files by their extension.
//
// Each entry maps an extension (compared ignoring case) to a codec; the codecs live until the
// process ends. LoadMesh turns a file, or several files joined by ';', into a new container
// owned by the caller; SaveMesh writes a container. With m_SwapYZ set, a file's (x, y, z)
// becomes (y, z, x) on loading and goes back on saving. Failures give null or false after one
// warning in the log. The registry is filled on first use, then only read; loading and saving
// run on the calling thread.
#pragma once

#include "comms/core/cList.h"
#include "comms/core/cStr.h"

namespace comms {

class cData;
class cMeshConatainer;

// A mesh file format.
class cMeshCodec {
public:
    virtual ~cMeshCodec() = default;
    // A new container owned by the caller, or null when the file cannot be read. Readers
    // must be safe on any file: counts are checked against the bytes left.
    virtual cMeshConatainer *Decode(cData &Data) = 0;
    // Writes the container through Data; false, with one warning naming the cause, when the
    // container cannot be written in this format or a write failed.
    virtual bool Encode(cMeshConatainer &Mesh, cData *Data) = 0;
    virtual bool CanEncode() { return true; }
    virtual bool CanDecode() { return true; }
};

class cMeshIO {
public:
    struct MeshCodecInfo {
        cStr Name; // the extension without the dot
        cMeshCodec *Codec = nullptr;
    };

    // Registers the built-in codecs once; later calls do nothing.
    static void Init();
    // Appends a codec under Name; false (codec not taken over) when the name is taken.
    static bool AddCodec(const char *Name, cMeshCodec *Codec);
    // A new container, or null with a warning. Several paths joined by ';' are loaded in turn
    // and appended into one container (parts that fail are skipped; the result may be empty).
    static cMeshConatainer *LoadMesh(const char *Path);
    // Writes the container; true only when a codec was found, encoded it and the file was
    // stored. The container is handed back unchanged.
    static bool SaveMesh(cMeshConatainer &Mesh, const char *Path);
    // Back false turns a file's (x, y, z) into (y, z, x); back true turns it back. Positions
    // and normals only.
    static void SwapYZ(cMeshConatainer *Mesh, bool Back);

    static cList<MeshCodecInfo> m_MeshCodecs;
    static bool m_SwapYZ;

private:
    static cMeshCodec *FindCodec(const cStr &Ext);
};

} // namespace comms

// Whether a loaded file's axes may be swapped: false for paths inside the stamp or tool-preset
// folders ("VoxStamps", "ToolsPresets", any letter case), true otherwise and for null.
bool AllowSwapYZ(const char *Path);
