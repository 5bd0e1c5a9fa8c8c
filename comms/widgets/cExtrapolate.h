// comms::cExtrapolate<T>: one phase of a motion, a value as a function of time: constant
// speed, linear, accelerating, decelerating, or along a quarter cosine or sine, from Base
// at StartTime over Duration (milliseconds, or any one unit used throughout), held at its
// end value afterwards unless the no-clamp bit is set. The last answer is cached by time.
#pragma once

#include <cmath>

namespace comms {

template <class T> class cExtrapolate {
public:
    enum {
        Constant = 1, Linear = 2, Accelerate = 4, Decelerate = 8, Cosine = 16, Sine = 32,
        // Or-ed into Type: the value runs on past StartTime + Duration.
        NoClamp = 0x40
    };

    int Type = Constant;
    float StartTime = 0.0f;
    float Duration = 0.0f;
    T Base = T();
    // Per second.
    T Speed = T();
    T Accel = T();
    // -1: no value computed yet.
    float LastTime = -1.0f;
    T LastValue = T();

    // The value at time t. Before StartTime it is Base; an unknown type keeps the last value.
    T GetCurrentValue(float t) {
        if (t == LastTime) {
            return LastValue;
        }
        LastTime = t;
        if (t < StartTime) {
            LastValue = Base;
            return LastValue;
        }
        const int Kind = Type & ~NoClamp;
        if ((Type & NoClamp) == 0 && t > StartTime + Duration) {
            t = StartTime + Duration;
        }
        const float s = t - StartTime;
        const bool Shaped = Kind == Accelerate || Kind == Decelerate || Kind == Cosine || Kind == Sine;
        if (Shaped && Duration == 0.0f) {
            LastValue = Base;
            return LastValue;
        }
        const float u = Shaped ? s / Duration : 0.0f;
        const float Seconds = Duration / 1000.0f;
        const float RootHalf = 0.70710678f;
        const float QuarterTurn = 1.5707964f;
        switch (Kind) {
        case Constant: LastValue = Base + Speed * (s / 1000.0f); break;
        case Linear: LastValue = Base + (Speed + Accel) * (s / 1000.0f); break;
        case Accelerate: LastValue = Base + Speed * u + Accel * (u * u / 2.0f * Seconds); break;
        case Decelerate: LastValue = Base + Speed * u + Accel * ((u - u * u / 2.0f) * Seconds); break;
        case Cosine:
            LastValue = Base + Speed * u + Accel * (Duration * (1.0f - std::cos(u * QuarterTurn)) / 1000.0f * RootHalf);
            break;
        case Sine: LastValue = Base + Speed * u + Accel * (Duration * std::sin(u * QuarterTurn) / 1000.0f * RootHalf); break;
        default: break;
        }
        return LastValue;
    }
};

} // namespace comms
