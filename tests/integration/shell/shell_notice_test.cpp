// Notices where no tray shows them: the desktop's notification service does,
// and where none answers the log says the notice was not shown.

#include <QJsonDocument>

#include "ShellProcess.h"

TEST_F(ShellProcess, NoticesWithoutATrayGoToTheNotificationService)
{
    // A one-time code that nobody exchanges gives a notice, then the end; the
    // offscreen platform has no tray.
    const QStringList link{QString("tessal-vpn://launch?server=127.0.0.1&port=1&protocol=http&sid=%1"
                                   "&otc=0123456789abcdef&resourcename=na&resourcetype=network_access")
                               .arg(QUuid::createUuid().toString(QUuid::Id128))};
    EXPECT_EQ(finish(*start(TESSALVPN, link), 20000), 1);
    EXPECT_TRUE(log().contains("Message not shown: no system tray, and the notification service did not answer "
                               "(org.freedesktop.DBus.Error.ServiceUnknown)"))
        << log().toStdString();

    QProcess service;
    service.start(NOTIFICATIONS_STANDIN, QStringList());
    ASSERT_TRUE(service.waitForReadyRead(5000) && service.readLine() == "ready\n");
    EXPECT_EQ(finish(*start(TESSALVPN, link), 20000), 1);
    // Sent before the process ended.
    service.waitForReadyRead(2000);
    EXPECT_EQ(QJsonDocument::fromJson(service.readLine()).object(),
              (QJsonObject{{"app_name", "Tessal VPN"},
                           {"replaces_id", 0},
                           {"app_icon", "dialog-information"},
                           {"summary", "Tessal VPN - Information"},
                           {"body", "Error occurred. Please relaunch network access resource from browser."},
                           {"actions", QJsonArray()},
                           {"hints", QJsonObject{{"desktop-entry", "com.tessal.tessalvpn"}}},
                           {"expire_timeout", 15000}}));
    EXPECT_EQ(log().count("Message not shown"), 1);
    service.terminate();
    service.waitForFinished(5000);
}
