// comms::cTheme: how the engine's windows and controls look and lay themselves out.
//
// A window fills one DrawArgs request per part and hands it to its theme's Draw; the
// metrics below are what the controls size, space and animate themselves by. A subclass
// sets the metrics in its constructor (every field keeps its base value otherwise) and
// draws. There are exactly two themes, made once by Init and never freed: Fragile (the
// animated one) and WindowsStandard (the flat one).
//
// Window pixels throughout: x to the right, y upward from the window's lower edge; in a
// cRect the field Top holds the smaller y.
//
// Main thread only.
#pragma once

#include "comms/core/cColor.h"
#include "comms/core/cList.h"
#include "comms/core/cMat4.h"
#include "comms/core/cRect.h"
#include "comms/core/cStr.h"
#include "comms/core/cVec2.h"

namespace comms {

class cTheme {
public:
    struct Parts {
        enum Enum : int {
            None = 0,
            VScrollBar = 1,
            HScrollBar = 2,
            VScrollThumb = 3,
            HScrollThumb = 4,
            VScrollPageUp = 5,
            VScrollPageDown = 6,
            HScrollPageLeft = 7,
            HScrollPageRight = 8,
            VScrollUp = 9,
            VScrollDown = 10,
            HScrollLeft = 11,
            HScrollRight = 12,
            Form = 13,
            FormSizeGrip = 14,
            FormClose = 15,
            FormClient = 16,
            FormCaption = 17,
            FormMinimize = 18,
            FormMaximize = 19,
            FormRestoreMinimized = 20,
            FormRestoreMaximized = 21,
            FormCaptionText = 22,
            FormDockRegion = 23,
            // Hit codes of the sizing zones; never drawn.
            FormSizeLeft = 24,
            FormSizeTop = 25,
            FormSizeRight = 26,
            FormSizeBottom = 27,
            FormSizeBottomRight = 28,
            FormSizeTopLeft = 29,
            FormSizeBottomLeft = 30,
            FormSizeTopRight = 31,
            Button = 32,
            BindButton = 33,
            Slider = 34,
            CheckBox = 35,
            ComboBox = 36,
            ComboBoxList = 37,
            ToolTip = 38,
            Edit = 39,
            Panel = 40,
            Separator = 41,
            ImageSwatch = 42,
            ColorSwatch = 43,
            Label = 44
        };
    };

    // One drawing request. Strings and lists start empty; the rest starts zeroed (ids -1,
    // Alpha 1, Transform identity) so that a field a caller leaves alone reads as nothing.
    struct DrawArgs {
        Parts::Enum Part = Parts::None;
        // Nothing is drawn when it is empty.
        cRect ClipRect{0.0f, 0.0f, 0.0f, 0.0f};
        cRect Rect{0.0f, 0.0f, 0.0f, 0.0f};
        // Pressed; an edit box: editing (it holds the capture).
        bool IsPressed = false;
        bool IsActive = false;
        float ActiveTend = 0.0f;
        float HotTend = 0.0f;
        // A form button is the captured or the hot part.
        bool IsPartCaptured = false;
        bool IsPartHot = false;
        // Caption, selected item, edit buffer, label value or tooltip text.
        cStr Text;
        bool IsMinimized = false;
        // The control's grow transform (ScaleTransforms).
        cMat4 Transform = cMat4::Identity;
        // Check tend, combo-box highlight tend or slider end tend.
        float Tend2 = 0.0f;
        // Caption of an edit box, combo box or label; slider value; key name.
        cStr Text2;
        // Caption rectangle; a slider's filled part.
        cRect Rect2{0.0f, 0.0f, 0.0f, 0.0f};
        // Slider caption rectangle.
        cRect Rect3{0.0f, 0.0f, 0.0f, 0.0f};
        // Slider minimum and maximum texts.
        cStr RangeTexts[2];
        // Slider label areas; key-binding button caption and key boxes.
        cRect Rect4{0.0f, 0.0f, 0.0f, 0.0f};
        cRect Rect5{0.0f, 0.0f, 0.0f, 0.0f};
        bool IsChecked = false;
        bool IsEnabled = false;
        float EnabledTend = 0.0f;
        bool IsVisible = false;
        float VisibleTend = 0.0f;
        // Drop-down items shown and their rectangles; the hot one, outside the list for none.
        cList<cStr> Items;
        cList<cRect> ItemRects;
        int HotItem = -1;
        bool HasFocus = false;
        // Tooltip anchor and alignment code.
        cVec2 Pos{0.0f, 0.0f};
        int Align = 0;
        bool HasScrollBar = false;
        // Edit caret (characters), selection, time of the last caret move (s), text offset.
        int Cursor = 0;
        int SelStart = 0;
        int SelLength = 0;
        float CaretTime = 0.0f;
        float ScrollX = 0.0f;
        bool IsReadOnly = false;
        bool IsExpanded = false;
        bool HasToolBar = false;
        // -1: a text button.
        int IconIndex = -1;
        bool InToolBar = false;
        float Alpha = 1.0f;
        int TextureID = -1;
        cColor Color;
        bool IsLocked = false;
    };

