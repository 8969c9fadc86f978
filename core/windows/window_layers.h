// Where the window and cursor commands touch layer records: the layer set a window shows, a window
// shape, the drag area and a cursor taken from a layer's picture. The one file of the window
// commands that reads layer records.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

struct ObjectNode;
struct ScreenWindow;

// The full path of a layer name against the layer tree's current path; false after reporting.
bool ResolveLayerPath(std::string_view name, std::string& full);

// The window no longer shows its layer set (the set's shown-by-window mark is cleared).
void ReleaseWindowLayerSet(ScreenWindow* record);
// Makes group the window's layer set, marked shown and dirty up the tree. A group without a canvas
// (a side of 0) shows "サイズが 0x0 のレイヤセットを表示対象に指定することは出来ません。", leaves the
// window without a layer set, sets the quit flag and returns -1; otherwise its whole area is drawn
// at the next frame and 0 is returned.
int ShowWindowLayerSet(ScreenWindow* record, ObjectNode* group);
// The window's whole layer set is drawn at the next frame.
void MarkWindowLayerSetWhole(ScreenWindow* record);

// Shapes the main window by the layer's picture (non-black pixels are inside); 0 or -1.
int ShapeWindowByLayer(ScreenWindow* mainWindow, ObjectNode* layer);

// The drag area of the main window: a layer whose coloured pixels the player may drag the window
// by. Kept by path, so a layer deleted later simply stops being a drag area.
void SetWindowDragArea(std::string_view fullPath);
void ClearWindowDragArea();
// A left click at the window's logical mouse position: sets the drag request when the pixel of the
// drag layer under it has a colour.
void CheckWindowDragArea(ScreenWindow* record);

// Makes the cursor from the layer's picture at its own size with the hotspot; false after the
// message box "CURSOR CreateDIBSection エラー" or "CURSOR CreateIconIndirect エラー".
bool SetCursorFromLayer(ObjectNode* layer, int hotX, int hotY);

// A layer's picture as it is (valid while the layer is unchanged): the tray icon reads it. Null
// pixels when the node holds no layer or the layer no picture.
struct LayerPicture {
    const uint8_t* pixels = nullptr;
    int32_t width = 0, height = 0;  // the layer's size, whatever its picture
};
LayerPicture GetLayerPicture(const ObjectNode* layer);
