// The two message box backends behind PlatformMessageBox.
#pragma once
#include <cstdint>
#include <string_view>

int HeadlessMessageBox(std::string_view captionSjis, std::string_view textSjis, uint32_t flags);
int SdlMessageBox(std::string_view captionSjis, std::string_view textSjis, uint32_t flags);
// Records a dialog of any buttons and answers with the oldest preset answer or defaultId.
int HeadlessDialog(std::string_view captionSjis, std::string_view textSjis, uint32_t flags, int defaultId);
