// Menus built from the menu tree: items, grayed and checked states, separators, hidden items,
// submenus and the limit of 127 menus; the item priority arithmetic; the popup request answered by
// the player; the window menu bar through the display modes; the tray icon.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "core/windows/menus/menu_commands.h"
#include "core/windows/menus/menu_display.h"
#include "core/windows/menus/menu_item.h"
#include "core/windows/menus/tray_icon.h"
#include "core/windows/window_messages.h"
#include "platform/menus/menu_headless.h"
#include "tests/core/windows/window_fixture.h"

namespace {

class MenuTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        ResetHeadlessMenus();
        ResetTrayIcon();
        ASSERT_EQ(AttachMenuTreePayload(), 0);
        InstallWindowMenuHooks();
        ASSERT_EQ(CreateMenuBarWindow(), 1);
    }
    void TearDown() override {
        DestroyAllMenus();
        ResetHeadlessMenus();
        WindowFixture::TearDown();
    }

    // An item below "M0"; path ends in "/" for a group.
    static void Item(const std::string& path, const std::string& caption, int64_t priority, int64_t id = 0) {
        MenuItemArgs a;
        a.path = path;
        a.caption = caption;
        a.priority = priority;
        a.id = id;
        ASSERT_EQ(MenuItemCommand(a), 0) << path;
    }
    static MenuItem* ItemAt(const std::string& path, bool group = false) {
        return NodeMenuItem(FindNode(g_MenuTree.root, "M0/" + path, group ? kFindGroup : kFindLeaf));
    }
    static PlatformMenuItem Entry(std::string caption, uint32_t id, bool grayed = false, bool checked = false,
                                  int submenu = -1) {
        PlatformMenuItem e;
        e.caption = std::move(caption);
        e.id = id;
        e.grayed = grayed;
        e.checked = checked;
        e.submenu = submenu;
        return e;
    }
    static PlatformMenuItem Separator(uint32_t id) {
        PlatformMenuItem e;
        e.id = id;
        e.separator = e.grayed = true;
        return e;
    }
    static ObjectNode* Node(const std::string& path) { return FindNode(g_MenuTree.root, path, kFindAny); }
};

