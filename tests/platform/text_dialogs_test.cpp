// The desktop's dialog program (zenity) as the text dialogs run it: the waiting thread keeps its
// windows answering, and the program's end closes the dialog; it runs in UTF-8 under any locale of
// the player's, a path it answers reaches the engine whatever the folder's name, and a program that
// fails gives no answer and says so.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dialogs/text_dialogs.h"
#include "platform/env_override.h"
#include "platform/files/host_path.h"
#include "platform/temp_folder.h"
#include "platform/text/cp932.h"

namespace {
TempFolder* g_Folder = nullptr;
std::atomic<int> g_Calls{0};

// Stands in for the program's frame loop: the first call lets the dialog program answer.
bool ServeOnce() {
    if (g_Calls.fetch_add(1) == 0) std::ofstream(*g_Folder / "served") << "1";
    return true;
}
bool Quitting() {
    g_Calls.fetch_add(1);
    return false;
}

class DialogProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_Folder = &folder_;
        g_Calls.store(0);
        ClearHeadlessTextDialogs();
    }
    void TearDown() override {
        SetTextDialogWaitHook(nullptr);
        g_Folder = nullptr;
    }
    // A "zenity" first in PATH that runs the script.
    void FakeDialogProgram(const std::string& script) {
        const std::string path = folder_ / "zenity";
        std::ofstream(path) << "#!/bin/sh\n" << script << "\n";
        chmod(path.c_str(), 0755);
    }
    TempFolder folder_;
    EnvOverride headless_{"QOKARI_HEADLESS", nullptr};
    EnvOverride display_{"DISPLAY", ":qokari-test"};
    EnvOverride path_{"PATH", (folder_.path() + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin")).c_str()};
};
}  // namespace

TEST_F(DialogProgramTest, TheWaitingThreadIsServedWhileTheProgramRuns) {
    // The program answers only once the waiting thread has had its turn (or gives up after 5 s).
    FakeDialogProgram("cd '" + folder_.path() +
                      "'; i=0; while [ ! -f served ] && [ $i -lt 500 ]; do sleep 0.01; i=$((i+1)); done; "
                      "[ -f served ] && echo Name || echo late");
    SetTextDialogWaitHook(ServeOnce);
    const TextDialogResult r = PlatformTextInputDialog("caption", "prompt", "default", true);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.textSjis, "Name");
    EXPECT_GE(g_Calls.load(), 1);
}

TEST_F(DialogProgramTest, TheProgramsEndClosesTheDialog) {
    FakeDialogProgram("exec sleep 30");
    SetTextDialogWaitHook(Quitting);
    const TextDialogResult r = PlatformTextInputDialog("caption", "prompt", "default", true);
    EXPECT_EQ(r.status, 0);  // as cancelled
    EXPECT_EQ(g_Calls.load(), 1);
}

namespace {
// Each of the three dialogs, as a script asks for it.
enum class Asked { SaveFile, Folder, Name, EditText };
const char* NameOf(Asked asked) {
    switch (asked) {
        case Asked::SaveFile: return "save-file dialog";
        case Asked::Folder: return "folder dialog";
        case Asked::Name: return "name box";
        case Asked::EditText: return "edit dialog";
    }
    return "";
}
TextDialogResult Ask(Asked asked, const std::string& folder) {
    switch (asked) {
        case Asked::SaveFile: return PlatformSaveFileDialog("title", "PNG File(*.png)", "*.png", "shot.png");
        case Asked::Folder: return PlatformFolderDialog("title", folder);
        case Asked::Name: return PlatformTextInputDialog("Name", "Your name?", "Anon", false);
        case Asked::EditText: return PlatformTextInputDialog("", "", "text", true);
    }
    return {};
}
}  // namespace

// A file or folder chosen in a folder whose name Shift-JIS lacks reaches the engine in the form
// dir_program has, which leads back to it.
TEST_F(DialogProgramTest, AChosenPathInAFolderOfAnyNameReachesTheEngine) {
    for (const char* name : {"andr\xc3\xa9", "\xed\x95\x9c\xea\xb8\x80 \xed\x8f\xb4\xeb\x8d\x94"}) {
        for (Asked asked : {Asked::SaveFile, Asked::Folder}) {
            const std::string chosen = folder_ / (std::string(name) + (asked == Asked::SaveFile ? "/shot.png" : ""));
            SCOPED_TRACE(std::string(NameOf(asked)) + " answering " + chosen);
            folder_.WriteFile("answer", chosen + "\n");
            FakeDialogProgram("cat '" + (folder_ / "answer") + "'");
            const TextDialogResult r = Ask(asked, folder_.path());
            EXPECT_EQ(r.status, 1) << "read as a cancel";
            EXPECT_EQ(r.textSjis, HostNameToSjis(chosen));
            EXPECT_EQ(SjisToHostName(r.textSjis).value_or("(none)"), chosen);
        }
    }
}

