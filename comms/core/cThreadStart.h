// The one way the program starts a thread. Each thread begins on an alternate signal stack of
// its own, so that a signal handler (the crash handler above all) still runs after the thread
// overflowed its stack; a thread started another way ends the process with no crash log and no
// backup. std::thread, std::async and pthread_create are called here and nowhere else; the
// thread pool starts its workers itself, and cThread::GivePoolWorkersAltStacks gives them theirs.
//
// Any thread may start threads. Nothing here throws: a thread that cannot be started (no
// memory, too many threads) is answered as none, and the caller does the work another way.
#pragma once

#include <csignal>
#include <cstddef>
#include <exception>
#include <future>
#include <pthread.h>
#include <thread>
#include <type_traits>
#include <utility>

namespace comms {

// Bytes of every thread's alternate signal stack; the main thread's crash handler stack is as
// large, room for the crash log and the backup.
constexpr size_t AltSignalStackBytes = 256 * 1024;

// Gives the calling thread an alternate signal stack of AltSignalStackBytes for the guard's
// life, and puts back the one it had (a sanitizer's, or none) at the end. Without memory for
// it the thread keeps what it had.
class cAltSignalStack {
public:
    cAltSignalStack();
    ~cAltSignalStack();
    cAltSignalStack(const cAltSignalStack &) = delete;
    cAltSignalStack &operator=(const cAltSignalStack &) = delete;

private:
    void *m_Block = nullptr;
    stack_t m_Old = {};
};

// Starts a thread that runs Fn() on its own alternate signal stack. The answer is not joinable
// when no thread could be started; Fn is then never called. Nothing is logged.
template <class F> std::thread StartThread(F &&Fn) {
    try {
        return std::thread([Fn = std::forward<F>(Fn)]() mutable {
            const cAltSignalStack Stack;
            Fn();
        });
    } catch (const std::exception &) {
        return std::thread();
    }
}

// Runs Fn() on a thread of its own with its own alternate signal stack, as std::async with
// std::launch::async does: the future's destruction waits for the thread. The future is not
// valid when no thread could be started; Fn is then never called. Nothing is logged.
template <class F> auto StartAsync(F &&Fn) -> std::future<std::invoke_result_t<std::decay_t<F> &>> {
    try {
        return std::async(std::launch::async, [Fn = std::forward<F>(Fn)]() mutable {
            const cAltSignalStack Stack;
            return Fn();
        });
    } catch (const std::exception &) {
        return {};
    }
}

// Starts a POSIX thread, to be joined, detached or cancelled through its id, that runs Fn(Arg)
// on its own alternate signal stack; StackBytes 0 keeps the default stack size. False, with
// one log line, when no thread could be started; Fn is then never called.
bool StartPosixThread(pthread_t *Thread, void (*Fn)(void *), void *Arg, size_t StackBytes = 0);

} // namespace comms
