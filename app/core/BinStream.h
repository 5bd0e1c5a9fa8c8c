// Byte streams of the application's binary files and buffers.
//
// BinStream is the interface; MemoryBinStream keeps the bytes in memory, the file streams read
// or write a file (buffered in 8,388,608-byte blocks, or unbuffered), MULTICORE_ReadBinStream
// holds nothing. Numbers are stored little-endian; a 4-character tag is the double word whose
// most significant byte is the first character (BinTag("MESH") == 0x4D455348), so the file
// holds its characters in reverse order.
//
// Reads never run past the data: Read answers the bytes it really delivered, and the helpers
// give 0 for bytes the stream could not supply. BytesLeft tells readers of counts how much a
// stream can still deliver where the stream knows it (memory and file reads), so that a count
// from a file is checked before anything is allocated.
//
// The buffered file streams keep up to two full-size buffers for the streams that follow, so
// that steps written and read one after the other do not fault in fresh memory each time.
//
// Writing file streams never leave a half-written file in place of a good one: a named file is
// written beside its target under a temporary name and renamed over it when the stream is
// cleared or destroyed with every write successful. A stream is used by one thread at a time.
#pragma once

#include <cstdint>

// The tag of four characters, first character in the most significant byte.
constexpr unsigned int BinTag(const char (&Tag)[5]) {
    return (unsigned(uint8_t(Tag[0])) << 24) | (unsigned(uint8_t(Tag[1])) << 16) | (unsigned(uint8_t(Tag[2])) << 8) |
           unsigned(uint8_t(Tag[3]));
}

class BinStream {
public:
    virtual ~BinStream() = default;

    // Appends n bytes from Data at the write position. The result is the stream's own (see
    // each stream); streams that cannot write ignore the call.
    virtual unsigned int Write(const void *Data, unsigned int n) = 0;
    // Copies up to n bytes from the read position into Data (which must hold n bytes) and
    // advances by the bytes delivered; answers that number, 0 at the end of the data.
    virtual unsigned int Read(void *Data, unsigned int n) = 0;
    // Stores the stream's content under a file name / loads a file's content; false with a
    // log line when that fails, or when the stream does not support it.
    virtual bool WriteToFile(const char *Name) = 0;
    virtual bool ReadFromFile(const char *Name) = 0;
    virtual unsigned int Size() = 0;
    virtual void SetReadPos(unsigned int Pos) = 0;
    virtual void SetWritePos(unsigned int Pos) = 0;
    virtual unsigned int GetReadPos() = 0;
    virtual unsigned int GetWritePos() = 0;
    // The bytes of a memory stream; null for the others.
    virtual unsigned char *GetData() = 0;
    virtual void Clear() = 0;
    // The bytes that Read can still deliver, or -1 when the stream cannot tell.
    virtual int64_t BytesLeft() { return -1; }
    // Moves up to n bytes from the read position into the open file File at its offset without
    // passing them through the caller's memory (the system copies between the files), and
    // advances past them. Answers the bytes moved: 0 where the stream cannot (memory streams, a
    // system that refuses the copy), fewer at the end of the data or when a write failed; the
    // caller reads and writes the rest itself.
    virtual uint64_t ReadIntoFile(int File, uint64_t n) {
        (void)File;
        (void)n;
        return 0;
    }
    // Marks the stream as holding something its form could not (a text too long, too many
    // members) that was stored in a reduced form: a file stream then refuses to store its
    // file, so the save answers false. Clear forgets the mark.
    void MarkRefused() { m_Refused = true; }
    bool Refused() const { return m_Refused; }

    void WriteBYTE(unsigned char Value);
    void WriteWORD(unsigned short Value);
    void WriteDWORD(unsigned int Value);
    // Missing bytes at the end of the data read as 0.
    unsigned char ReadBYTE();
    unsigned short ReadWORD();
    unsigned int ReadDWORD();

protected:
    bool m_Refused = false;
};

