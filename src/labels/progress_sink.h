#pragma once
// Feedback while labels are produced, without widgets: the station adapts its progress bar and
// its caption label (see labels/printing_gui.h). A caption label only implements setVisible.

namespace cf {

class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void setVisible(bool visible) = 0;
    virtual void setMaximum(int maximum) { (void)maximum; }
    virtual void setPosition(int position) { (void)position; }
    virtual void advance(int step = 1) { (void)step; }
};

} // namespace cf
