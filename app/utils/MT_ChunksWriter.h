// MT_ChunksWriter: the background file writer. Saving streams queue full buffers, file closes
// and the final move of a temporary file over its target; one worker thread performs them
// strictly in order, so a file's data reaches it before its close, and the target is replaced
// only when everything before succeeded. The old target stays intact until then.
//
// Any thread may queue and wait; requests of one file must come from one thread. A file
// handle belongs to the queue from its first queued request until its close is performed.
// The queue holds at most MaxQueuedBytes of copied data: a saver that runs ahead of the disk
// waits for the worker. Failures are logged as they happen and reported by EndAll.
#pragma once

#include "comms/platform/cThread.h"

#include <cstdint>

// One queued request: a write (Data set) or a close with an optional move.
struct MT_Chunk {
    unsigned char *Data = nullptr; // private copy (_ExMalloc); null for a close
    int Length = 0;
    int File = -1;                 // -1 for none
    char *TempName = nullptr;      // owned copies, or null
    char *FinalName = nullptr;
    // Deletes the two names.
    void Free();
};

class MT_ChunksWriter {
public:
    MT_ChunksWriter() = delete;

    static constexpr int64_t MaxQueuedBytes = 64 << 20;

    // Queues Length bytes (copied at once) for File, or with Data null a close of File and,
    // with both names given and different, the move of TempName over FinalName. When
    // background writing is off (SkipMode, or UseMulticoreForSaving answers false) or the copy
    // cannot be made, waits for the queue and does the request at once. Answers 0, or -1 when
    // a request done at once failed.
    static int AddToQueue(void *Data, int Length, int File, const char *TempName, const char *FinalName);
    // AddToQueue with no data.
    static int AddClose(int File, const char *TempName, const char *FinalName);
    // Waits until every queued request is done and the worker has ended. Answers 0, or -1
    // when any request failed since the previous EndAll (each failure was logged). On the
    // worker's own thread nothing is waited for.
    static int EndAll();

    // Makes FILE_WriteBinStream's background flag use this writer. Once, at start-up.
    static void Install();

    // Requests are done at once when set.
    static bool SkipMode;
    // The user's choice of background saving; answers true until the options install theirs.
    static bool (*UseMulticoreForSaving)();
    // Puts UseMulticoreForSaving back to its default.
    static void ResetAll();

private:
    static void Thread(void *);
    // Performs queued requests until the queue is empty; the worker's loop.
    static void Drain();
    static bool Perform(MT_Chunk &Chunk);
    // Waits for the worker without consuming the failure report.
    static void Join();
};
