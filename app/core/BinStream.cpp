#include "app/core/BinStream.h"

#include "app/core/Utils.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cHookRegistry.h"
#include "comms/core/cIO.h"
#include "comms/core/cThreadStart.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads until n bytes arrived, the file ended or an error; answers the bytes read. From the
// file position, or from byte At without moving it when At is not negative.
uint64_t ReadAll(int File, void *Data, uint64_t n, int64_t At = -1) {
    uint64_t Done = 0;
    while (Done < n) {
        unsigned char *To = static_cast<unsigned char *>(Data) + Done;
        const ssize_t r =
            At < 0 ? ::read(File, To, size_t(n - Done)) : ::pread(File, To, size_t(n - Done), off_t(At + int64_t(Done)));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            break;
        }
        Done += uint64_t(r);
    }
    return Done;
}

// Creates a fresh file beside Target ("<Target>.<pid>.XXXXXX") and answers its handle,
// storing its path in *Path (owned by the caller, _ExFree); -1 when that fails. The process
// number tells a later save whether the writer of a left-over file is still running.
int OpenBeside(const char *Target, char **Path) {
    *Path = nullptr;
    char Suffix[40];
    std::snprintf(Suffix, sizeof Suffix, ".%d.XXXXXX", int(getpid()));
    const size_t n = std::strlen(Target), m = std::strlen(Suffix);
    char *Name = static_cast<char *>(_ExMalloc(n + m + 1));
    if (Name == nullptr) {
        return -1;
    }
    std::memcpy(Name, Target, n);
    std::memcpy(Name + n, Suffix, m + 1);
    const int File = ::mkostemp(Name, O_CLOEXEC);
    if (File == -1) {
        _ExFree(Name);
        return -1;
    }
    // Scratch files stay private to the user (mkostemp's 0600); others take the old file's
    // mode or the umask's.
    if (!ScratchFileScope::Active()) {
        comms::cIO::SetReplacementMode(File, Target);
    }
    *Path = Name;
    return File;
}

std::atomic<int> s_UnwritableShown{0};

bool CopyFile(const char *From, const char *To) {
    const int In = ::open(From, O_RDONLY | O_CLOEXEC);
    if (In == -1) {
        return false;
    }
    char *Temp = nullptr;
    const int Out = OpenBeside(To, &Temp);
    const uint64_t ChunkSize = 65536;
    unsigned char *Chunk = static_cast<unsigned char *>(_ExMalloc(ChunkSize));
    bool Ok = Out != -1 && Chunk != nullptr;
    while (Ok) {
        const uint64_t r = ReadAll(In, Chunk, ChunkSize);
        if (r == 0) {
            break;
        }
        Ok = comms::cIO::WriteAll(Out, Chunk, size_t(r));
    }
    _ExFree(Chunk);
    ::close(In);
    if (Out != -1) {
        Ok = ::close(Out) == 0 && Ok;
        Ok = Ok && ::rename(Temp, To) == 0;
        if (!Ok) {
            ::unlink(Temp);
        }
    }
    _ExFree(Temp);
    return Ok;
}

// Deletes the old files that stored files replaced, on a thread of its own: unlinking the last
// name of a large file frees all its blocks, which for a scene of a gigabyte keeps the kernel
// busy for most of a second. The thread starts with the first file and is joined at exit, after
// the files queued until then are gone.
class Reaper {
public:
    static Reaper &Get() {
        static Reaper r;
        return r;
    }
    // Takes Path (_ExMalloc'd) and deletes it later.
    void Add(char *Path) {
        std::lock_guard<std::mutex> Guard(m_Lock);
        m_Queue.push_back(Path);
        if (!m_Thread.joinable()) {
            m_Thread = comms::StartThread([this] { Run(); }); // none: the files wait for the next Add
        }
        m_Wake.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> Guard(m_Lock);
        m_Wake.wait(Guard, [this] { return m_Queue.empty() && m_Busy == 0; });
    }
    ~Reaper() {
        {
            std::lock_guard<std::mutex> Guard(m_Lock);
            m_Stop = true;
            m_Wake.notify_all();
        }
        if (m_Thread.joinable()) {
            m_Thread.join();
        }
    }

private:
    void Run() {
        std::unique_lock<std::mutex> Guard(m_Lock);
        for (;;) {
            m_Wake.wait(Guard, [this] { return m_Stop || !m_Queue.empty(); });
            if (m_Queue.empty()) {
                return;
            }
            char *Path = m_Queue.front();
            m_Queue.pop_front();
            m_Busy++;
            Guard.unlock();
            if (::unlink(Path) != 0 && errno != ENOENT) {
                comms::CoreError("Cannot delete the replaced file %s: %s", Path, std::strerror(errno));
            }
            _ExFree(Path);
            Guard.lock();
            m_Busy--;
            m_Wake.notify_all();
        }
    }

