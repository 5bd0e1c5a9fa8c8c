// Tablet pressure and tilt from XInput2 raw events on SDL's X11 display. Raw events leave the
// core pointer events that SDL relies on untouched. Without X11 (the offscreen driver, other
// systems) nothing is selected and the mouse alone drives the input.
#include "comms/main/cMacInput.h"

#include "comms/core/cCoreHooks.h"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(PELM_HAVE_XINPUT2) && defined(SDL_VIDEO_DRIVER_X11)
#include <X11/extensions/XInput2.h>

#include <cstring>

namespace {

// Valuator numbers and ranges of one tablet device.
struct TabletDevice {
    int Id = -1;
    bool Eraser = false;
    int Pressure = -1, TiltX = -1, TiltY = -1;
    double PressureMin = 0, PressureMax = 1, TiltMax = 1;
};

const int MaxDevices = 16;
TabletDevice s_Devices[MaxDevices];
int s_DeviceCount = 0;

void FindTablets(Display *Dpy) {
    const Atom Pressure = XInternAtom(Dpy, "Abs Pressure", True);
    const Atom TiltX = XInternAtom(Dpy, "Abs Tilt X", True);
    const Atom TiltY = XInternAtom(Dpy, "Abs Tilt Y", True);
    int Count = 0;
    XIDeviceInfo *Info = XIQueryDevice(Dpy, XIAllDevices, &Count);
    for (int i = 0; Info != nullptr && i < Count && s_DeviceCount < MaxDevices; i++) {
        TabletDevice Dev;
        Dev.Id = Info[i].deviceid;
        Dev.Eraser = Info[i].name != nullptr && strcasestr(Info[i].name, "eraser") != nullptr;
        for (int c = 0; c < Info[i].num_classes; c++) {
            if (Info[i].classes[c]->type != XIValuatorClass) {
                continue;
            }
            const auto *V = reinterpret_cast<const XIValuatorClassInfo *>(Info[i].classes[c]);
            if (Pressure != None && V->label == Pressure) {
                Dev.Pressure = V->number, Dev.PressureMin = V->min, Dev.PressureMax = V->max;
            } else if (TiltX != None && V->label == TiltX) {
                Dev.TiltX = V->number, Dev.TiltMax = V->max > 0 ? V->max : 1;
            } else if (TiltY != None && V->label == TiltY) {
                Dev.TiltY = V->number;
            }
        }
        if (Dev.Pressure >= 0 && Info[i].use == XISlavePointer) {
            s_Devices[s_DeviceCount++] = Dev;
        }
    }
    if (Info != nullptr) {
        XIFreeDeviceInfo(Info);
    }
}

// The value of valuator Number in a raw event, if it carries one.
bool RawValue(const XIRawEvent *Raw, int Number, double *Value) {
    if (Number < 0 || Number >= Raw->valuators.mask_len * 8 || !XIMaskIsSet(Raw->valuators.mask, Number)) {
        return false;
    }
    const double *v = Raw->raw_values;
    for (int i = 0; i < Number; i++) {
        if (XIMaskIsSet(Raw->valuators.mask, i)) {
            v++;
        }
    }
    *Value = *v;
    return true;
}

} // namespace

