/*
 * Keeps a stack of running probes and turns each finished one into a record with its own time and
 * its statements' time. Begin and end calls must pair, innermost first, as the block lifetime of
 * Scope ensures. Statement time goes to the probe on top of the stack. All of it shares one State
 * without a lock, so probes must not run on several threads at once.
 */
#include "shell/stage_trace.h"

#include <QEvent>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace cf::trace {

namespace {

// Unset, empty and "0" mean off; any other text, even "no", means on.
bool fromEnvironment()
{
    const char *v = std::getenv("CF_TRACE");
    return v && *v && std::strcmp(v, "0") != 0;
}

// nested sums the full times of the probes directly inside this one, statements the finished
// statements. A statementStart of 0 means that no statement is being timed.
struct Open {
    Stage stage;
    std::int64_t start, nested, statements, statementStart;
};

// Enough for any nesting of the road; deeper probes are not recorded.
constexpr std::size_t kDepth = 32;
// Records kept between takes: a program that never takes them keeps the first ones only.
constexpr std::size_t kMaxRecords = 1 << 16;

// skipped rises only while the stack is full, so a nonzero value means that the innermost running
// probes have no entry.
struct State {
    std::array<Open, kDepth> stack{};
    std::size_t depth = 0, skipped = 0;
    int statementDepth = 0;
    Taken taken;
};

State &state()
{
    static State s;
    return s;
}

} // namespace

namespace detail {

bool g_enabled = fromEnvironment();

void begin(Stage stage) noexcept
{
    State &s = state();
    if (s.depth == kDepth) {
        ++s.skipped;
        return;
    }
    s.stack[s.depth++] = {stage, nowNs(), 0, 0, 0};
}

void end() noexcept
{
    // Read before the bookkeeping, so that its cost stays out of the measured time.
    const std::int64_t t = nowNs();
    State &s = state();
    // Probes beyond the limit are the innermost and end first. Without this count, their ends
    // would pop entries of outer probes.
    if (s.skipped) {
        --s.skipped;
        return;
    }
    if (s.depth == 0) return;
    const Open o = s.stack[--s.depth];
    const std::int64_t total = t - o.start;
    // The parent gets the whole time, deeper probes included. With an outer probe from 0 to 100
    // and an inner one from 20 to 50, the outer has nested 30 and self time 70. This runs even
    // when the record below is dropped, so outer self times stay right.
    if (s.depth > 0) s.stack[s.depth - 1].nested += total;
    if (s.taken.records.size() < kMaxRecords)
        s.taken.records.push_back({o.stage, o.start, t, total - o.nested, o.statements});
}

void beginStatement() noexcept
{
    State &s = state();
    // Only the outermost statement starts the clock; one inside another would be counted twice.
    if (s.statementDepth++ == 0 && s.depth > 0 && !s.skipped) s.stack[s.depth - 1].statementStart = nowNs();
}

void endStatement() noexcept
{
    State &s = state();
    if (--s.statementDepth == 0 && s.depth > 0 && !s.skipped) {
        Open &o = s.stack[s.depth - 1];
        // A start of 0 means that this probe did not see the statement begin, so nothing is added.
        if (o.statementStart) o.statements += nowNs() - o.statementStart;
        o.statementStart = 0;
    }
}

void mark(Mark m) noexcept
{
    auto &slot = state().taken.marks[std::size_t(m)];
    // The first moment wins until take() sets the marks back to 0.
    if (slot == 0) slot = nowNs();
}

} // namespace detail

// Each scope remembers whether it began, so a switch in the middle of one leaves begin and end
// paired.
void setEnabled(bool on) { detail::g_enabled = on; }

std::int64_t nowNs() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Stage current() noexcept
{
    const State &s = state();
    return s.depth > 0 ? s.stack[s.depth - 1].stage : Stage::None;
}

Taken take()
{
    Taken out;
    // The swap leaves empty records and zero marks but does not touch the stack: a probe still
    // running lands in the next take.
    std::swap(out, state().taken);
    return out;
}

const char *stageName(Stage stage)
{
    switch (stage) {
    case Stage::None: return "(outside every probe)";
    case Stage::Reader: return "reader and packet";
    case Stage::Lookup: return "record lookup";
    case Stage::Sequence: return "sequence check";
    case Stage::SaveLock: return "save: lock and row check";
    case Stage::Weighing: return "save: weighing choice";
    case Stage::Save: return "save: update and record";
    case Stage::Begin: return "save: BEGIN";
    case Stage::Commit: return "save: COMMIT";
    case Stage::ClassifiedList: return "classified list update";
    case Stage::JournalWrite: return "journal writes";
    case Stage::JournalRead: return "journal reads";
    case Stage::Labels: return "labels: layout choice";
    case Stage::LabelTemplate: return "labels: template and resolution";
    case Stage::LabelData: return "labels: data statement";
    case Stage::LabelLayout: return "labels: layout filled";
    case Stage::PortWrite: return "labels: port write";
    case Stage::LayoutStamp: return "labels: layout usage stamp";
    case Stage::Panel: return "panel (record, last carcass)";
    case Stage::Events: return "events panel and list marks";
    case Stage::List: return "classified list view";
    case Stage::EventTimer: return "event loop: timers";
    case Stage::EventQueued: return "event loop: queued calls";
    case Stage::EventSocket: return "event loop: socket notifiers";
    case Stage::EventPaint: return "event loop: layout and paint";
    case Stage::EventDeferred: return "event loop: deferred deletes";
    case Stage::EventOther: return "event loop: other events";
    // Count is no stage; it and values outside the enumeration end at "?".
    case Stage::Count: break;
    }
    return "?";
}

Stage eventStage(int eventType)
{
    switch (eventType) {
    case QEvent::Timer:
    case QEvent::ZeroTimerEvent: return Stage::EventTimer;
    case QEvent::MetaCall: return Stage::EventQueued;
    case QEvent::SockAct:
    case QEvent::SockClose: return Stage::EventSocket;
    case QEvent::UpdateRequest:
    case QEvent::UpdateLater:
    case QEvent::Paint:
    case QEvent::LayoutRequest:
    case QEvent::Expose: return Stage::EventPaint;
    case QEvent::DeferredDelete: return Stage::EventDeferred;
    default: return Stage::EventOther;
    }
}

} // namespace cf::trace
