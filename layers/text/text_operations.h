// The text selectors of the layer operation command: choosing a text-style slot and drawing a text
// into the source layer.
#pragma once

// Registers the font-slot and text handlers with the layer operation command. Safe to call again.
void RegisterTextOperations();
