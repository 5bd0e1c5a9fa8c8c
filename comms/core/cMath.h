// comms::cMath: the engine's static math class. The named constants below are the
// thresholds every math type uses; the functions (random numbers, half floats, byte order,
// checksum, angles, solvers) are declared with their groups further down.
//
// Every function here may be called from any thread. The random generator is one shared
// sequence: draws from several threads never lose or repeat a step, and a single thread
// drawing alone sees exactly the sequence of its seed.
#pragma once

namespace comms {

class cVec3;

class cMath {
public:
    cMath() = delete;

    static constexpr float Pi = 3.1415927f;
    static constexpr float TwoPi = 6.2831855f;
    static constexpr float HalfPi = 1.5707964f;
    static constexpr float QuarterPi = 0.7853982f;
    static constexpr float RadsPerDeg = 0.017453292f;
    static constexpr float DegsPerRad = 57.295776f;
    static constexpr float SecsPerMs = 0.001f;
    static constexpr float MsPerSec = 1000.0f;
    static constexpr float Epsilon = 0.001f;
    static constexpr float EpsilonSq = Epsilon * Epsilon;
    static constexpr float SpaceEpsilon = 0.1f;
    // A large finite value, not the IEEE infinity.
    static constexpr float Infinity = 1e30f;
    static constexpr float MatrixEpsilon = 1e-6f;
    static constexpr float MatrixInvertEpsilon = 1e-14f;
    static constexpr float Sqrt1Over2 = 0.70710677f;
    static constexpr float Sqrt1Over3 = 0.57735026f;
    static constexpr float FloatMaxValue = 3.4028235e38f;
    // The smallest positive normal float, not the most negative one.
    static constexpr float FloatMinValue = 1.1754944e-38f;
    static constexpr int IntMinValue = -2147483647 - 1;
    static constexpr int IntMaxValue = 2147483647;
    static constexpr double dPi = 3.14159265358979323846;
    static constexpr double dTwoPi = 2.0 * dPi;
    static constexpr double dHalfPi = dPi / 2.0;
    static constexpr double dRadsPerDeg = dPi / 180.0;
    static constexpr double dDegsPerRad = 180.0 / dPi;
    static constexpr double dEpsilon = 1e-6;
    // The most negative finite double.
    static constexpr double DoubleMinValue = -1.7976931348623157e308;
    static constexpr double DoubleMaxValue = 1.7976931348623157e308;

    // ---- Shared random generator (LCG: seed = seed * 1664525 + 1013904223) ----

    // Sets the shared seed; 0xFFFFFFFF seeds from the whole seconds of the time of day.
    static void Randomize(unsigned int Seed);
    // [0, 1) from the low 23 bits of the next seed.
    static float Rand01();
    // [-1, 1).
    static float RandRange1();
    // Between a and b inclusive (either order); the two ends come half as often as each
    // value between them.
    static int Rand(int a, int b);

    // ---- Half floats (IEEE binary16 in an unsigned short) ----

    // Rounds half away from zero; 65520 and more in magnitude become infinity; a NaN stays
    // a NaN.
    static unsigned short Float2Half(float Value);
    // Exact; NaN payloads are kept.
    static float Half2Float(unsigned short Value);

    // ---- Byte order ----

    // Reverse the bytes of Count consecutive 2-, 4- or 8-byte items in place; return the
    // address just past the last item.
    static void *EndianSwap2(void *Data, int Count);
    static void *EndianSwap4(void *Data, int Count);
    static void *EndianSwap8(void *Data, int Count);
    // Reverses Count records laid out as Format says: 'b' skips a byte, 'w', 'd' and 'q'
    // swap 2, 4 and 8 bytes, a decimal number repeats the letter after it ("4d2w"), other
    // letters do nothing. Data must hold Count whole records. Returns the address past the
    // last record; Data itself for a null format.
    static void *EndianSwap(void *Data, const char *Format, int Count);

