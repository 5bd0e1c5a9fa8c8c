// comms::cCodecModel: the engine's own binary model file ("cModel"), which stores an engine
// model whole: skeleton, meshes with their static or skinned vertices, and bounds.
//
// Little-endian. "c", "m", version 0; int16 joint count and the joints (int16-length name,
// int16 parent, position, orientation x, y, z as unit values with w >= 0 rebuilt on
// reading); int16 mesh count; a byte, 1 static or 0 skinned; per mesh its name, material
// name, int32 index count and 16-bit indices, int32 vertex count and 38-byte static or
// 50-byte skinned records (position, texture coordinates, then normal, tangent and
// bitangent as unit values; skinned adds four joint-index bytes and four unit weights);
// the bounds' two corners. A unit value is a float in [-1, 1] times 32767 as an int16.
//
// Safe on untrusted input: every count is checked against the bytes left and every index
// against the list it points into before anything is sized or read.
#pragma once

#include "comms/core/cIO.h"

namespace comms {

class cCodecModel : public cIO::ModelCodec {
public:
    bool Encodes() const override { return true; }
    // Reads from the file's position. False, with the model freed, on a wrong tag or
    // version, a negative count or length, a name with a zero byte, a parent outside the
    // joints, a static byte other than 0 and 1, an index outside its mesh's vertices, a joint
    // index outside the joints, or data that ends early. Writes no log line (the hub does).
    bool Decode(const cFile &File, cModel *Model) override;
    // Inserts the file at the file's position. False with a log line, nothing written, for
    // a model the file cannot hold: more than 32767 joints or meshes, a name longer than
    // 32767 bytes, a parent outside the joints, a mesh of more than 65536 vertices or with an
    // index outside them, a joint index outside the joints or above 255. Unit values outside
    // [-1, 1] are stored clamped.
    bool Encode(const cModel &Model, cFile *File) override;
};

} // namespace comms
