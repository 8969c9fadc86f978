#include "platform/dialogs/dialog_program_environment.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

extern char** environ;

namespace {
constexpr char kUtf8Fallback[] = "C.UTF-8";

std::string EnvValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The locale name a category takes from the environment, as setlocale reads it.
std::string LocaleNameOf(const char* categoryVariable) {
    for (const char* name : {"LC_ALL", categoryVariable, "LANG"})
        if (std::string value = EnvValue(name); !value.empty()) return value;
    return "C";
}

// Whether the locale loads, every category, with UTF-8 as its character set. "" reads the names from
// the environment: a category that does not load leaves a program's whole locale at C.
bool LoadsAsUtf8(const std::string& name) {
    locale_t locale = newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0)) return false;
    const bool utf8 = std::strcmp(nl_langinfo_l(CODESET, locale), "UTF-8") == 0;
    freelocale(locale);
    return utf8;
}

// "ja_JP" of "ja_JP.eucJP"; "" for C and POSIX, which name no language.
std::string LanguageOf(const std::string& localeName) {
    std::string language = localeName.substr(0, localeName.find_first_of(".@"));
    if (language == "C" || language == "POSIX") return {};
    return language;
}
}  // namespace

std::vector<std::string> DialogProgramEnvironment() {
    if (LoadsAsUtf8("")) return {};
    const std::string language = LanguageOf(LocaleNameOf("LC_MESSAGES"));
    std::string locale = kUtf8Fallback;
    if (!language.empty() && LoadsAsUtf8(language + ".UTF-8")) locale = language + ".UTF-8";
    std::vector<std::string> env = {"LC_ALL=" + locale};
    // The words of the dialog come through gettext, which reads LANGUAGE before the locale but not
    // under C: where the locale cannot carry the language, LANGUAGE does, and where the player has
    // no language it would give words their other programs do not show.
    bool keepLanguage = true;
    if (language.empty()) {
        keepLanguage = false;
    } else if (locale == kUtf8Fallback && EnvValue("LANGUAGE").empty()) {
        env.push_back("LANGUAGE=" + language);
        keepLanguage = false;
    }
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        if (entry.starts_with("LC_ALL=") || (!keepLanguage && entry.starts_with("LANGUAGE="))) continue;
        env.emplace_back(entry);
    }
    return env;
}
