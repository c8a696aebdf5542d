#pragma once
// Widget side of label printing: the system spooler behind "TSPRN" and the progress adapters
// for the station's progress bar and caption label.

#include "labels/progress_sink.h"

#include <functional>

class QLabel;
class QPrinter;
class QProgressBar;

namespace cf {

// Installs the system spooler (QPrinter, the current default printer) as the writer of "TSPRN":
// each written line is one printed line; closing the port hands the document to the spooler.
// configure, when given, adjusts each QPrinter before the document starts.
void installSystemSpooler(std::function<void(QPrinter &)> configure = {});

class ProgressBarSink final : public ProgressSink {
public:
    explicit ProgressBarSink(QProgressBar *bar) : m_bar(bar) {}
    void setVisible(bool visible) override;
    void setMaximum(int maximum) override;
    void setPosition(int position) override;
    void advance(int step = 1) override;

private:
    QProgressBar *m_bar;
};

class LabelSink final : public ProgressSink {
public:
    explicit LabelSink(QLabel *label) : m_label(label) {}
    void setVisible(bool visible) override;

private:
    QLabel *m_label;
};

} // namespace cf
