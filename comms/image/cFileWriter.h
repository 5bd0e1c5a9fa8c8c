// comms::cFileWriter: a file written in large blocks through a temporary file beside its
// target, for the encoders that stream a picture instead of building the whole file in
// memory first.
//
// - The temporary is made at the first write, so an encoder that refuses an image before
//   writing anything leaves no trace.
// - Commit flushes, renames the temporary over the target and answers whether the target
//   now holds every byte written. A writer dropped without Commit, or one on which any
//   write failed, removes its temporary: the old file stays as it was.
// - After a failed write every later call is a cheap no-op answering false, so encoders may
//   write on and look at Failed() once at the end.
// - Writes go to the position, which only moves forward unless SetPosition moves it (for
//   formats that patch a table after the data); bytes past the end extend the file.
// - One thread at a time; the block is 1 MB.
#pragma once

#include "comms/core/cStr.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace comms {

class cFileWriter {
public:
    // Target is the final path, used as given (callers resolve redirections first).
    explicit cFileWriter(const char *Target);
    ~cFileWriter();
    cFileWriter(const cFileWriter &) = delete;
    cFileWriter &operator=(const cFileWriter &) = delete;

    // Writes Count bytes of Data at the position and moves past them. False on failure.
    bool WriteBytes(const void *Data, size_t Count);
    // Reads up to Count bytes at the position into Target (which holds Count bytes) and
    // moves past them; the number read, -1 on failure.
    int64_t ReadBytes(void *Target, size_t Count);
    uint64_t GetPosition() const { return m_Position; }
    void SetPosition(uint64_t Position) { m_Position = Position; }
    // The size of the file written so far.
    uint64_t GetSize() const { return m_Size; }

    // Whether anything was written (the temporary exists).
    bool Started() const { return m_Fd >= 0; }
    bool Failed() const { return m_Failed; }
    // Flushes and puts the file in place of the target; false (temporary removed, target
    // untouched) when anything failed. A writer that never wrote commits nothing and
    // answers true. Later calls answer false.
    bool Commit();

private:
    bool Open();
    bool Flush();

    cStr m_Target;
    cStr m_Temp;
    int m_Fd = -1;
    int m_ReadFd = -1;
    bool m_Failed = false;
    bool m_Done = false;
    std::unique_ptr<unsigned char[]> m_Block;
    uint64_t m_BlockStart = 0; // file offset of m_Block[0]
    size_t m_BlockUsed = 0;
    uint64_t m_Position = 0;
    uint64_t m_Size = 0;
};

} // namespace comms