// SDL hands X11 cookie data out only inside an event watch, before it is freed.
int cMacMain_TabletEventWatch(void *, SDL_Event *Event) {
    if (Event->type != SDL_SYSWMEVENT || Event->syswm.msg == nullptr || Event->syswm.msg->subsystem != SDL_SYSWM_X11) {
        return 0;
    }
    XGenericEventCookie *Cookie = &Event->syswm.msg->msg.x11.event.xcookie;
    if (Cookie->type != GenericEvent || Cookie->data == nullptr || Cookie->evtype != XI_RawMotion) {
        return 0;
    }
    const auto *Raw = static_cast<const XIRawEvent *>(Cookie->data);
    // Each pointer device reports its own raw motion; a master repeats its slaves' and is
    // left out. Motion from a device that is no tablet means the pen has left: the mouse
    // drives again, without the pen's last pressure.
    if (Raw->deviceid != Raw->sourceid) {
        return 0;
    }
    bool Tablet = false;
    for (int i = 0; i < s_DeviceCount; i++) {
        Tablet = Tablet || s_Devices[i].Id == Raw->sourceid;
    }
    if (!Tablet) {
        PenPressed = false;
        EraserUsed = false;
        return 0;
    }
    for (int i = 0; i < s_DeviceCount; i++) {
        const TabletDevice &Dev = s_Devices[i];
        if (Dev.Id != Raw->sourceid) {
            continue;
        }
        PenPressed = true;
        EraserUsed = Dev.Eraser;
        double v = 0;
        if (RawValue(Raw, Dev.Pressure, &v) && Dev.PressureMax > Dev.PressureMin) {
            const double Unit = (v - Dev.PressureMin) / (Dev.PressureMax - Dev.PressureMin);
            CurPressure = cMacMain_ScalePressure((unsigned)(Unit < 0 ? 0 : Unit > 1 ? 65535 : Unit * 65535));
        }
        if (RawValue(Raw, Dev.TiltX, &v)) {
            CurTilt.x = (float)(v / Dev.TiltMax);
        }
        if (RawValue(Raw, Dev.TiltY, &v)) {
            CurTilt.y = (float)(v / Dev.TiltMax);
        }
    }
    return 0;
}

void cMacMain_SetTabletDeviceForTests(int Id, bool Eraser, int PressureValuator, double PressureMin,
                                      double PressureMax) {
    if (Id < 0) {
        s_DeviceCount = 0;
        return;
    }
    if (s_DeviceCount < MaxDevices) {
        TabletDevice Dev;
        Dev.Id = Id;
        Dev.Eraser = Eraser;
        Dev.Pressure = PressureValuator;
        Dev.PressureMin = PressureMin;
        Dev.PressureMax = PressureMax;
        s_Devices[s_DeviceCount++] = Dev;
    }
}

namespace {

bool s_XError = false;

int RecordXError(Display *, XErrorEvent *) {
    s_XError = true;
    return 0;
}

} // namespace

void cMacMain_InitTablet(SDL_Window *Wnd) {
    SDL_SysWMinfo Info;
    SDL_VERSION(&Info.version);
    if (Wnd == nullptr || !SDL_GetWindowWMInfo(Wnd, &Info) || Info.subsystem != SDL_SYSWM_X11) {
        return;
    }
    Display *Dpy = Info.info.x11.display;
    // The toolkit has already agreed on an input version with the server, and asking for a
    // lower one is an error; X errors end the process by default, so they are only recorded
    // while the tablet is set up, and any of them leaves the mouse alone in charge.
    XSync(Dpy, False);
    s_XError = false;
    XErrorHandler Previous = XSetErrorHandler(RecordXError);
    int Opcode = 0, FirstEvent = 0, FirstError = 0, Major = 2, Minor = 4;
    bool Ok = XQueryExtension(Dpy, "XInputExtension", &Opcode, &FirstEvent, &FirstError) &&
              XIQueryVersion(Dpy, &Major, &Minor) == Success;
    XSync(Dpy, False);
    if (Ok && !s_XError) {
        FindTablets(Dpy);
        // Every device's motion, so that the mouse taking over from the pen is seen.
        unsigned char Mask[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(Mask, XI_RawMotion);
        XIEventMask EventMask = {XIAllDevices, (int)sizeof Mask, Mask};
        if (s_DeviceCount > 0) {
            XISelectEvents(Dpy, DefaultRootWindow(Dpy), &EventMask, 1);
        }
        XSync(Dpy, False);
    }
    XSetErrorHandler(Previous);
    if (!Ok || s_XError || s_DeviceCount == 0) {
        if (s_XError) {
            comms::CoreWarning("Tablet input is not available on this display");
        }
        s_DeviceCount = 0;
        return;
    }
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    SDL_AddEventWatch(cMacMain_TabletEventWatch, nullptr);
    WT_IS_INIT = true;
}

#else

void cMacMain_InitTablet(SDL_Window *) {}
int cMacMain_TabletEventWatch(void *, SDL_Event *) { return 0; }
void cMacMain_SetTabletDeviceForTests(int, bool, int, double, double) {}

#endif

// The values are taken in the event watch; the queued event itself carries nothing more.
void cMacMain_HandleTabletEvent(const SDL_Event &) {}
