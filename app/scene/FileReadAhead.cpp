#include "app/scene/FileReadAhead.h"

#include "app/core/LargeBlocks.h"
#include "comms/core/cIO.h"
#include "comms/core/cThreadStart.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>

namespace {

// Whether the byte at At is in the page cache, found without waiting on the disk.
bool Held(int File, uint64_t At) {
    char Byte = 0;
    iovec v{&Byte, 1};
    return ::preadv2(File, &v, 1, off_t(At), RWF_NOWAIT) == 1;
}

} // namespace

FileReadAhead::FileReadAhead(const char *Path, uint64_t Size, uint64_t From, uint64_t Window)
    : m_Size(Size), m_Window(Window), m_Reached(From) {
    if (Path == nullptr || From >= Size) {
        return;
    }
    m_File = comms::cIO::OpenRegularFile(comms::cIO::ResolveReadPath(Path).ToCharPtr(), nullptr);
    if (m_File == -1) {
        return;
    }
    // Without a thread the reads go as they would without it.
    m_Thread = comms::StartAsync([this, From] { Run(From); });
}

FileReadAhead::~FileReadAhead() {
    m_Stop.store(true, std::memory_order_relaxed);
    if (m_Thread.valid()) {
        m_Thread.wait();
    }
    if (m_File != -1) {
        ::close(m_File);
    }
}

void FileReadAhead::Run(uint64_t From) {
    // The pieces are read like any read, into a scratch block: the kernel's hint for a range
    // (fadvise) reads far slower here than a plain read, and the reader's own reads then see
    // two streams of requests instead of one.
    void *Scratch = nullptr;
    // Whether At may be read now, waiting while it lies more than the window past the reader;
    // false once stopped.
    auto MayRead = [this](uint64_t At) {
        while (!m_Stop.load(std::memory_order_relaxed)) {
            if (At <= m_Reached.load(std::memory_order_relaxed) + m_Window) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    };
    for (uint64_t At = From; At < m_Size && MayRead(At); At += Piece) {
        const uint64_t n = std::min(Piece, m_Size - At);
        // A file read before is mostly still held: such pieces cost two probes.
        if (!Held(m_File, At) || !Held(m_File, At + n - 1)) {
            if (Scratch == nullptr && (Scratch = ExTakeLarge(size_t(Piece))) == nullptr) {
                break;
            }
            if (::pread(m_File, Scratch, size_t(n), off_t(At)) <= 0) {
                break;
            }
        }
        m_Asked.store(At + n, std::memory_order_release);
    }
    ExKeepLarge(Scratch, size_t(Piece));
}