// The dialog program's exit code 1 is the player's cancel; any other end but an answer is its
// failure: no answer (neither a cancel nor a confirmed default), and a line on standard error.
TEST_F(DialogProgramTest, ADialogProgramThatFailsGivesNoAnswerAndSaysSo) {
    const struct {
        const char* script;
        int status;
        const char* said;  // on standard error, "" for nothing
    } runs[] = {
        {"exit 1", 0, ""},
        {"echo 'This option is not available.' >&2; exit 255", -1,
         "qokari: the dialog program zenity failed (exit status 255); the dialog gave no answer\n"},
        {"echo /tmp/half; kill -9 $$", -1,
         "qokari: the dialog program zenity was stopped by a signal; the dialog gave no answer\n"},
    };
    for (const auto& run : runs) {
        for (Asked asked : {Asked::SaveFile, Asked::Folder, Asked::Name, Asked::EditText}) {
            SCOPED_TRACE(std::string(NameOf(asked)) + ": " + run.script);
            FakeDialogProgram(run.script);
            ::testing::internal::CaptureStderr();
            const TextDialogResult r = Ask(asked, folder_.path());
            const std::string said = ::testing::internal::GetCapturedStderr();
            // The name box offers only OK: closed, it keeps its default.
            const bool keepsDefault = asked == Asked::Name && run.status == 0;
            EXPECT_EQ(r.status, keepsDefault ? 1 : run.status);
            EXPECT_EQ(r.textSjis, keepsDefault ? "Anon" : "");
            EXPECT_NE(said.find(run.said), std::string::npos) << said;
            if (run.said[0] == '\0') {
                EXPECT_EQ(said.find("qokari:"), std::string::npos) << said;
            }
        }
    }
}

// Under any locale of the player's the dialog program reads and writes UTF-8, and its own words
// (gettext's) stay in the player's language: Japanese under ja_JP.eucJP, installed or not; none
// under C and POSIX. The answer arrives whole.
TEST_F(DialogProgramTest, TheDialogProgramRunsInUtf8InThePlayersLanguageUnderAnyLocale) {
    // キャンセル, zenity's Japanese "Cancel"
    const std::string japanese = "\xe3\x82\xad\xe3\x83\xa3\xe3\x83\xb3\xe3\x82\xbb\xe3\x83\xab";
    const struct {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* language;
        std::string words;
    } locales[] = {
        {nullptr, nullptr, "C", nullptr, "Cancel"},
        {"C", nullptr, "ja_JP.UTF-8", nullptr, "Cancel"},
        {"POSIX", nullptr, nullptr, nullptr, "Cancel"},
        {"C", nullptr, nullptr, "ja", "Cancel"},  // gettext reads no LANGUAGE under C
        {nullptr, nullptr, nullptr, nullptr, "Cancel"},
        {nullptr, nullptr, "ja_JP.eucJP", nullptr, japanese},
        {"ja_JP.eucJP", nullptr, "C", nullptr, japanese},
        {nullptr, "ja_JP.eucJP", "C", nullptr, japanese},  // a C character type, Japanese words
        {nullptr, nullptr, "C.UTF-8", nullptr, "Cancel"},
        {nullptr, nullptr, "qq_QQ.UTF-8", nullptr, "Cancel"},  // not installed, and no words in that language
    };
    // The entry's default text comes back as the answer: 名前です
    const std::string name = "\xe5\x90\x8d\xe5\x89\x8d\xe3\x81\xa7\xe3\x81\x99";
    FakeDialogProgram("for a; do case \"$a\" in --entry-text=*) text=${a#--entry-text=};; esac; done; "
                      "printf '%s %s %s\\n' \"$(locale charmap 2>/dev/null)\" "
                      "\"$(TEXTDOMAINDIR=/usr/share/locale gettext -d zenity Cancel)\" \"$text\"");
    for (const auto& l : locales) {
        SCOPED_TRACE(std::string("LC_ALL=") + (l.lcAll ? l.lcAll : "") + " LC_MESSAGES=" +
                     (l.lcMessages ? l.lcMessages : "") + " LANG=" + (l.lang ? l.lang : "") +
                     " LANGUAGE=" + (l.language ? l.language : ""));
        EnvOverride all("LC_ALL", l.lcAll), ctype("LC_CTYPE", nullptr), messages("LC_MESSAGES", l.lcMessages),
            lang("LANG", l.lang), language("LANGUAGE", l.language);
        const TextDialogResult r = PlatformTextInputDialog("Name", "Your name?", Utf8ToSjis(name).value(), false);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(SjisToUtf8(r.textSjis).value_or("(not Shift-JIS)"), "UTF-8 " + l.words + " " + name);
    }
}
