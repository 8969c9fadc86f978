// SDL menus. A window's menu bar is drawn in a strip above its client area (the bar of full screen
// over the top of the picture); a click on a title opens that title's menu below it. A popup is a borderless window of its own (a cascade of them for
// submenus) driven by a modal loop that keeps serving the window thread's requests, so a game
// thread that presents meanwhile is not blocked; the other windows' events wait and are put back
// afterwards. Captions are drawn through the caption seam, or with the menus' own font.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/input/input_source.h"
#include "platform/menus/menu_backend.h"
#include "platform/menus/menu_font.h"
#include "platform/text/cp932.h"
#include "platform/window/sdl_window_hooks.h"
#include "platform/window/window_backend.h"
#include "platform/window/window_requests.h"

namespace {
constexpr int kBarHeight = kPlatformMenuBarHeight;
constexpr int kItemHeight = 20;
constexpr int kSeparatorHeight = 8;
constexpr int kBorder = 2;
constexpr int kTitlePad = 8;
constexpr int kTextLeft = 22;
constexpr int kArrowRoom = 22;
constexpr int kMinPopupWidth = 120;
constexpr int kTextTop = 3;
constexpr int kArmDistance = 3;  // the pointer must move this far before a release chooses
constexpr Uint32 kWaitMs = 15;
constexpr uint32_t kBack = 0xF0F0F0, kText = 0x000000, kGrayText = 0x8C8C8C, kHover = 0x3399FF,
                   kHoverText = 0xFFFFFF, kEdge = 0x9A9A9A;

// A BGRA picture that menus are drawn into before they go to a renderer.
struct Canvas {
    int width, height;
    std::vector<uint8_t> px;
    Canvas(int w, int h) : width(std::max(w, 1)), height(std::max(h, 1)), px(size_t(width) * size_t(height) * 4) {}
    void Fill(int x, int y, int w, int h, uint32_t color) {
        const int x0 = std::max(x, 0), y0 = std::max(y, 0);
        const int x1 = std::min(x + w, width), y1 = std::min(y + h, height);
        for (int yy = y0; yy < y1; ++yy)
            for (int xx = x0; xx < x1; ++xx) {
                uint8_t* p = &px[(size_t(yy) * size_t(width) + size_t(xx)) * 4];
                p[0] = color & 0xFF;
                p[1] = (color >> 8) & 0xFF;
                p[2] = (color >> 16) & 0xFF;
                p[3] = 0xFF;
            }
    }
};

// The caption as shown: "&" marks a mnemonic and is not drawn ("&&" is one "&").
std::string Shown(const std::string& caption) {
    std::string out;
    for (size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&' && i + 1 < caption.size()) ++i;
        out += caption[i];
    }
    return out;
}

int Caption(const std::string& sjis, Canvas* c, int x, int y, uint32_t color) {
    const std::string text = Shown(sjis);
    uint8_t* px = c ? c->px.data() : nullptr;
    const int w = c ? c->width : 0, h = c ? c->height : 0;
    const size_t stride = size_t(w) * 4;
    if (MenuCaptionDrawer drawer = GetMenuCaptionDrawer()) return drawer(text, px, w, h, stride, x, y, color);
    return DrawMenuFontText(SjisToUtf8Lossy(text), px, w, h, stride, x, y, color);
}

void Blit(SDL_Renderer* r, const Canvas& c, int x, int y) {
    SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, c.width, c.height);
    if (!t) return;
    SDL_UpdateTexture(t, nullptr, c.px.data(), c.width * 4);
    SDL_Rect d{x, y, c.width, c.height};
    SDL_RenderCopy(r, t, nullptr, &d);
    SDL_DestroyTexture(t);
}

// ---- The bar ----

struct TitleBox {
    int x = 0, width = 0;
    size_t item = 0;
};

std::vector<TitleBox> LayoutBar(const PlatformMenuTree& bar) {
    std::vector<TitleBox> boxes;
    if (bar.menus.empty()) return boxes;
    int x = kBorder;
    for (size_t i = 0; i < bar.menus[0].size(); ++i) {
        const PlatformMenuItem& item = bar.menus[0][i];
        if (item.separator) {
            x += kSeparatorHeight;
            continue;
        }
        const int w = Caption(item.caption, nullptr, 0, 0, 0) + 2 * kTitlePad;
        boxes.push_back({x, w, i});
        x += w;
    }
    return boxes;
}

