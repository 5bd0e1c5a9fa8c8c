#include "app/utils/MT_ChunksWriter.h"
#include "comms/core/cHookRegistry.h"

#include "app/core/BinStream.h"
#include "app/core/DynArray.h"
#include "app/core/Utils.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cIO.h"
#include "comms/core/cPool.h"

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

bool AlwaysOn() { return true; }

// The queue and the worker's state, guarded by Lock (a one-byte spin lock held only to take
// or append one request). Control serialises starting and joining the worker.
DynArray<MT_Chunk> Ptrs;
volatile unsigned char Lock = 0;
pthread_mutex_t Control = PTHREAD_MUTEX_INITIALIZER;
comms::cThread::Handle TH = 0;
bool IsActive = false; // under Control
bool Ended = false;    // under Lock
std::atomic<int64_t> QueuedBytes{0};
std::atomic<bool> Failed{false};
// Files whose queued writes failed: their close must not replace the target. Worker only.
DynArray<int> FailedFiles;
// Set on the worker's own thread.
thread_local bool OnWorker = false;
// Failures of files the waiting side asked about, kept until Wait(File) forgets them.
volatile unsigned char FailedLock = 0;

bool TakeFailedFile(int File) {
    comms::cSpinLockGuard Guard(&FailedLock);
    for (int i = 0; i < FailedFiles.Count(); i++) {
        if (FailedFiles[i] == File) {
            FailedFiles.Del(i, 1);
            return true;
        }
    }
    return false;
}

bool HasFailedFile(int File) {
    comms::cSpinLockGuard Guard(&FailedLock);
    for (int i = 0; i < FailedFiles.Count(); i++) {
        if (FailedFiles[i] == File) {
            return true;
        }
    }
    return false;
}

void MarkFailedFile(int File) {
    comms::cSpinLockGuard Guard(&FailedLock);
    FailedFiles.AddOnce(File);
}

} // namespace

bool MT_ChunksWriter::SkipMode = false;
#define PELM_MT_CHUNKS_WRITER_ENTRIES(X, T)     \
    X(T, UseMulticoreForSaving, AlwaysOn, Hook)
PELM_HOOK_TABLE(MT_ChunksWriter, PELM_MT_CHUNKS_WRITER_ENTRIES)

void MT_Chunk::Free() {
    _ExFree(TempName);
    _ExFree(FinalName);
    TempName = FinalName = nullptr;
}

bool MT_ChunksWriter::Perform(MT_Chunk &Chunk) {
    bool Ok = true;
    if (Chunk.Data != nullptr) {
        if (!HasFailedFile(Chunk.File)) {
            Ok = comms::cIO::WriteAll(Chunk.File, Chunk.Data, size_t(Chunk.Length));
            if (!Ok) {
                comms::CoreError("Background writing of %d bytes failed: %s", Chunk.Length, std::strerror(errno));
                MarkFailedFile(Chunk.File);
            }
        }
        _ExFree(Chunk.Data);
        Chunk.Data = nullptr;
    } else {
        if (Chunk.File != -1) {
            Ok = CloseAndReplace(Chunk.File, Chunk.TempName, Chunk.FinalName, TakeFailedFile(Chunk.File));
        }
        Chunk.Free();
    }
    if (!Ok) {
        Failed = true;
    }
    return Ok;
}

void MT_ChunksWriter::Drain() {
    for (;;) {
        MT_Chunk Chunk;
        {
            comms::cSpinLockGuard Guard(&Lock);
            if (Ptrs.Count() == 0) {
                Ended = true;
                return;
            }
            Chunk = Ptrs[0];
            Ptrs.Del(0, 1);
        }
        const int64_t Length = Chunk.Data != nullptr ? Chunk.Length : 0;
        Perform(Chunk);
        QueuedBytes -= Length;
    }
}

void MT_ChunksWriter::Thread(void *) {
    OnWorker = true;
    Drain();
}