    std::mutex m_Lock;
    std::condition_variable m_Wake;
    std::deque<char *> m_Queue;
    std::thread m_Thread;
    int m_Busy = 0;
    bool m_Stop = false;
};

// Old files from this size on are deleted by the reaper; smaller ones cost little to free.
constexpr int64_t ReapedFrom = 8388608;

// A second name for To beside it when To is a large file with no other name, so that renaming
// over To does not free its blocks; null otherwise (or when the name cannot be made).
char *LinkAside(const char *To) {
    struct stat St;
    if (::lstat(To, &St) != 0 || !S_ISREG(St.st_mode) || St.st_nlink != 1 || int64_t(St.st_blocks) * 512 < ReapedFrom) {
        return nullptr;
    }
    const size_t n = std::strlen(To);
    char *Aside = static_cast<char *>(_ExMalloc(n + 8));
    if (Aside == nullptr) {
        return nullptr;
    }
    std::memcpy(Aside, To, n);
    std::memcpy(Aside + n, ".XXXXXX", 8);
    // mkostemp picks a free name; the link then takes the place of its empty file.
    const int File = ::mkostemp(Aside, O_CLOEXEC);
    if (File != -1) {
        ::close(File);
        if (::unlink(Aside) == 0 && ::link(To, Aside) == 0) {
            return Aside;
        }
    }
    _ExFree(Aside);
    return nullptr;
}

// Replaces To with From; To stays intact when that fails. Crosses file systems by copying.
bool MoveOver(const char *From, const char *To) {
    char *Aside = LinkAside(To);
    if (::rename(From, To) == 0) {
        if (Aside != nullptr) {
            Reaper::Get().Add(Aside);
        }
        return true;
    }
    const int Error = errno;
    if (Aside != nullptr) {
        ::unlink(Aside); // only the second name: To still holds the old file
        _ExFree(Aside);
    }
    errno = Error;
    if (errno == EXDEV && CopyFile(From, To)) {
        ::unlink(From);
        return true;
    }
    comms::CoreError("Cannot store the file %s: %s", To, std::strerror(errno));
    return false;
}

// How much of a file stream's buffer one system call fills or empties. Bytes pass through a
// window that stays in the processor's cache: a whole block's worth is out of the cache again
// before the kernel copies it, so every byte would cross main memory twice more. Only the
// window's pages of a fresh block are ever touched.
constexpr unsigned int StreamWindow = 1048576;
unsigned int StreamRoom(unsigned int Capacity) { return Capacity < StreamWindow ? Capacity : StreamWindow; }

// Full-size stream buffers kept for the next stream. An undo step opens streams of several
// megabytes one after the other; fresh memory for each costs more than the bytes written into
// it (the pages are faulted in again every time). Two cover a reading and a writing stream.
class BlockCache {
public:
    static constexpr int Slots = 2;
    static constexpr unsigned int Size = FILE_WriteBinStream::BufferSize;
    static_assert(FILE_ReadBinStream::BufferSize == Size, "the streams share their blocks");

    // A block of Size bytes, or null when none is kept.
    static unsigned char *Take() {
        std::lock_guard<std::mutex> Guard(Lock());
        return Count > 0 ? Blocks[--Count] : nullptr;
    }
    // Keeps a block of Size bytes for the next stream, or frees it when the cache is full.
    static void Give(unsigned char *Block) {
        if (Block == nullptr) {
            return;
        }
        {
            std::lock_guard<std::mutex> Guard(Lock());
            if (Count < Slots) {
                Blocks[Count++] = Block;
                return;
            }
        }
        _ExFree(Block);
    }
    // Frees Buffer of Capacity bytes: a full-size one goes back to the cache.
    static void Release(unsigned char *Buffer, unsigned int Capacity) {
        if (Capacity == Size) {
            Give(Buffer);
        } else {
            _ExFree(Buffer);
        }
    }

private:
    static std::mutex &Lock() {
        static std::mutex *m = new std::mutex; // never destroyed: streams may close during exit
        return *m;
    }
    static inline unsigned char *Blocks[Slots] = {};
    static inline int Count = 0;
};

char TempFolder[1024];
char TempFile[sizeof TempFolder + 16];

} // namespace

void SetTempFileFolder(const char *Folder) {
    std::snprintf(TempFolder, sizeof TempFolder, "%s", Folder != nullptr ? Folder : "");
    TempFile[0] = 0;
}

