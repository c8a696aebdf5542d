#pragma once
// Widget side of label printing: the system spooler behind "TSPRN" and the progress adapters
// for the station's progress bar and caption label.

#include "labels/progress_sink.h"

#include <QElapsedTimer>

#include <functional>

class QLabel;
class QPrinter;
class QProgressBar;

namespace cf {

// Installs the system spooler (QPrinter, the current default printer) as the writer of "TSPRN":
// each written line is one printed line; closing the port hands the document to the spooler.
// configure, when given, adjusts each QPrinter before the document starts.
void installSystemSpooler(std::function<void(QPrinter &)> configure = {});

// The bar repaints when the event loop runs next; a job that runs longer than kPaintEveryMs repaints it
// at once (at most that often), so that its progress shows while it runs. A carcass's few labels are
// not painted label by label: a window's synchronous repaint cost more than sending them.
class ProgressBarSink final : public ProgressSink {
public:
    static constexpr int kPaintEveryMs = 100;
    explicit ProgressBarSink(QProgressBar *bar) : m_bar(bar) {}
    void setVisible(bool visible) override;
    void setMaximum(int maximum) override;
    void setPosition(int position) override;
    void advance(int step = 1) override;

private:
    void setValue(int value);
    QProgressBar *m_bar;
    QElapsedTimer m_painted;
};

class LabelSink final : public ProgressSink {
public:
    explicit LabelSink(QLabel *label) : m_label(label) {}
    void setVisible(bool visible) override;

private:
    QLabel *m_label;
};

} // namespace cf
