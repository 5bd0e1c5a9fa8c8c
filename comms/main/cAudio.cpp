/*
 * Gives every sound call a fixed answer at once; no state is kept, so calls may come in any order,
 * before or without Init.
 */
#include "comms/main/cAudio.h"

namespace comms {

bool cAudio::Init() { return false; }
void cAudio::Free() {}
void cAudio::Update() {}
int cAudio::AddSound(const char *) { return -1; }
void cAudio::FreeSound(int) {}
void cAudio::FreeSounds() {}
int cAudio::Play(int, bool) { return -1; }
void cAudio::Stop(int) {}
void cAudio::Stop() {}
bool cAudio::SetArgs(int, float, float, float) { return false; }

void cAudio::GetSoundInfo(int, float *LengthSec, int *Channels) {
    // Either pointer may be null when the caller wants only the other value.
    if (LengthSec != nullptr) {
        *LengthSec = 0.0f;
    }
    if (Channels != nullptr) {
        *Channels = 0;
    }
}

void cAudio::SetListener(const float *, const float *, const float *) {}
void cAudio::SetEffects(int) {}
void cAudio::SetPause(bool) {}

} // namespace comms
