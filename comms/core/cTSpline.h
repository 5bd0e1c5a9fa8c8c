// comms::cTSpline<T>: values of type T at ascending key times, queried by time as a step
// curve (each time takes the value of the next key at or after it). The LastIndex hint makes
// queries at slowly increasing times constant-time. Queries update the hint (and the TCB
// cache), so one thread at a time.
#pragma once

#include "comms/core/cList.h"

namespace comms {

template <class T> class cTSpline {
public:
    mutable int LastIndex = -1;  // the last answer of IndexForInsert, a search hint
    mutable bool Dirty = false;  // set by every change of the keys
    bool Looped = false;         // the keys are one period of a loop (TCB only)
    float LoopTime = 0.0f;       // when the loop returns to the first key
    cList<float> Times;          // ascending
    cList<T> Values;             // one per time

    cTSpline() = default;
    cTSpline(const cTSpline &Other) { Copy(Other); }
    cTSpline &operator=(const cTSpline &Other) {
        if (this != &Other) Copy(Other);
        return *this;
    }
    virtual ~cTSpline() = default;

    virtual void Free() {
        Times.Free();
        Values.Free();
        LastIndex = -1;
        LoopTime = 0.0f;
        Looped = false;
        Dirty = true;
    }

    virtual void Copy(const cTSpline &Other) {
        Times.Copy(Other.Times);
        Values.Copy(Other.Values);
        Looped = Other.Looped;
        LoopTime = Other.LoopTime;
        LastIndex = -1;
        Dirty = true;
    }

    // Inserts the key before any key at the same or a later time; returns its position.
    virtual int AddValue(float Time, const T &Value) {
        const int i = IndexForInsert(Time);
        Times.Insert(i, Time);
        Values.Insert(i, Value);
        Dirty = true;
        return i;
    }

    // i must be a valid key position.
    virtual void RemoveAt(int i) {
        Times.RemoveAt(i);
        Values.RemoveAt(i);
        Dirty = true;
    }

    // The value of the first key at or after Time, the last value past the end, and the
    // zero value of T without keys.
    virtual T GetCurrentValue(float Time) const {
        const int n = Values.Count();
        if (n == 0) return T{};
        const int i = IndexForInsert(Time);
        return Values[i < n ? i : n - 1];
    }

    // A step curve has no slope: the zero value of T.
    virtual T GetCurrent1stDerivative(float) const { return ZeroValue(); }
    virtual T GetCurrent2ndDerivative(float) const { return ZeroValue(); }

    // The first position whose time is not below Time (the key count when there is none).
    int IndexForInsert(float Time) const {
        const int n = Times.Count();
        if (n == 0) return 0;
        const int h = LastIndex;
        if (h >= 0 && h <= n) {
            if (h == 0 && Time <= Times[0]) return 0;
            if (h == n && Time > Times[n - 1]) return n;
            if (h > 0 && h < n && Times[h - 1] < Time && Time <= Times[h]) return h;
            if (h < n && Time > Times[h] && (h + 1 == n || Time <= Times[h + 1])) {
                LastIndex = h + 1;
                return h + 1;
            }
        }
        LastIndex = BinarySearch(Times.ToPtr(), n, Time);
        return LastIndex;
    }

protected:
    T ZeroValue() const { return Values.IsEmpty() ? T{} : Values[0] - Values[0]; }

    // The first of n ascending times not below Time, or an equal one when met on the way.
    template <class Getter> static int SearchTimes(int n, float Time, Getter TimeAt) {
        int Base = 0, Len = n;
        bool Greater = false;
        while (Len > 0) {
            const int Half = Len / 2, Mid = Base + Half;
            const float m = TimeAt(Mid);
            if (m == Time) return Mid;
            Greater = Time > m;
            if (Greater) Base = Mid;
            Len -= Half;
            if (Half == 0) break;
        }
        return Greater ? Base + 1 : Base;
    }

private:
    static int BinarySearch(const float *t, int n, float Time) {
        return SearchTimes(n, Time, [t](int i) { return t[i]; });
    }
};

} // namespace comms