TEST_F(MenuTest, BuildTurnsTheTreeIntoMenus) {
    Item("bar/", "Bar", 1);
    Item("bar/file/", "File", 1, 10);
    Item("bar/file/open", "Open", 1, 100);
    Item("bar/file/quit", "Quit", 2, 0x12345678'9ABCLL);
    Item("bar/sep", "", 2, 7);
    Item("bar/off", "Off", 3, 300);
    Item("bar/hidden", "Hidden", 4, 400);
    Item("bar/empty/", "Empty group", 5, 500);
    MenuItemArgs change;
    change.path = "bar/off";
    change.enabled = 0;
    change.checked = 1;
    ASSERT_EQ(MenuItemCommand(change), 0);
    change = {};
    change.path = "bar/hidden";
    change.visible = 0;
    ASSERT_EQ(MenuItemCommand(change), 0);

    DestroyMenus(kMenuSetWindow);
    CreateMenuInSlot(kMenuSetWindow, 0);
    ASSERT_EQ(BuildMenu(kMenuSetWindow, Node("M0/bar")), 0);
    const PlatformMenuTree tree = MenuSetTree(kMenuSetWindow);
    ASSERT_EQ(tree.menus.size(), 2u);
    // A captioned group with children is a submenu; an empty caption a grayed separator; a
    // disabled checked item grayed and checked; a hidden item takes no place; a group without
    // children a plain item.
    EXPECT_EQ(tree.menus[0], (std::vector<PlatformMenuItem>{Entry("File", 10, false, false, 1), Separator(7),
                                                            Entry("Off", 300, true, true), Entry("Empty group", 500)}));
    // The id keeps its low 32 bits.
    EXPECT_EQ(tree.menus[1], (std::vector<PlatformMenuItem>{Entry("Open", 100), Entry("Quit", 0x56789ABCu)}));
    EXPECT_EQ(g_MenuHandles[kMenuSetWindow].counter, 2);
}

TEST_F(MenuTest, ABuildOfMoreThan127MenusFails) {
    // "wide" and n groups with one item each: n + 1 menus.
    auto wide = [](int groups) {
        EXPECT_EQ(MenuDeleteCommand("wide/"), 0);
        Item("wide/", "w", 1);
        for (int i = 1; i <= groups; ++i) {
            const std::string g = "wide/g" + std::to_string(i);
            Item(g + "/", "g", i);
            Item(g + "/x", "x", 1, i);
        }
        DestroyMenus(kMenuSetWindow);
        CreateMenuInSlot(kMenuSetWindow, 0);
        return BuildMenu(kMenuSetWindow, Node("M0/wide"));
    };
    EXPECT_EQ(wide(126), 0);
    EXPECT_EQ(MenuSetTree(kMenuSetWindow).menus.size(), 127u);
    EXPECT_EQ(wide(127), -1);
}

struct PriorityCase {
    uint8_t op;
    int64_t current, value, expected;
};

TEST(MenuItemPriority, ArithmeticTable) {
    constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
    const PriorityCase cases[] = {
        {0, 5, 42, 42},                    // = takes the value
        {0, 5, 0x1'0000'0005LL, 5},        // kept as 32 bits
        {0, 5, 0xFFFF'FFFFLL, -1},         // sign-extended
        {1, 3, 4, 7},                      // += in 32 bits
        {1, 0x7FFF'FFFF, 1, INT32_MIN},    // wraps
        {1, 3, -10, -7},                   // += has no floor
        {2, 3, 5, 1},                      // -= never below 1
        {2, 10, 4, 6},
        {2, INT32_MIN, 1, 1},              // in 64 bits: below 1, not a 32-bit wrap
        {2, INT32_MIN, kMax64, INT32_MIN + 1},  // a 64-bit wrap, positive, cut to 32 bits
        {3, 3, 4, 12},                     // *=
        {3, 3, -4, 1},
        {3, 0x4000'0000, 4, 0},            // 2^32 in 64 bits is 0 in 32
        {3, 2, kMax64, 1},                 // wraps to -2, raised to 1
        {4, 12, 5, 2},                     // /=
        {4, 12, 0, 12},                    // /= 0 keeps it
        {4, 12, -3, 1},
        {4, 0x1'0000'000CLL, 0, 12},       // the current value's low 32 bits
        {9, 12, 5, 12},                    // an unknown operator changes nothing
    };
    for (const PriorityCase& c : cases)
        EXPECT_EQ(MenuItemPriority(c.op, c.current, c.value), c.expected)
            << "op " << int(c.op) << " current " << c.current << " value " << c.value;
}

TEST_F(MenuTest, ItemsAreCreatedChangedAndRefused) {
    Item("file/", "File", 5);
    MenuItemArgs sub;
    sub.path = "file/";
    sub.priority = 5;
    sub.priorityOp = 2;
    ASSERT_EQ(MenuItemCommand(sub), 0);
    EXPECT_EQ(Node("M0/file")->priority, 1) << "5 - 5 is raised to 1";

    // A new item needs a caption and a priority.
    MenuItemArgs bare;
    bare.path = "file/new";
    bare.priority = 1;
    EXPECT_EQ(MenuItemCommand(bare), -1);
    bare.caption = "New";
    bare.priority.reset();
    EXPECT_EQ(MenuItemCommand(bare), -1);
    std::vector<ErrorCode> codes;
    for (const ErrorReport& r : GetErrorReports()) codes.push_back(r.code);
    EXPECT_EQ(codes, (std::vector<ErrorCode>{100260, 100240}));
    EXPECT_EQ(Node("M0/file/new"), nullptr);

    // A new item's base is 1: "+= 4" makes 5.
    ResetErrorReporting();
    bare.priority = 4;
    bare.priorityOp = 1;
    ASSERT_EQ(MenuItemCommand(bare), 0);
    EXPECT_EQ(Node("M0/file/new")->priority, 5);
    const MenuItem* item = ItemAt("file/new");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->visible, 1);
    EXPECT_EQ(item->enabled, 256);
    EXPECT_EQ(item->checked, 0);

    // A long caption is cut at a character boundary: 259 "a" and a two-byte character do not fit
    // with a second one.
    std::string longCaption(259, 'a');
    longCaption += "\x82\xa0\x82\xa0";
    MenuItemArgs rename;
    rename.path = "file/new";
    rename.caption = longCaption;
    ASSERT_EQ(MenuItemCommand(rename), 0);
    EXPECT_EQ(ItemAt("file/new")->Caption(), std::string(259, 'a'));
}

TEST_F(MenuTest, DeleteTakesGroupsWithTheirItemsButNeverTheTopGroup) {
    Item("file/", "File", 1);
    Item("file/open", "Open", 1, 100);
    Item("file/more/", "More", 2);
    Item("file/more/x", "X", 1, 5);
    Item("edit", "Edit", 2, 6);
    ASSERT_EQ(MenuDeleteCommand("file/"), 0);
    EXPECT_EQ(Node("M0/file"), nullptr);
    EXPECT_NE(Node("M0/edit"), nullptr);
    EXPECT_EQ(MenuDeleteCommand("gone"), 0);
    EXPECT_EQ(MenuDeleteCommand(":M0/"), 0);
    EXPECT_EQ(MenuDeleteCommand(":/"), 0);
    EXPECT_NE(Node("M0"), nullptr);
    EXPECT_NE(Node("M0/edit"), nullptr);
}

TEST_F(MenuTest, PopupChoiceBecomesTheLastMenuCommandAndDismissingMakesIt0) {
    Item("file/", "File", 1);
    Item("file/open", "Open", 10, 100);
    Item("file/close", "Close", 11, 101);
    MenuItemArgs off;
    off.path = "file/close";
    off.enabled = 0;
    ASSERT_EQ(MenuItemCommand(off), 0);
    SetHeadlessCursorPos(300, 200);

    PushHeadlessMenuChoice(100);
    ASSERT_EQ(PopupMenuCommand("file/", 1), 0);
    EXPECT_EQ(g_WindowEvents.popupRequest, 1);
    ShowPendingPopupMenu();
    EXPECT_EQ(g_WindowEvents.popupRequest, 0);
    Pump();
    EXPECT_EQ(g_WindowEvents.lastMenuCommand, 100u);
    std::vector<HeadlessPopupRecord> popups = HeadlessPopups();
    ASSERT_EQ(popups.size(), 1u);
    // The popup opens at the pointer, showing that group's items.
    EXPECT_EQ(popups[0].x, 300);
    EXPECT_EQ(popups[0].y, 200);
    EXPECT_EQ(popups[0].owner, Main()->windowHandle);
    EXPECT_EQ(popups[0].tree.menus[static_cast<size_t>(popups[0].root)],
              (std::vector<PlatformMenuItem>{Entry("Open", 100), Entry("Close", 101, true)}));

    // Nothing chosen, or a grayed item that cannot be chosen: 0.
    for (uint32_t choice : {0u, 101u}) {
        g_WindowEvents.lastMenuCommand = 55;
        PushHeadlessMenuChoice(choice);
        ASSERT_EQ(PopupMenuCommand("file/", 1), 0);
        ShowPendingPopupMenu();
        Pump();
        EXPECT_EQ(g_WindowEvents.lastMenuCommand, 0u) << choice;
    }

    // A missing node, no trigger or a trigger other than 1 ask for nothing.
    ASSERT_EQ(PopupMenuCommand("nothing/", 1), 0);
    ASSERT_EQ(PopupMenuCommand("file/", std::nullopt), 0);
    ASSERT_EQ(PopupMenuCommand("file/", 2), 0);
    EXPECT_EQ(g_WindowEvents.popupRequest, 0);
    EXPECT_EQ(HeadlessPopups().size(), 3u);
}

TEST_F(MenuTest, WindowMenuBarFollowsTheWindowIntoFullScreenAndBack) {
    Item("bar/", "Bar", 1);
    Item("bar/game", "Game", 1, 1);
    std::strcpy(Main()->menuName, "M0/bar");
    ASSERT_EQ(SetWindowMenu(Main()->menuName, Main()), 0);
    const PlatformWindow w = Main()->windowHandle;
    ASSERT_TRUE(HeadlessMenuBar(w).has_value());
    EXPECT_EQ(HeadlessMenuBar(w)->menus[0], (std::vector<PlatformMenuItem>{Entry("Game", 1)}));

    // Snapshots: a changed tree changes nothing until the next build.
    Item("bar/more", "More", 2, 2);
    EXPECT_EQ(HeadlessMenuBar(w)->menus[0].size(), 1u);

    ASSERT_EQ(SetFullScreen(true), 1);
    Pump();
    EXPECT_FALSE(HeadlessMenuBar(w).has_value());
    EXPECT_EQ(HeadlessFullScreenMenuBar().menus[0].size(), 2u);

    // The bar comes out while the pointer is near the top and goes (the picture drawn again) once
    // it leaves.
    Main()->mouseY = 5;
    const ScreenRect client = *GetPlatformWindowClientRect(w);
    SetHeadlessCursorPos(client.x + 10, client.y + 5);
    UpdateFullScreenMenuBar();
    EXPECT_TRUE(FullScreenMenuBarShown());
    EXPECT_TRUE(PlatformMenuBarWindowShown());
    Main()->mouseY = 300;
    SetHeadlessCursorPos(client.x + 10, client.y + 300);
    UpdateFullScreenMenuBar();
    EXPECT_FALSE(FullScreenMenuBarShown());

    ASSERT_EQ(SetFullScreen(false), 1);
    Pump();
    EXPECT_EQ(HeadlessFullScreenMenuBar().menus.size(), 0u);
    ASSERT_TRUE(HeadlessMenuBar(w).has_value());
    EXPECT_EQ(HeadlessMenuBar(w)->menus[0].size(), 2u);

    // An empty name takes the bar off.
    ASSERT_EQ(SetWindowMenu("", Main()), 0);
    EXPECT_FALSE(HeadlessMenuBar(w).has_value());
    EXPECT_EQ(g_MenuHandles[kMenuSetWindow].slots[0], nullptr);
}

TEST_F(MenuTest, TrayIconKeepsItsStateAndTakesOnlyA16By16Layer) {
    Picture("W0/big", 0, 0, 32, 32, [](int, int) { return 0xFF000000u; });
    Picture("W0/small", 0, 0, 16, 16, [](int, int) { return 0xFF302010u; });
    Item("tray/", "Tray", 1);
    Item("tray/show", "Show", 1, 7);

    TrayIconArgs a;
    a.on = 1;
    a.tooltip = std::string(70, 't');
    a.icon = "big";
    a.menu = "tray/";
    ASSERT_EQ(TrayIconCommand(a), 0);
    ASSERT_EQ(HeadlessMessageBoxRequests().size(), 1u);
    // "ICON ERR.\r\nレイヤサイズが 16x16 ではありません。", without caption
    EXPECT_EQ(HeadlessMessageBoxRequests()[0].textSjis,
              "ICON ERR.\r\n\x83\x8c\x83\x43\x83\x84\x83T\x83\x43\x83Y\x82\xaa 16x16 \x82\xc5\x82\xcd\x82\xa0\x82\xe8"
              "\x82\xdc\x82\xb9\x82\xf1\x81\x42");
    EXPECT_EQ(HeadlessMessageBoxRequests()[0].captionSjis, "");
    HeadlessTrayRecord tray = HeadlessTray();
    EXPECT_TRUE(tray.shown);
    EXPECT_TRUE(tray.icon.programIcon);
    EXPECT_EQ(tray.icon.tooltip, std::string(63, 't'));
    EXPECT_EQ(tray.icon.id, 123);
    EXPECT_EQ(tray.adds, 1);
    EXPECT_EQ(g_TrayIcon.record.size, 88u);
    EXPECT_EQ(g_TrayIcon.record.callbackMessage, 0x40Au);

    // Again with the small layer: the shown icon is modified to that picture; the tooltip stays.
    a.tooltip.reset();
    a.icon = "small";
    a.menu.reset();
    ASSERT_EQ(TrayIconCommand(a), 0);
    tray = HeadlessTray();
    EXPECT_EQ(tray.modifies, 1);
    EXPECT_FALSE(tray.icon.programIcon);
    ASSERT_EQ(tray.icon.picture.size(), 16u * 16u * 4u);
    EXPECT_EQ(tray.icon.picture[2], 0x30);
    EXPECT_EQ(tray.icon.tooltip, std::string(63, 't'));

    // A right-button release on the icon opens its menu at the pointer.
    SetHeadlessCursorPos(1900, 1060);
    PushHeadlessMenuChoice(7);
    InjectWindowEvent(MakeWindowEvent(WindowEventKind::TrayNotify, Main()->windowHandle, kTrayIconId, kTrayRightUp));
    Pump();
    EXPECT_EQ(g_WindowEvents.popupRequest, 2);
    ShowPendingPopupMenu();
    Pump();
    EXPECT_EQ(g_WindowEvents.lastMenuCommand, 7u);
    EXPECT_EQ(HeadlessPopups().back().x, 1900);

    // A layer that does not exist ends the command before anything else.
    TrayIconArgs off;
    off.on = 0;
    off.icon = "none";
    ASSERT_EQ(TrayIconCommand(off), 0);
    EXPECT_TRUE(HeadlessTray().shown);
    off.icon.reset();
    ASSERT_EQ(TrayIconCommand(off), 0);
    EXPECT_FALSE(HeadlessTray().shown);
    EXPECT_EQ(g_TrayIcon.shown, 0);
    EXPECT_TRUE(g_TrayIcon.layerIcon.empty());
}

}  // namespace

namespace {

TEST_F(MenuTest, TheTrayIconAndTheWindowMenusGoWithTheMainWindow) {
    Item("bar/", "Bar", 1);
    Item("bar/game", "Game", 1, 1);
    ASSERT_EQ(SetWindowMenu("M0/bar", Main()), 0);
    TrayIconArgs a;
    a.on = 1;
    ASSERT_EQ(TrayIconCommand(a), 0);
    ASSERT_TRUE(HeadlessTray().shown);
    Main()->closeMode = kCloseAsk;
    CloseScreenWindow(Main());
    EXPECT_FALSE(HeadlessTray().shown);
    EXPECT_EQ(HeadlessTray().removes, 1);
    EXPECT_EQ(g_TrayIcon.shown, 0);
    EXPECT_EQ(g_MenuHandles[kMenuSetWindow].slots[0], nullptr);
    EXPECT_TRUE(QuitMessagePosted());
}

}  // namespace
