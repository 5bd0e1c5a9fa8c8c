/*
 * Converts camera tracks to and from their binary form, with ReadTrack, CheckFits and WriteTrack
 * passed to the shared engine_file routines. Each shot's frames directly follow its header, so
 * reading checks one shot's frame count at a time instead of a total for the track. A field
 * changed in ReadTrack must change in WriteTrack and in the record sizes too.
 */
#include "comms/models/cCodecCamera.h"

#include "comms/core/cFile.h"
#include "comms/models/EngineFile.h"
#include "comms/models/cCamera.h"

#include <cstdint>

namespace comms {

namespace {

using engine_file::Reader;
using engine_file::SizeFor;
using engine_file::Writer;

constexpr uint16_t Tag = 0x6363; // the bytes 'c', 'c'
// A shot's 18 bytes leave out the name's characters. A frame is three floats of position, three of
// orientation and a 16-bit field of view.
constexpr int ShotRecord = 2 + 4 + 4 + 4 + 4, FrameRecord = 26;
constexpr int MaxCount16 = 32767;

bool ReadTrack(Reader &r, cCamera *Track) {
    if (r.U16() != Tag || r.U8() != 0) {
        return false;
    }
    const int Fps = r.I32();
    if (!r.Ok() || Fps < 0) {
        return false;
    }
    Track->Fps = Fps;
    const int N = r.I32();
    if (!SizeFor(r, N, ShotRecord, &Track->Cameras, cCamera::Camera())) {
        return false;
    }
    for (cCamera::Camera &c : Track->Cameras) {
        if (!r.Name(&c.Name)) {
            return false;
        }
        c.Znear = r.F32();
        c.Zfar = r.F32();
        c.StartFrame = r.I32();
        if (c.StartFrame < 0) {
            return false;
        }
        const int K = r.I32();
        // A count of 0 is valid and gives a shot that playback skips.
        if (!SizeFor(r, K, FrameRecord, &c.Frames, cCamera::Frame())) {
            return false;
        }
        for (cCamera::Frame &f : c.Frames) {
            f.Pos = r.Vec3();
            f.Orient = r.QuatF32();
            f.Fov = r.Fixed256();
        }
    }
    return r.Ok();
}

// Why the file cannot hold the track, or null when it can; Size gets the file's size.
const char *CheckFits(const cCamera &Track, int64_t *Size) {
    if (Track.Fps < 0) {
        return "a negative frame rate";
    }
    // The header takes 11 bytes; a shot named "intro" with 10 frames adds 18 + 5 + 260, making
    // 294.
    int64_t n = 3 + 4 + 4;
    for (const cCamera::Camera &c : Track.Cameras) {
        if (c.Name.Length() > MaxCount16) {
            return "a shot name longer than 32767 bytes";
        }
        if (c.StartFrame < 0) {
            return "a negative start frame";
        }
        // Widening before the multiplication matters: 100 million frames already take 2.6 billion
        // bytes, more than an int holds.
        n += ShotRecord + c.Name.Length() + int64_t(c.Frames.Count()) * FrameRecord;
    }
    if (n > INT32_MAX) {
        return "more than 2 GB of data";
    }
    *Size = n;
    return nullptr;
}

// CurCamera, CurTimeSec and CurState are playback state and are not stored.
void WriteTrack(Writer &w, const cCamera &Track) {
    w.U16(Tag);
    w.U8(0);
    w.I32(Track.Fps);
    w.I32(Track.Cameras.Count());
    for (const cCamera::Camera &c : Track.Cameras) {
        w.Name(c.Name);
        w.F32(c.Znear);
        w.F32(c.Zfar);
        w.I32(c.StartFrame);
        w.I32(c.Frames.Count());
        for (const cCamera::Frame &f : c.Frames) {
            w.Vec3(f.Pos);
            w.Vec3(Writer::QuatXYZ(f.Orient));
            // Unlike the float position, the field of view is rounded to fixed point, so a value
            // may come back slightly different.
            w.Fixed256(f.Fov);
        }
    }
}

} // namespace

bool cCodecCameraDecode(const cFile &File, cCamera *Track, int *Consumed) {
    return engine_file::ReadFile(File, Track, Consumed, ReadTrack);
}

bool cCodecCamera::Decode(const cFile &File, cCamera *Track) { return engine_file::DecodeFile(File, Track, ReadTrack); }

bool cCodecCamera::Encode(const cCamera &Track, cFile *File) {
    return engine_file::EncodeFile(Track, File, CheckFits, "A camera file cannot hold this track", WriteTrack);
}

} // namespace comms
