// comms::cMath: the engine's static math class. The named constants below are the
// thresholds every math type uses; the functions (random numbers, half floats, byte order,
// checksum, angles, solvers) are declared with their groups further down.
#pragma once

namespace comms {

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
};

} // namespace comms
