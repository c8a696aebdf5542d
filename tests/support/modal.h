#pragma once
// Acts on the next modal dialog once it is shown and active: the way tests answer a real
// dialog that the code under test opens with exec().

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace cf::test {

// Runs act(dialog) on the first modal dialog that becomes active, other than skip.
inline void whenModal(std::function<void(QWidget *)> act, QWidget *skip = nullptr)
{
    auto *timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act = std::move(act), skip = QPointer<QWidget>(skip)] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == skip || !modal->isVisible() || QApplication::activeWindow() != modal) return;
        timer->stop();
        timer->deleteLater();
        act(modal);
    });
    timer->start();
}

} // namespace cf::test
