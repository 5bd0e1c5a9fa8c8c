#include "tests/support/OffscreenApp.h"

#include "app/Main.h"
#include "app/options/AppOptions.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/DrawFrame.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/EditAreaColors.h"
#include "app/ui/UiShellHooks.h"
#include "app/ui/WidgetBehaviours.h"
#include "app/ui/WidgetDrawing.h"
#include "app/ui/WidgetRouting.h"
#include "comms/core/cIO.h"
#include "comms/image/cImageIO.h"
#include "comms/main/cMacMain.h"
#include "comms/platform/cInput.h"
#include "comms/platform/cLog.h"
#include "comms/platform/cTimer.h"
#include "comms/render/cRender.h"
#include "comms/render/cRenderGL.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace pelmtest {

namespace {

double s_Now = 1000.0;
int s_FillShader = -1;

void FlatGreyBackground() {
    AppOptions::UseBackgrImage = 0;
    AppOptions::TopBackgroundColor = AppOptions::BottomBackgroundColor = 0xFFA1A1A1u;
}
// Where the last pushed move left the pointer, for the next move's relative motion; each
// program starts with the pointer at the origin, whatever an earlier one left.
int s_LastX = 0, s_LastY = 0;

double Clock() { return s_Now; }
// The window is created at the test's size: the offscreen driver's surface keeps its size.
int s_CreateWidth = 800, s_CreateHeight = 600;
void CreateAtTestSize(int *Width, int *Height) {
    *Width = s_CreateWidth;
    *Height = s_CreateHeight;
}
// The offscreen driver never gives a window the input focus.
bool AlwaysActive() { return true; }

// The buttons pushed down and not yet up: bit 0 left, 1 right, 2 middle.
unsigned s_Buttons = 0;
unsigned (*s_SavedButtons)() = nullptr;
unsigned PushedButtons() { return s_Buttons; }
unsigned ButtonBit(int Button) {
    return Button == SDL_BUTTON_LEFT ? 1u : Button == SDL_BUTTON_RIGHT ? 2u : Button == SDL_BUTTON_MIDDLE ? 4u : 0u;
}

const char *const FillVS = "#version 120\n"
                           "attribute vec3 Pos;\n"
                           "attribute vec4 Color;\n"
                           "varying vec4 vColor;\n"
                           "void main() { vColor = Color; gl_Position = vec4(Pos, 1.0); }\n";
const char *const FillFS = "#version 120\n"
                           "varying vec4 vColor;\n"
                           "void main() { gl_FragColor = vColor; }\n";

void Restore(const char *Name, bool Had, const std::string &Old) {
    Had ? setenv(Name, Old.c_str(), 1) : unsetenv(Name);
}

// The file hub's write folder before the program started.
std::string s_WriteFolderBefore;

// The program answers the widgets' colours from its options; a widget tested alone after it
// in this process draws with the colours it had before.
using ColorHook = uint32_t (*)();
ColorHook *const s_ColorHooks[] = {&InterfaceColors::FontColor,
                                   &InterfaceColors::FontHighlightColor,
                                   &InterfaceColors::InterfaceColor,
                                   &InterfaceColors::HighlightColor,
                                   &InterfaceColors::ButtonsColor,
                                   &InterfaceColors::HeadersColor,
                                   &WidgetBehaviourHooks::HeadersFontColor,
                                   &EditAreaColors::EditAreaColor,
                                   &EditAreaColors::EditAreaBorderHighlightColor,
                                   &Frame_Services::EditAreaBorderColor,
                                   &TabColors::ActiveTabColor,
                                   &TabColors::PassiveTabColor,
                                   &TabColors::BackgroundTabColor,
                                   &TabColors::ActiveTabFontColor,
                                   &WidgetDrawHooks::HintsColor,
                                   &WidgetDrawHooks::HintsTextColor};
ColorHook s_ColorsBefore[std::size(s_ColorHooks)] = {};

std::string Hex(uint32_t Rgba) {
    char Text[16];
    snprintf(Text, sizeof Text, "%08X", Rgba);
    return Text;
}

} // namespace

