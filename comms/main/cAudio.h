// comms::cAudio: the sound facade. This platform never creates an audio back-end, so every
// call is inert: Init answers false, Play and AddSound -1, GetSoundInfo zeros, SetArgs
// false, and the rest do nothing. It exists so that code written against sound links.
#pragma once

namespace comms {

class cAudio {
public:
    cAudio() = delete;

    static bool Init();
    static void Free();
    static void Update();
    // Sound id, or -1.
    static int AddSound(const char *FileName);
    static void FreeSound(int SoundID);
    static void FreeSounds();
    // Channel id, or -1.
    static int Play(int SoundID, bool Loop);
    static void Stop(int ChannelID);
    static void Stop();
    static bool SetArgs(int ChannelID, float Volume, float Pan, float Pitch);
    // Length in seconds and channel count; zeros here.
    static void GetSoundInfo(int SoundID, float *LengthSec, int *Channels);
    static void SetListener(const float *Position, const float *Forward, const float *Up);
    static void SetEffects(int Effects);
    static void SetPause(bool Pause);
};

} // namespace comms