Canvas DrawBar(const PlatformMenuTree& bar, int width, int hot) {
    Canvas c(width, kBarHeight);
    c.Fill(0, 0, width, kBarHeight, kBack);
    c.Fill(0, kBarHeight - 1, width, 1, kEdge);
    for (const TitleBox& box : LayoutBar(bar)) {
        const PlatformMenuItem& item = bar.menus[0][box.item];
        const bool lit = static_cast<int>(box.item) == hot;
        if (lit) c.Fill(box.x, 1, box.width, kBarHeight - 2, kHover);
        Caption(item.caption, &c, box.x + kTitlePad, kTextTop, item.grayed ? kGrayText : lit ? kHoverText : kText);
    }
    return c;
}

// ---- Popups ----

struct Level {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    int menu = 0;
    int x = 0, y = 0, width = 0, height = 0;
    int hover = -1;
    std::vector<int> tops;  // each item's top
};

bool Choosable(const PlatformMenuItem& item) { return !item.grayed && !item.separator; }

void Layout(const PlatformMenuTree& tree, Level& level) {
    const std::vector<PlatformMenuItem>& items = tree.menus[size_t(level.menu)];
    int y = kBorder, widest = 0;
    level.tops.clear();
    for (const PlatformMenuItem& item : items) {
        level.tops.push_back(y);
        y += item.separator ? kSeparatorHeight : kItemHeight;
        if (!item.separator) widest = std::max(widest, Caption(item.caption, nullptr, 0, 0, 0));
    }
    level.height = y + kBorder;
    level.width = std::max(kMinPopupWidth, widest + kTextLeft + kArrowRoom);
}

// Keeps the popup on the display that holds its corner.
void KeepOnDisplay(Level& level) {
    const int n = SDL_GetNumVideoDisplays();
    for (int i = 0; i < n; ++i) {
        SDL_Rect b;
        if (SDL_GetDisplayBounds(i, &b) != 0) continue;
        if (level.x < b.x || level.y < b.y || level.x >= b.x + b.w || level.y >= b.y + b.h) continue;
        level.x = std::max(b.x, std::min(level.x, b.x + b.w - level.width));
        level.y = std::max(b.y, std::min(level.y, b.y + b.h - level.height));
        return;
    }
}

void DrawLevel(const PlatformMenuTree& tree, const Level& level) {
    Canvas c(level.width, level.height);
    c.Fill(0, 0, level.width, level.height, kEdge);
    c.Fill(1, 1, level.width - 2, level.height - 2, kBack);
    const std::vector<PlatformMenuItem>& items = tree.menus[size_t(level.menu)];
    for (size_t i = 0; i < items.size(); ++i) {
        const PlatformMenuItem& item = items[i];
        const int top = level.tops[i];
        if (item.separator) {
            c.Fill(kBorder + 2, top + kSeparatorHeight / 2, level.width - 2 * kBorder - 4, 1, kEdge);
            continue;
        }
        const bool lit = static_cast<int>(i) == level.hover && Choosable(item);
        if (lit) c.Fill(kBorder, top, level.width - 2 * kBorder, kItemHeight, kHover);
        const uint32_t ink = item.grayed ? kGrayText : lit ? kHoverText : kText;
        if (item.checked)  // a tick: down then up
            for (int k = 0; k < 8; ++k) c.Fill(6 + k, top + (k < 3 ? 10 + k : 12 - (k - 2)), 2, 2, ink);
        Caption(item.caption, &c, kTextLeft, top + kTextTop, ink);
        if (item.submenu >= 0)  // a small arrow pointing right
            for (int k = 0; k < 4; ++k) c.Fill(level.width - 14 + k, top + 6 + k, 1, 8 - 2 * k, ink);
    }
    SDL_SetRenderDrawColor(level.renderer, 0, 0, 0, 255);
    SDL_RenderClear(level.renderer);
    Blit(level.renderer, c, 0, 0);
    SDL_RenderPresent(level.renderer);
}

bool Open(const PlatformMenuTree& tree, std::vector<Level>& levels, int menu, int x, int y) {
    if (menu < 0 || size_t(menu) >= tree.menus.size()) return false;
    Level level;
    level.menu = menu;
    level.x = x;
    level.y = y;
    Layout(tree, level);
    KeepOnDisplay(level);
    level.window = SDL_CreateWindow("", level.x, level.y, level.width, level.height,
                                    SDL_WINDOW_BORDERLESS | SDL_WINDOW_POPUP_MENU | SDL_WINDOW_ALWAYS_ON_TOP |
                                        SDL_WINDOW_SKIP_TASKBAR);
    if (!level.window) return false;
    level.renderer = SDL_CreateRenderer(level.window, -1, SDL_RENDERER_SOFTWARE);
    if (!level.renderer) {
        SDL_DestroyWindow(level.window);
        return false;
    }
    levels.push_back(level);
    return true;
}