    cTheme() = default;
    cTheme(const cTheme &) = delete;
    cTheme &operator=(const cTheme &) = delete;

    // Draws Args.Part within Args.ClipRect (nothing when it is empty or the part is unknown);
    // leaves the world matrix at identity where it changed it.
    virtual void Draw(const DrawArgs &Args) const = 0;

    // Makes Fragile, then WindowsStandard, each only while its pointer is null. Needs the
    // render facade (the themes look up fonts and textures).
    static void Init();

    // Scalings about the rectangle's centre by (2 * Grow + m) / m into Grown and by
    // (2 * HotGrow + m) / m into Hot (either may be null), m being the larger of the
    // rectangle's width and height. Identity for a rectangle without extent.
    void ScaleTransforms(const cRect &Rect, float Grow, cMat4 *Grown, cMat4 *Hot) const;

    // The tend rule: Value moves toward Target by at most Rate * FrameTimeSec. A rate of
    // cMath::Infinity or more (the flat theme's) reaches the target at once, also in a
    // frame of length 0 (a paused clock).
    static float MoveTend(float Value, float Target, float Rate, float FrameTimeSec);
    // The same over the clock's frame time.
    static void MoveTend(float *Value, float Target, float Rate);

    // Focus on hover: whether a control found hot takes the keyboard focus now. It must
    // not have it yet, its parent window must be active, and no widget may hold the capture.
    bool TakesFocusOnHover(bool IsHot, bool HasFocus, bool ParentIsActive) const;

    static cTheme *Fragile;
    static cTheme *WindowsStandard;
    // The key and gamepad repeat timing of the input queue: these name the queue's own
    // values (comms::cInput), so a change through either name is seen by both.
    static float &CharRepeatDelaySec;
    static float &CharRepeatRateSec;
    static float &GamepadRepeatDelaySec;
    static float &GamepadRepeatRateSec;
    // Hover time before the widget host shows a tooltip.
    static float ToolTipDelaySec;

    // ---- Animation and general metrics ----
    bool FocusOnHover = false;
    float HotRate = 0.0f;
    float VisibleRate = 0.0f;
    float EnabledRate = 0.0f;
    float ActiveRate = 0.0f;
    float PressedGrow = 0.0f;
    float NormalGrow = 0.0f;
    float HotGrow = 0.0f;
    float GrowRate = 0.0f;
    float Spacing = 0.0f;
    float HalfSpacing = 0.0f;
    float Indent = 0.0f;
    float LabelGap = 0.0f;
    float LabelGap2 = 0.0f;
    float TextPadX = 0.0f;
    float CaretBlinkSec = 0.5f;
    float FocusScrollMargin = 10.0f;
    bool GoTabWraps = true;

    // ---- Scroll bars ----
    float ScrollBar_Width = 0.0f;
    float ScrollBar_ArrowLength = 0.0f;
    float ScrollBar_MinThumb = 0.0f;
    float ScrollBar_ArrowSpeed = 0.0f;
    float ScrollBar_RepeatDelaySec = 0.0f;
    float ScrollBar_RepeatRateSec = 0.0f;
    bool ScrollBar_ShareCorner = false;
    float ScrollBar_WheelSpeed = 0.0f;
    cVec2 ScrollBar_VOffset{0.0f, 0.0f};
    float ScrollBar_VStart = 0.0f;
    cVec2 ScrollBar_HOffset{0.0f, 0.0f};
    float ScrollBar_HEnd = 0.0f;