const char *GetTempFile() {
    if (TempFile[0] == 0) {
        const char *Folder = TempFolder;
        if (Folder[0] == 0) {
            Folder = std::getenv("HOME");
        }
        if (Folder == nullptr || Folder[0] == 0) {
            Folder = "/tmp";
        }
        std::snprintf(TempFile, sizeof TempFile, "%s/tempfile.temp", Folder);
    }
    return TempFile;
}

// ---- BinStream helpers

void BinStream::WriteBYTE(unsigned char Value) { Write(&Value, 1); }

void BinStream::WriteWORD(unsigned short Value) {
    const unsigned char b[2] = {uint8_t(Value), uint8_t(Value >> 8)};
    Write(b, 2);
}

void BinStream::WriteDWORD(unsigned int Value) {
    const unsigned char b[4] = {uint8_t(Value), uint8_t(Value >> 8), uint8_t(Value >> 16), uint8_t(Value >> 24)};
    Write(b, 4);
}

unsigned char BinStream::ReadBYTE() {
    unsigned char b = 0;
    Read(&b, 1);
    return b;
}

unsigned short BinStream::ReadWORD() {
    unsigned char b[2] = {0, 0};
    Read(b, 2);
    return static_cast<unsigned short>(b[0] | (b[1] << 8));
}

unsigned int BinStream::ReadDWORD() {
    unsigned char b[4] = {0, 0, 0, 0};
    Read(b, 4);
    return unsigned(b[0]) | (unsigned(b[1]) << 8) | (unsigned(b[2]) << 16) | (unsigned(b[3]) << 24);
}

// ---- MemoryBinStream

MemoryBinStream::~MemoryBinStream() { Clear(); }

bool MemoryBinStream::CheckSize(unsigned int n) {
    if (m_Capacity >= n) {
        return true;
    }
    uint64_t NewCapacity;
    if (n <= 128) {
        NewCapacity = 8;
        while (NewCapacity < n) {
            NewCapacity *= 2;
        }
    } else {
        NewCapacity = uint64_t(n) + m_Capacity / 2;
        if (NewCapacity > UINT_MAX) {
            NewCapacity = UINT_MAX;
        }
    }
    // A large stream takes a kept block when it fits: it grows no further for a while and
    // its pages are already there.
    if (NewCapacity > KeptBlockFrom && NewCapacity <= BlockCache::Size && m_Capacity < BlockCache::Size) {
        if (unsigned char *Kept = BlockCache::Take()) {
            if (m_Size > 0) {
                std::memcpy(Kept, m_Data, m_Size);
            }
            _ExFree(m_Data);
            m_Data = Kept;
            m_Capacity = BlockCache::Size;
            return true;
        }
    }
    unsigned char *Block = static_cast<unsigned char *>(_ExRealloc(m_Data, size_t(NewCapacity)));
    if (Block == nullptr) {
        return false;
    }
    m_Data = Block;
    m_Capacity = unsigned(NewCapacity);
    return true;
}

unsigned int MemoryBinStream::Write(const void *Data, unsigned int n) {
    const uint64_t End = uint64_t(m_WritePos) + n;
    // Growth frees the block that bytes of this stream lie in; their copy is in the new block at
    // the same place.
    const uintptr_t From = reinterpret_cast<uintptr_t>(Data), Base = reinterpret_cast<uintptr_t>(m_Data);
    const bool Own = m_Data != nullptr && From >= Base && From < Base + m_Capacity;
    if (n == 0 || End > UINT_MAX || !CheckSize(unsigned(End))) {
        return m_Size;
    }
    if (m_WritePos > m_Size) {
        std::memset(m_Data + m_Size, 0, m_WritePos - m_Size);
    }
    std::memmove(m_Data + m_WritePos, Own ? m_Data + (From - Base) : Data, n);
    m_WritePos = unsigned(End);
    if (m_WritePos > m_Size) {
        m_Size = m_WritePos;
    }
    return m_Size;
}

unsigned int MemoryBinStream::Read(void *Data, unsigned int n) {
    if (m_ReadPos >= m_Size) {
        return 0;
    }
    const unsigned int Left = m_Size - m_ReadPos;
    const unsigned int Count = n < Left ? n : Left;
    std::memcpy(Data, m_Data + m_ReadPos, Count);
    m_ReadPos += Count;
    return Count;
}

bool MemoryBinStream::WriteToFile(const char *Name) {
    if (m_Refused) {
        comms::CoreError("Not saving %s: it holds data its form could not store", Name != nullptr ? Name : "(null)");
        return false;
    }
    FileWriteBinStream Out(Name);
    if (!Out.Valid()) {
        return false;
    }
    Out.Write(m_Data, m_Size);
    Out.Clear();
    return Out.Committed();
}

