#pragma once
// Temporary reader parameters and port set-up for the station, until the devices unit provides them.

#include "db/database.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <functional>

namespace cf::standin {

struct TParametrizacaoPeriferico {
    bool Parametrizado = false;
    QString PortaComunicacaoLeitor;
    QString TipoLeitor;
    QString StringInicioLeitor;
    QString StringFimLeitor;
    int BitsSegundosLeitor = 0;
    int TerminalSemPortaSerial = 0;
};

void CarregarParametrizacaoPeriferico(Database &db, int codigoEmpresa, const QString &nomeEstacao,
                                      TParametrizacaoPeriferico &p);

// Cuts a byte stream into packets between a start and a stop string.
class TComDataPacket : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    QString StartString;
    QString StopString;
    void feed(const QByteArray &data);
    void reset() { m_buffer.clear(); }
signals:
    void packet(const QString &text);

private:
    QByteArray m_buffer;
};

bool ConfigurarPortaLeitor(QSerialPort &port, TComDataPacket &packet, const TParametrizacaoPeriferico &p,
                           const std::function<void()> &beforeOpen);

} // namespace cf::standin
