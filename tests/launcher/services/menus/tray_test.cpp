// tray_task with Shell_NotifyIconW replaced: the icon data, the tip, the add or modify choice,
// failures, removal and the shell's tray coming back.
#include "launcher/services/menus/tray.h"

#include <gtest/gtest.h>

#include "launcher/core/app_state.h"
#include "launcher/core/messages.h"
#include "launcher/services/menus/menu_model.h"
#include "launcher/services/menus/menu_gate.h"

namespace {

struct Call {
    DWORD message;
    NOTIFYICONDATAW data;
};
std::vector<Call> calls;
std::vector<BOOL> answers;   // taken in order; TRUE when they run out
BOOL fake_notify(DWORD message, NOTIFYICONDATAW* data) {
    calls.push_back({message, *data});
    if (answers.empty()) return TRUE;
    const BOOL answer = answers.front();
    answers.erase(answers.begin());
    return answer;
}

struct Tray : ::testing::Test {
    void SetUp() override {
        host_hwnd = reinterpret_cast<HWND>(0x1234);   // only copied into the icon data
        notify_icon = fake_notify;
        calls.clear();
        answers.clear();
    }
    void TearDown() override {
        reset_tray();
        reset_menu_model();
        reset_menu_gate();
        reset_app_state();
    }
    void end(const std::string& tooltip = "", const std::string& title = "", std::vector<MenuItem> items = {}) {
        TrayRecord record;
        record.tooltip = tooltip;
        record.title = title;
        record.items = std::move(items);
        tray_task(nullptr, record);
    }
    void remove() {
        TrayRecord record;
        record.remove = true;
        tray_task(nullptr, record);
    }
};

}  // namespace

TEST_F(Tray, TipIsTooltipElseTitleElseAppTitleCut) {
    app_title = "the app";
    TrayRecord r;
    EXPECT_EQ(tray_tip(r), L"the app");
    r.title = "Title";
    EXPECT_EQ(tray_tip(r), L"Title");
    r.tooltip = "Tip";
    EXPECT_EQ(tray_tip(r), L"Tip");
    r.tooltip = std::string(200, 'x');
    end(r.tooltip);
    ASSERT_EQ(calls.size(), 1u);
    const NOTIFYICONDATAW& data = calls[0].data;
    EXPECT_EQ(std::wstring(data.szTip), std::wstring(127, L'x'));
    EXPECT_EQ(data.cbSize, 976u);
    EXPECT_EQ(data.hWnd, host_hwnd);
    EXPECT_EQ(data.uID, 1u);
    EXPECT_EQ(data.uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP));
    EXPECT_EQ(data.uCallbackMessage, msg_tray_callback);
    EXPECT_TRUE(data.hIcon);   // the stock icon for an empty spec
}

TEST_F(Tray, AddThenModifyAndFailuresAreNotShown) {
    end("one");
    end("two");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].message, static_cast<DWORD>(NIM_ADD));
    EXPECT_EQ(calls[1].message, static_cast<DWORD>(NIM_MODIFY));
    EXPECT_TRUE(tray_icon_shown);

    // The shell lost the icon: the modify fails and it is added again.
    calls.clear();
    answers = {FALSE, TRUE};
    end("three");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].message, static_cast<DWORD>(NIM_ADD));
    EXPECT_TRUE(tray_icon_shown);

    // No tray to take it: the icon does not count as shown, and the next TRAYEND adds.
    calls.clear();
    answers = {FALSE, FALSE};
    end("four");
    EXPECT_FALSE(tray_icon_shown);
    answers = {TRUE};
    end("five");
    EXPECT_EQ(calls.back().message, static_cast<DWORD>(NIM_ADD));
    EXPECT_TRUE(tray_icon_shown);
}

TEST_F(Tray, TaskbarCreatedBringsTheWantedIconBack) {
    on_taskbar_created();   // no icon asked for: nothing
    EXPECT_TRUE(calls.empty());
    answers = {FALSE};   // the shell's tray is not there yet
    end("tip");
    EXPECT_FALSE(tray_icon_shown);
    on_taskbar_created();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].message, static_cast<DWORD>(NIM_ADD));
    EXPECT_EQ(std::wstring(calls[1].data.szTip), L"tip");
    EXPECT_TRUE(tray_icon_shown);
    remove();
    EXPECT_EQ(calls.back().message, static_cast<DWORD>(NIM_DELETE));
    calls.clear();
    on_taskbar_created();   // removed: it stays away
    EXPECT_TRUE(calls.empty());
    EXPECT_NE(taskbar_created_message(), 0u);
}

TEST_F(Tray, RemoveWithoutAnIconOnlyDropsTheMenu) {
    answers = {FALSE};
    MenuItem quit;
    quit.id = "quit";
    end("", "", {quit});
    EXPECT_TRUE(tray_menu);
    EXPECT_EQ(menu_commands.size(), 1u);
    calls.clear();
    remove();
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(tray_menu);
    EXPECT_TRUE(menu_commands.empty());
}

TEST_F(Tray, IconSpecsFallBackToTheStockIcon) {
    const HICON stock = LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
    for (const char* spec : {"", "sf:star", "C:\\no\\such.png"}) {
        TrayRecord record;
        record.icon = spec;
        tray_task(nullptr, record);
        EXPECT_EQ(tray_icon_handle, stock) << spec;
    }
    TrayRecord emoji;
    emoji.icon = "emoji:\xF0\x9F\x98\x80";
    tray_task(nullptr, emoji);
    EXPECT_TRUE(tray_icon_handle);   // drawn, or the stock icon when it cannot be
}
