// The picture operations of this folder (filters, scaling, rotation) as handlers of the layer
// operation command's table.
#pragma once

// Registers the handlers of the filter, scaling and rotation selectors. Safe to call again.
void RegisterPictureOperations();
