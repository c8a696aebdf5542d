/*
 * Builds a font and recolours widgets: both colour helpers copy the widget's own palette, change
 * one role and set the copy back, so its other roles keep their colours.
 */
#pragma once
// The station screen's type and colours, shared by the files of its panels.

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QWidget>

namespace cf::station_look {

inline const QColor kNavy(0, 0, 128);

inline QFont sansSerif(int pointSize, bool bold = false)
{
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setStyleHint(QFont::SansSerif);
    f.setPointSize(pointSize);
    f.setBold(bold);
    return f;
}

inline void setPanelColour(QWidget *w, const QColor &colour)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, colour);
    w->setPalette(pal);
    // Without this, a plain child widget leaves its Window colour unpainted.
    w->setAutoFillBackground(true);
}

inline void setTextColour(QWidget *w, const QColor &colour, QPalette::ColorRole role = QPalette::WindowText)
{
    QPalette pal = w->palette();
    pal.setColor(role, colour);
    w->setPalette(pal);
}

} // namespace cf::station_look
