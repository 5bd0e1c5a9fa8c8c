/*
 * Turns 3D-mouse events into six axis values and two button flags that other threads can read.
 * Starting looks up two library functions and launches a thread that sleeps on the daemon's
 * connection and a wake pipe. Each library event becomes a record for the handler, which updates
 * the shared arrays under the mutex the reader also takes. Stopping writes to the pipe, joins the
 * thread and only then clears the client id and closes the pipe.
 */
#include "comms/main/cMacTdx.h"

#include "comms/core/cThreadStart.h"
#include "comms/main/cMacMain.h"
#include "comms/platform/cLog.h"
#include "comms/platform/cThread.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

using namespace comms;

float cMacMain_TdxTranslation[3] = {};
float cMacMain_TdxRotation[3] = {};
int32_t cMacMain_TdxButtonState[2] = {};
uint16_t cMacMain_TdxInfo = 0;

namespace {

// The library's event, as its header lays it out (a union led by the type).
struct SpnavMotion {
    int Type;
    int x, y, z, rx, ry, rz;
    unsigned Period;
    int *Data;
};
struct SpnavButton {
    int Type;
    int Press;
    int Number;
};
union SpnavEvent {
    int Type;
    SpnavMotion Motion;
    SpnavButton Button;
    // Room for the larger kinds the library may deliver.
    char Room[128];
};
constexpr int SpnavEventMotion = 1, SpnavEventButton = 2;

// The id this program's records carry (any non-zero value: the library has no clients).
constexpr uint16_t TdxClient = 1;

pthread_t s_Thread;
// Stays true when the thread ends by itself, so a new start does nothing until
// cMacMain_StopTdxThread has joined the old thread.
bool s_Running = false;
int s_WakePipe[2] = {-1, -1};
int (*s_SpnavFd)() = nullptr;
int (*s_SpnavPollEvent)(SpnavEvent *) = nullptr;

// Clamps before narrowing: 40000 becomes 32767, where a bare cast would wrap to -25536 and reverse
// the direction.
int16_t ToAxis(int v) { return (int16_t)std::clamp(v, -32768, 32767); }

// Button 1 lands in slot 0 and button 2 in slot 1; other numbers are dropped, which keeps the
// index within the array.
void SetButton(int Button, int32_t Held) {
    if (Button == 1 || Button == 2) {
        cThread::LockMutex(&cMacMain_TdxMutex);
        cMacMain_TdxButtonState[Button - 1] = Held;
        cThread::UnlockMutex(&cMacMain_TdxMutex);
    }
}

// Resetting each descriptor to -1 makes a second call harmless.
void ClosePipe() {
    for (int &Fd : s_WakePipe) {
        if (Fd != -1) {
            close(Fd);
            Fd = -1;
        }
    }
}

// Hands the pending events of the connection to the handler; false when the daemon hung up.
bool DrainEvents(int Fd) {
    bool Any = false;
    SpnavEvent Event;
    std::memset(&Event, 0, sizeof Event);
    while (s_SpnavPollEvent(&Event) > 0) {
        // Set for unknown event kinds too, since their arrival also shows that the connection is
        // alive.
        Any = true;
        cMacMain_TdxDeviceState State;
        // The handler drops records whose client differs from the current id, so each record
        // carries it.
        State.Client = cMacMain_TdxInfo;
        if (Event.Type == SpnavEventMotion) {
            const SpnavMotion &m = Event.Motion;
            State.Command = cMacMain_TdxAxesCommand;
            const int Axes[6] = {m.x, m.y, m.z, m.rx, m.ry, m.rz};
            for (int i = 0; i < 6; i++) {
                State.Axis[i] = ToAxis(Axes[i]);
            }
        } else if (Event.Type == SpnavEventButton) {
            State.Command = cMacMain_TdxButtonsCommand;
            State.Value = Event.Button.Press != 0 ? 1 : 0;
            // Device buttons count from 0; the state's from 1.
            State.Buttons = (uint16_t)std::clamp(Event.Button.Number + 1, 0, 0xFFFF);
        } else {
            continue;
        }
        cMacMain_TdxHandler(0, cMacMain_TdxStateMessage, &State);
        std::memset(&Event, 0, sizeof Event);
    }
    if (Any) {
        return true;
    }
    // Readable with no event: an orderly end of the connection reads as 0 bytes.
    char Byte;
    // Peeking leaves a waiting byte for the library. Only 0 means the end; -1, as when nothing is
    // waiting, counts as still open.
    return recv(Fd, &Byte, 1, MSG_PEEK | MSG_DONTWAIT) != 0;
}

} // namespace

// All six axes change under one lock, so a reader cannot see half of a report. Values are
// converted without scaling.
void cMacMain_TdxComputeAxes(const int16_t Axis[6]) {
    cThread::LockMutex(&cMacMain_TdxMutex);
    for (int i = 0; i < 3; i++) {
        cMacMain_TdxTranslation[i] = (float)Axis[i];
        cMacMain_TdxRotation[i] = (float)Axis[i + 3];
    }
    cThread::UnlockMutex(&cMacMain_TdxMutex);
}

void cMacMain_TdxComputeEventZero() {
    static const int16_t Zero[6] = {};
    cMacMain_TdxComputeAxes(Zero);
}

