// The page listener. It runs in every document of the resource page after
// the channel's library and its origin guard, before the bootstrap that
// makes the page's "external", and before any script of the document.
//
// The page hears a signal of the bridge only once its script has connected
// to it, which may be after the first events (a tunnel that fails at once),
// and a document that replaces the last one (a reload, a new renderer) heard
// none of them. So the channel connects to the page's signals itself, asks
// once for every tunnel's state, drops what arrived before that answer (the
// answer holds it), and hands each event to the page's own listeners,
// keeping those that no listener takes yet until one connects.
//
// An answer to that request is the page's handshake: the window runs the
// script again in a document that has none a few seconds after it loaded.
// Run again where it ran already, it makes no second channel (the bootstrap
// that follows it does nothing) and only asks again once its channel is up.
//
// config.stateObject: the name of the object on the channel that tells every
// tunnel's state; config.maxHeldEvents: most events kept for a page that has
// not connected to them yet.

/* exported listenForThePage */
function listenForThePage(config) {
    if (!(window.qt && window.qt.webChannelTransport) || typeof QWebChannel !== "function")
        return;
    var mark = "__tessalPageListener";
    var earlier = window[mark];
    if (earlier) {
        QWebChannel = function () {
            QWebChannel = earlier.channel;
        };
        earlier.askAgain();
        return;
    }
    var askAgain = function () {};
    var Channel = QWebChannel;
    var names = ["onTunnelAdd", "onTunnelConnecting", "onTunnelConnected", "onTunnelReconnecting",
                 "onTunnelDisconnected", "onTunnelError", "onTunnelData", "onConnectionDetails"];
    QWebChannel = function (transport, initialised) {
        return new Channel(transport, function (channel) {
            var state = channel.objects[config.stateObject];
            delete channel.objects[config.stateObject];
            var bridge = channel.objects.external;
            var listeners = {};
            var held = [];
            var live = false;
            var flushing = false;
            function deliver(name, args) {
                var own = listeners[name];
                if (own.length === 0) {
                    held.push([name, args]);
                    if (held.length > config.maxHeldEvents)
                        held.shift();
                    return;
                }
                own.slice().forEach(function (callback) {
                    try {
                        callback.apply(callback, args);
                    } catch (e) {
                        console.error(e);
                    }
                });
            }
            function flush() {
                flushing = false;
                var waiting = held;
                held = [];
                waiting.forEach(function (e) { deliver(e[0], e[1]); });
            }
            names.forEach(function (name) {
                var signal = bridge && bridge[name];
                if (!signal || typeof signal.connect !== "function")
                    return;
                listeners[name] = [];
                signal.connect(function () {
                    if (live)
                        deliver(name, Array.prototype.slice.call(arguments));
                });
                signal.connect = function (callback) {
                    if (typeof callback !== "function")
                        return;
                    listeners[name].push(callback);
                    if (held.length > 0 && !flushing) {
                        flushing = true;
                        Promise.resolve().then(flush);
                    }
                };
                signal.disconnect = function (callback) {
                    var i = listeners[name].indexOf(callback);
                    if (i >= 0)
                        listeners[name].splice(i, 1);
                };
            });
            function start(told) {
                // No answer yet (null): the window asks the script to ask again.
                if (live || !Array.isArray(told))
                    return;
                live = true;
                told.forEach(function (e) {
                    if (Array.isArray(e) && listeners.hasOwnProperty(e[0]))
                        deliver(e[0], e.slice(1));
                });
            }
            if (state && typeof state.tunnels === "function") {
                askAgain = function () { state.tunnels(start); };
                state.tunnels(start);
            } else {
                start([]);
            }
            if (initialised)
                initialised(channel);
        });
    };
    Object.defineProperty(window, mark, {
        value: {channel: QWebChannel, askAgain: function () { askAgain(); }}
    });
}
