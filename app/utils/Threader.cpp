/*
 * Hands each started thread a pointer to its own record in an array that run() owns. tfn turns
 * that record back into a virtual maker call. run() waits for each thread it started before it
 * frees the array, so the records outlive their readers.
 */
#include "app/utils/Threader.h"

#include "comms/core/cCoreHooks.h"
#include "comms/platform/cThread.h"

#include <atomic>
#include <new>

namespace {

struct ThreadRecord {
    comms::cThread::Handle Thread;
    Threader *Owner;
    int Index;
    int Count;
};

std::atomic<int> ProcessorCount{0};

} // namespace

void Threader::maker(int, int) {}

void Threader::SetProcessorCount(int Count) { ProcessorCount.store(Count > 0 ? Count : 0); }

int Threader::GetProcessorCount() {
    const int Count = ProcessorCount.load();
    return Count > 0 ? Count : comms::cThread::CpuCount();
}

void Threader::tfn(void *Record) {
    ThreadRecord *Own = static_cast<ThreadRecord *>(Record);
    Own->Owner->maker(Own->Index, Own->Count);
}

void Threader::run() {
    int n = GetProcessorCount();
    // One record per thread, however many processors there are.
    ThreadRecord *Records = n > 1 ? new (std::nothrow) ThreadRecord[n] : nullptr;
    // Null means either a count of 1 or a failed allocation. Both end in one call with count 1,
    // which makes index 0's share the whole job.
    if (Records == nullptr) {
        if (n > 1) {
            comms::CoreError("Can't start %d threads: out of memory; running on one", n);
        }
        maker(0, 1);
        return;
    }
    for (int i = 0; i < n; i++) {
        // The record is complete before its thread starts, because tfn reads it straight away.
        Records[i] = ThreadRecord{0, this, i, n};
        if (i > 0) {
            Records[i].Thread = comms::cThread::CreateThread(tfn, &Records[i], false, 0);
        }
    }
    maker(0, n);
    for (int i = 1; i < n; i++) {
        if (Records[i].Thread != 0) {
            comms::cThread::WaitThread(Records[i].Thread);
        } else {
            maker(i, n);
        }
    }
    delete[] Records;
}