void MT_ChunksWriter::Join() {
    // The worker waiting for itself (a crash on its thread saving a backup) would never end.
    if (OnWorker) {
        return;
    }
    comms::cThread::LockMutex(&Control);
    if (IsActive) {
        comms::cThread::WaitThread(TH);
        TH = 0;
        IsActive = false;
        comms::cSpinLockGuard Guard(&Lock);
        Ended = false;
    }
    comms::cThread::UnlockMutex(&Control);
}

int MT_ChunksWriter::EndAll() {
    Join();
    return Failed.exchange(false) ? -1 : 0;
}

int MT_ChunksWriter::AddToQueue(void *Data, int Length, int File, const char *TempName, const char *FinalName) {
    const bool Background = !SkipMode && UseMulticoreForSaving();
    MT_Chunk Chunk;
    Chunk.File = File;
    if (Data != nullptr) {
        if (Length <= 0) {
            return 0;
        }
        Chunk.Data = Background ? static_cast<unsigned char *>(_ExMalloc(size_t(Length))) : nullptr;
        if (Chunk.Data == nullptr) {
            Join(); // earlier requests of this file go first
            const bool Ok = !HasFailedFile(File) && comms::cIO::WriteAll(File, Data, size_t(Length));
            if (!Ok) {
                comms::CoreError("Writing %d bytes failed: %s", Length, std::strerror(errno));
                MarkFailedFile(File);
                Failed = true;
            }
            return Ok ? 0 : -1;
        }
        std::memcpy(Chunk.Data, Data, size_t(Length));
        Chunk.Length = Length;
    } else {
        Chunk.TempName = _ExStrDup(TempName);
        Chunk.FinalName = _ExStrDup(FinalName);
        if (!Background || (TempName != nullptr && Chunk.TempName == nullptr) ||
            (FinalName != nullptr && Chunk.FinalName == nullptr)) {
            Chunk.Free();
            Join();
            const bool Ok = File == -1 || CloseAndReplace(File, TempName, FinalName, TakeFailedFile(File));
            if (!Ok) {
                Failed = true;
            }
            return Ok ? 0 : -1;
        }
    }

    comms::cThread::LockMutex(&Control);
    bool WasEnded;
    bool Appended;
    {
        comms::cSpinLockGuard Guard(&Lock);
        Appended = Ptrs.Add(Chunk) >= 0;
        WasEnded = Ended;
    }
    if (!Appended) {
        comms::cThread::UnlockMutex(&Control);
        // No room in the queue: do it here, after what is queued.
        Join();
        const bool Ok = Perform(Chunk);
        return Ok ? 0 : -1;
    }
    QueuedBytes += Chunk.Length;
    if (IsActive && WasEnded) {
        comms::cThread::WaitThread(TH);
        TH = 0;
        IsActive = false;
        comms::cSpinLockGuard Guard(&Lock);
        Ended = false;
    }
    if (!IsActive) {
        TH = comms::cThread::CreateThread(Thread, nullptr);
        if (TH != 0) {
            IsActive = true;
        }
    }
    if (!IsActive) {
        // No thread could be started: the caller does the work, alone.
        Drain();
        {
            comms::cSpinLockGuard Guard(&Lock);
            Ended = false;
        }
        comms::cThread::UnlockMutex(&Control);
        return 0;
    }
    comms::cThread::UnlockMutex(&Control);
    // Keep memory bounded while the disk is slower than the saver.
    while (QueuedBytes.load() > MaxQueuedBytes) {
        comms::cThread::Sleep(1);
    }
    return 0;
}

int MT_ChunksWriter::AddClose(int File, const char *TempName, const char *FinalName) {
    return AddToQueue(nullptr, 0, File, TempName, FinalName);
}

void MT_ChunksWriter::Install() {
    BinStreamBackground::Write = [](int File, const void *Data, unsigned int n) {
        return AddToQueue(const_cast<void *>(Data), int(n), File, nullptr, nullptr) == 0;
    };
    BinStreamBackground::Close = [](int File, const char *Temp, const char *Final) {
        if (File == -1) {
            Failed = true; // the stream could not even create its file
            return;
        }
        AddClose(File, Temp, Final);
    };
    BinStreamBackground::Wait = [](int File) {
        Join();
        return File == -1 || !TakeFailedFile(File);
    };
}
