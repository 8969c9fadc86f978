// Layer operations that use the Direct3D renderer: paste rebuilds a texture layer's tiles from
// another layer's picture; capture draws a layer with its position, scale, rotation, origin and
// blend mode into the renderer's capture target and reads the result back into a picture of window
// 0's logical size. Without the renderer's device both do nothing.
#pragma once

struct ObjectNode;

// 0, or -1 when the tiles could not be built (both layers' pictures are left as they were).
int PasteSprite(ObjectNode* first, ObjectNode* second);
void CaptureRenderToCg(ObjectNode* first, ObjectNode* second);
// Ends the capture's effect and scene.
void EndCaptureScene();

// Registers paste (selector 69) and capture (70) with the layer operation command.
void RegisterRendererOperations();
