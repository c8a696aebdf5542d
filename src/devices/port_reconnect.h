#pragma once
// Keeps a reader port open through a device that goes away: the loss is reported and the port
// is opened again on a timer until the device is back.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

namespace cf {

class ComPort;

class PortReconnect : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultIntervalMs = 2000;

    explicit PortReconnect(ComPort *port, QObject *parent = nullptr);

    void setInterval(int ms) { m_timer.setInterval(ms > 0 ? ms : kDefaultIntervalMs); }
    int interval() const { return m_timer.interval(); }
    bool retrying() const { return m_timer.isActive(); }
    // Starts retrying a port that could not be opened (absent or held when it was set up), as for
    // one that went away: lost is reported and the port is opened again when the device is there.
    void start(const QString &why);
    // Stops retrying (the port is being closed on purpose).
    void stop() { m_timer.stop(); }

signals:
    // The device went away; retries start.
    void lost(const QString &why);
    // The port is open again.
    void restored();

private:
    void retry();

    QPointer<ComPort> m_port;
    QTimer m_timer;
};

} // namespace cf
