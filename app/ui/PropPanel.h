// Pop-up property panels: small frames of command lines that a widget opens at the pointer on
// a right click, or from the property button at the top right of a docked window. The panel
// operations are BaseWidget members (declared with the class); a panel is a hidden child of
// its owner, so it lives and dies with it. Main thread only.
#pragma once

class BaseWidget;

// Gives every widget of the subtree whose name begins with "$" the hotkey of the command
// named by the rest (WidgetRoutingHooks::GetHotKey), clearing it where there is none.
void RefreshHotkeysAssignment(BaseWidget *Root);