    // ---- Forms ----
    float Form_MaxMargin = 0.0f;
    float Form_Metric1 = 0.0f;
    float Form_Metric2 = 0.0f;
    cVec2 Form_MinNormalSize{0.0f, 0.0f};
    cVec2 Form_MinimizedSize{0.0f, 0.0f};
    cVec2 Form_CloseSize{0.0f, 0.0f};
    cVec2 Form_CloseOffset{0.0f, 0.0f};
    cVec2 Form_MinimizeSize{0.0f, 0.0f};
    cVec2 Form_MinimizeOffset{0.0f, 0.0f};
    cVec2 Form_MaximizeSize{0.0f, 0.0f};
    cVec2 Form_MaximizeOffset{0.0f, 0.0f};
    cVec2 Form_CaptionOffset1{0.0f, 0.0f};
    cVec2 Form_CaptionOffset2{0.0f, 0.0f};
    // Offsets of the client's x0, y1, x1 and y0 edges from the form's.
    float Form_ClientInset[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    cVec2 Form_GripSize{0.0f, 0.0f};
    cVec2 Form_GripOffset{0.0f, 0.0f};

    // ---- Controls (font ids of the render facade, -1 for none) ----
    int Button_FontID = -1;
    float Button_PadX = 0.0f;
    float Button_MinWidth = 0.0f;
    float Button_Height = 0.0f;
    cVec2 Button_IconSize{0.0f, 0.0f};
    cVec2 Button_ToolSize{0.0f, 0.0f};
    int BindButton_FontID = -1;
    float BindButton_PadX = 0.0f;
    float BindButton_MinWidth = 0.0f;
    float BindButton_KeyWidth = 0.0f;
    float BindButton_Height = 0.0f;
    bool BindButton_FitText = false;
    int Slider_FontID = -1;
    float Slider_MinLabelWidth = 0.0f;
    float Slider_MaxLabelWidth = 0.0f;
    float Slider_Width = 0.0f;
    float Slider_Height = 0.0f;
    float Slider_PadX = 0.0f;
    int Slider_Decimals = 0;
    int Slider_CaptionAlign = 0;
    int Slider_ValueAlign = 0;
    int Slider_RangeAlign = 0;
    bool Slider_ShowCaption = false;
    cStr Slider_CaptionSuffix;
    float Slider_Steps = 20.0f;
    int Slider_IntSteps = 20;
    int CheckBox_FontID = -1;
    float CheckBox_PadX = 0.0f;
    float CheckBox_MinWidth = 0.0f;
    float CheckBox_Height = 0.0f;
    int ComboBox_FontID = -1;
    float ComboBox_PadX = 0.0f;
    float ComboBox_ArrowWidth = 0.0f;
    float ComboBox_MinWidth = 0.0f;
    float ComboBox_Height = 0.0f;
    bool ComboBox_CaptureList = false;
    float ComboBox_ListBorder = 0.0f;
    float ComboBox_ItemHeight = 0.0f;
    bool ComboBox_CloseOnLeave = false;
    int ComboBox_MaxItems = 0;
    int ComboBox_MinItems = 0;
    int Edit_FontID = -1;
    float Edit_PadX = 0.0f;
    float Edit_Height = 0.0f;
    float Edit_MinWidth = 0.0f;
    float Edit_Width = 0.0f;
    float Edit_CaretWidth = 0.0f;
    int Label_FontID = -1;
    float Label_PadX = 0.0f;
    float Label_Height = 0.0f;
    float Label_Width = 0.0f;
    int Panel_FontID = -1;
    float Panel_Pad = 0.0f;
    // Insets of an open panel's client from its x1 edge, the caption's lower edge and y0.
    float Panel_Border[3] = {0.0f, 0.0f, 0.0f};
    float Panel_CaptionHeight = 0.0f;
    cVec2 Panel_Offset1{0.0f, 0.0f};
    bool Panel_Flag1 = false;
    float Panel_Offset2 = 0.0f;
    float Panel_Offset3 = 0.0f;
    float Panel_AlignWidth1 = 0.0f;
    float Panel_AlignWidth2 = 0.0f;
    bool CompactCaptions = false;
    bool Panel_ClickToggles = false;
    float Panel_NormalGrow = 0.0f;
    float Panel_GrowRate = 0.0f;
    cVec2 Panel_Offset4{0.0f, 0.0f};
    bool Panel_LockedTakesFocus = false;
    float Separator_Thickness = 0.0f;
    float Separator_Length = 0.0f;
    float ToolBar_Height = 0.0f;
    float ToolBar_Pad = 0.0f;
    int ToolBar_TextureID = -1;
    int ImageSwatch_FontID = -1;
    cVec2 ImageSwatch_Size{0.0f, 0.0f};
    cVec2 ImageSwatch_ImageSize{0.0f, 0.0f};
    int ColorSwatch_FontID = -1;
    cVec2 ColorSwatch_Size{0.0f, 0.0f};
    cVec2 ExtraMargin{0.0f, 0.0f};

protected:
    // Themes live until the process ends and are never deleted through this class.
    ~cTheme() = default;
};

} // namespace comms
