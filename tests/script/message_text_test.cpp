// The message text: appends of literal and printed texts with their width codes, the limits, the
// message end and the clear when the ending task runs again.
#include <gtest/gtest.h>

#include <string>

#include "script/message_text.h"
#include "tests/script/script_run_fixture.h"

namespace script_test {
namespace {

using V = std::vector<int64_t>;

class MessageTextTest : public ScriptRunTest {
protected:
    void SetUp() override {
        ScriptRunTest::SetUp();
        // The reserved msg_text and msg_codes reads and writes, and the message end, are routed to
        // this module's functions through the host, so scripts see the same buffer the tests
        // inspect.
        InitMessageText();
        RegisterMessageTextCommands();
        ReservedValueHost reserved;
        reserved.messageText = ReadMessageText;
        reserved.messageCodes = ReadMessageCodes;
        reserved.replaceMessageText = ReplaceMessageText;
        reserved.replaceMessageCodes = ReplaceMessageCodes;
        reserved.endMessage = EndMessageText;
        SetReservedValueHost(reserved);
    }
    void TearDown() override {
        // Clears the hook that ConnectClear may have installed, so it does not outlive this test.
        SetInterpreterHost({});
        ScriptRunTest::TearDown();
    }
    static void ConnectClear() {
        InterpreterHost host;
        // This hook clears the message when the task that ended it runs again; without it a
        // pending message would never be emptied.
        host.clearMessageText = [] { ClearMessageText(); };
        SetInterpreterHost(host);
    }
    // Builds the text from byteCount, not up to a terminator, so an embedded NUL would show.
    static std::string Text() { return std::string(g_MessageText->text.get(), g_MessageText->byteCount); }
};

TEST_F(MessageTextTest, LiteralAndPrintedTextsAppendWithTheirCodes) {
    ConnectClear();
    // "あ" (0x82 0xA0) and "い" (0x82 0xA2) are double-byte characters.
    Start(".script main.txt\n"
          "*SYSTEM_START\n"
          "  text \"\\x82\\xA0\\x82\\xA2A\"\n"
          "  print -42\n"
          "  print 1.5\n"
          "  print \"A\\tB\"\n"
          "  tracetext msg_text\n"
          "  tracetext msg_codes\n"
          "  endmsg\n"
          "  tracetext msg_text + \"|\" + msg_codes\n"
          "  wait frames=1000000\n");
    RunTaskPasses();
    ASSERT_EQ(Texts().size(), 2u) << LastErrorCode();
    EXPECT_EQ(Texts()[0], "\x82\xA0\x82\xA2" "A-421.500000A B");
    // One code per character: '2' for a double-byte character and '1' otherwise. The real prints
    // as "1.500000" (eight codes) and the tab prints as a space.
    EXPECT_EQ(Texts()[1], "221" "111" "11111111" "111");
    EXPECT_EQ(ReadMessageCodes(), "221" "111" "11111111" "111" "E") << "the message end adds E and the task yields";
    // endmsg marks the message pending. The next pass runs the clear hook before the task
    // continues, so the final trace sees an empty text and codes.
    EXPECT_EQ(g_MessageText->pending, 1);
    RunTaskPasses();
    ASSERT_EQ(Texts().size(), 3u);
    EXPECT_EQ(Texts()[2], "|") << "the ending task ran again: the message was cleared first";
}

TEST_F(MessageTextTest, WithoutAMessageEndTheTextKeepsGrowingAcrossPasses) {
    ConnectClear();
    Start(".script main.txt\n"
          "*SYSTEM_START\n"
          "  text \"ab\"\n"
          "  wait frames=1\n"
          "  text \"c\"\n"
          "  wait frames=1000000\n");
    RunTaskPasses();
    RunTaskPasses();
    // The text from both frames is joined because no endmsg made it pending, so nothing cleared
    // it.
    EXPECT_EQ(Text(), "abc");
    EXPECT_EQ(ReadMessageCodes(), "111");
}

TEST_F(MessageTextTest, LimitsOfLiteralAndPrintedTexts) {
    struct Case {
        int32_t before;
        size_t length;
        bool printed;
        ErrorCode error;  // 0: appended
    };
    // A literal may bring the total to 8190 (8180 + 10) but not to 8191. A printed text is one
    // byte tighter: 8189 fits and 8190 fails. A single printed piece is capped at 1024 bytes.
    const Case cases[] = {
        {8180, 10, false, 0},      {8180, 11, false, 102000}, {8180, 9, true, 0},
        {8180, 10, true, 102000},  {0, 1024, true, 0},        {0, 1025, true, 102030},
    };
    for (const Case& c : cases) {
        // Each row starts from an empty message with no recorded error and the quit flag down, so
        // a fatal error from an earlier row cannot leak into this one.
        InitMessageText();
        ResetErrorReporting();
        g_QuitFlag.store(0);
        ASSERT_EQ(AppendMessageLiteral(std::string(static_cast<size_t>(c.before), 'x')), 0);
        const std::string piece(c.length, 'y');
        const int result = c.printed ? AppendMessagePrinted(piece) : AppendMessageLiteral(piece);
        SCOPED_TRACE(testing::Message() << c.before << " + " << c.length << (c.printed ? " printed" : " literal"));
        if (c.error == 0) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(g_MessageText->byteCount, c.before + static_cast<int32_t>(c.length));
            // Every byte here is a single-byte 'x' or 'y', so the code count equals the byte
            // count.
            EXPECT_EQ(g_MessageText->codeCount, g_MessageText->byteCount);
            EXPECT_EQ(g_MessageText->text[g_MessageText->byteCount], '\0');
        } else {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(LastErrorCode(), c.error);
            EXPECT_TRUE(LastErrorFatal());
            EXPECT_EQ(g_MessageText->byteCount, c.before) << "nothing appended";
            EXPECT_EQ(g_MessageText->codeCount, c.before);
        }
    }
}

TEST_F(MessageTextTest, PrintedControlBytesBecomeSpacesAndALoneLeadByteIsDropped) {
    // The tab and 0x7F become spaces. 0x82 0xA0 stays as one character coded 2. The trailing 0x82
    // has no second byte, so it is dropped with no code.
    ASSERT_EQ(AppendMessagePrinted("A\tB\x7F\x82\xA0" "C\x82"), 0);
    EXPECT_EQ(Text(), "A B \x82\xA0" "C");
    EXPECT_EQ(ReadMessageCodes(), "111121");
}

TEST_F(MessageTextTest, MessageEndsBeyondTheCodeBufferAreDropped) {
    ASSERT_EQ(AppendMessageLiteral(std::string(8190, 'x')), 0);
    EndMessageText();
    // The first end uses the last free code slot, and the second finds no room.
    EndMessageText();  // no room left: the last code byte stays the terminator
    EXPECT_EQ(g_MessageText->codeCount, kMessageCodesMax);
    EXPECT_EQ(g_MessageText->codes[kMessageCodesMax - 1], 'E');
    EXPECT_EQ(g_MessageText->codes[kMessageCodesMax], '\0');
    EXPECT_EQ(ReadMessageCodes().size(), static_cast<size_t>(kMessageCodesMax));
}

TEST_F(MessageTextTest, ClearEmptiesOnlyAPendingMessage) {
    // A message that was not ended is not pending, so the plain clear below leaves it alone.
    ASSERT_EQ(AppendMessageLiteral("abc"), 0);
    ClearMessageText();
    EXPECT_EQ(Text(), "abc") << "not pending: unchanged";
    EndMessageText();
    ClearMessageText();
    EXPECT_EQ(g_MessageText->byteCount, 0);
    EXPECT_EQ(ReadMessageText(), "");
    EXPECT_EQ(ReadMessageCodes(), "");
    ASSERT_EQ(AppendMessageLiteral("d"), 0);
    ForceClearMessageText();
    EXPECT_EQ(ReadMessageText(), "") << "the forced clear always empties";
}

TEST_F(MessageTextTest, WritingTheReservedTextsCopiesOverTheStartAndKeepsTheCounts) {
    ASSERT_EQ(AppendMessageLiteral("abcdef"), 0);
    // The text reads back as "XY" while byteCount stays 6, so the read stops at the terminator
    // written after the copy, not at the count.
    ReplaceMessageText("XY");
    EXPECT_EQ(ReadMessageText(), "XY");
    EXPECT_EQ(g_MessageText->byteCount, 6);
    ReplaceMessageCodes("E");
    EXPECT_EQ(ReadMessageCodes(), "E");
    EXPECT_EQ(g_MessageText->codeCount, 6);
}

TEST_F(MessageTextTest, StartValuesMirrorTextStyleSlotZero) {
    const MessageText& m = *g_MessageText;
    // These values are checked straight after SetUp's InitMessageText, before any append.
    EXPECT_EQ(V({m.size, m.height, m.colour, m.gradientColour, m.gradientType, m.direction, m.bold, m.keepBackground,
                 m.renderMode, m.pending}),
              V({20, 20, 0xFFFFFF, -1, 1, 0, 0, 0, 1, 0}));
}

}  // namespace
}  // namespace script_test
