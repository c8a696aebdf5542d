// What the station says, read as the operator reads it: every text it can show fits the dialog it is
// shown in (the message panel, the error notice, the large label, the question), at a size still read
// at a glance, and every text is Portuguese: no driver or system phrase, no internal key.

#include "dialogs/message_dialog.h"
#include "dialogs/question_dialog.h"
#include "dialogs/widget_dialogs.h"
#include "station/last_carcass_panel_gui.h"
#include "station/line_state_gui.h"
#include "station/station_journal.h"
#include "station/station_texts.h"
#include "support/layout_check.h"
#include "support/modal.h"
#include "support/screenshot.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

using namespace cf;
using cf::test::layoutFaults;
using cf::test::whenModal;

namespace {

// A text with each %n filled by the longest value it takes (a badge's label key with a long sequence).
QString filled(QString text)
{
    static const QRegularExpression arg(QStringLiteral("%[1-9]"));
    return text.replace(arg, QStringLiteral("000120240916A/123456"));
}

// The station's texts as the dialogs show them: each alone, and the longest summary a dialog gets.
QStringList shownTexts()
{
    QStringList out;
    for (const QString &t : station_texts::all()) out << filled(t);
    QStringList resumo;
    for (int i = 0; i < 3; ++i) resumo << filled(kGravacaoConfirmadaInicio);
    resumo << filled(kMaisNoDiario);
    out << resumo.join(u'\r');
    out << filled(kCrachaInexistente + kOutraDataAbate);
    out << filled(kSemServidorEtiquetas + kPendentesAviso) << filled(kErroBancoEtiquetas + kReimprimaAgora);
    return out;
}

// What a dialog's text label needs, against what it has.
QString textFits(const QLabel *label)
{
    const int m = label->margin();
    const QRect inside = label->contentsRect().adjusted(m, m, -m, -m);
    const QRect need = QFontMetrics(label->font())
                           .boundingRect(QRect(0, 0, inside.width(), 100000),
                                         Qt::TextWordWrap | int(label->alignment()), label->text());
    if (need.width() > inside.width() || need.height() > inside.height())
        return QStringLiteral("needs %1×%2, has %3×%4")
            .arg(need.width())
            .arg(need.height())
            .arg(inside.width())
            .arg(inside.height());
    return {};
}

struct Shown {
    QStringList faults;
    int pixels = 0;
};

// Shows text through show() and inspects the message dialog while it is open.
Shown inMessageDialog(const std::function<void()> &show)
{
    Shown s;
    whenModal([&s](QWidget *w) {
        auto *m = qobject_cast<TF_Mensagem7 *>(w);
        if (!m) {
            s.faults << QStringLiteral("not the message dialog");
            w->close();
            return;
        }
        QLabel *label = m->lblMensagem->isVisible() ? m->lblMensagem : m->Panel1;
        s.faults << layoutFaults(m);
        if (const QString f = textFits(label); !f.isEmpty()) s.faults << QStringLiteral("text: ") + f;
        const QRect screen = m->screen()->availableGeometry();
        if (m->frameGeometry().height() > screen.height())
            s.faults << QStringLiteral("taller than the screen (%1)").arg(m->frameGeometry().height());
        s.pixels = QFontInfo(label->font()).pixelSize();
        m->SpeedButton1->click();
    });
    show();
    return s;
}

} // namespace

TEST(StationTexts, EveryMessageFitsItsDialogAtAReadableSize)
{
    WidgetDialogs dialogs;
    const QStringList texts = shownTexts();
    ASSERT_FALSE(texts.isEmpty());
    struct Way {
        const char *name;
        std::function<void(const QString &)> show;
        int smallest;
    };
    const Way ways[] = {
        {"message panel", [&](const QString &t) { dialogs.message(MessageKind::Error, t); },
         TF_Mensagem7::kMenorLetraPainel},
        {"error notice", [&](const QString &t) { dialogs.showException(t); }, TF_Mensagem7::kMenorLetraPainel},
        {"large label", [&](const QString &t) { dialogs.message(MessageKind::Error, t, 60000); },
         TF_Mensagem7::kMenorLetraRotulo},
    };
    for (const Way &way : ways) {
        for (const QString &text : texts) {
            SCOPED_TRACE(std::string(way.name) + ": " + text.toStdString());
            const Shown s = inMessageDialog([&] { way.show(text); });
            EXPECT_TRUE(s.faults.isEmpty()) << s.faults.join(QStringLiteral("; ")).toStdString();
            EXPECT_GE(s.pixels, way.smallest);
        }
    }
    // The look of a long one, for a person to check.
    whenModal([](QWidget *w) {
        cf::test::saveScreenshot(w, QStringLiteral("F_Mensagem7_long"));
        qobject_cast<TF_Mensagem7 *>(w)->SpeedButton1->click();
    });
    dialogs.message(MessageKind::Error, texts.last());
}

TEST(StationTexts, QuestionsFitTheirDialog)
{
    WidgetDialogs dialogs;
    for (const QString &text : {filled(kDescartarPendentes), filled(kSairAguardandoF9), filled(kSairComPendentes)}) {
        SCOPED_TRACE(text.toStdString());
        QStringList faults;
        whenModal([&](QWidget *w) {
            faults = layoutFaults(w);
            auto *a = qobject_cast<TF_Aviso *>(w);
            ASSERT_TRUE(a);
            a->btnNao->click();
        });
        EXPECT_EQ(dialogs.question(text), RespostaNao);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QStringLiteral("; ")).toStdString();
    }
}

// Driver and system phrases, and internal keys, that must never reach the operator.
TEST(StationTexts, EveryTextIsPortuguese)
{
    QStringList texts = shownTexts();
    // The events as the list of recent outcomes shows them, one of each kind.
    for (const char *kind : {journal_kind::Classified, journal_kind::LabelFailed, journal_kind::LabelsPrintedLater,
                             journal_kind::Refused, journal_kind::AnsweredNo, journal_kind::SequenceAccepted,
                             journal_kind::ManualEntry, journal_kind::SaveNotConfirmed, journal_kind::PendingDiscarded,
                             journal_kind::Discarded, journal_kind::QueueRemoved, journal_kind::QueueRestored,
                             journal_kind::Reprinted, journal_kind::ReaderOverflow}) {
        JournalEvent e;
        e.kind = QString::fromLatin1(kind);
        e.badge = QStringLiteral("000120240916A");
        e.sequence = 12;
        e.user = QStringLiteral("OPERADOR");
        e.detail = QStringLiteral("detalhe");
        texts << StationEvents::describe(e);
    }
    texts << LineStateBanner::serverText(3) << LineStateBanner::lockText(QStringLiteral("L-0100"))
          << LineStateBanner::queueText(7, 2);
    static const QRegularExpression english(
        QStringLiteral("\\b(failed|failure|error|not found|no such|denied|refused|unable|cannot|timeout|timed out|"
                       "connection|server closed|terminating|administrator|device|address|fatal|statement|the|of|"
                       "with|label|save|queue|injected)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression rawKey(QStringLiteral("\\b[a-z]+_[a-z_]+\\b"));
    for (const QString &t : texts) {
        EXPECT_FALSE(english.match(t).hasMatch())
            << t.toStdString() << " → " << english.match(t).captured().toStdString();
        EXPECT_FALSE(rawKey.match(t).hasMatch()) << t.toStdString();
    }
}