// Bytes in memory from the global allocator; grows as written.
class MemoryBinStream : public BinStream {
public:
    MemoryBinStream() = default;
    ~MemoryBinStream() override;
    MemoryBinStream(const MemoryBinStream &) = delete;
    MemoryBinStream &operator=(const MemoryBinStream &) = delete;

    // Answers the size after writing. A write that cannot be placed (memory ran out, or the
    // stream would pass 4 GiB) writes nothing. Bytes between the old end and a write position
    // set beyond it read as 0.
    unsigned int Write(const void *Data, unsigned int n) override;
    unsigned int Read(void *Data, unsigned int n) override;
    // Writes the held bytes to a file (safely, see the top of this file).
    bool WriteToFile(const char *Name) override;
    // Clears, then loads the whole file; positions 0. False when the file cannot be read.
    bool ReadFromFile(const char *Name) override;
    unsigned int Size() override { return m_Size; }
    // Positions are set without checks; reads beyond the size deliver nothing.
    void SetReadPos(unsigned int Pos) override { m_ReadPos = Pos; }
    void SetWritePos(unsigned int Pos) override { m_WritePos = Pos; }
    unsigned int GetReadPos() override { return m_ReadPos; }
    unsigned int GetWritePos() override { return m_WritePos; }
    unsigned char *GetData() override { return m_Data; }
    // Releases the bytes; every field 0.
    void Clear() override;
    int64_t BytesLeft() override { return m_Size > m_ReadPos ? int64_t(m_Size - m_ReadPos) : 0; }

    // Capacity for n bytes: 8, 16, ... 128 for small n, else n plus half the old capacity, or
    // a kept full-size block of the file streams when one is free, that much is wanted and n
    // fits it. False when memory ran out.
    bool CheckSize(unsigned int n);

private:
    static constexpr unsigned int KeptBlockFrom = 1048576;

    unsigned char *m_Data = nullptr;
    unsigned int m_Size = 0;
    unsigned int m_Capacity = 0;
    unsigned int m_WritePos = 0;
    unsigned int m_ReadPos = 0;
};

// Buffered reading of a file, refilled a mebibyte at a time. Safe on any file: reads stop at the end.
class FILE_ReadBinStream : public BinStream {
public:
    static constexpr unsigned int BufferSize = 8388608;

    explicit FILE_ReadBinStream(const char *Name);
    ~FILE_ReadBinStream() override;
    FILE_ReadBinStream(const FILE_ReadBinStream &) = delete;
    FILE_ReadBinStream &operator=(const FILE_ReadBinStream &) = delete;

    bool Valid() const { return m_File != -1; }
    unsigned int Write(const void *, unsigned int) override { return 0; }
    unsigned int Read(void *Data, unsigned int n) override;
    // Moves the read position on by up to n bytes, not past the end; answers the bytes skipped.
    unsigned int Skip(unsigned int n);
    // Up to n bytes from byte Offset of the file, the read position left alone; answers the
    // bytes read. Several threads may read at once.
    uint64_t ReadAt(void *Data, uint64_t n, uint64_t Offset) const;
    // The buffered bytes are written, the rest is copied file to file (copy_file_range).
    uint64_t ReadIntoFile(int File, uint64_t n) override;
    bool WriteToFile(const char *) override { return false; }
    // Closes the open file and opens Name (none for null); false when it does not open.
    bool ReadFromFile(const char *Name) override;
    unsigned int Size() override;
    void SetReadPos(unsigned int) override {}
    void SetWritePos(unsigned int) override {}
    unsigned int GetReadPos() override { return unsigned(m_Pos); }
    unsigned int GetWritePos() override { return 0; }
    unsigned char *GetData() override { return nullptr; }
    // Frees the buffer and closes the file.
    void Clear() override;
    int64_t BytesLeft() override { return m_Size > m_Pos ? int64_t(m_Size - m_Pos) : 0; }

private:
    // Files up to this size get a buffer of their own size rather than a kept block.
    static constexpr unsigned int SmallFile = 65536;

