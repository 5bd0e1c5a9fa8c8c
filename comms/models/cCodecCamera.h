// comms::cCodecCamera: the engine's own binary camera file ("cCamera").
//
// Little-endian. "c", "c", version 0; int32 frames per second and shot count; per shot an
// int16-length name, near and far distances as floats, int32 start frame and frame count,
// and 26-byte frames: position and orientation x, y, z (w >= 0, rebuilt on reading) as
// floats, the view angle as int16 fixed point of the range -256..256 (x 32767 / 256).
//
// Safe on untrusted input: every count is checked against the bytes left before anything
// is sized or read.
#pragma once

#include "comms/core/cIO.h"

namespace comms {

class cFile;

// Reads a track from the file's position; false on a wrong tag or version, a negative count,
// length, frame rate or start frame, a name with a zero byte, or data that ends early.
// Consumed (when not null) gets the bytes read. Track must be empty.
bool cCodecCameraDecode(const cFile &File, cCamera *Track, int *Consumed);

class cCodecCamera : public cIO::CameraCodec {
public:
    bool Encodes() const override { return true; }
    // Frees the track and reads it (cCodecCameraDecode); on failure the track is left freed
    // (rewound). On success the file's position moves past the track. No log line.
    bool Decode(const cFile &File, cCamera *Track) override;
    // Inserts the file at the file's position. False with a log line, nothing written, for a
    // track the file cannot hold: a negative frame rate or start frame, or a name longer than
    // 32767 bytes. View angles beyond +-256 are stored clamped.
    bool Encode(const cCamera &Track, cFile *File) override;
};

} // namespace comms
