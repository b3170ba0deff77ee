// Notices where no tray shows them: the desktop's notification service does,
// and where none answers the log says the notice was not shown.

#include "ShellProcess.h"

TEST_F(ShellProcess, NoticesWithoutATrayGoToTheNotificationService)
{
    // A one-time code that nobody exchanges gives a notice, then the end.
    const QStringList link{
        "tessal-vpn://launch?server=127.0.0.1&port=1&protocol=http&sid="
        "0123456789abcdef0123456789abcdef&otc=0123456789abcdef&resourcename=na&resourcetype=network_access"};
    EXPECT_EQ(finish(*start(TESSALVPN, link), 20000), 1);
    EXPECT_TRUE(log().contains("Message not shown: no system tray, and the notification service did not answer "
                               "(org.freedesktop.DBus.Error.ServiceUnknown)"))
        << log().toStdString();

    QProcess service;
    service.start(NOTIFICATIONS_STANDIN, QStringList());
    ASSERT_TRUE(service.waitForReadyRead(5000) && service.readLine() == "ready\n");
    EXPECT_EQ(finish(*start(TESSALVPN, link), 20000), 1);
    service.waitForReadyRead(2000);
    EXPECT_EQ(service.readLine(),
              R"({"actions":[],"app_icon":"dialog-information","app_name":"Tessal VPN","body":"Error occurred. )"
              R"(Please relaunch network access resource from browser.","expire_timeout":15000,"hints":)"
              R"({"desktop-entry":"com.tessal.tessalvpn"},"replaces_id":0,"summary":"Tessal VPN - Information"})"
              "\n");
    service.terminate();
    service.waitForFinished(5000);
}