    // The bytes the next fill of the buffer may take.
    unsigned int FillRoom() const;
    // Makes the buffer for a fill of Room bytes; false when memory ran out.
    bool MakeBuffer(unsigned int Room);
    // Whether Rest bytes beyond the buffer go straight from the file to the reader.
    bool Straight(unsigned int Rest, unsigned int Room) const;

    int m_File = -1;
    uint64_t m_Pos = 0;
    uint64_t m_Size = 0;
    unsigned char *m_Buffer = nullptr;
    unsigned int m_Capacity = 0;
    unsigned int m_Want = 0; // the buffer's size for this file
    bool m_Filled = false;   // the file's first fill is done
    unsigned int m_Offset = 0;
    unsigned int m_Valid = 0;
};

// Unbuffered reading of a file.
class FileReadBinStream : public BinStream {
public:
    explicit FileReadBinStream(const char *Name);
    ~FileReadBinStream() override;
    FileReadBinStream(const FileReadBinStream &) = delete;
    FileReadBinStream &operator=(const FileReadBinStream &) = delete;

    bool Valid() const { return m_File != -1; }
    unsigned int Write(const void *, unsigned int) override { return 0; }
    unsigned int Read(void *Data, unsigned int n) override;
    // Moves the read position on by up to n bytes, not past the end; answers the bytes skipped.
    unsigned int Skip(unsigned int n);
    // Up to n bytes from byte Offset of the file, the read position left alone; answers the
    // bytes read. Several threads may read at once.
    uint64_t ReadAt(void *Data, uint64_t n, uint64_t Offset) const;
    bool WriteToFile(const char *) override { return false; }
    bool ReadFromFile(const char *) override { return false; }
    unsigned int Size() override;
    void SetReadPos(unsigned int) override {}
    void SetWritePos(unsigned int) override {}
    unsigned int GetReadPos() override { return unsigned(m_Pos); }
    unsigned int GetWritePos() override { return 0; }
    unsigned char *GetData() override { return nullptr; }
    void Clear() override;
    int64_t BytesLeft() override { return m_Size > m_Pos ? int64_t(m_Size - m_Pos) : 0; }

private:
    int m_File = -1;
    uint64_t m_Pos = 0;
    uint64_t m_Size = 0;
};

// Unbuffered writing of a file. A null name writes the shared temporary file (GetTempFile),
// which WriteToFile then moves over its final name; another name is written beside its
// target and replaces it at Clear or destruction.
class FileWriteBinStream : public BinStream {
public:
    explicit FileWriteBinStream(const char *Name);
    ~FileWriteBinStream() override;
    FileWriteBinStream(const FileWriteBinStream &) = delete;
    FileWriteBinStream &operator=(const FileWriteBinStream &) = delete;

    bool Valid() const { return m_File != -1; }
    // Answers n; the total grows by n also when the write failed (the failure is kept and
    // makes Clear and WriteToFile fail).
    unsigned int Write(const void *Data, unsigned int n) override;
    unsigned int Read(void *, unsigned int) override { return 0; }
    // Closes the stream and moves what it wrote over Name, replacing any file there only
    // when every write succeeded; the stream is then closed with total 0. False (with a log
    // line, the old file intact) otherwise.
    bool WriteToFile(const char *Name) override;
    bool ReadFromFile(const char *) override { return false; }
    unsigned int Size() override { return unsigned(m_Total); }
    void SetReadPos(unsigned int) override {}
    void SetWritePos(unsigned int) override {}
    unsigned int GetReadPos() override { return 0; }
    unsigned int GetWritePos() override { return unsigned(m_Total); }
    unsigned char *GetData() override { return nullptr; }
    // Closes the file (a named file then replaces its target); total 0.
    void Clear() override;
    // Drops what was written: the temporary file goes, the target stays as it was.
    void Abandon();
    // Whether the last Clear or WriteToFile stored the file.
    bool Committed() const { return m_Committed; }
    int64_t BytesLeft() override { return 0; }

private:
    int m_File = -1;
    uint64_t m_Total = 0;
    char *m_Target = nullptr; // the named target; null for the shared temporary file
    char *m_Path = nullptr;   // the file being written
    bool m_Failed = false;
    bool m_Committed = false;
};

