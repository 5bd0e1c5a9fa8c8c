/*
 * Collects written bytes in one heap block and sends them to a temporary file at explicit offsets.
 * The block, m_BlockStart and m_BlockUsed describe a single contiguous run that is still pending;
 * WriteBytes extends it, and Flush empties it when it fills, when the position jumps, before a
 * read and at Commit. The temporary is created by the first non-empty write. A write failure
 * latches m_Failed, which decides at Commit whether the temporary is kept.
 */
#include "comms/image/cFileWriter.h"

#include "comms/core/cIO.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace comms {

namespace {

// Large enough that the system calls cost nothing next to the copying, small enough to
// stay in the cache while an encoder fills it.
constexpr size_t BlockSize = size_t{1} << 20;

} // namespace

cFileWriter::cFileWriter(const char *Target) : m_Target(Target != nullptr ? Target : "") {}

cFileWriter::~cFileWriter() {
    if (m_ReadFd >= 0) {
        ::close(m_ReadFd);
    }
    if (m_Fd >= 0) {
        // Commit sets m_Fd to -1, so this is reached only when it never ran; pending bytes in the
        // block are dropped with the temporary.
        cIO::CommitTempFile(m_Fd, m_Temp.ToCharPtr(), m_Target.ToCharPtr(), false);
    }
}

bool cFileWriter::Open() {
    m_Block.reset(new (std::nothrow) unsigned char[BlockSize]);
    if (m_Block == nullptr || m_Target.IsEmpty()) {
        return false;
    }
    m_Fd = cIO::OpenTempFile(m_Target.ToCharPtr(), &m_Temp);
    return m_Fd >= 0;
}

bool cFileWriter::Flush() {
    if (m_BlockUsed > 0 && !cIO::WriteAllAt(m_Fd, m_Block.get(), m_BlockUsed, m_BlockStart)) {
        m_Failed = true;
    }
    // The run is discarded even when its write failed, so the block is ready for reuse and the
    // loss shows only in m_Failed.
    m_BlockUsed = 0;
    return !m_Failed;
}

bool cFileWriter::WriteBytes(const void *Data, size_t Count) {
    if (m_Failed || m_Done || (Count > 0 && Data == nullptr)) {
        m_Failed = true;
        return false;
    }
    if (Count == 0) {
        return true;
    }
    if (m_Fd < 0 && !Open()) {
        m_Failed = true;
        return false;
    }
    const unsigned char *p = static_cast<const unsigned char *>(Data);
    while (Count > 0) {
        // The block holds one run of bytes; a write elsewhere starts a new run.
        if (m_BlockUsed > 0 && m_Position != m_BlockStart + m_BlockUsed && !Flush()) {
            return false;
        }
        if (m_BlockUsed == 0) {
            m_BlockStart = m_Position;
            // A run of at least one block skips the copy and is written directly.
            if (Count >= BlockSize) {
                if (!cIO::WriteAllAt(m_Fd, p, Count, m_Position)) {
                    m_Failed = true;
                    return false;
                }
                m_Position += Count;
                break;
            }
        }
        // With 1,000,000 bytes pending and 100,000 arriving, 48,576 fill the block and trigger a
        // flush; the other 51,424 start the next run.
        const size_t n = std::min(Count, BlockSize - m_BlockUsed);
        std::memcpy(m_Block.get() + m_BlockUsed, p, n);
        m_BlockUsed += n;
        m_Position += n;
        p += n;
        Count -= n;
        if (m_BlockUsed == BlockSize && !Flush()) {
            return false;
        }
    }
    // Patching an earlier table must not shrink the size, hence the maximum.
    m_Size = std::max(m_Size, m_Position);
    return true;
}

int64_t cFileWriter::ReadBytes(void *Target, size_t Count) {
    if (m_Failed || m_Done) {
        return -1;
    }
    if (m_Fd < 0) {
        return 0; // nothing written yet
    }
    // Pending bytes exist only in the block, and pread would miss them.
    if (!Flush()) {
        return -1;
    }
    // The temporary is open for writing only; reads go through a second descriptor.
    if (m_ReadFd < 0) {
        m_ReadFd = ::open(m_Temp.ToCharPtr(), O_RDONLY | O_CLOEXEC);
        if (m_ReadFd < 0) {
            return -1;
        }
    }
    size_t Done = 0;
    unsigned char *p = static_cast<unsigned char *>(Target);
    while (Done < Count && m_Position < m_Size) {
        const size_t Want = static_cast<size_t>(std::min<uint64_t>(Count - Done, m_Size - m_Position));
        const ssize_t n = ::pread(m_ReadFd, p + Done, Want, static_cast<off_t>(m_Position));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            break;
        }
        Done += static_cast<size_t>(n);
        m_Position += static_cast<uint64_t>(n);
    }
    return static_cast<int64_t>(Done);
}

bool cFileWriter::Commit() {
    if (m_Done) {
        return false;
    }
    m_Done = true;
    if (m_Fd < 0) {
        return !m_Failed;
    }
    // Flush also answers false for a failure latched earlier, even with an empty block.
    const bool Keep = Flush();
    if (m_ReadFd >= 0) {
        ::close(m_ReadFd);
        m_ReadFd = -1;
    }
    const int Fd = m_Fd;
    // Cleared so that the destructor does not finish the same temporary twice.
    m_Fd = -1;
    m_Block.reset();
    return cIO::CommitTempFile(Fd, m_Temp.ToCharPtr(), m_Target.ToCharPtr(), Keep);
}

} // namespace comms