bool MemoryBinStream::ReadFromFile(const char *Name) {
    Clear();
    uint64_t Size = 0;
    const int File = Name != nullptr ? comms::cIO::OpenRegularFile(comms::cIO::ResolveReadPath(Name).ToCharPtr(), &Size) : -1;
    if (File == -1) {
        comms::CoreError("Cannot open %s", Name != nullptr ? Name : "(null)");
        return false;
    }
    bool Ok = Size < UINT_MAX;
    if (!Ok) {
        comms::CoreError("File %s is too large to load", Name);
    } else if (Size > 0) {
        Ok = CheckSize(unsigned(Size)) && ReadAll(File, m_Data, Size) == Size;
        if (!Ok) {
            comms::CoreError("Cannot read %s", Name);
        }
    }
    ::close(File);
    if (!Ok) {
        Clear();
        return false;
    }
    m_Size = unsigned(Size);
    return true;
}

void MemoryBinStream::Clear() {
    m_Refused = false;
    BlockCache::Release(m_Data, m_Capacity);
    m_Data = nullptr;
    m_Size = m_Capacity = m_WritePos = m_ReadPos = 0;
}

// ---- FILE_ReadBinStream

FILE_ReadBinStream::FILE_ReadBinStream(const char *Name) { ReadFromFile(Name); }

FILE_ReadBinStream::~FILE_ReadBinStream() { Clear(); }

bool FILE_ReadBinStream::ReadFromFile(const char *Name) {
    if (m_File != -1) {
        ::close(m_File);
        m_File = -1;
    }
    m_Pos = m_Size = 0;
    m_Offset = m_Valid = 0;
    if (Name == nullptr) {
        return false;
    }
    if (BinStreamBackground::Wait != nullptr) {
        BinStreamBackground::Wait(-1); // a file being saved in the background is read whole
    }
    m_File = comms::cIO::OpenRegularFile(comms::cIO::ResolveReadPath(Name).ToCharPtr(), &m_Size);
    if (m_File == -1) {
        return false;
    }
    // A buffer as large as the file, up to the block size: small files cost no large block,
    // larger ones take a kept block when there is one. It is made by the first fill.
    m_Want = m_Size < BufferSize ? unsigned(m_Size > 0 ? m_Size : 1) : BufferSize;
    m_Filled = false;
    return true;
}

unsigned int FILE_ReadBinStream::FillRoom() const {
    // A file's first fill takes at most SmallFile bytes: a reader that takes a header and then
    // the rest of a large file (an undo record) neither has a file-sized buffer made for the
    // header nor the rest passed through it.
    if (!m_Filled && m_Want > SmallFile) {
        return SmallFile;
    }
    return StreamRoom(m_Capacity > m_Want ? m_Capacity : m_Want);
}

bool FILE_ReadBinStream::MakeBuffer(unsigned int Room) {
    const unsigned int Want = m_Filled ? m_Want : Room;
    m_Filled = true;
    if (m_Capacity >= Want) {
        return true;
    }
    BlockCache::Release(m_Buffer, m_Capacity);
    m_Buffer = Want > SmallFile ? BlockCache::Take() : nullptr;
    if (m_Buffer != nullptr) {
        m_Capacity = BufferSize;
        return true;
    }
    m_Buffer = static_cast<unsigned char *>(_ExMalloc(Want));
    m_Capacity = m_Buffer != nullptr ? Want : 0; // without a buffer the read goes to the file
    return m_Buffer != nullptr;
}

bool FILE_ReadBinStream::Straight(unsigned int Rest, unsigned int Room) const {
    // Buffering gains nothing for a read that takes the rest of the file.
    const uint64_t Left = m_Size > m_Pos ? m_Size - m_Pos : 0;
    return Rest > Room || Rest >= Left;
}

unsigned int FILE_ReadBinStream::Size() { return m_Size > UINT_MAX ? UINT_MAX : unsigned(m_Size); }

unsigned int FILE_ReadBinStream::Read(void *Data, unsigned int n) {
    unsigned char *Out = static_cast<unsigned char *>(Data);
    const unsigned int Held = m_Valid - m_Offset;
    if (Held >= n) {
        std::memcpy(Out, m_Buffer + m_Offset, n);
        m_Offset += n;
        m_Pos += n;
        return n;
    }
    if (Held > 0) {
        std::memcpy(Out, m_Buffer + m_Offset, Held);
    }
    m_Offset = m_Valid = 0;
    m_Pos += Held;
    uint64_t Got = 0;
    const unsigned int Rest = n - Held;
    if (m_File != -1) {
        const unsigned int Room = FillRoom();
        if (Straight(Rest, Room) || !MakeBuffer(Room)) {
            Got += ReadAll(m_File, Out + Held, Rest);
        } else {
            m_Valid = unsigned(ReadAll(m_File, m_Buffer, Room));
            m_Offset = Rest < m_Valid ? Rest : m_Valid;
            std::memcpy(Out + Held, m_Buffer, m_Offset);
            Got += m_Offset;
        }
    }
    m_Pos += Got;
    return unsigned(Held + Got);
}