OffscreenApp::OffscreenApp(int Width, int Height, void (*Prepare)()) : m_Width(Width), m_Height(Height) {
    s_LastX = s_LastY = 0;
    // The pointer and the paint mesh's last pick start as a new process has them: every frame
    // moves the camera's pivot to the pick point, also to the last one while the pointer is
    // off the model, and the eye, made again from the pivot, then differs in its last bits;
    // through the pick rays the surface picks under the same pixel then differ too.
    comms::cInput_MousePos = comms::cVec2(0.0f, 0.0f);
    comms::cInput_MouseDelta = comms::cVec2(0.0f, 0.0f);
    Widgets::MouseX = Widgets::MouseY = Widgets::PMouseX = Widgets::PMouseY = 0;
    PMS.LastPick = SurfacePick{};
    PMS.PickMissed = false;
    // Each program starts with no hint chosen: one an earlier program left would be drawn by
    // the start-up frame, before the test's data is in place, and the ids looked up then
    // without it are kept for the whole program.
    Widgets::CurrentHint.Clear();
    LocalHint = false;
    s_WriteFolderBefore = comms::cIO::GetDefaultSourceWriteFolder().ToCharPtr();
    const char *Home = getenv("HOME");
    const char *Files = getenv("PELM_FILES_PATH");
    m_HadHome = Home != nullptr;
    m_OldHome = Home != nullptr ? Home : "";
    m_HadFiles = Files != nullptr;
    m_OldFiles = Files != nullptr ? Files : "";
    setenv("HOME", m_Home.Path().c_str(), 1);
    setenv("PELM_FILES_PATH", m_Home.Path().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (Prepare != nullptr) {
        Prepare();
    }

    comms::cLog::AnswerDialog = [](const comms::cLog::Dialog &) { return (int)comms::cLog::DialogClosed; };
    IgnoreSystemPause = true;
    s_Now = 1000.0;
    comms::cTimer::SetClockSourceForTests(Clock);
    comms::cTimer::Reset();
    for (size_t i = 0; i < std::size(s_ColorHooks); i++) {
        s_ColorsBefore[i] = *s_ColorHooks[i];
    }
    cMain_InstallHooks();
    m_KeptBackground[0] = AppOptions::UseBackgrImage;
    m_KeptBackground[1] = int(AppOptions::TopBackgroundColor);
    m_KeptBackground[2] = int(AppOptions::BottomBackgroundColor);

    // The program's crash handler would end the process quietly; the sanitizers' reports
    // are worth more in a test.
    struct sigaction OldSegv, OldBus;
    sigaction(SIGSEGV, nullptr, &OldSegv);
    sigaction(SIGBUS, nullptr, &OldBus);
    const char *Argv[] = {"pelmora", nullptr};
    s_CreateWidth = Width;
    s_CreateHeight = Height;
    void (*const OldSize)(int *, int *) = cMacMain_Services::CreationSize;
    cMacMain_Services::CreationSize = CreateAtTestSize;
    m_Up = cMacMain_Startup(1, const_cast<char **>(Argv)) == 0;
    cMacMain_Services::CreationSize = OldSize;
    sigaction(SIGSEGV, &OldSegv, nullptr);
    sigaction(SIGBUS, &OldBus, nullptr);
    if (!m_Up) {
        return;
    }
    // The start-up fits the window to the display, which may be larger than the offscreen
    // surface; pixels outside that surface do not exist.
    SDL_SetWindowSize(cMacMain_rWnd, Width, Height);
    comms::cInput_Platform::IsWindowActive = AlwaysActive;
    // The viewport's background flat in the grey of the clear colour (0.63), which the
    // pictures of the tests expect, whatever option files the start-up or the first frame
    // read; a test that draws another background sets its own afterwards.
    FlatGreyBackground();
    Step();
    FlatGreyBackground();
}

OffscreenApp::~OffscreenApp() {
    if (m_Up) {
        // Events left unhandled would reach the next program started in this process.
        SDL_Event Event;
        while (SDL_PollEvent(&Event)) {
            if (Event.type == SDL_DROPFILE || Event.type == SDL_DROPTEXT) {
                SDL_free(Event.drop.file);
            }
        }
        cMacMain_Shutdown();
    }
    s_FillShader = -1;
    // The interface of this program and its hint go with it: a test routing or drawing widgets
    // afterwards would meet them (the viewport's background takes the pointer's hint).
    Widgets::RemoveAll();
    Widgets::CurrentHint.Clear();
    LocalHint = false;
    for (size_t i = 0; i < std::size(s_ColorHooks); i++) {
        *s_ColorHooks[i] = s_ColorsBefore[i];
    }
    AppOptions::UseBackgrImage = m_KeptBackground[0];
    AppOptions::TopBackgroundColor = uint32_t(m_KeptBackground[1]);
    AppOptions::BottomBackgroundColor = uint32_t(m_KeptBackground[2]);
    if (s_SavedButtons != nullptr) {
        comms::cInput_Platform::GetMouseButtons = s_SavedButtons;
        s_SavedButtons = nullptr;
    }
    comms::cTimer::SetClockSourceForTests(nullptr);
    comms::cTimer::Reset();
    IgnoreSystemPause = false;
    // The next program in this process logs its first lines where a fresh process would, not
    // into this one's home: that would make the removed temporary folder again and leave it.
    comms::cLog::EnableAutoSaveToFile(false, nullptr);
    comms::cIO::SetDefaultSourceWriteFolder(s_WriteFolderBefore.c_str());
    Restore("HOME", m_HadHome, m_OldHome);
    Restore("PELM_FILES_PATH", m_HadFiles, m_OldFiles);
}

double OffscreenApp::Now() { return s_Now; }

void OffscreenApp::ReportPushedButtons() {
    if (s_SavedButtons == nullptr) {
        s_SavedButtons = comms::cInput_Platform::GetMouseButtons;
    }
    s_Buttons = 0;
    comms::cInput_Platform::GetMouseButtons = PushedButtons;
}

void OffscreenApp::Step(double Seconds) {
    if (!m_Up) {
        return;
    }
    s_Now += Seconds;
    SDL_Event Event;
    while (SDL_PollEvent(&Event)) {
        cMacMain_DispatchEvent(Event);
    }
    cMacMain_OnRender(nullptr, nullptr);
}

void OffscreenApp::Steps(int Count, double Seconds) {
    for (int i = 0; i < Count; i++) {
        Step(Seconds);
    }
}

void OffscreenApp::Push(SDL_Event &Event) {
    if (m_Up) {
        SDL_PushEvent(&Event);
    }
}

void OffscreenApp::MouseMove(int x, int y) {
    SDL_Event Event = {};
    Event.type = SDL_MOUSEMOTION;
    Event.motion.windowID = m_Up ? SDL_GetWindowID(cMacMain_rWnd) : 0;
    Event.motion.x = x;
    Event.motion.y = y;
    Event.motion.xrel = x - s_LastX;
    Event.motion.yrel = y - s_LastY;
    s_LastX = x;
    s_LastY = y;
    Push(Event);
}

namespace {
SDL_Event ButtonEvent(Uint32 Type, int x, int y, int Button, int Clicks = 1) {
    SDL_Event Event = {};
    Event.type = Type;
    Event.button.windowID = cMacMain_rWnd != nullptr ? SDL_GetWindowID(cMacMain_rWnd) : 0;
    Event.button.button = (Uint8)Button;
    Event.button.state = Type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    Event.button.clicks = (Uint8)Clicks;
    Event.button.x = x;
    Event.button.y = y;
    return Event;
}
} // namespace

void OffscreenApp::MouseDown(int x, int y, int Button, int Clicks) {
    s_Buttons |= ButtonBit(Button);
    SDL_Event Event = ButtonEvent(SDL_MOUSEBUTTONDOWN, x, y, Button, Clicks);
    Push(Event);
}

void OffscreenApp::MouseUp(int x, int y, int Button) {
    s_Buttons &= ~ButtonBit(Button);
    SDL_Event Event = ButtonEvent(SDL_MOUSEBUTTONUP, x, y, Button);
    Push(Event);
}

void OffscreenApp::Click(int x, int y, int Button) {
    MouseMove(x, y);
    MouseDown(x, y, Button);
    MouseUp(x, y, Button);
}

void OffscreenApp::Wheel(int x, int y, int Steps) {
    SDL_Event Event = {};
    Event.type = SDL_MOUSEWHEEL;
    Event.wheel.windowID = m_Up ? SDL_GetWindowID(cMacMain_rWnd) : 0;
    Event.wheel.y = Steps;
    Event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    Event.wheel.mouseX = x;
    Event.wheel.mouseY = y;
    Push(Event);
}

namespace {
// The modifier keys held, as a real keyboard event reports them in every key event.
Uint16 s_Modifiers = KMOD_NONE;

Uint16 ModifierOf(SDL_Scancode Key) {
    switch (Key) {
    case SDL_SCANCODE_LCTRL: return KMOD_LCTRL;
    case SDL_SCANCODE_RCTRL: return KMOD_RCTRL;
    case SDL_SCANCODE_LSHIFT: return KMOD_LSHIFT;
    case SDL_SCANCODE_RSHIFT: return KMOD_RSHIFT;
    case SDL_SCANCODE_LALT: return KMOD_LALT;
    case SDL_SCANCODE_RALT: return KMOD_RALT;
    case SDL_SCANCODE_LGUI: return KMOD_LGUI;
    case SDL_SCANCODE_RGUI: return KMOD_RGUI;
    default: return KMOD_NONE;
    }
}

SDL_Event KeyEvent(Uint32 Type, SDL_Scancode Key) {
    if (Type == SDL_KEYDOWN) {
        s_Modifiers |= ModifierOf(Key);
    } else {
        s_Modifiers &= (Uint16)~ModifierOf(Key);
    }
    SDL_Event Event = {};
    Event.type = Type;
    Event.key.windowID = cMacMain_rWnd != nullptr ? SDL_GetWindowID(cMacMain_rWnd) : 0;
    Event.key.state = Type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    Event.key.keysym.scancode = Key;
    Event.key.keysym.sym = SDL_GetKeyFromScancode(Key);
    Event.key.keysym.mod = s_Modifiers;
    return Event;
}
} // namespace

void OffscreenApp::KeyDown(SDL_Scancode Key) {
    SDL_Event Event = KeyEvent(SDL_KEYDOWN, Key);
    Push(Event);
}

void OffscreenApp::KeyUp(SDL_Scancode Key) {
    SDL_Event Event = KeyEvent(SDL_KEYUP, Key);
    Push(Event);
}

void OffscreenApp::PressKey(SDL_Scancode Key) {
    KeyDown(Key);
    Step();
    KeyUp(Key);
    Step();
}

bool OffscreenApp::TypeText(const char *Text) {
    if (Text == nullptr) {
        return false;
    }
    std::string Keys;
    for (const char *p = Text; *p != '\0'; p++) {
        const SDL_Scancode Key = SDL_GetScancodeFromKey((SDL_Keycode)(unsigned char)*p);
        // A character the key does not type unshifted (capitals, most symbols) needs Shift.
        if (Key == SDL_SCANCODE_UNKNOWN || SDL_GetKeyFromScancode(Key) != (SDL_Keycode)(unsigned char)*p) {
            return false;
        }
    }
    for (const char *p = Text; *p != '\0'; p++) {
        PressKey(SDL_GetScancodeFromKey((SDL_Keycode)(unsigned char)*p));
    }
    return true;
}

bool OffscreenApp::Shoot() { return m_Up && comms::cRender::ScreenShot(&m_Shot); }

uint32_t OffscreenApp::Pixel(int x, int y) const {
    if (m_Shot.Pixels == nullptr || x < 0 || y < 0 || x >= m_Shot.Width || y >= m_Shot.Height) {
        return 0;
    }
    // Row 0 of the screenshot is the window's bottom row.
    const unsigned char *p = m_Shot.Pixels + ((size_t)(m_Shot.Height - 1 - y) * m_Shot.Width + x) * 4;
    return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24);
}