    // Table-driven CRC-style checksum of Length bytes (its own polynomial 0xDEBB20E3, so not
    // CRC-32); 0 for no bytes.
    static unsigned int Checksum(const void *Data, unsigned long Length);

    // ---- Angles ----

    // Sine and cosine of an angle in radians, single precision.
    static void SinCos(float Angle, float &s, float &c);
    // Degrees brought into [0, 360); values already there, and NaN, come back unchanged.
    static float AngleNormalize360(float Degrees);
    // Value wrapped into the period [Lo, Hi) (into (Hi, Lo] when Hi < Lo); Periods, when not
    // null, receives how many whole periods were taken away (negative below Lo). An empty
    // period (Hi == Lo) answers Lo and 0 periods. Counts beyond an int are clamped.
    static float Periodic(float Value, float Lo, float Hi, int *Periods);

    // ---- Triangles ----

    // Whether p, projected on the triangle's plane, lies inside a-b-c. Points on the edges
    // ab and ac count as inside, points on bc (with b and c) as outside; a degenerate
    // triangle contains nothing.
    static bool PointInTriangle(const cVec3 &p, const cVec3 &a, const cVec3 &b, const cVec3 &c);
    // Ray against the triangle c0-c1-c2: on true, u and v are the barycentric weights of c1
    // and c2 and t the ray parameter (not tested for sign: hits behind the origin count). A
    // ray in the triangle's plane misses; CullBackFaces also rejects hits on the back. On
    // false, u and v may hold partial values.
    static bool RayTri(const cVec3 &Origin, const cVec3 &Dir, const cVec3 &c0, const cVec3 &c1, const cVec3 &c2,
                       float &u, float &v, float &t, bool CullBackFaces);

    // ---- Tangents of the tension-continuity-bias splines ----
    // p0, p1, p2 are consecutive keys; tension, continuity and bias belong to the middle
    // key. T needs +, - and scaling by a float.

    // Twice the textbook tangents, arriving at and leaving p1.
    template <class T>
    static void TCBSetup(const T &p0, const T &p1, const T &p2, T &TangentIn, T &TangentOut, float Tension,
                         float Continuity, float Bias) {
        const T d0 = p1 - p0, d1 = p2 - p1;
        const float t = 1.0f - Tension;
        TangentIn = d0 * (t * (1.0f - Continuity) * (1.0f + Bias)) + d1 * (t * (1.0f + Continuity) * (1.0f - Bias));
        TangentOut = d0 * (t * (1.0f + Continuity) * (1.0f + Bias)) + d1 * (t * (1.0f - Continuity) * (1.0f - Bias));
    }
    // TCBSetup scaled for unequal key spacing (t0, t1, t2 the key times): exactly the
    // textbook tangents for equal spacing.
    template <class T>
    static void TCBSetupTimeAdj(const T &p0, const T &p1, const T &p2, T &TangentIn, T &TangentOut, float t0,
                                float t1, float t2, float Tension, float Continuity, float Bias) {
        TCBSetup(p0, p1, p2, TangentIn, TangentOut, Tension, Continuity, Bias);
        TangentIn = TangentIn * ((t1 - t0) / (t2 - t0));
        TangentOut = TangentOut * ((t2 - t1) / (t2 - t0));
    }
    // The leaving tangent of a first key p0 followed by p1.
    template <class T>
    static T TCBSetupStartOut(const T &p0, const T &p1, float Tension, float Continuity, float Bias) {
        return (p1 - p0) * ((1.0f - Tension) * (1.0f - Continuity) * (1.0f - Bias));
    }
    // The arriving tangent of a last key p1 after p0.
    template <class T>
    static T TCBSetupEndIn(const T &p0, const T &p1, float Tension, float Continuity, float Bias) {
        return (p1 - p0) * ((1.0f - Tension) * (1.0f - Continuity) * (1.0f + Bias));
    }
    // The tangent at both ends of a two-key curve.
    template <class T> static T TCBSetupStartOutEndIn(const T &p0, const T &p1, float Tension) {
        return (p1 - p0) * (1.0f - Tension);
    }
};

} // namespace comms
