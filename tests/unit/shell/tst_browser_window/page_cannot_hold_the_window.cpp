// What the session window's page opens or asks for cannot hold the window.

#include <QApplication>
#include <QElapsedTimer>
#include <QStatusBar>

#include "BrowserWindowTest.h"
#include "ModalDialogAnswerer.h"
#include "dialogs/DialogsTestSeam.h"

// JavaScript dialogs: the server's own are shown, a few in a row, and
// a few answered a minute, counted with the page's requests that raise a
// question: each kind after the first, asked just over a second later,
// gets none. Those of any other origin, a frame in the server's page
// included, are refused. The window's close still ends the session.
void BrowserWindowTest::pageDialogsCannotHoldTheWindow()
{
    QVERIFY(setRoutes({}, "http",
                      {QJsonObject{{"listener", "other"},
                                   {"path", "/frame"},
                                   {"headers", QJsonObject{{"Content-Type", "text/html"}}},
                                   {"body", "<script>new Image().src = '/__page/result?method=frame&value=' + "
                                            "[alert('a'), confirm('c'), prompt('p', 'd')].join('-');</script>"}}}));
    Window w;
    qint64 now = 0;
    ShellTestSeam::setQuestionClock(*w.controller, [&] { return now; });
    startOpened(w);
    qt::WebView* view = ShellTestSeam::webView(*w.controller);
    const QString asks = "var r = []; for (var i = 0; i < 10; ++i) r.push(%1); JSON.stringify(r)";
    const QString frame = "var f = document.createElement('iframe'); f.src = '%1'; "
                          "document.body.appendChild(f); 'added'";
    struct Row {
        const char* what;
        QString script, answer, result;
        int dialogs;
    } rows[] = {
        {"server's alerts", asks.arg("alert('a' + i)"), "OK", "[null,null,null,null,null,null,null,null,null,null]", 3},
        {"server's confirms", asks.arg("confirm('c' + i)"), "OK",
         "[false,false,false,false,false,false,false,false,false,false]", 0},
        {"server's prompts", asks.arg("prompt('p' + i, 'd')"), "OK",
         "[null,null,null,null,null,null,null,null,null,null]", 0},
        {"disconnect questions", "for (var i = 0; i < 10; ++i) external.disconnectResource('x' + i); 'sent'", "Cancel",
         "sent", 0},
        {"log questions", "for (var i = 0; i < 110; ++i) external.showLog(); 'sent'", "Cancel", "sent", 0},
    };
    for (const Row& row : rows) {
        now += 1100; // a new row of questions
        test::ModalDialogAnswerer answerer(row.answer);
        QCOMPARE(evaluate(view, row.script), row.result);
        if (row.dialogs > 0)
            QTRY_COMPARE_WITH_TIMEOUT(answerer.count(), row.dialogs, 20000);
        // No more than that, once the page's calls after it have come (they
        // come in order): the refused asks ask nothing later either.
        const QString marker = QString::number(&row - rows);
        evaluate(view, "external.setQuitMessage('" + marker + "'); ''");
        QTRY_COMPARE_WITH_TIMEOUT(ShellTestSeam::quitMessage(*w.controller), marker, 20000);
        QVERIFY2(answerer.count() == row.dialogs,
                 qPrintable(QStringLiteral("%1: %2 dialogs").arg(row.what).arg(answerer.count())));
    }
    // The refusals are told in the window.
    QVERIFY(ShellTestSeam::mainWindow(*w.controller)->statusBar()->currentMessage().startsWith("The log file"));
    {
        // A foreign frame in the server's page, then a foreign document in the window.
        test::ModalDialogAnswerer answerer("OK");
        QCOMPARE(evaluate(view, frame.arg(server.url("/frame", "other").toString())), QStringLiteral("added"));
        QTRY_COMPARE_WITH_TIMEOUT(pageResult("frame", "other"), QStringLiteral("-false-"), 20000);
        const QUrl foreign = server.url("/vdesk/resource_template", "other");
        view->load(foreign, true);
        QTRY_COMPARE_WITH_TIMEOUT(view->url(), foreign, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(evaluate(view, "document.readyState"), QStringLiteral("complete"), 20000);
        QCOMPARE(evaluate(view, "JSON.stringify([alert('a'), confirm('c'), prompt('p', 'd')])"),
                 QStringLiteral("[null,false,null]"));
        QCOMPARE(answerer.count(), 0);
    }
    QVERIFY(!QApplication::activeModalWidget());
    test::ModalDialogAnswerer answerer("OK");
    ShellTestSeam::mainWindow(*w.controller)->close();
    QTRY_COMPARE_WITH_TIMEOUT(w.realClose->count(), 1, 20000);
    QCOMPARE(answerer.count(), 1);
}

void BrowserWindowTest::sessionEndEndsWhatThePageHoldsOpen()
{
    endWhatThePageHoldsOpen(false);
}

void BrowserWindowTest::quitEndsWhatThePageHoldsOpen()
{
    endWhatThePageHoldsOpen(true);
}

// The session's end (here its close as a signal would ask it) or a quit
// ends a dialog the page holds open and the window's own question.
void BrowserWindowTest::endWhatThePageHoldsOpen(bool quit)
{
    for (const bool pageDialog : {true, false}) {
        Window w;
        startOpened(w);
        bool forced = false;
        QTimer::singleShot(300, w.controller.get(), [&] {
            if (quit)
                qt::QuitRequest::instance().request();
            else
                w.controller->closeAllAndExit();
        });
        QTimer::singleShot(8000, w.controller.get(), [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                forced = true;
                modal->close();
            }
        });
        if (pageDialog)
            evaluate(ShellTestSeam::webView(*w.controller), "alert('stay'); 'done'");
        else
            ShellTestSeam::mainWindow(*w.controller)->slotAboutApplication();
        QVERIFY2(!forced, quit ? "quit" : "session's end");
        qt::DialogsTestSeam::forgetQuitRequest();
        w.controller->closeAllAndExit();
        QTRY_COMPARE_WITH_TIMEOUT(w.realClose->count(), 1, 20000);
    }
}