uint64_t FILE_ReadBinStream::ReadAt(void *Data, uint64_t n, uint64_t Offset) const {
    return m_File == -1 || Offset > uint64_t(INT64_MAX) ? 0 : ReadAll(m_File, Data, n, int64_t(Offset));
}

uint64_t FILE_ReadBinStream::ReadIntoFile(int File, uint64_t n) {
    if (m_File == -1 || File < 0) {
        return 0;
    }
    const uint64_t Left = m_Size > m_Pos ? m_Size - m_Pos : 0;
    n = n < Left ? n : Left;
    uint64_t Done = 0;
    // The buffer holds the bytes from the read position up to the file's offset: they go first,
    // so the copy starts at the offset the next fill reads from.
    const unsigned int Held = m_Valid - m_Offset;
    if (Held > 0 && n > 0) {
        const unsigned int Take = n < Held ? unsigned(n) : Held;
        if (!comms::cIO::WriteAll(File, m_Buffer + m_Offset, Take)) {
            return 0;
        }
        m_Offset += Take;
        m_Pos += Take;
        Done = Take;
    }
    while (Done < n) {
        const size_t Step = size_t(std::min<uint64_t>(n - Done, 1u << 30));
        const ssize_t r = ::copy_file_range(m_File, nullptr, File, nullptr, Step, 0);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            break; // EXDEV, ENOSYS, EINVAL, a full disk: the caller goes on with Read
        }
        Done += uint64_t(r);
        m_Pos += uint64_t(r);
    }
    return Done;
}

unsigned int FILE_ReadBinStream::Skip(unsigned int n) {
    const unsigned int Held = m_Valid - m_Offset;
    if (Held >= n) {
        m_Offset += n;
        m_Pos += n;
        return n;
    }
    m_Offset = m_Valid = 0;
    m_Pos += Held;
    uint64_t Got = 0;
    const unsigned int Rest = n - Held;
    if (m_File != -1) {
        const unsigned int Room = FillRoom();
        if (Straight(Rest, Room) || !MakeBuffer(Room)) {
            // Never past the end: the file position stays where the data is.
            const uint64_t Left = m_Size > m_Pos ? m_Size - m_Pos : 0;
            const uint64_t Step = Rest < Left ? Rest : Left;
            if (::lseek(m_File, off_t(Step), SEEK_CUR) != off_t(-1)) {
                Got += Step;
            }
        } else {
            m_Valid = unsigned(ReadAll(m_File, m_Buffer, Room));
            m_Offset = Rest < m_Valid ? Rest : m_Valid;
            Got += m_Offset;
        }
    }
    m_Pos += Got;
    return unsigned(Held + Got);
}

void FILE_ReadBinStream::Clear() {
    BlockCache::Release(m_Buffer, m_Capacity);
    m_Buffer = nullptr;
    m_Capacity = m_Want = 0;
    m_Filled = false;
    if (m_File != -1) {
        ::close(m_File);
        m_File = -1;
    }
    m_Pos = m_Size = 0;
    m_Offset = m_Valid = 0;
}

// ---- FileReadBinStream

FileReadBinStream::FileReadBinStream(const char *Name) {
    if (Name != nullptr) {
        m_File = comms::cIO::OpenRegularFile(comms::cIO::ResolveReadPath(Name).ToCharPtr(), &m_Size);
    }
}

FileReadBinStream::~FileReadBinStream() { Clear(); }

unsigned int FileReadBinStream::Size() { return m_Size > UINT_MAX ? UINT_MAX : unsigned(m_Size); }

unsigned int FileReadBinStream::Read(void *Data, unsigned int n) {
    if (m_File == -1) {
        return 0;
    }
    const uint64_t Got = ReadAll(m_File, Data, n);
    m_Pos += Got;
    return unsigned(Got);
}

unsigned int FileReadBinStream::Skip(unsigned int n) {
    if (m_File == -1) {
        return 0;
    }
    const uint64_t Left = m_Size > m_Pos ? m_Size - m_Pos : 0;
    const uint64_t Step = n < Left ? n : Left;
    if (::lseek(m_File, off_t(m_Pos + Step), SEEK_SET) == off_t(-1)) {
        return 0;
    }
    m_Pos += Step;
    return unsigned(Step);
}

void FileReadBinStream::Clear() {
    if (m_File != -1) {
        ::close(m_File);
        m_File = -1;
    }
    m_Pos = m_Size = 0;
}