bool OffscreenApp::ExpectPixel(int x, int y, uint32_t Rgba, int Tolerance, const char *Why) {
    const uint32_t Got = Pixel(x, y);
    bool Near = m_Shot.Pixels != nullptr;
    for (int Shift = 0; Shift < 32; Shift += 8) {
        const int a = (int)((Got >> Shift) & 0xFF), b = (int)((Rgba >> Shift) & 0xFF);
        Near = Near && std::abs(a - b) <= Tolerance;
    }
    if (Near) {
        return true;
    }
    const ::testing::TestInfo *Test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string Png = Test != nullptr ? std::string(Test->test_suite_name()) + "." + Test->name() : "OffscreenApp";
    Png += "." + std::to_string(++m_Failures) + ".png";
    char Cwd[4096];
    if (getcwd(Cwd, sizeof Cwd) != nullptr) {
        Png = std::string(Cwd) + "/" + Png;
    }
    const bool Written = WritePng(Png);
    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << Hex(Got) << ", expected " << Hex(Rgba)
                  << " (bytes A B G R) " << Why << "; screenshot " << (Written ? Png : "not written");
    return false;
}

bool OffscreenApp::WritePng(const std::string &Path) const {
    return m_Shot.Pixels != nullptr && comms::SaveImage(Path.c_str(), m_Shot);
}

