<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>QObject</name>
    <message>
        <location filename="../../src/session/SessionManager.cpp"/>
        <source>Error occurred. Please relaunch network access resource from browser.</source>
        <translation>发生错误。请从浏览器重新启动网络访问资源。</translation>
    </message>
    <message>
        <location filename="../../src/session/Session.cpp"/>
        <source>Endpoint inspection could not be run. Please start it again from the browser.</source>
        <translation>无法运行 EndPoint Inspection。请从浏览器重新启动。</translation>
    </message>
    <message>
        <location filename="../../src/session/SessionManager.cpp"/>
        <source>%1 application already connected under another session to %2</source>
        <translation>%1 已在另一个会话中连接到 %2</translation>
    </message>
    <message>
        <location filename="../../src/session/SessionManager.cpp"/>
        <source>Communication over HTTP is not allowed, please use HTTPS</source>
        <translation>不允许通过 HTTP 通信，请使用 HTTPS</translation>
    </message>
    <message>
        <location filename="../../src/session/Session.cpp"/>
        <source>Failed to open resource '%1': %2</source>
        <translation>无法打开资源“%1”：%2</translation>
    </message>
    <message>
        <location filename="../../src/session/Session.cpp"/>
        <source>Your current network is vulnerable,Please change the network to establish the VPN</source>
        <translation>您当前的网络不安全，请更换网络以建立 VPN</translation>
    </message>
    <message>
        <location filename="../../src/session/Session.cpp"/>
        <source>Application update failed: %1.
 Do you want to continue using old version?</source>
        <translation>应用程序更新失败：%1。
 是否继续使用旧版本？</translation>
    </message>
</context>
</TS>