// Buffered writing of a file, a mebibyte at a time (larger pieces go straight). "none" only
// counts bytes; a null name writes the shared temporary file; another name is written beside
// its target and replaces it at Clear or destruction. A file that cannot be created is reported
// with a message box and the stream then only counts bytes. With the background flag and a
// background writer installed (BinStreamBackground), full buffers and the final close and move
// are queued to the writer's thread: Clear then only queues them, and the writer's wait reports
// whether they succeeded; the target stays as it was until the move.
class FILE_WriteBinStream : public BinStream {
public:
    static constexpr unsigned int BufferSize = 8388608;

    FILE_WriteBinStream(const char *Name, bool Background);
    ~FILE_WriteBinStream() override;
    FILE_WriteBinStream(const FILE_WriteBinStream &) = delete;
    FILE_WriteBinStream &operator=(const FILE_WriteBinStream &) = delete;

    bool Valid() const { return m_File != -1; }
    // Answers n; the total grows by n in every case.
    unsigned int Write(const void *Data, unsigned int n) override;
    unsigned int Read(void *, unsigned int) override { return 0; }
    // Flushes, closes and moves what was written over Name; false (log line, old file
    // intact) when any write failed or the move failed.
    bool WriteToFile(const char *Name) override;
    bool ReadFromFile(const char *) override { return false; }
    unsigned int Size() override { return unsigned(m_Total); }
    void SetReadPos(unsigned int) override {}
    void SetWritePos(unsigned int) override {}
    unsigned int GetReadPos() override { return 0; }
    unsigned int GetWritePos() override { return unsigned(m_Total); }
    unsigned char *GetData() override { return nullptr; }
    // Flushes the held bytes, closes the file (a named file then replaces its target), frees
    // the buffer; total 0.
    void Clear() override;
    // Drops what was written: the temporary file goes, the target stays as it was.
    void Abandon();
    int64_t BytesLeft() override { return 0; }
    // Hands file, total and buffer to Other (cleared first); this stream is left without them.
    void MoveStructure(FILE_WriteBinStream *Other);
    // Waits until the background writer has done everything queued (nothing without one).
    static void EnsureThreadEnded();
    // Whether the last Clear or WriteToFile stored the file (queued it, in the background).
    bool Committed() const { return m_Committed; }

private:
    bool Queued() const;
    // Writes n bytes to the file, or queues them; false when that failed.
    bool Put(const void *Data, unsigned int n);
    bool Flush();
    // Doubles the buffer until it holds Needed bytes or a mebibyte, then takes a kept block
    // when there is one (a small file never asks for a large buffer).
    void Grow(uint64_t Needed);
    static constexpr unsigned int FirstBufferSize = 65536;

    int m_File = -1;
    uint64_t m_Total = 0;
    unsigned char *m_Buffer = nullptr;
    unsigned int m_Capacity = 0;
    unsigned int m_Held = 0;
    char *m_Target = nullptr;
    char *m_Path = nullptr;
    bool m_Failed = false;
    bool m_Committed = false;
    bool m_Background = false;
};

// The box a file that cannot be written gets: the text of "Unable_to_write_file" and Path.
// FILE_WriteBinStream shows it for a file it cannot create; callers that learn of a failure
// later show it themselves, when UnwritableShown did not move meanwhile. Main thread.
void TellUnwritable(const char *Path);
// How many of those boxes were shown in this process.
int UnwritableShown();
// Deletes the temporary files beside Name ("<Name>.<pid>.XXXXXX") that writers which no
// longer run left behind (a save killed on the way); files of live processes stay. Logs each.
void RemoveStaleTemporaries(const char *Name);

