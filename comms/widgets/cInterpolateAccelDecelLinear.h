// comms::cInterpolateAccelDecelLinear<T>: a value that accelerates from From, runs at a
// constant speed and decelerates to To, over times in milliseconds (or any one unit used
// throughout). The motion is kept as the one cExtrapolate phase it is in now; reading the
// value at a time switches to that time's phase first.
#pragma once

#include "comms/widgets/cExtrapolate.h"

namespace comms {

template <class T> class cInterpolateAccelDecelLinear {
public:
    float StartTime;
    float AccelTime;
    float LinearTime;
    float DecelTime;
    T From;
    T To;
    cExtrapolate<T> Extrapolate;

    cInterpolateAccelDecelLinear() { Clear(); }

    // Every field 0 and a phase of constant speed 0: the value is 0 at any time.
    void Clear() {
        StartTime = AccelTime = LinearTime = DecelTime = 0.0f;
        From = To = T();
        Extrapolate = cExtrapolate<T>();
        Extrapolate.Type = cExtrapolate<T>::Constant;
    }

    // A motion from FromValue at Start to ToValue at Start + Total. When Total is shorter
    // than Accel + Decel both shrink in proportion to fit it. A Total of 0 or less stores
    // the times and values but keeps the phase as it was.
    void Init(float Start, float Accel, float Decel, float Total, const T &FromValue, const T &ToValue) {
        StartTime = Start;
        AccelTime = Accel;
        DecelTime = Decel;
        From = FromValue;
        To = ToValue;
        if (Total <= 0.0f) {
            return;
        }
        if (Total < Accel + Decel) {
            AccelTime = Accel * Total / (Accel + Decel);
            DecelTime = Total - AccelTime;
        }
        LinearTime = Total - AccelTime - DecelTime;
        const int Type = AccelTime != 0.0f   ? cExtrapolate<T>::Accelerate
                         : LinearTime != 0.0f ? cExtrapolate<T>::Linear
                                              : cExtrapolate<T>::Decelerate;
        const float Duration = AccelTime != 0.0f ? AccelTime : LinearTime != 0.0f ? LinearTime : DecelTime;
        StartPhase(Type, StartTime, Duration, From);
    }

    // Switches to the phase that time t lies in; nothing when it is the current one.
    void SetPhase(float t) {
        const float Into = t - StartTime;
        const T v = PeakSpeed();
        if (Into < AccelTime) {
            StartPhase(cExtrapolate<T>::Accelerate, StartTime, AccelTime, From, true);
        } else if (Into < AccelTime + LinearTime) {
            StartPhase(cExtrapolate<T>::Linear, StartTime + AccelTime, LinearTime,
                       From + v * (AccelTime / 1000.0f / 2.0f), true);
        } else {
            StartPhase(cExtrapolate<T>::Decelerate, StartTime + AccelTime + LinearTime, DecelTime,
                       To - v * (DecelTime / 1000.0f / 2.0f), true);
        }
    }

    T GetCurrentValue(float t) {
        SetPhase(t);
        return Extrapolate.GetCurrentValue(t);
    }

private:
    // Units per second at the constant-speed stretch.
    T PeakSpeed() const {
        const float Span = (AccelTime + DecelTime) / 2.0f + LinearTime;
        return Span > 0.0f ? (To - From) * (1000.0f / Span) : T();
    }

    void StartPhase(int Type, float Start, float Duration, const T &Base, bool OnlyWhenOther = false) {
        if (OnlyWhenOther && Extrapolate.Type == Type && Extrapolate.StartTime == Start) {
            return;
        }
        Extrapolate.Type = Type;
        Extrapolate.StartTime = Start;
        Extrapolate.Duration = Duration;
        Extrapolate.Base = Base;
        Extrapolate.Speed = T();
        Extrapolate.Accel = PeakSpeed();
        Extrapolate.LastTime = -1.0f;
    }
};

} // namespace comms
