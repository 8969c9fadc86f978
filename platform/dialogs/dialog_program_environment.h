// The environment the desktop's dialog program (zenity) runs in. It reads its arguments and writes
// its answer in the character type of its locale, and ours are UTF-8: under a locale that is not
// UTF-8 (C, POSIX, ja_JP.eucJP) or one not installed it refuses Japanese arguments and mangles the
// answer. There it runs with a UTF-8 locale, in the player's language where they have one.
#pragma once
#include <string>
#include <vector>

// Empty when our environment serves as it is; else the whole environment for the dialog program
// ("NAME=value" entries): LC_ALL names the player's language and territory in UTF-8 when that locale
// is installed, C.UTF-8 otherwise, and then LANGUAGE keeps the player's language for its words.
std::vector<std::string> DialogProgramEnvironment();