// The background writer of FILE_WriteBinStream, installed by the layer that runs its thread
// (MT_ChunksWriter::Install). While the hooks are null every stream writes on its own thread.
struct BinStreamBackground {
    // Queues a copy of n bytes for File, or writes them at once when they cannot be queued;
    // false only when such a write failed.
    using WriteHook = bool (*)(int File, const void *Data, unsigned int n);
    // Queues closing File and then, with both names given and different, the move of Temp
    // over Final (CloseAndReplace). The names are copied. File -1 reports a stream whose
    // file could not be created: the writer counts it as a failed file.
    using CloseHook = void (*)(int File, const char *Temp, const char *Final);
    // Waits until every queued request is done; false when a queued write to File failed
    // (-1: no file of interest). Forgets File's failure.
    using WaitHook = bool (*)(int File);
    static WriteHook Write;
    static CloseHook Close;
    static WaitHook Wait;
    // Puts the three back to null (every stream writing on its own thread).
    static void ResetAll();
};

// Files stored on this thread while one of these lives are scratch files (undo steps, deleted
// with the session): they still replace their target only when written completely, but are
// not forced to disk before the rename, and stay private to the user (mode 0600).
class ScratchFileScope {
public:
    ScratchFileScope();
    ~ScratchFileScope();
    ScratchFileScope(const ScratchFileScope &) = delete;
    ScratchFileScope &operator=(const ScratchFileScope &) = delete;
    static bool Active();
};

// The write streams' own step, shared with the background writer (which writes through
// comms::cIO::WriteAll like the streams).
// Closes File and, when Temp and Final are both given and differ, moves Temp over Final once
// the file is on disk; the old Final stays until then. Failed (or a failing sync, close or
// move, each logged) keeps Final as it was and removes Temp. True when stored (or, without a
// move, closed cleanly).
bool CloseAndReplace(int File, const char *Temp, const char *Final, bool Failed);

// A file of several megabytes that a stored file replaces keeps a second name beside it until
// the move is done, and is then deleted on a thread of its own (freeing its blocks would hold up
// the save). Waits until every such file queued so far is gone; at exit they are waited for.
void WaitForReplacedFiles();

// A stream that holds nothing: every operation does nothing and gives 0.
class MULTICORE_ReadBinStream : public BinStream {
public:
    bool Valid() const { return false; }
    unsigned int Write(const void *, unsigned int) override { return 0; }
    unsigned int Read(void *, unsigned int) override { return 0; }
    unsigned int Skip(unsigned int) { return 0; }
    bool WriteToFile(const char *) override { return false; }
    bool ReadFromFile(const char *) override { return false; }
    unsigned int Size() override { return 0; }
    void SetReadPos(unsigned int) override {}
    void SetWritePos(unsigned int) override {}
    unsigned int GetReadPos() override { return 0; }
    unsigned int GetWritePos() override { return 0; }
    unsigned char *GetData() override { return nullptr; }
    void Clear() override {}
    int64_t BytesLeft() override { return 0; }
};

// A stream that only counts the bytes written to it, to learn a chunk's length before writing
// it: Size() is their number. Reads deliver nothing but answer n.
class BinStreamCounter : public BinStream {
public:
    unsigned int Write(const void *, unsigned int n) override {
        m_Count += n;
        return n;
    }
    unsigned int Read(void *, unsigned int n) override { return n; }
    bool WriteToFile(const char *) override { return false; }
    bool ReadFromFile(const char *) override { return false; }
    unsigned int Size() override { return unsigned(m_Count); }
    void SetReadPos(unsigned int) override {}
    void SetWritePos(unsigned int) override {}
    unsigned int GetReadPos() override { return 0; }
    unsigned int GetWritePos() override { return unsigned(m_Count); }
    unsigned char *GetData() override { return nullptr; }
    void Clear() override { m_Count = 0; }
    int64_t BytesLeft() override { return 0; }
    // The count in 64 bits, for data past 4 GiB.
    uint64_t Count() const { return m_Count; }

private:
    uint64_t m_Count = 0;
};

// The path of "tempfile.temp" in the user folder, shared by the streams opened with a null
// name (one at a time). Never null.
const char *GetTempFile();
// The folder of the temporary file; set by the layer that knows the user folder before the
// first GetTempFile ($HOME, else /tmp, until then).
void SetTempFileFolder(const char *Folder);