void OffscreenApp::FillRect(int Left, int Top, int Right, int Bottom, uint32_t Rgba) {
    if (s_FillShader < 0) {
        s_FillShader = comms::cRenderGL::AddShaderText(FillVS, FillFS, comms::cVertex::PositionColored::FormatID);
        if (s_FillShader < 0) {
            return;
        }
    }
    int w = 0, h = 0;
    comms::cRender::GetScreenSize(&w, &h);
    if (w <= 0 || h <= 0) {
        return;
    }
    const float x0 = 2.0f * Left / w - 1.0f, x1 = 2.0f * Right / w - 1.0f;
    const float y0 = 1.0f - 2.0f * Top / h, y1 = 1.0f - 2.0f * Bottom / h;
    const comms::cVertex::PositionColored Quad[6] = {
        {{x0, y0, 0}, Rgba}, {{x1, y0, 0}, Rgba}, {{x1, y1, 0}, Rgba},
        {{x0, y0, 0}, Rgba}, {{x1, y1, 0}, Rgba}, {{x0, y1, 0}, Rgba},
    };
    comms::cRender::SetShader(s_FillShader);
    comms::cRender::SetVertexBuffer(-1, 0);
    comms::cRender::DrawArrays(comms::cTopology::TriangleList, Quad, 6);
    comms::cRender::SetShader(-1);
}

} // namespace pelmtest
