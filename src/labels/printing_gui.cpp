/*
 * Connects label printing to Qt: a port that turns written text into a document on the system's
 * printer, and progress sinks that drive a progress bar and a caption label. The port only
 * collects text between open() and close(); the pages are drawn and handed over in close(), so
 * errors of the document itself surface there. The bar's sink limits how often it repaints at
 * once, using a clock that starts when the bar is shown.
 */
#include "labels/printing_gui.h"

#include "labels/printer_output.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressBar>
#include <QRegularExpression>
#include <QStringList>

namespace cf {

namespace {

// A plain text document for the system's current printer, handed to the spooler when closed.
class SpoolerPort final : public PrinterPort {
public:
    explicit SpoolerPort(std::function<void(QPrinter &)> configure) : m_configure(std::move(configure)) {}

    void open() override
    {
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        if (m_configure) m_configure(*m_printer);
        // configure has already run, so a printer it switched to file output, such as PDF, skips
        // the checks on the default printer and its queue.
        if (m_printer->outputFormat() == QPrinter::NativeFormat) {
            if (QPrinterInfo::defaultPrinter().isNull())
                throw PortError(PortError::Stage::Open,
                                QStringLiteral("Nenhuma impressora padrão configurada no sistema"));
            // The system's printers are CUPS queues: a stopped or closed one would print nothing.
            const QString why = cupsQueueRefusal(kSpoolerPort, m_printer->printerName());
            if (!why.isEmpty()) throw PortError(PortError::Stage::Open, why);
        }
        m_printer->setDocName(QStringLiteral("Etiqueta"));
        m_text.clear();
        m_open = true;
    }

    void write(const QString &text) override
    {
        if (!m_open)
            throw PortError(PortError::Stage::Write, QStringLiteral("A impressora do sistema não está aberta"));
        m_text += text;
    }

    void close() override
    {
        if (!m_open) return;
        // Cleared before anything below can fail, so a repeated close() returns at once and does
        // not send the text again.
        m_open = false;
        // The pair comes first in the pattern, so that "\r\n" counts as one line end and not as
        // two.
        static const QRegularExpression lineEnd(QStringLiteral("\r\n|\n|\r"));
        QStringList lines = m_text.split(lineEnd);
        // "A\r\nB\r\n" splits into A, B and an empty piece; only that last piece goes, and blank
        // lines inside the text stay.
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
        QPainter painter;
        if (!painter.begin(m_printer.get()))
            throw PortError(PortError::Stage::Close, QStringLiteral("A impressora do sistema recusou o documento"));
        painter.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        const int step = painter.fontMetrics().lineSpacing();
        const int bottom = painter.viewport().height();
        // drawText places text by its baseline, so the first line sits one ascent below the top
        // edge.
        int y = painter.fontMetrics().ascent();
        for (const QString &line : lines) {
            // With a height of 100, an ascent of 8 and a step of 10, the baselines run from 8 to
            // 98; the eleventh line would be at 108 and starts a new page at 8.
            if (y > bottom) {
                m_printer->newPage();
                y = painter.fontMetrics().ascent();
            }
            painter.drawText(0, y, line);
            y += step;
        }
        if (!painter.end())
            throw PortError(PortError::Stage::Close, QStringLiteral("A impressora do sistema recusou o documento"));
        m_printer.reset();
    }

    bool sendsOnClose() const override { return true; }

private:
    std::function<void(QPrinter &)> m_configure;
    std::unique_ptr<QPrinter> m_printer;
    QString m_text;
    bool m_open = false;
};

} // namespace

void installSystemSpooler(std::function<void(QPrinter &)> configure)
{
    setSpoolerFactory(
        [configure]() -> std::unique_ptr<PrinterPort> { return std::make_unique<SpoolerPort>(configure); });
}

void ProgressBarSink::setVisible(bool visible)
{
    if (m_bar) m_bar->setVisible(visible);
    // Until the bar is first shown the clock is not valid, and setValue never takes its immediate
    // path.
    if (visible) m_painted.start();
}
void ProgressBarSink::setMaximum(int maximum)
{
    if (m_bar) m_bar->setMaximum(maximum);
}
void ProgressBarSink::setPosition(int position) { setValue(position); }
void ProgressBarSink::advance(int step)
{
    if (m_bar) setValue(m_bar->value() + step);
}
void ProgressBarSink::setValue(int value)
{
    if (!m_bar) return;
    // Shown at 0 ms and advanced at 40, 80 and 120 ms, the bar repaints at once only for the third
    // step; the clock restarts there, so the next immediate repaint is due from 220 ms on.
    if (m_painted.isValid() && m_painted.elapsed() >= kPaintEveryMs) {
        m_bar->setValue(value); // repaints now
        m_painted.restart();
        return;
    }
    // Without updates the bar does not repaint inside setValue; enabled again, it repaints later.
    m_bar->setUpdatesEnabled(false);
    m_bar->setValue(value);
    m_bar->setUpdatesEnabled(true);
}

void LabelSink::setVisible(bool visible)
{
    if (m_label) m_label->setVisible(visible);
}

} // namespace cf