void CloseFrom(std::vector<Level>& levels, size_t first) {
    while (levels.size() > first) {
        SDL_DestroyRenderer(levels.back().renderer);
        SDL_DestroyWindow(levels.back().window);
        levels.pop_back();
    }
}

Level* LevelOf(std::vector<Level>& levels, Uint32 windowId, size_t* index) {
    for (size_t i = 0; i < levels.size(); ++i)
        if (SDL_GetWindowID(levels[i].window) == windowId) {
            *index = i;
            return &levels[i];
        }
    return nullptr;
}

int ItemAt(const PlatformMenuTree& tree, const Level& level, int y) {
    const std::vector<PlatformMenuItem>& items = tree.menus[size_t(level.menu)];
    for (size_t i = 0; i < items.size(); ++i) {
        const int h = items[i].separator ? kSeparatorHeight : kItemHeight;
        if (y >= level.tops[i] && y < level.tops[i] + h) return items[i].separator ? -1 : static_cast<int>(i);
    }
    return -1;
}

// The hovered item of a level changed: its submenu opens beside it, any deeper one closes.
void Hover(const PlatformMenuTree& tree, std::vector<Level>& levels, size_t index, int item) {
    Level& level = levels[index];
    level.hover = item;
    const PlatformMenuItem* it = item >= 0 ? &tree.menus[size_t(level.menu)][size_t(item)] : nullptr;
    const bool sub = it && it->submenu >= 0 && !it->grayed;
    if (sub && levels.size() > index + 1 && levels[index + 1].menu == it->submenu) return;
    CloseFrom(levels, index + 1);
    if (sub) {
        const int x = levels[index].x + levels[index].width - kBorder;
        const int y = levels[index].y + levels[index].tops[size_t(item)] - kBorder;
        Open(tree, levels, it->submenu, x, y);
    }
}

// Keyboard: the next choosable item of the deepest level in that direction.
void Step(const PlatformMenuTree& tree, Level& level, int direction) {
    const std::vector<PlatformMenuItem>& items = tree.menus[size_t(level.menu)];
    const int n = static_cast<int>(items.size());
    int i = level.hover;
    for (int k = 0; k < n; ++k) {
        i = (i + direction + n) % n;
        if (Choosable(items[size_t(i)])) {
            level.hover = i;
            return;
        }
    }
}

int SdlButtonKey(uint8_t button) {
    switch (button) {
    case SDL_BUTTON_LEFT: return MouseButtonVirtualKey(kMouseLeft);
    case SDL_BUTTON_RIGHT: return MouseButtonVirtualKey(kMouseRight);
    case SDL_BUTTON_MIDDLE: return MouseButtonVirtualKey(kMouseMiddle);
    case SDL_BUTTON_X1: return MouseButtonVirtualKey(kMouseX1);
    case SDL_BUTTON_X2: return MouseButtonVirtualKey(kMouseX2);
    default: return 0;
    }
}

// Set from a signal handler: the open menu closes as if dismissed.
std::atomic<bool> g_DismissRequested{false};

// The bar whose title's menu a popup shows: moving the pointer onto another title switches to that
// title's menu, as desktop menu bars do.
struct BarTitles {
    uint32_t window = 0;
    const PlatformMenuTree* bar = nullptr;
    std::vector<TitleBox> boxes;
    size_t open = 0;  // the title whose menu is open
    int next = -1;    // set when the pointer moved onto another title with a menu
};

// The title under a point of the bar's window whose menu would replace the open one; -1 for none.
int OtherTitleAt(const BarTitles& bar, int x, int y) {
    if (y < 0 || y >= kBarHeight) return -1;
    for (const TitleBox& box : bar.boxes) {
        if (x < box.x || x >= box.x + box.width) continue;
        const PlatformMenuItem& title = bar.bar->menus[0][box.item];
        if (box.item == bar.open || title.grayed || title.submenu < 0) return -1;
        return static_cast<int>(box.item);
    }
    return -1;
}

