// Making folders on the host.
#pragma once
#include <string>

// Creates the folder and every missing parent (mode 0777 less the umask). True when the path is a
// folder afterwards; errno tells why not.
bool CreateFolderChain(const std::string& hostPath);
