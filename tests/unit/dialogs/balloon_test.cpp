// Tray balloons: a repeat of the same title and text within the interval is
// dropped; the clock is the test's.

#include <cstdint>

#include <QCoreApplication>
#include <QList>

#include <gtest/gtest.h>

#include "dialogs/Notification.h"

using tessal::qt::Notification;

namespace {

// One balloon as it reached showBalloon, from either the tray path or the desktop-service path.
struct Shown {
    QString title;
    QString message;
    QSystemTrayIcon::MessageIcon icon;
    int msecs;
};

class RecordingNotification final : public Notification
{
public:
    // The clock reads *now at every call, so a test moves time just by assigning to its local
    // variable. That variable must outlive the object.
    explicit RecordingNotification(std::int64_t* now) : Notification(5, nullptr, [now] { return *now; }) {}
    QList<Shown> shown;
    // tray false makes canShowMessages report no tray; serviceAnswers false makes the desktop
    // service fail and record nothing.
    bool tray = true, serviceAnswers = true;

protected:
    bool canShowMessages() const override { return tray; }
    void showBalloon(const QString& title, const QString& message, QSystemTrayIcon::MessageIcon icon,
                     int msecs) override
    {
        shown.append({title, message, icon, msecs});
    }
    bool notifyDesktop(const QString& title, const QString& message, QSystemTrayIcon::MessageIcon icon,
                       int msecs) override
    {
        // A success here also goes through showBalloon, so balloons from both routes land in
        // shown.
        if (serviceAnswers)
            showBalloon(title, message, icon, msecs);
        return serviceAnswers;
    }
};

} // namespace

TEST(TrayBalloon, SameTitleAndTextAreNotRepeatedWithinFiveSeconds)
{
    std::int64_t now = 1000;
    RecordingNotification tray(&now);
    tray.showMessage("T", "Text", QSystemTrayIcon::Information, 15000);
    // 1005 − 1000 = 5, which equals the interval, so this counts as a repeat and is dropped.
    now = 1005; // exactly the interval: still a repeat
    tray.showMessage("T", "Text", QSystemTrayIcon::Information, 15000);
    ASSERT_EQ(tray.shown.size(), 1);
    // The suppressed repeat did not move the window: 6 s after the first it shows.
    now = 1006;
    // The window is measured from the balloon actually shown at 1000: 1006 − 1000 = 6 exceeds 5.
    tray.showMessage("T", "Text", QSystemTrayIcon::Information, 15000);
    ASSERT_EQ(tray.shown.size(), 2);
    EXPECT_EQ(tray.shown[1].msecs, 15000);
}

TEST(TrayBalloon, AnotherTitleOrTextShowsAtOnce)
{
    std::int64_t now = 50;
    RecordingNotification tray(&now);
    tray.showMessage("A", "Text", QSystemTrayIcon::Warning, 100);
    // Any change in title or text counts as a new balloon, even when the icon and time stay the
    // same.
    tray.showMessage("B", "Text", QSystemTrayIcon::Warning, 100);
    tray.showMessage("B", "Other", QSystemTrayIcon::Warning, 100);
    EXPECT_EQ(tray.shown.size(), 3);
}

TEST(TrayBalloon, EmptyTextShowsNothingAndKeepsTheLastBalloon)
{
    std::int64_t now = 10;
    RecordingNotification tray(&now);
    tray.showMessage("T", "Text", QSystemTrayIcon::Information, 100);
    // The empty text must neither show a balloon nor replace the remembered one. So at 12, 2 after
    // the balloon at 10, "Text" is still a repeat.
    tray.showMessage("T", "", QSystemTrayIcon::Information, 100);
    now = 12;
    tray.showMessage("T", "Text", QSystemTrayIcon::Information, 100);
    EXPECT_EQ(tray.shown.size(), 1);
}

TEST(TrayBalloon, SeverityFunctionsFillTitleAndIcon)
{
    QCoreApplication::setApplicationName("Tessal VPN");
    std::int64_t now = 0;
    RecordingNotification tray(&now);
    // A null title lets the severity function build "<application name> - <severity>" and pick the
    // matching icon.
    tray.showError("e", QString(), 1);
    tray.showWarning("w", QString(), 2);
    tray.showInformation("i", QString(), 3);
    tray.showInformation("j", "Own title", 4);
    ASSERT_EQ(tray.shown.size(), 4);
    EXPECT_EQ(tray.shown[0].title, "Tessal VPN - Error");
    EXPECT_EQ(tray.shown[0].icon, QSystemTrayIcon::Critical);
    EXPECT_EQ(tray.shown[1].title, "Tessal VPN - Warning");
    EXPECT_EQ(tray.shown[1].icon, QSystemTrayIcon::Warning);
    EXPECT_EQ(tray.shown[2].title, "Tessal VPN - Information");
    EXPECT_EQ(tray.shown[2].icon, QSystemTrayIcon::Information);
    EXPECT_EQ(tray.shown[3].title, "Own title");
}

TEST(TrayBalloon, WithoutATrayTheServiceShowsItAndWhatNobodyShowedIsNoRepeat)
{
    std::int64_t now = 100;
    RecordingNotification tray(&now);
    tray.tray = tray.serviceAnswers = false;
    // No tray and a failing service: nothing is shown, and nothing is remembered for repeat
    // checking.
    tray.showWarning("Text");
    tray.serviceAnswers = true;
    tray.showWarning("Text");
    // At the same instant as the successful second call, so this one is a repeat.
    tray.showWarning("Text");
    EXPECT_EQ(tray.shown.size(), 1);
}
