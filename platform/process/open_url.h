// Opening a web page in the desktop's browser.
#pragma once
#include <string>
#include <string_view>
#include <vector>

// Whether the text is an address this program will open: "http://" or "https://" (any case) and
// then at least one character, no control bytes or spaces.
bool IsOpenableUrl(std::string_view url);
// Hands an openable address to xdg-open as its one argument; false when refused or not started.
// Headless: the address is recorded instead.
bool OpenUrl(std::string_view url);
std::vector<std::string> HeadlessOpenedUrls();
void ClearHeadlessOpenedUrls();
