// comms::cSplineTCB<T>: a keyed spline interpolated with tension, continuity and bias per key
// (Kochanek-Bartels). The tangents are cached per change of the keys and rebuilt lazily by
// the next query; before the first key the value is the first key's, after the last the
// last key's. With Looped set (and at least two keys) the curve continues smoothly from the
// last key back to the first at LoopTime. One thread at a time.
#pragma once

#include "comms/core/cMath.h"
#include "comms/core/cSegBezier.h"
#include "comms/core/cTSpline.h"

namespace comms {

template <class T> class cSplineTCB : public cTSpline<T> {
    typedef cTSpline<T> Base;

public:
    struct CacheNode {
        float Time;
        T Value;
        float Tension, Continuity, Bias;
        T TangentIn;   // the derivative arriving at the node
        T TangentOut;  // the derivative leaving it
    };

    cList<float> Tensions, Continuities, Biases;  // one per key
    mutable cList<CacheNode> Cache;

    cSplineTCB() = default;
    cSplineTCB(const cSplineTCB &Other) : Base() { Copy(Other); }
    cSplineTCB &operator=(const cSplineTCB &Other) {
        if (this != &Other) Copy(Other);
        return *this;
    }

    void Free() override {
        Base::Free();
        Tensions.Free();
        Continuities.Free();
        Biases.Free();
    }

    // Times and values only: the keys get tension, continuity and bias 0.
    void Copy(const cTSpline<T> &Other) override {
        Base::Copy(Other);
        const int n = this->Times.Count();
        Tensions.SetCount(n, 0.0f);
        Continuities.SetCount(n, 0.0f);
        Biases.SetCount(n, 0.0f);
    }

    virtual void Copy(const cSplineTCB &Other) {
        Base::Copy(Other);
        Tensions.Copy(Other.Tensions);
        Continuities.Copy(Other.Continuities);
        Biases.Copy(Other.Biases);
    }

    // A key with tension, continuity and bias 0.
    int AddValue(float Time, const T &Value) override { return AddValue(Time, Value, 0.0f, 0.0f, 0.0f); }

    // Inserts the key before any key at the same or a later time; returns its position.
    virtual int AddValue(float Time, const T &Value, float Tension, float Continuity, float Bias) {
        const int i = this->IndexForInsert(Time);
        this->Times.Insert(i, Time);
        this->Values.Insert(i, Value);
        Tensions.Insert(i, Tension);
        Continuities.Insert(i, Continuity);
        Biases.Insert(i, Bias);
        this->Dirty = true;
        return i;
    }

    void RemoveAt(int i) override {
        Base::RemoveAt(i);
        Tensions.RemoveAt(i);
        Continuities.RemoveAt(i);
        Biases.RemoveAt(i);
    }

    // Rebuilds Cache from the keys.
    void PreCache() const {
        Cache.Clear();
        const int Keys = this->Times.Count();
        if (Keys == 0) return;
        for (int i = 0; i < Keys; i++) {
            CacheNode c;
            c.Time = this->Times[i];
            c.Value = this->Values[i];
            c.Tension = Tensions[i];
            c.Continuity = Continuities[i];
            c.Bias = Biases[i];
            c.TangentIn = c.TangentOut = c.Value - c.Value;
            Cache.Add(c);
        }
        // The seam copies the second key, so a loop needs two.
        if (this->Looped && Keys >= 2) {
            const CacheNode F = Cache[0], S = Cache[1], L = Cache.GetLast();
            CacheNode Before = L, After = F, After2 = S;
            Before.Time = this->Times[0] - (this->LoopTime - L.Time);
            After.Time = this->LoopTime;
            After2.Time = this->LoopTime + (S.Time - F.Time);
            Cache.Insert(0, Before);
            Cache.Add(After);
            Cache.Add(After2);
        }
        const int n = Cache.Count();
        if (n == 1) return;
        if (n == 2) {
            const T t = cMath::TCBSetupStartOutEndIn(Cache[0].Value, Cache[1].Value, 0.0f);
            Cache[0].TangentOut = t;
            Cache[1].TangentIn = t;
            return;
        }
        for (int i = 0; i < n; i++) {
            CacheNode &c = Cache[i];
            const CacheNode &Prev = Cache[i > 0 ? i - 1 : 0];
            const CacheNode &Next = Cache[i < n - 1 ? i + 1 : n - 1];
            if (i == 0) {
                c.TangentOut = cMath::TCBSetupStartOut(c.Value, Next.Value, c.Tension, c.Continuity, c.Bias);
            } else if (i == n - 1) {
                c.TangentIn = cMath::TCBSetupEndIn(Prev.Value, c.Value, c.Tension, c.Continuity, c.Bias);
            } else {
                cMath::TCBSetupTimeAdj(Prev.Value, c.Value, Next.Value, c.TangentIn, c.TangentOut, Prev.Time, c.Time,
                                       Next.Time, c.Tension, c.Continuity, c.Bias);
            }
        }
    }

    // The interpolated value, also when queried through the base class; the flag and the
    // number have no effect. The zero value of T without keys.
    T GetCurrentValue(float Time) const override { return GetCurrentValue(Time, false, 0.0f); }
    virtual T GetCurrentValue(float Time, bool, float) const {
        if (this->Dirty) {
            PreCache();
            this->Dirty = false;
        }
        if (this->Times.IsEmpty() || Cache.IsEmpty()) return T{};
        if (Time <= this->Times[0]) return this->Values[0];
        const CacheNode &Last = Cache.GetLast();
        if (Time >= Last.Time) return Last.Value;
        int e = Base::SearchTimes(Cache.Count(), Time, [this](int i) { return Cache[i].Time; });
        if (Cache[e].Time == Time) return Cache[e].Value;
        if (e < 1) e = 1;
        const CacheNode &a = Cache[e - 1], &b = Cache[e];
        float u = (Time - a.Time) / (b.Time - a.Time);
        if (!(u >= 0.0f)) u = 0.0f;
        if (u > 1.0f) u = 1.0f;
        cSegBezier<T> Seg;
        Seg.SetFromEnds(a.Value, a.TangentOut, b.Value, b.TangentIn);
        return Seg.GetValue(u);
    }
};

} // namespace comms