void cMacMain_TdxHandler(unsigned, uint32_t MessageType, const cMacMain_TdxDeviceState *State) {
    // These persist between calls and are used outside the mutex, so two handler calls must not
    // overlap.
    static bool isZero = true, wasZero = true;
    static const uint8_t zerodata[12] = {};
    static uint16_t lastBtnPressed = 0;
    if (MessageType != cMacMain_TdxStateMessage || State == nullptr || State->Client != cMacMain_TdxInfo) {
        return;
    }
    if (State->Command == cMacMain_TdxButtonsCommand) {
        if (State->Value != 0) {
            lastBtnPressed = State->Buttons;
            SetButton(lastBtnPressed, 1);
        } else {
            // A release names its button; holding both and letting go of one must leave the
            // other held.
            SetButton(State->Buttons != 0 ? State->Buttons : lastBtnPressed, 0);
        }
    } else if (State->Command == cMacMain_TdxAxesCommand) {
        // Reports of 5, 0, 0 on one axis store 5, then zeros, then nothing: the third finds
        // wasZero already true.
        wasZero = isZero;
        isZero = std::memcmp(State->Axis, zerodata, sizeof zerodata) == 0;
        if (!isZero) {
            cMacMain_TdxComputeAxes(State->Axis);
        } else if (!wasZero) {
            cMacMain_TdxComputeEventZero();
        }
    }
}

void *cMacMain_TdxThreadProc(void *) {
    const int Fd = s_SpnavFd();
    if (Fd < 0) {
        return nullptr;
    }
    for (;;) {
        // The wait has no timeout, so with an idle device the wake pipe is what lets the thread
        // end.
        pollfd Fds[2] = {{Fd, POLLIN, 0}, {s_WakePipe[0], POLLIN, 0}};
        if (poll(Fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            cLog::Warning("3D mouse: waiting for events failed (%s)", strerror(errno));
            return nullptr;
        }
        // Checked before the connection, so a stop request wins over events still pending.
        if (Fds[1].revents != 0) {
            return nullptr;
        }
        // A hang-up with data still readable goes to DrainEvents first, so the last events are not
        // lost.
        if ((Fds[0].revents & (POLLERR | POLLNVAL)) != 0 ||
            ((Fds[0].revents & POLLIN) == 0 && (Fds[0].revents & POLLHUP) != 0) ||
            ((Fds[0].revents & POLLIN) != 0 && !DrainEvents(Fd))) {
            cLog::Message("3D mouse: the daemon closed the connection");
            return nullptr;
        }
    }
}

// s_Running has no lock, so starting and stopping must not run at the same time.
void cMacMain_StartTdxThread() {
    if (s_Running) {
        return;
    }
    void *Lib = cMacMain_TdxLibrary();
    s_SpnavFd = Lib != nullptr ? reinterpret_cast<int (*)()>(dlsym(Lib, "spnav_fd")) : nullptr;
    s_SpnavPollEvent = Lib != nullptr ? reinterpret_cast<int (*)(SpnavEvent *)>(dlsym(Lib, "spnav_poll_event")) : nullptr;
    if (s_SpnavFd == nullptr || s_SpnavPollEvent == nullptr) {
        cLog::Warning("3D mouse: the device library lacks spnav_fd or spnav_poll_event");
        return;
    }
    if (pipe2(s_WakePipe, O_CLOEXEC) != 0) {
        cLog::Warning("3D mouse: no wake pipe (%s)", strerror(errno));
        return;
    }
    // Set before the thread exists, because its first record already needs the matching id; a
    // failed start sets it back to 0.
    cMacMain_TdxInfo = TdxClient;
    if (!StartPosixThread(&s_Thread, [](void *) { cMacMain_TdxThreadProc(nullptr); }, nullptr, 512000)) {
        cLog::Warning("3D mouse: the device thread could not start");
        cMacMain_TdxInfo = 0;
        ClosePipe();
    } else {
        s_Running = true;
    }
}

void cMacMain_StopTdxThread() {
    if (!s_Running) {
        return;
    }
    const char Wake = 1;
    // A signal can interrupt the write before the byte is stored; without the retry the join below
    // could wait forever.
    while (write(s_WakePipe[1], &Wake, 1) < 0 && errno == EINTR) {
    }
    // The thread polls the pipe's read end, so the pipe may be closed only after the join.
    pthread_join(s_Thread, nullptr);
    s_Running = false;
    cMacMain_TdxInfo = 0;
    ClosePipe();
}

namespace comms {

void cMain_GetTdxState(float *Translation, float *Rotation, int32_t *Buttons) {
    // One lock spans the three copies, so translation and rotation come from the same report.
    cThread::LockMutex(&cMacMain_TdxMutex);
    if (Translation != nullptr) {
        std::memcpy(Translation, cMacMain_TdxTranslation, sizeof cMacMain_TdxTranslation);
    }
    if (Rotation != nullptr) {
        std::memcpy(Rotation, cMacMain_TdxRotation, sizeof cMacMain_TdxRotation);
    }
    if (Buttons != nullptr) {
        std::memcpy(Buttons, cMacMain_TdxButtonState, sizeof cMacMain_TdxButtonState);
    }
    cThread::UnlockMutex(&cMacMain_TdxMutex);
}

} // namespace comms
