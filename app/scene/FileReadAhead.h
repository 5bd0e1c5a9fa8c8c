// Keeps the disk reading a file ahead of a reader that works through it in order.
//
// The kernel reads ahead of a sequential reader only a few megabytes; a reader that spends
// long stretches parsing between its reads leaves the disk idle meanwhile. A FileReadAhead
// reads the file a piece at a time on a thread of its own, so that the reader's reads find
// its pages in the page cache, never more than a window past where the reader has got to.
// It only hints: pieces already held are passed over, and a failure costs nothing but the
// overlap.
#pragma once

#include <atomic>
#include <cstdint>
#include <future>

class FileReadAhead {
public:
    // Bytes asked for at a time, and by default how far past the reader the asks may go.
    static constexpr uint64_t Piece = uint64_t(8) << 20;
    static constexpr uint64_t DefaultWindow = uint64_t(1) << 30;

    // Starts on the file Path resolves to (as a read opens it), Size bytes long, from byte
    // From; nothing happens when it cannot be opened or no thread is left. The asks end early
    // where the file ends or a read fails.
    FileReadAhead(const char *Path, uint64_t Size, uint64_t From = 0, uint64_t Window = DefaultWindow);
    // Stops the asks and waits for the thread.
    ~FileReadAhead();
    FileReadAhead(const FileReadAhead &) = delete;
    FileReadAhead &operator=(const FileReadAhead &) = delete;

    // The reader has got to byte At (any thread).
    void Reached(uint64_t At) { m_Reached.store(At, std::memory_order_relaxed); }
    // Bytes asked for so far (pieces passed over as held count too); for tests.
    uint64_t Asked() const { return m_Asked.load(std::memory_order_acquire); }
    // Whether the thread is running or ran.
    bool Started() const { return m_Thread.valid(); }

private:
    void Run(uint64_t From);

    int m_File = -1;
    uint64_t m_Size = 0;
    uint64_t m_Window = 0;
    std::atomic<uint64_t> m_Reached{0};
    std::atomic<uint64_t> m_Asked{0};
    std::atomic<bool> m_Stop{false};
    std::future<void> m_Thread;
};
