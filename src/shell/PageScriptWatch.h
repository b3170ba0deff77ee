#pragma once
// Whether the page's own side of the bridge came up in each document of the
// server that the page loaded. The listener put on the page asks for every
// tunnel's state as soon as its channel is up: that call is its handshake.
// The engine does not always run the script it was given in a new document
// (seen after a renderer ended, on a busy machine), and such a page shows no
// tunnel and offers no Disconnect. A document that has not shaken hands a few
// seconds after it loaded gets the script again, run in it; after that the
// page is loaded once more; then the watch gives up and says so in the log.
// GUI thread only.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>

namespace tessal {
namespace qt {

class PageScriptWatch : public QObject
{
    Q_OBJECT

public:
    PageScriptWatch();
    ~PageScriptWatch() override;

    // Watches page, whose documents of server's origin are given source.
    void watch(QWebEnginePage* page, const QUrl& server, const QString& source);
    // Nothing more is tried: the window is closing.
    void stop();

    // How long a loaded document has to shake hands, and how often the
    // script is run in one again before the page is loaded once more.
    static constexpr int kAnswerMs = 3000;
    static constexpr int kInjections = 2;

public slots:
    // The page's script asked for the tunnels' state.
    void heard();

private:
    void onLoadStarted();
    void onLoadFinished(bool ok);
    void onTimeout();
    bool showsServerDocument() const;

    QPointer<QWebEnginePage> page;
    QUrl server;
    QString source;
    QTimer timer;
    // The document on show shook hands.
    bool answered = false;
    bool stopped = false;
    // Tries for the document on show, and whether the load it came from was
    // the watch's own (one a load of anyone else's).
    int injections = 0;
    bool reloaded = false;
    bool reloadPending = false;
};

} // namespace qt
} // namespace tessal
