#pragma once
// Finds text a window cannot show whole: a label, button or check box smaller than its text needs,
// a widget cut by the edge of what holds it, or two text widgets on top of each other. Each fault is
// one line naming the widget and what is wrong.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringList>
#include <QWidget>

namespace cf::test {

namespace layout_detail {

inline QString nameOf(const QWidget *w)
{
    QString n = w->objectName();
    if (n.isEmpty()) {
        if (auto *l = qobject_cast<const QLabel *>(w))
            n = QStringLiteral("\"%1\"").arg(l->text().left(40));
        else if (auto *b = qobject_cast<const QAbstractButton *>(w))
            n = QStringLiteral("\"%1\"").arg(b->text());
        else
            n = QString::fromLatin1(w->metaObject()->className());
    }
    return n;
}

// A widget that shows text or data of its own (its children are checked on their own).
inline bool showsText(const QWidget *w)
{
    return qobject_cast<const QLabel *>(w) || qobject_cast<const QAbstractButton *>(w) ||
           qobject_cast<const QLineEdit *>(w) || qobject_cast<const QComboBox *>(w) ||
           qobject_cast<const QAbstractSpinBox *>(w) || qobject_cast<const QAbstractItemView *>(w) ||
           qobject_cast<const QProgressBar *>(w);
}

inline bool insideItemView(const QWidget *w)
{
    for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<const QAbstractItemView *>(p) || qobject_cast<const QComboBox *>(p) ||
            qobject_cast<const QAbstractSpinBox *>(p))
            return true;
    return false;
}

// "needs W×H, has W×H" when need does not fit in has; empty when it does.
inline QString shortOf(const QSize &need, const QSize &has)
{
    if (need.width() <= has.width() && need.height() <= has.height()) return {};
    return QStringLiteral("needs %1×%2, has %3×%4").arg(need.width()).arg(need.height()).arg(has.width()).arg(has.height());
}

// What the text needs, against what it has.
inline QString textFault(const QWidget *w)
{
    if (auto *l = qobject_cast<const QLabel *>(w)) {
        if (l->text().isEmpty() || !l->pixmap().isNull()) return {};
        if (l->wordWrap()) {
            const int need = l->heightForWidth(l->width());
            return need > l->height() ? QStringLiteral("needs %1 px of height, has %2").arg(need).arg(l->height())
                                      : QString();
        }
        return shortOf(l->minimumSizeHint(), l->size());
    }
    if (auto *b = qobject_cast<const QAbstractButton *>(w)) {
        if (b->text().isEmpty()) return {};
        // The caption itself (a button may be drawn tighter than the style would have it).
        QString caption = b->text();
        caption.remove(QRegularExpression(QStringLiteral("&(?!&)")));
        const QFontMetrics fm(b->font());
        const int indicator = b->icon().isNull() ? 0 : b->iconSize().width();
        const int checkBox = b->isCheckable() && !qobject_cast<const QPushButton *>(w) ? 20 : 0;
        return shortOf(QSize(fm.horizontalAdvance(caption) + indicator + checkBox + 4, fm.height()), b->size());
    }
    return {};
}

} // namespace layout_detail

// Faults of the visible widgets of window.
inline QStringList layoutFaults(QWidget *window)
{
    using namespace layout_detail;
    QStringList faults;
    QList<QWidget *> shown;
    const QRect whole = window->rect();
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(window) || w->isWindow() || insideItemView(w)) continue;
        if (!showsText(w)) continue;
        const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
        if (!whole.contains(r)) {
            faults << QStringLiteral("%1 lies outside the window (%2,%3 %4×%5)")
                          .arg(nameOf(w))
                          .arg(r.x())
                          .arg(r.y())
                          .arg(r.width())
                          .arg(r.height());
        }
        // Cut by what holds it.
        if (QWidget *p = w->parentWidget(); p && p != window) {
            const QRect inParent(w->pos(), w->size());
            if (!p->rect().contains(inParent)) faults << QStringLiteral("%1 is cut by %2").arg(nameOf(w), nameOf(p));
        }
        if (r.height() <= 0 || r.width() <= 0) faults << QStringLiteral("%1 has no room").arg(nameOf(w));
        if (const QString f = textFault(w); !f.isEmpty()) faults << nameOf(w) + QStringLiteral(": ") + f;
        shown << w;
    }
    for (int i = 0; i < shown.size(); ++i) {
        const QRect a(shown[i]->mapTo(window, QPoint(0, 0)), shown[i]->size());
        for (int j = i + 1; j < shown.size(); ++j) {
            if (shown[i]->isAncestorOf(shown[j]) || shown[j]->isAncestorOf(shown[i])) continue;
            const QRect b(shown[j]->mapTo(window, QPoint(0, 0)), shown[j]->size());
            if (a.intersects(b)) faults << QStringLiteral("%1 overlaps %2").arg(nameOf(shown[i]), nameOf(shown[j]));
        }
    }
    return faults;
}

} // namespace cf::test
