// PenInterface: the main interface object. It has no instance data: the interface's state is
// held in static members that the shell, the file commands and the tool panels read and
// write directly; the single object exists only as the target of widget callbacks
// (wpcallback<PenInterface>, bound to its member functions).
//
// Widget pointers kept here are cleared when their widget is destroyed (the interface
// registers them with BaseWidget::AddImportantWidget). instance() may be called from any
// thread; everything else is main thread only.
#pragma once

class BaseWidget;
class DockSpace;

class PenInterface {
public:
    // The single object, made on the first call (concurrent first calls make one); never
    // destroyed.
    static PenInterface *instance();

    // The root of the interface's widget tree; null until the interface is built, and the
    // frame routine does no tool work without it.
    static BaseWidget *Root;
    // The widget over the whole window whose cursor kind follows the pick.
    static BaseWidget *WholeScreen;
    static DockSpace *RootDock;
    // The tool options bar and the tool panel, filled by the active tool.
    static BaseWidget *Toolset;
    static BaseWidget *ToolPanel;
    static BaseWidget *ConditionsPreview;
    static BaseWidget *GridNavy;
    // Set to have the next frame rebuild the whole interface.
    static bool NeedRecreate;
    static bool isOrthoCamera;
    // 0: the mouse moves the material pattern, else the mask pattern.
    static int MtlNavyType;
    // 0 textures unfiltered, 1 filtered.
    static int TextureFiltering;

private:
    PenInterface() = default;
};
