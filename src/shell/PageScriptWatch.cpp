#include "shell/PageScriptWatch.h"

#include <QWebEngineScript>

#include "foundation/IUErrorLog.h"
#include "foundation/UArgFormat.h"
#include "shell/VpnWebBridge.h"

namespace tessal {
namespace qt {

namespace {
constexpr const char* kLogFile = "PageScriptWatch";
} // namespace

PageScriptWatch::PageScriptWatch()
{
    timer.setSingleShot(true);
    timer.setInterval(kAnswerMs);
    connect(&timer, &QTimer::timeout, this, &PageScriptWatch::onTimeout);
}

PageScriptWatch::~PageScriptWatch() = default;

void PageScriptWatch::watch(QWebEnginePage* target, const QUrl& serverUrl, const QString& script)
{
    server = serverUrl;
    source = script;
    if (page == target)
        return;
    if (page)
        QObject::disconnect(page, nullptr, this, nullptr);
    timer.stop();
    page = target;
    if (!page)
        return;
    connect(page, &QWebEnginePage::loadStarted, this, &PageScriptWatch::onLoadStarted);
    connect(page, &QWebEnginePage::loadFinished, this, &PageScriptWatch::onLoadFinished);
    // A page without a renderer answers nothing; the view brings the page
    // back within its own bound, and the watch starts again with that load.
    connect(page, &QWebEnginePage::renderProcessTerminated, &timer, &QTimer::stop);
}

void PageScriptWatch::stop()
{
    stopped = true;
    timer.stop();
}

void PageScriptWatch::heard()
{
    timer.stop();
    if (!answered && (injections > 0 || reloaded))
        ULOG_VERBOSE(
            kLogFile, __PRETTY_FUNCTION__,
            makeArgFormat("Page script answered after %1 injection(s) and %2 reload(s)", injections, reloaded ? 1 : 0));
    answered = true;
}

void PageScriptWatch::onLoadStarted()
{
    timer.stop();
    answered = false;
}

void PageScriptWatch::onLoadFinished(bool ok)
{
    // Only a load of someone else's gives the page another load of the watch's.
    if (!reloadPending)
        reloaded = false;
    reloadPending = false;
    injections = 0;
    if (ok && !answered && !stopped && showsServerDocument())
        timer.start();
}

bool PageScriptWatch::showsServerDocument() const
{
    // Without a channel (the last tunnel has gone) no script answers.
    return page && page->webChannel() != nullptr && VpnWebBridge::sameOrigin(page->url(), server);
}

void PageScriptWatch::onTimeout()
{
    if (answered || stopped || !showsServerDocument())
        return;
    const QString url = page->url().toString();
    if (injections < kInjections) {
        ++injections;
        ULOG_WARNING(kLogFile, __PRETTY_FUNCTION__,
                     makeArgFormat("Page script of %1 did not answer within %2 ms, running it again (%3 of %4)", url,
                                   kAnswerMs, injections, kInjections));
        // The script keeps to one channel a document: where it ran already,
        // it only answers again.
        page->runJavaScript(source, QWebEngineScript::MainWorld);
        timer.start();
        return;
    }
    if (!reloaded) {
        reloaded = true;
        reloadPending = true;
        ULOG_WARNING(kLogFile, __PRETTY_FUNCTION__,
                     makeArgFormat("Page script of %1 did not answer, loading the page again", url));
        page->triggerAction(QWebEnginePage::Reload);
        return;
    }
    ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__,
               makeArgFormat("Page script of %1 did not answer, the page has no bridge", url));
}

} // namespace qt
} // namespace tessal