// ---- write streams: where the bytes go

namespace {

// Opens the file a write stream writes: the shared temporary file for a null name, else a
// fresh file beside the target. Answers the handle (-1 on failure) and sets Path and Target.
int OpenForWriting(const char *Name, char **Path, char **Target) {
    *Path = *Target = nullptr;
    if (Name == nullptr) {
        // A fixed name: whatever lies there goes first, and the file is made afresh, so that
        // a link put in its place cannot turn the write onto another file.
        ::unlink(GetTempFile());
        const int File = ::open(GetTempFile(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (File != -1) {
            *Path = _ExStrDup(GetTempFile());
        }
        return File;
    }
    *Target = _ExStrDup(comms::cIO::ResolveWritePath(Name, true).ToCharPtr());
    return *Target != nullptr ? OpenBeside(*Target, Path) : -1;
}

// Closes the file and, for a named stream, puts it in place of its target when every write
// succeeded; a failed file is removed. Answers whether the file was stored.
bool CloseWritten(int &File, char *&Path, char *&Target, bool Failed) {
    bool Ok = false;
    if (File != -1) {
        Ok = CloseAndReplace(File, Path, Target, Failed);
        File = -1;
    }
    _ExFree(Path);
    _ExFree(Target);
    Path = Target = nullptr;
    return Ok;
}

// Closes the file and moves it over Name (named streams go straight there instead of their
// own target).
bool CloseWrittenTo(int &File, char *&Path, char *&Target, bool Failed, const char *Name) {
    if (File == -1 || Path == nullptr || Name == nullptr) {
        CloseWritten(File, Path, Target, true);
        return false;
    }
    bool Ok = ::close(File) == 0 && !Failed;
    File = -1;
    if (Ok) {
        Ok = MoveOver(Path, comms::cIO::ResolveWritePath(Name, true).ToCharPtr());
    } else {
        comms::CoreError("Writing %s failed; the file was not replaced", Name);
    }
    if (!Ok && Target != nullptr) {
        ::unlink(Path); // a private file beside a target; the shared temporary file stays
    }
    _ExFree(Path);
    _ExFree(Target);
    Path = Target = nullptr;
    return Ok;
}

} // namespace

namespace {
thread_local int t_ScratchDepth = 0;
} // namespace

ScratchFileScope::ScratchFileScope() { t_ScratchDepth++; }
ScratchFileScope::~ScratchFileScope() { t_ScratchDepth--; }
bool ScratchFileScope::Active() { return t_ScratchDepth > 0; }

bool CloseAndReplace(int File, const char *Temp, const char *Final, bool Failed) {
    const bool Replace = Temp != nullptr && Final != nullptr && std::strcmp(Temp, Final) != 0;
    bool Ok = !Failed;
    // The new file must be on disk before it takes the old one's place (scratch files need
    // not outlive a crash).
    if (Ok && Replace && !ScratchFileScope::Active() && ::fsync(File) != 0) {
        comms::CoreError("Cannot flush %s: %s", Temp, std::strerror(errno));
        Ok = false;
    }
    Ok = ::close(File) == 0 && Ok;
    if (!Replace) {
        return Ok;
    }
    if (Ok) {
        Ok = MoveOver(Temp, Final);
    } else {
        comms::CoreError("Writing %s failed; the file was not replaced", Final);
    }
    if (!Ok) {
        ::unlink(Temp);
    }
    return Ok;
}

void WaitForReplacedFiles() { Reaper::Get().Wait(); }

#define PELM_BIN_STREAM_BACKGROUND_ENTRIES(X, T) \
    X(T, Write, nullptr, Hook)                   \
    X(T, Close, nullptr, Hook)                   \
    X(T, Wait, nullptr, Hook)
PELM_HOOK_TABLE(BinStreamBackground, PELM_BIN_STREAM_BACKGROUND_ENTRIES)

// ---- FileWriteBinStream

FileWriteBinStream::FileWriteBinStream(const char *Name) {
    m_File = OpenForWriting(Name, &m_Path, &m_Target);
    if (m_File == -1) {
        comms::CoreError("Cannot create %s", Name != nullptr ? Name : GetTempFile());
        _ExFree(m_Path);
        _ExFree(m_Target);
        m_Path = m_Target = nullptr;
    }
}

FileWriteBinStream::~FileWriteBinStream() { Clear(); }

unsigned int FileWriteBinStream::Write(const void *Data, unsigned int n) {
    if (m_File != -1 && n > 0 && !comms::cIO::WriteAll(m_File, Data, n)) {
        m_Failed = true;
    }
    m_Total += n;
    return n;
}

bool FileWriteBinStream::WriteToFile(const char *Name) {
    m_Committed = CloseWrittenTo(m_File, m_Path, m_Target, m_Failed || m_Refused, Name);
    m_Total = 0;
    m_Failed = m_Refused = false;
    return m_Committed;
}

void FileWriteBinStream::Abandon() {
    m_Failed = true;
    Clear();
}

void FileWriteBinStream::Clear() {
    if (m_File != -1) {
        m_Committed = CloseWritten(m_File, m_Path, m_Target, m_Failed || m_Refused);
    }
    m_Total = 0;
    m_Failed = m_Refused = false;
}

void TellUnwritable(const char *Path) {
    char Caption[1200];
    std::snprintf(Caption, sizeof Caption, "%s\n%s", comms::cCoreHooks::GetText("Unable_to_write_file"),
                  Path != nullptr ? Path : "");
    s_UnwritableShown++;
    comms::cCoreHooks::ShowMessageBox(" ", Caption, comms::cMessageBox_Ok);
}

int UnwritableShown() { return s_UnwritableShown.load(); }

void RemoveStaleTemporaries(const char *Name) {
    if (Name == nullptr || Name[0] == 0) {
        return;
    }
    const std::string Target = comms::cIO::ResolveWritePath(Name, true).ToCharPtr();
    const size_t Cut = Target.find_last_of('/');
    const std::string Folder = Cut == std::string::npos ? std::string(".") : Target.substr(0, Cut + 1);
    const std::string Base = Target.substr(Cut == std::string::npos ? 0 : Cut + 1) + ".";
    DIR *d = opendir(Folder.c_str());
    if (d == nullptr) {
        return;
    }
    while (const dirent *e = readdir(d)) {
        // "<name>.<pid>.<six characters of mkostemp>"
        const char *Rest = e->d_name;
        if (std::strncmp(Rest, Base.c_str(), Base.size()) != 0) {
            continue;
        }
        Rest += Base.size();
        char *End = nullptr;
        const long Pid = std::strtol(Rest, &End, 10);
        if (End == Rest || *End != '.' || std::strlen(End + 1) != 6 || Pid <= 0 || Pid > INT_MAX ||
            Pid == long(getpid())) {
            continue;
        }
        bool Random = true;
        for (const char *c = End + 1; *c != 0; c++) {
            Random = Random && (std::isalnum(static_cast<unsigned char>(*c)) != 0);
        }
        // Only a writer that is gone left its file: a running one is still saving.
        if (!Random || kill(pid_t(Pid), 0) == 0 || errno != ESRCH) {
            continue;
        }
        const std::string Path = Folder + e->d_name;
        struct stat Info;
        if (lstat(Path.c_str(), &Info) == 0 && S_ISREG(Info.st_mode) && unlink(Path.c_str()) == 0) {
            comms::CoreLog("Removed \"%s\", left by a save that did not finish", Path.c_str());
        }
    }
    closedir(d);
}

// ---- FILE_WriteBinStream

FILE_WriteBinStream::FILE_WriteBinStream(const char *Name, bool Background) : m_Background(Background) {
    if (Name != nullptr && std::strcmp(Name, "none") == 0) {
        return;
    }
    m_File = OpenForWriting(Name, &m_Path, &m_Target);
    if (m_File == -1) {
        _ExFree(m_Path);
        _ExFree(m_Target);
        m_Path = m_Target = nullptr;
        const char *Shown = Name != nullptr ? Name : GetTempFile();
        comms::CoreError("Cannot create %s", Shown);
        if (Queued()) {
            BinStreamBackground::Close(-1, nullptr, Shown);
        }
        TellUnwritable(Shown);
    }
    // A kept block costs nothing; otherwise start small.
    m_Buffer = BlockCache::Take();
    if (m_Buffer != nullptr) {
        m_Capacity = BufferSize;
        return;
    }
    m_Buffer = static_cast<unsigned char *>(_ExMalloc(FirstBufferSize));
    m_Capacity = m_Buffer != nullptr ? FirstBufferSize : 0;
}

FILE_WriteBinStream::~FILE_WriteBinStream() { Clear(); }

void FILE_WriteBinStream::Grow(uint64_t Needed) {
    if (m_Buffer == nullptr || m_Capacity >= StreamWindow) {
        return;
    }
    uint64_t NewCapacity = uint64_t(m_Capacity) * 2;
    while (NewCapacity <= Needed && NewCapacity < StreamWindow) {
        NewCapacity *= 2;
    }
    if (NewCapacity >= StreamWindow) {
        if (unsigned char *Block = BlockCache::Take()) {
            std::memcpy(Block, m_Buffer, m_Held);
            _ExFree(m_Buffer);
            m_Buffer = Block;
            m_Capacity = BufferSize;
            return;
        }
        NewCapacity = StreamWindow;
    }
    if (void *b = _ExRealloc(m_Buffer, size_t(NewCapacity))) { // on failure the smaller buffer serves
        m_Buffer = static_cast<unsigned char *>(b);
        m_Capacity = unsigned(NewCapacity);
    }
}

bool FILE_WriteBinStream::Queued() const { return m_Background && BinStreamBackground::Write != nullptr; }

bool FILE_WriteBinStream::Put(const void *Data, unsigned int n) {
    if (!Queued()) {
        const bool Ok = comms::cIO::WriteAll(m_File, Data, n);
        // A file synced before it replaces its target goes to the disk as it is written, so
        // that the sync at the end waits for its last bytes only (a hint; it may do nothing).
        if (Ok && m_Target != nullptr && !ScratchFileScope::Active()) {
            ::sync_file_range(m_File, 0, 0, SYNC_FILE_RANGE_WRITE);
        }
        return Ok;
    }
    // The queue copies what it is given; big writes go in buffer-sized pieces.
    const unsigned char *Bytes = static_cast<const unsigned char *>(Data);
    bool Ok = true;
    while (n > 0) {
        const unsigned int Step = n < BufferSize ? n : BufferSize;
        Ok = BinStreamBackground::Write(m_File, Bytes, Step) && Ok;
        Bytes += Step;
        n -= Step;
    }
    return Ok;
}

bool FILE_WriteBinStream::Flush() {
    if (m_Held > 0 && m_File != -1 && !Put(m_Buffer, m_Held)) {
        m_Failed = true;
    }
    m_Held = 0;
    return !m_Failed;
}

unsigned int FILE_WriteBinStream::Write(const void *Data, unsigned int n) {
    // An empty array may pass a null pointer with n 0: nothing to copy.
    if (m_File != -1 && n > 0) {
        if (uint64_t(m_Held) + n >= StreamRoom(m_Capacity)) {
            Grow(uint64_t(m_Held) + n);
        }
        const unsigned int Room = StreamRoom(m_Capacity);
        if (uint64_t(m_Held) + n >= Room) {
            Flush();
        }
        if (n > Room) {
            if (!Put(Data, n)) {
                m_Failed = true;
            }
        } else {
            std::memcpy(m_Buffer + m_Held, Data, n);
            m_Held += n;
        }
    }
    m_Total += n;
    return n;
}

bool FILE_WriteBinStream::WriteToFile(const char *Name) {
    m_Failed = m_Failed || m_Refused;
    Flush();
    if (Queued() && !BinStreamBackground::Wait(m_File)) { // the bytes must be in the file before it moves
        m_Failed = true;
    }
    m_Committed = CloseWrittenTo(m_File, m_Path, m_Target, m_Failed, Name);
    Clear();
    return m_Committed;
}

void FILE_WriteBinStream::Abandon() {
    m_Failed = true;
    Clear();
}

void FILE_WriteBinStream::Clear() {
    m_Failed = m_Failed || m_Refused;
    if (m_File != -1) {
        Flush();
        if (Queued() && !m_Failed) {
            BinStreamBackground::Close(m_File, m_Path, m_Target);
            m_Committed = true;
            m_File = -1;
            _ExFree(m_Path);
            _ExFree(m_Target);
            m_Path = m_Target = nullptr;
        } else {
            if (Queued()) {
                BinStreamBackground::Wait(m_File);
            }
            m_Committed = CloseWritten(m_File, m_Path, m_Target, m_Failed);
        }
    }
    BlockCache::Release(m_Buffer, m_Capacity);
    m_Buffer = nullptr;
    m_Capacity = m_Held = 0;
    m_Total = 0;
    m_Failed = m_Refused = false;
}

void FILE_WriteBinStream::EnsureThreadEnded() {
    if (BinStreamBackground::Wait != nullptr) BinStreamBackground::Wait(-1);
}

void FILE_WriteBinStream::MoveStructure(FILE_WriteBinStream *Other) {
    if (Other == nullptr || Other == this) {
        return;
    }
    Other->Clear();
    Other->m_File = m_File;
    Other->m_Total = m_Total;
    Other->m_Buffer = m_Buffer;
    Other->m_Capacity = m_Capacity;
    Other->m_Held = m_Held;
    Other->m_Path = m_Path;
    Other->m_Target = m_Target;
    Other->m_Failed = m_Failed;
    Other->m_Refused = m_Refused;
    Other->m_Background = m_Background;
    m_File = -1;
    m_Total = 0;
    m_Buffer = nullptr;
    m_Capacity = m_Held = 0;
    m_Path = m_Target = nullptr;
    m_Failed = m_Refused = false;
}