// A foreign document that is the window's only entry cannot end the
// session with window.close().
void BrowserWindowTest::foreignDocumentCannotEndTheSession()
{
    Window w;
    startOpened(w);
    const QUrl foreign = server.url("/vdesk/resource_template", "other");
    evaluate(ShellTestSeam::webView(*w.controller),
             QStringLiteral("location.replace('%1'); 'ok'").arg(foreign.toString()));
    QTRY_COMPARE_WITH_TIMEOUT(ShellTestSeam::webView(*w.controller)->url(), foreign, 20000);
    evaluate(ShellTestSeam::webView(*w.controller), "window.close(); 'ok'");
    QTRY_VERIFY_WITH_TIMEOUT(!log.withMessage("close window requested by JS of " + server.url("", "other").toString() +
                                              " ignored: not the server's page")
                                  .isEmpty(),
                             20000);
    QTest::qWait(300);
    QCOMPARE(w.realClose->count(), 0);
}

// The page's texts are cut before they are laid out, and a message of
// the page's channel above its cap is refused before it is parsed: a
// 4 MB quit message or resource id changes nothing and asks nothing.
void BrowserWindowTest::longPageTextsAreCut()
{
    longPageTexts(false);
}

void BrowserWindowTest::pageMessagesOverTheCapAreRefused()
{
    longPageTexts(true);
}

void BrowserWindowTest::longPageTexts(bool overTheCap)
{
    struct Row {
        QString call; // the bridge call, given the text
        int length; // of the text
        QString shown; // what the question shows before the page's text; "-": none
    } rows[] = {
        {"external.setQuitMessage(%1)", 60000, ""},
        {"external.disconnectResource(%1)", 60000, "Do you really want to close tunnel "},
        {"external.setQuitMessage(%1)", 4 * 1024 * 1024, "-"},
        {"external.disconnectResource(%1)", 4 * 1024 * 1024, "-"},
    };
    for (const Row& row : rows) {
        if ((row.shown == "-") != overTheCap)
            continue;
        Window w;
        startOpened(w);
        test::ModalDialogAnswerer answerer("Cancel");
        evaluate(ShellTestSeam::webView(*w.controller),
                 row.call.arg(QStringLiteral("'x'.repeat(%1)").arg(row.length)) + "; 'ok'");
        if (row.shown == "-") {
            // A call after it still arrives: the refused one was not merely late.
            evaluate(ShellTestSeam::webView(*w.controller), "external.setQuitMessage('after'); 'ok'");
            QTRY_COMPARE_WITH_TIMEOUT(ShellTestSeam::quitMessage(*w.controller), QStringLiteral("after"), 20000);
            QCOMPARE(answerer.count(), 0);
            continue;
        }
        QElapsedTimer held;
        held.start();
        if (row.shown.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(ShellTestSeam::quitMessage(*w.controller).startsWith("xxx"), 20000);
            held.start();
            ShellTestSeam::mainWindow(*w.controller)->close();
        }
        QTRY_COMPARE_WITH_TIMEOUT(answerer.count(), 1, 60000);
        // Only a freeze fails this bound.
        QVERIFY2(held.elapsed() < 5000, qPrintable(QString::number(held.elapsed())));
        const QString text = answerer.last().text;
        QVERIFY2(text.startsWith(row.shown + QString(999, 'x') + QChar(0x2026)), qPrintable(text.left(80)));
        QVERIFY(text.size() < 1100);
    }
}
