// The tablet handler fed XInput2 raw motion as SDL hands it over; no display is needed.
#include "comms/main/cMacInput.h"

// Before the window system's headers, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(PELM_HAVE_XINPUT2) && defined(SDL_VIDEO_DRIVER_X11)
#include <X11/extensions/XInput2.h>

namespace {

// Wraps hand-made XInput2 raw motion in an SDL system message and passes it straight to the tablet
// event watch, then checks the pen, eraser and pressure globals. The rows run in order on the same
// state, so each expectation depends on the rows before it.
constexpr int Pen = 12, Eraser = 13, Mouse = 9, Master = 2;

// Feeds one raw motion of Source (as seen on Device) with x, y and a pressure valuator 2.
void Motion(int Device, int Source, double Pressure) {
    // One byte covers valuators 0 to 7; the three set bits match the three entries in Values, in
    // order.
    unsigned char Mask[1] = {};
    XISetMask(Mask, 0);
    XISetMask(Mask, 1);
    XISetMask(Mask, 2);
    double Values[3] = {10.0, 20.0, Pressure};
    XIRawEvent Raw = {};
    Raw.evtype = XI_RawMotion;
    Raw.deviceid = Device;
    Raw.sourceid = Source;
    Raw.valuators.mask_len = sizeof Mask;
    Raw.valuators.mask = Mask;
    Raw.valuators.values = Values;
    Raw.raw_values = Values;
    SDL_SysWMmsg Msg = {};
    Msg.subsystem = SDL_SYSWM_X11;
    XGenericEventCookie &Cookie = Msg.msg.x11.event.xcookie;
    Cookie.type = GenericEvent;
    Cookie.evtype = XI_RawMotion;
    // Xlib normally fills this pointer through XGetEventData; here it refers to a local, which
    // lives until the direct call below returns.
    Cookie.data = &Raw;
    SDL_Event Event = {};
    Event.type = SDL_SYSWMEVENT;
    Event.syswm.msg = &Msg;
    cMacMain_TabletEventWatch(nullptr, &Event);
}

} // namespace

TEST(MacTablet, ThePenLeavingGivesTheMouseBack) {
    cMacMain_SetTabletDeviceForTests(-1, false, 0, 0, 0);
    // Pressure is read from valuator 2 with a range of 0 to 1000, the same range the expected
    // value below divides by.
    cMacMain_SetTabletDeviceForTests(Pen, false, 2, 0.0, 1000.0);
    cMacMain_SetTabletDeviceForTests(Eraser, true, 2, 0.0, 1000.0);
    PenPressed = EraserUsed = false;
    struct Row {
        const char *Why;
        int Device, Source;
        double Pressure;
        bool Pen, Eraser;
    };
    const Row Rows[] = {
        {"pen motion", Pen, Pen, 1000.0, true, false},
        {"the master repeating the pen changes nothing", Master, Pen, 0.0, true, false},
        {"mouse motion after the pen", Mouse, Mouse, 0.0, false, false},
        {"the master repeating the mouse changes nothing", Master, Mouse, 0.0, false, false},
        {"eraser end", Eraser, Eraser, 500.0, true, true},
        {"mouse after the eraser", Mouse, Mouse, 0.0, false, false},
        {"pen again", Pen, Pen, 250.0, true, false},
    };
    for (const Row &r : Rows) {
        Motion(r.Device, r.Source, r.Pressure);
        EXPECT_EQ(PenPressed, r.Pen) << r.Why;
        EXPECT_EQ(EraserUsed, r.Eraser) << r.Why;
        // Rows repeated by the master are left out, since the one for the pen carries pressure 0
        // while the pen still counts as pressed. For 250 the expected input is 250 / 1000 * 65535,
        // cut to 16383.
        if (r.Pen && r.Device == r.Source) {
            EXPECT_EQ(CurPressure, cMacMain_ScalePressure(unsigned(r.Pressure / 1000.0 * 65535))) << r.Why;
        }
    }
    cMacMain_SetTabletDeviceForTests(-1, false, 0, 0, 0);
    PenPressed = EraserUsed = false;
}

#else

// Keeps the same test name, so such a build reports a skip instead of lacking the test.
TEST(MacTablet, ThePenLeavingGivesTheMouseBack) { GTEST_SKIP() << "built without XInput2"; }

#endif
