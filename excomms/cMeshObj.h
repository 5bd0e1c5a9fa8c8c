// comms::cMeshObj: the "Obj" mesh codec (Wavefront OBJ text with MTL material files).
//
// Reading turns positions, texture coordinates, normals, faces, groups (as objects),
// materials (as surfaces, with up to four texture names from the MTL file) and
// "# matrix4x4" instance lines into a container. It is safe on any input: lines of any length
// and token count, numbers read with '.' or ',' whatever the locale, and a face that refers to
// a missing position, texture coordinate or normal is dropped with a log line while the rest
// of the file loads. Writing produces the OBJ file, its MTL file beside it and one OBJ file
// per morph target, numbers always written with '.'.
//
// One codec object serves every file; a decode or encode runs on the calling thread and the
// object holds no state between calls, so it is not to be shared by two threads at once.
#pragma once

#include "excomms/cMeshIO.h"

#include <cstddef>

namespace comms {

class cMeshObj : public cMeshCodec {
public:
    // A new container named after the file, or null (one warning) when the data is at its end,
    // a "v", "vt" or "vn" line has too few numbers or a face uses the index 0.
    cMeshConatainer *Decode(cData &Data) override;
    // Writes the container as OBJ through Data, its MTL file and one file per morph target
    // (the morphs are taken out of the container and deleted). False (warning logged) when
    // Data is null or not open for writing, or the MTL or a morph file could not be stored.
    bool Encode(cMeshConatainer &Mesh, cData *Data) override;
    // Decode over OBJ text in memory (Length bytes) named Name, with the text of its
    // material library (Mtl null: none); the same answers as Decode over files that hold them.
    static cMeshConatainer *DecodeText(const char *Name, const char *Text, size_t Length, const char *Mtl,
                                       size_t MtlLength);

private:
    bool EncodeObj(cMeshConatainer &Mesh, cData *Data);
};

// Fills the four texture slots (0 colour, 1 specular, 2 bump, 3 normal map) with the texture
// paths that the MTL file MtlName, beside ObjPath, gives the material; slots without a value
// stay as they are. A missing file or material changes nothing.
void GetTextureFromMtl(const char *ObjPath, const char *MtlName, const char *Material, cStr (&Slots)[4]);

// The same lookup over MTL text already in memory (Text need not be zero-terminated).
void GetTextureFromMtlText(const char *ObjPath, const char *Text, int Length, const char *Material,
                           cStr (&Slots)[4]);

// f when it lies within +-FloatMaxValue, else 0 (also for a value that is not a number).
float sfloat(float f);

// Values formatted with "%f" (six decimals), blanks between them, always with '.' as the
// decimal sign. The text lives in one buffer per thread and stays valid until the next call
// of any of the four on that thread.
const char *WriteFloat(float a);
const char *Write2Floats(float a, float b);
const char *Write3Floats(float a, float b, float c);
const char *Write4Floats(float a, float b, float c, float d);
// Turns every ',' of that buffer into '.'; after the first text without a comma the repair is
// no longer tried.
void DoCommas();

} // namespace comms
