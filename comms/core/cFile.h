// comms::cFile: the engine's in-memory file, a named byte buffer with one read/write
// position. The file hub fills it from disk or an archive; it never touches the disk itself.
//
// - Reads advance the position; writes insert at the position (nothing is overwritten).
// - Reading is not a change of contents, so the reading members are const and move a
//   mutable position.
// - Not synchronised: one file is used by one thread at a time.
#pragma once

#include "comms/core/cList.h"
#include "comms/core/cStr.h"

namespace comms {

class cFile {
public:
    cFile() = default;
    cFile(const cFile &) = delete;
    cFile &operator=(const cFile &) = delete;

    // Takes over Data, a block of Size bytes made with new unsigned char[] (it is released
    // here); the position becomes 0 and the name a copy of Name (null gives "").
    void Set(void *Data, int Size, const char *Name);
    // Copies Size bytes; a null block or Size <= 0 gives an empty file. Position 0.
    void Copy(const void *Data, int Size, const char *Name);
    // Empties count, position and name; the block stays for reuse.
    void Clear();

    // Copies up to Count bytes from the position into Target (which must hold Count bytes)
    // and advances; the number copied, or -1 when the position is at or past the end.
    int ReadBytes(void *Target, int Count) const;
    // Inserts Count bytes at the position and moves the position past them.
    void WriteBytes(const void *Data, int Count);
    // The characters of Text without its terminator; null inserts nothing.
    void WriteString(const char *Text);
    // Skips delimiters, then reads up to the next delimiter (consumed) or the end into Target.
    // False only when nothing at all was left; a null delimiter set has no members.
    bool ReadString(cStr *Target, const char *Delimiters) const;

    const cStr &GetName() const { return m_Name; }
    void SetName(const char *Name) { m_Name = Name; }
    int GetSize() const { return m_Data.Count(); }
    int GetPosition() const { return m_Position; }
    // Clamped to [0, size].
    void SetPosition(int Position) const;
    const unsigned char *GetBytes() const { return m_Data.ToPtr(); }
    // The byte list itself, for loaders that fill it in place.
    cList<unsigned char> &GetData() { return m_Data; }

private:
    cStr m_Name;
    cList<unsigned char> m_Data;
    mutable int m_Position = 0;
};

} // namespace comms