uint32_t RunPopup(const PlatformMenuTree& tree, int root, int x, int y, BarTitles* bar = nullptr) {
    std::vector<Level> levels;
    if (!Open(tree, levels, root, x, y)) return 0;
    std::vector<SDL_Event> deferred;
    uint32_t chosen = 0;
    bool done = false, armed = false;
    int startX = 0, startY = 0;
    SDL_GetGlobalMouseState(&startX, &startY);
    auto choose = [&](size_t index, int item) {
        if (item < 0) return;
        const PlatformMenuItem& it = tree.menus[size_t(levels[index].menu)][size_t(item)];
        if (!Choosable(it)) return;
        if (it.submenu >= 0) {
            Hover(tree, levels, index, item);
            return;
        }
        chosen = it.id;
        done = true;
    };
    while (!done) {
        if (g_DismissRequested.exchange(false)) break;
        for (const Level& level : levels) DrawLevel(tree, level);
        // Polled, not waited for: SDL would wake its wait by sending an event to the newest window,
        // a popup that may be gone by the time the event arrives.
        SDL_Event e;
        if (SDL_PollEvent(&e) == 0) {
            ServeWindowRequestsUntil([] { return g_DismissRequested.load(); }, kWaitMs);
            continue;
        }
        ServeWindowRequests();
        size_t index = 0;
        switch (e.type) {
        case SDL_MOUSEMOTION:
            if (Level* level = LevelOf(levels, e.motion.windowID, &index)) {
                const int gx = level->x + e.motion.x, gy = level->y + e.motion.y;
                if (std::abs(gx - startX) + std::abs(gy - startY) > kArmDistance) armed = true;
                Hover(tree, levels, index, ItemAt(tree, *level, e.motion.y));
            } else if (bar && e.motion.windowID == bar->window) {
                bar->next = OtherTitleAt(*bar, e.motion.x, e.motion.y);
                done = bar->next >= 0;
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
            ClaimPlatformKey(SdlButtonKey(e.button.button));
            if (LevelOf(levels, e.button.windowID, &index))
                armed = true;
            else
                done = true;  // a click elsewhere dismisses the menu and is used up
            break;
        case SDL_MOUSEBUTTONUP:
            if (Level* level = LevelOf(levels, e.button.windowID, &index); level && armed)
                choose(index, ItemAt(tree, *level, e.button.y));
            break;
        case SDL_KEYDOWN:
            // The key is the menu's until released: still down when the menu closes, it must not
            // read as a press of the game's.
            ClaimPlatformKey(
                VirtualKeyForKeyPress(e.key.keysym.sym, e.key.keysym.scancode, KeyArrangementOf(SdlLayoutKey)));
            switch (e.key.keysym.sym) {
            case SDLK_ESCAPE: done = true; break;
            case SDLK_UP: Step(tree, levels.back(), -1); break;
            case SDLK_DOWN: Step(tree, levels.back(), 1); break;
            case SDLK_LEFT:
                if (levels.size() > 1) CloseFrom(levels, levels.size() - 1);
                break;
            case SDLK_RIGHT:
            case SDLK_RETURN:
            case SDLK_KP_ENTER: choose(levels.size() - 1, levels.back().hover); break;
            default: break;
            }
            break;
        case SDL_KEYUP:
        case SDL_TEXTINPUT: break;
        case SDL_WINDOWEVENT:
            if (!LevelOf(levels, e.window.windowID, &index)) deferred.push_back(e);
            break;
        case SDL_QUIT:
            deferred.push_back(e);
            done = true;
            break;
        default: deferred.push_back(e); break;
        }
    }
    CloseFrom(levels, 0);
    for (SDL_Event& e : deferred) SDL_PushEvent(&e);
    return chosen;
}

// ---- State ----

struct SdlMenuState {
    std::map<PlatformWindow, PlatformMenuTree> bars;
    PlatformWindow fullScreenOwner = 0;
    PlatformMenuTree fullScreenBar;
    bool fullScreenShown = false;
    bool hooked = false;
    PlatformWindow openWindow = 0;  // the bar whose title's menu is open, and that title
    int openTitle = -1;
};
SdlMenuState g_State;

const PlatformMenuTree* BarOf(PlatformWindow window) {
    if (window == g_State.fullScreenOwner && g_State.fullScreenShown)
        return g_State.fullScreenBar.menus.empty() ? nullptr : &g_State.fullScreenBar;
    auto it = g_State.bars.find(window);
    return it == g_State.bars.end() ? nullptr : &it->second;
}

void Overlay(uint32_t window, SDL_Renderer* renderer, int width, int) {
    if (const PlatformMenuTree* bar = BarOf(window))
        Blit(renderer, DrawBar(*bar, width, window == g_State.openWindow ? g_State.openTitle : -1), 0, 0);
}

// A left click on a bar title opens its menu below the title; the chosen id goes to the window as
// a menu command.
bool Filter(const SDL_Event& e) {
    if (e.type != SDL_MOUSEBUTTONDOWN && e.type != SDL_MOUSEBUTTONUP) return false;
    const PlatformMenuTree* found = BarOf(e.button.windowID);
    if (!found || e.button.y >= kBarHeight) return false;
    if (e.type == SDL_MOUSEBUTTONUP) return true;
    ClaimPlatformKey(SdlButtonKey(e.button.button));  // the bar's click, not the game's
    if (e.button.button != SDL_BUTTON_LEFT) return true;
    const PlatformMenuTree bar = *found;  // the bar may change while its menu is open
    const PlatformWindow window = e.button.windowID;
    BarTitles titles;
    titles.window = window;
    titles.bar = &bar;
    titles.boxes = LayoutBar(bar);
    const TitleBox* box = nullptr;
    for (const TitleBox& b : titles.boxes)
        if (e.button.x >= b.x && e.button.x < b.x + b.width) box = &b;
    while (box) {
        const PlatformMenuItem& title = bar.menus[0][box->item];
        if (title.grayed) break;
        uint32_t id = title.id;
        if (title.submenu >= 0) {
            SDL_Window* sdl = SDL_GetWindowFromID(window);
            int wx = 0, wy = 0;
            if (sdl) SDL_GetWindowPosition(sdl, &wx, &wy);
            g_State.openWindow = window;
            g_State.openTitle = static_cast<int>(box->item);
            RedrawSdlWindow(window);
            titles.open = box->item;
            titles.next = -1;
            id = RunPopup(bar, title.submenu, wx + box->x, wy + kBarHeight, &titles);
            g_State.openWindow = 0;
            g_State.openTitle = -1;
            if (titles.next >= 0) {  // the pointer went on to another title: its menu opens
                box = nullptr;
                for (const TitleBox& b : titles.boxes)
                    if (static_cast<int>(b.item) == titles.next) box = &b;
                continue;
            }
            if (id == 0) break;
        }
        QueueBackendEvent(MakeWindowEvent(WindowEventKind::MenuCommand, window, static_cast<int>(id)));
        break;
    }
    RedrawSdlWindow(window);
    return true;
}

void Hook() {
    if (g_State.hooked) return;
    SdlWindowHooks hooks;
    hooks.overlay = Overlay;
    hooks.filter = Filter;
    SetSdlWindowHooks(hooks);
    g_State.hooked = true;
}

class SdlMenus final : public MenuBackend {
public:
    void SetBar(PlatformWindow window, const PlatformMenuTree& bar) override {
        Hook();
        if (bar.menus.empty())
            g_State.bars.erase(window);
        else
            g_State.bars[window] = bar;
        SetSdlWindowTopStrip(window, bar.menus.empty() ? 0 : kBarHeight);
        RedrawSdlWindow(window);
    }
    bool CreateBarWindow(PlatformWindow owner, int, int) override {
        Hook();
        g_State.fullScreenOwner = owner;
        g_State.fullScreenShown = false;
        return true;
    }
    // Shut-down: the menus go with the windows.
    void DestroyBarWindow() override {
        g_DismissRequested.store(false);
        g_State.bars.clear();
        g_State.fullScreenOwner = 0;
        g_State.fullScreenBar = {};
        g_State.fullScreenShown = false;
        ReleaseMenuFont();
    }
    void SetFullScreenBar(const PlatformMenuTree& bar) override {
        g_State.fullScreenBar = bar;
        if (g_State.fullScreenShown) RedrawSdlWindow(g_State.fullScreenOwner);
    }
    void ShowBarWindow(bool show) override {
        if (g_State.fullScreenShown == show) return;
        g_State.fullScreenShown = show;
        RedrawSdlWindow(g_State.fullScreenOwner);
    }
    bool BarWindowShown() override { return g_State.fullScreenShown; }
    uint32_t Track(PlatformWindow, const PlatformMenuTree& tree, int root, int x, int y) override {
        return RunPopup(tree, root, x, y);
    }
    // SDL 2 offers no notification area.
    bool AddTray(const PlatformTrayIcon&, bool) override { return false; }
    void RemoveTray(PlatformWindow, int) override {}
};
}  // namespace

MenuBackend& SdlMenuBackend() {
    static SdlMenus backend;
    return backend;
}

void DismissSdlMenus() { g_DismissRequested.store(true); }
