#pragma once
// Keeps a keyboard-wedge scan from answering a dialog. While a dialog that is answered with its
// buttons is open, keys that come at scanner pace (a code and its Enter, CR or LF, within the
// window of the code's first key) are taken out of the dialog and handed on as one text; the
// dialog still takes a person's Enter, Esc or click. Keys left without their Enter at the end of
// the window are dropped, as the badge field drops slowly typed text.

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QWidget;

namespace cf {

// The scan capture that keeps a scanned code away from an open dialog.
class CapturaLeitura : public QObject {
public:
    using Destino = std::function<void(const QString &codigo)>;
    using Captura = std::function<bool(QWidget *modal)>;

    // Watches the application's keys for as long as it lives. captura: whether the active modal
    // dialog is one whose scans are kept; destino: receives each complete scan, Enter left out.
    CapturaLeitura(Captura captura, Destino destino, int janelaMs, QObject *parent = nullptr);
    ~CapturaLeitura() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Captura m_captura;
    Destino m_destino;
    int m_janelaMs;
    QString m_texto;
    QElapsedTimer m_inicio;
    QPointer<QWidget> m_modal; // the dialog the keys of m_texto went to
};

} // namespace cf
