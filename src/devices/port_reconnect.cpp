#include "devices/port_reconnect.h"

#include "db/errors.h"
#include "devices/com_port.h"
#include "devices/port_map.h"
#include "shell/error_log.h"

namespace cf {

PortReconnect::PortReconnect(ComPort *port, QObject *parent) : QObject(parent), m_port(port)
{
    m_timer.setInterval(kDefaultIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &PortReconnect::retry);
    if (!port) return;
    connect(port, &ComPort::lost, this, [this](const QString &why) {
        logError(QStringLiteral("Reader lost"),
                 describePort(m_port->port()) + (why.isEmpty() ? QString() : QStringLiteral(": ") + why));
        m_timer.start();
        emit lost(why);
    });
    // Opened by someone else meanwhile: nothing left to do.
    connect(port, &ComPort::afterOpen, this, [this] { m_timer.stop(); });
}

void PortReconnect::start(const QString &why)
{
    // Why it is not there was logged by whoever tried to open it.
    if (!m_port || m_port->connected()) return;
    m_timer.start();
    emit lost(why);
}

void PortReconnect::retry()
{
    if (!m_port) {
        m_timer.stop();
        return;
    }
    if (!m_port->connected()) {
        try {
            m_port->open();
        } catch (const Error &) {
            return; // not back yet
        }
    }
    m_timer.stop();
    logError(QStringLiteral("Reader reopened"), describePort(m_port->port()));
    emit restored();
}

} // namespace cf
