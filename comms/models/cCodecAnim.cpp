/*
 * Converts animations to and from their binary form by handing three functions to the shared
 * engine_file routines: ReadAnim parses, CheckFits tests an animation and computes its size, and
 * WriteAnim writes it. ReadAnim and WriteAnim must visit the fields in the same order. The record
 * sizes below must match both, since the checks against the bytes left and the computed size
 * depend on them.
 */
#include "comms/models/cCodecAnim.h"

#include "comms/core/cFile.h"
#include "comms/models/EngineFile.h"
#include "comms/models/cAnim.h"

#include <cstdint>

namespace comms {

namespace {

using engine_file::Reader;
using engine_file::SizeFor;
using engine_file::Writer;

constexpr uint16_t Tag = 0x6163; // the bytes 'c', 'a'
// Bytes per record: a joint has a name length and a parent, with the name's own bytes extra; a
// frame joint has nine 16-bit values, a box six.
constexpr int JointRecord = 2 + 2, FrameJointRecord = 18, BoxRecord = 12;
constexpr int MaxCount16 = 32767;

cBounds ReadBox(Reader &r) {
    cBounds b;
    b.Min = r.Fixed256s();
    b.Max = r.Fixed256s();
    return b;
}

bool ReadAnim(Reader &r, cAnim *Anim) {
    if (r.U16() != Tag || r.U8() != 0) {
        return false;
    }
    const int Fps = r.I16();
    if (!r.Ok() || Fps < 0) {
        return false;
    }
    Anim->Fps = Fps;
    const int J = r.I16();
    if (!SizeFor(r, J, JointRecord, &Anim->Hierarchies, cAnim::Hierarchy())) {
        return false;
    }
    for (cAnim::Hierarchy &h : Anim->Hierarchies) {
        if (!r.Name(&h.Name)) {
            return false;
        }
        h.Parent = r.I16();
        // A parent may be stored after its child, which is why the test uses the full count J.
        if (h.Parent < -1 || h.Parent >= J) {
            return false;
        }
    }
    const int F = r.I32();
    // The boxes are counted here although they follow all the frames: 20 joints and 100 frames
    // need 100 * (360 + 12) = 37200 bytes. The 12 also bounds F when there are no joints. The
    // product can exceed 32 bits, hence int64_t.
    if (!r.Ok() || F < 0 || int64_t(F) * (int64_t(J) * FrameJointRecord + BoxRecord) > r.Left()) {
        return false;
    }
    cList<cAnim::FrameJoint> Empty;
    Anim->Frames.SetCount(F, Empty);
    if (Anim->Frames.Count() != F) {
        return false;
    }
    for (cList<cAnim::FrameJoint> &f : Anim->Frames) {
        // The loop below assigns position, orientation and scale, so the joints need no fill value
        // first.
        if (!f.SetCountUnfilled(J)) {
            return false;
        }
        for (cAnim::FrameJoint &j : f) {
            j.Pos = r.Fixed256s();
            j.Orient = r.UnitQuat();
            j.Scale = r.Fixed256s();
        }
    }
    if (!SizeFor(r, F, BoxRecord, &Anim->FrameBounds, cBounds::Empty)) {
        return false;
    }
    for (cBounds &b : Anim->FrameBounds) {
        b = ReadBox(r);
    }
    return r.Ok();
}

// Why the file cannot hold the animation, or null when it can; Size gets the file's size.
const char *CheckFits(const cAnim &Anim, int64_t *Size) {
    const int J = Anim.Hierarchies.Count();
    // The rate is read back as a signed 16-bit value, so 40000 would return negative and be
    // refused.
    if (Anim.Fps < 0 || Anim.Fps > MaxCount16) {
        return "a frame rate outside 0..32767";
    }
    if (J > MaxCount16) {
        return "more than 32767 joints";
    }
    // Tag and version, frame rate, joint count and frame count make 11 bytes. One joint named
    // "hip" adds 7 and two frames add 2 * (18 + 12), 78 in total.
    int64_t n = 3 + 2 + 2 + 4;
    for (const cAnim::Hierarchy &h : Anim.Hierarchies) {
        if (h.Name.Length() > MaxCount16) {
            return "a joint name longer than 32767 bytes";
        }
        if (h.Parent < -1 || h.Parent >= J) {
            return "a joint parent outside the joints";
        }
        n += JointRecord + h.Name.Length();
    }
    for (const cList<cAnim::FrameJoint> &f : Anim.Frames) {
        // The file stores the joint count once, so a frame of another length would shift
        // everything read after it.
        if (f.Count() != J) {
            return "a frame without one joint per hierarchy entry";
        }
    }
    if (Anim.FrameBounds.Count() != Anim.Frames.Count()) {
        return "a box count other than the frame count";
    }
    n += int64_t(Anim.Frames.Count()) * (int64_t(J) * FrameJointRecord + BoxRecord);
    if (n > INT32_MAX) {
        return "more than 2 GB of data";
    }
    *Size = n;
    return nullptr;
}

void WriteAnim(Writer &w, const cAnim &Anim) {
    w.U16(Tag);
    w.U8(0);
    w.U16(unsigned(Anim.Fps));
    w.U16(unsigned(Anim.Hierarchies.Count()));
    for (const cAnim::Hierarchy &h : Anim.Hierarchies) {
        w.Name(h.Name);
        // A root's parent -1 becomes 0xFFFF, which reads back as -1.
        w.U16(unsigned(h.Parent) & 0xFFFF);
    }
    w.I32(Anim.Frames.Count());
    for (const cList<cAnim::FrameJoint> &f : Anim.Frames) {
        for (const cAnim::FrameJoint &j : f) {
            w.Fixed256s(j.Pos);
            w.Units(Writer::QuatXYZ(j.Orient));
            w.Fixed256s(j.Scale);
        }
    }
    for (const cBounds &b : Anim.FrameBounds) {
        w.Fixed256s(b.Min);
        w.Fixed256s(b.Max);
    }
}

} // namespace

bool cCodecAnimDecode(const cFile &File, cAnim *Anim, int *Consumed) {
    return engine_file::ReadFile(File, Anim, Consumed, ReadAnim);
}

bool cCodecAnim::Decode(const cFile &File, cAnim *Anim) { return engine_file::DecodeFile(File, Anim, ReadAnim); }

bool cCodecAnim::Encode(const cAnim &Anim, cFile *File) {
    // WriteAnim checks nothing itself and relies on CheckFits having accepted the animation.
    return engine_file::EncodeFile(Anim, File, CheckFits, "An animation file cannot hold this animation", WriteAnim);
}

} // namespace comms
