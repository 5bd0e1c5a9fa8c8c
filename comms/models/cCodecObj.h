// comms::cCodecObj: Wavefront OBJ text as an engine model ("Obj"), the engine's own reader
// and writer (the interchange mesh's OBJ codec is separate).
//
// Reading collects "v", "vt", "vn", "f" and "usemtl" lines into a raw mesh, which then
// gives one static mesh per material. Tokens are split at blanks and tabs, '#' starts a
// comment, keywords compare case-sensitively and other lines are ignored. Numbers go
// through the engine's lenient converters ('.' whatever the locale; no number gives 0).
//
// Safe on untrusted input: a face corner whose position, texture or normal number lies
// outside what has been read fails the decode. Every read keeps its line state in the call,
// so decodes may run on several threads at once.
#pragma once

#include "comms/core/cIO.h"
#include "comms/core/cList.h"
#include "comms/core/cStr.h"

namespace comms {

class cFile;
class cRawMesh;

class cCodecObj : public cIO::ModelCodec {
public:
    bool Encodes() const override { return true; }
    // Frees the model and fills it: one mesh per material (named by MaterialName, "default"
    // without "usemtl"), smooth normals when the file has none, tangents when it has
    // texture coordinates. False, with one warning quoting the line and the model freed, on
    // a "v", "vt", "vn" or "f" line with too few numbers, a zero corner index or a corner
    // index outside what was read.
    bool Decode(const cFile &File, cModel *Model) override;
    // Appends the model as OBJ text (CR LF lines): every vertex with its own texture
    // coordinate and normal, one group per mesh named by its MaterialName with blanks and
    // '/' made '_', and faces that use one number per corner for all three lists. No
    // materials are written. Always true.
    bool Encode(const cModel &Model, cFile *File) override;
};

// The line being read and its tokens: the state of one read.
struct cCodecObj_Line {
    cStr s_Buffer;          // the line as read, quoted in warnings
    cList<cStr> s_Tokens;   // its tokens, comment cut off
};

// Reads the next line into Line: -1 at the end of the data, 1 when it has tokens, else 0.
int cCodecObj_LoadLine(const cFile &File, cCodecObj_Line *Line);
// Splits one face corner "p/t/n" into its three numbers; a missing or empty part is 0.
void cCodecObj_GetIndices(const cStr &Token, int *Position, int *TexCoord, int *Normal);
// Appends the face of Line's tokens with material Material to Mesh. False with a warning
// on a zero position number or a number outside the lists read so far.
bool cCodecObj_AddFace(const cCodecObj_Line &Line, int Material, cRawMesh *Mesh);
// Fills Mesh (cleared first) from the file's position to its end. False with a warning on
// the first bad line.
bool cCodecObj_Decode(const cFile &File, cRawMesh *Mesh);

} // namespace comms
