// The qkasm program as an author runs it: its command list marks the arguments that take a variable,
// and its refusals name the source file and line.
#include <gtest/gtest.h>

#include <string>

#include "platform/temp_folder.h"
#include "tests/support/command_output.h"

namespace {

// Runs the built qkasm with its standard output and error (arguments quoted for the shell); the
// exit status goes into status.
std::string RunQkasm(const std::string& arguments, int& status) {
    return CommandOutput(std::string(QOKARI_TEST_BINARY_DIR) + "/tools/qkasm " + arguments, status);
}

// The lines of one command's arguments in the list.
std::string CommandBlock(const std::string& list, const std::string& header) {
    const size_t start = list.find(header);
    if (start == std::string::npos) return {};
    const size_t end = list.find("\n1", start + header.size());  // the next slot's line
    return list.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

TEST(QkasmProgram, CommandListMarksArgumentsThatTakeAVariable) {
    int status = -1;
    const std::string list = RunQkasm("--commands", status);
    ASSERT_EQ(status, 0) << list;
    EXPECT_EQ(CommandBlock(list, "116 system\n"),
              "116 system\n"
              "        0 code           int\n"
              "        1 result         int variable\n"
              "        2 n1             int variable\n"
              "        3 n2             int variable\n"
              "        4 n3             int variable\n"
              "        5 n4             int variable\n"
              "       22 s1             int variable\n"
              "       23 s2             int variable\n"
              "       24 s3             int variable");
    EXPECT_NE(CommandBlock(list, " 60 math\n").find("        0 result         int variable\n"), std::string::npos) << list;
    EXPECT_EQ(CommandBlock(list, "104 wait\n").find("variable"), std::string::npos) << list;
}

TEST(QkasmProgram, RefusalsNameTheSourceFileAndLine) {
    TempFolder work;
    work.WriteFile("scene.qks",
                   ".var str p = \".\"\n.script main.txt\n*SYSTEM_START\n"
                   "  system code=21, s1=p, n1=1\n"
                   "  text \"\xef\xbd\xb1\xe3\x82\xa2\"\n"
                   "  nop\n");
    int status = -1;
    const std::string file = work / "scene.qks";
    const std::string output = RunQkasm("-o '" + (work / "game") + "' '" + file + "'", status);
    EXPECT_NE(status, 0);
    EXPECT_EQ(output, file + ":4: argument n1 of system takes a variable, not 1: the command uses the variable element "
                             "the argument names\n" +
                          file + ":5: half-width katakana \"\xef\xbd\xb1\" (U+FF71) cannot be read by the engine: "
                                 "write it full-width\n");
}
