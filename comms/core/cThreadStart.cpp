/*
 * Installs and restores per-thread signal stacks, and starts POSIX threads that run on them. The
 * starter hands function and argument over in a heap record, which belongs to the new thread once
 * pthread_create succeeds and to the starter until then.
 */
#include "comms/core/cThreadStart.h"

#include "comms/core/cCoreHooks.h"

#include <cstdlib>
#include <new>

namespace comms {

cAltSignalStack::cAltSignalStack() {
    m_Block = std::malloc(AltSignalStackBytes);
    if (m_Block == nullptr) {
        return;
    }
    stack_t Own = {};
    Own.ss_sp = m_Block;
    Own.ss_size = AltSignalStackBytes;
    if (sigaltstack(&Own, &m_Old) != 0) {
        std::free(m_Block);
        // Null tells the destructor that there is nothing to restore.
        m_Block = nullptr;
    }
}

cAltSignalStack::~cAltSignalStack() {
    if (m_Block == nullptr) {
        return;
    }
    // With no earlier stack, the restore has to switch the alternate stack off.
    if (m_Old.ss_sp == nullptr) {
        m_Old.ss_flags = SS_DISABLE;
    }
    // Must precede the free, or a signal could be handled on released memory.
    sigaltstack(&m_Old, nullptr);
    std::free(m_Block);
}

namespace {

struct StartRecord {
    void (*Fn)(void *);
    void *Arg;
};

void *PosixEntry(void *Record) {
    const StartRecord Start = *static_cast<StartRecord *>(Record);
    // Freed before Fn runs, so a thread that ends inside Fn doesn't leak it.
    delete static_cast<StartRecord *>(Record);
    const cAltSignalStack Stack;
    Start.Fn(Start.Arg);
    return nullptr;
}

} // namespace

bool StartPosixThread(pthread_t *Thread, void (*Fn)(void *), void *Arg, size_t StackBytes) {
    StartRecord *Start = new (std::nothrow) StartRecord{Fn, Arg};
    if (Start == nullptr) {
        CoreError("Can't start a thread: out of memory");
        return false;
    }
    pthread_attr_t Attr;
    pthread_attr_t *Attributes = nullptr;
    if (StackBytes > 0 && pthread_attr_init(&Attr) == 0) {
        Attributes = &Attr;
        pthread_attr_setstacksize(&Attr, StackBytes);
    }
    const int Code = pthread_create(Thread, Attributes, PosixEntry, Start);
    if (Attributes != nullptr) {
        pthread_attr_destroy(Attributes);
    }
    if (Code != 0) {
        delete Start;
        CoreError("Can't start a thread (error %d)", Code);
        return false;
    }
    return true;
}

} // namespace comms
