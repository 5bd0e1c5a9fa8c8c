// comms::cCodecAnim: the engine's own binary animation file ("cAnim").
//
// Little-endian. "c", "a", version 0; int16 frames per second; int16 joint count and the
// joints (int16-length name, int16 parent); int32 frame count; per frame one record per
// joint: position, orientation x, y, z (w >= 0, rebuilt on reading) and scale as int16;
// then one box per frame, six int16. Positions, scales and box coordinates are fixed point
// of the range -256..256 (value x 32767 / 256 toward zero), orientation components unit
// values (x 32767).
//
// Safe on untrusted input: every count is checked against the bytes left before anything
// is sized or read.
#pragma once

#include "comms/core/cIO.h"

namespace comms {

class cFile;

// Reads an animation from the file's position; false on a wrong tag or version, a negative
// count, length or frame rate, a name with a zero byte, a parent outside -1..joints - 1, or
// data that ends early. Consumed (when not null) gets the bytes read. Anim must be empty.
bool cCodecAnimDecode(const cFile &File, cAnim *Anim, int *Consumed);

class cCodecAnim : public cIO::AnimCodec {
public:
    bool Encodes() const override { return true; }
    // Frees the animation and reads it (cCodecAnimDecode); on failure the animation is left
    // freed. On success the file's position moves past the animation. No log line.
    bool Decode(const cFile &File, cAnim *Anim) override;
    // Inserts the file at the file's position. False with a log line, nothing written, for an
    // animation the file cannot hold: a frame rate outside 0..32767, more than 32767 joints, a
    // name longer than 32767 bytes, a parent outside the joints, a frame without one joint per
    // hierarchy entry or a box count other than the frame count. Values beyond +-256 are
    // stored clamped.
    bool Encode(const cAnim &Anim, cFile *File) override;
};

} // namespace comms
