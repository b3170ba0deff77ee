// Notices where no tray shows them: the desktop's notification service does,
// and where none answers the log says the notice was not shown.

#include <QJsonDocument>

#include "ShellProcess.h"

namespace {

// A link whose one-time code no server exchanges: a notice, then the end.
QString unexchangedCodeLink()
{
    return QString("tessal-vpn://launch?server=127.0.0.1&port=1&protocol=http&sid=%1&otc=0123456789abcdef"
                   "&resourcename=na&resourcetype=network_access")
        .arg(QUuid::createUuid().toString(QUuid::Id128));
}

} // namespace

TEST_F(ShellProcess, NoticesWithoutATrayGoToTheNotificationService)
{
    // The offscreen platform has no tray; nobody owns the service yet.
    auto unseen = start(TESSALVPN, {unexchangedCodeLink()});
    EXPECT_EQ(finish(*unseen, 20000), 1);
    EXPECT_TRUE(log().contains("Message not shown: no system tray, and the notification service did not answer "
                               "(org.freedesktop.DBus.Error.ServiceUnknown)"))
        << log().toStdString();

    QProcess service;
    service.start(NOTIFICATIONS_STANDIN, QStringList());
    ASSERT_TRUE(service.waitForReadyRead(5000) && service.readLine() == "ready\n");
    auto seen = start(TESSALVPN, {unexchangedCodeLink()});
    EXPECT_EQ(finish(*seen, 20000), 1);
    // Sent before the process ended.
    if (!service.canReadLine())
        service.waitForReadyRead(2000);
    const QJsonObject notice = QJsonDocument::fromJson(service.readLine()).object();
    EXPECT_EQ(notice["app_name"].toString(), "Tessal VPN");
    EXPECT_EQ(notice["summary"].toString(), "Tessal VPN - Information");
    EXPECT_EQ(notice["body"].toString(), "Error occurred. Please relaunch network access resource from browser.");
    EXPECT_EQ(notice["app_icon"].toString(), "dialog-information");
    EXPECT_EQ(notice["expire_timeout"].toInt(), 15000);
    EXPECT_EQ(notice["hints"].toObject()["desktop-entry"].toString(), "com.tessal.tessalvpn");
    EXPECT_EQ(log().count("Message not shown"), 1);
    service.terminate();
    service.waitForFinished(5000);
}
