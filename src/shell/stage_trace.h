#pragma once
// Where a carcass's time goes: monotonic time stamps around the stages of its road, kept only when
// CF_TRACE is set in the environment (read once) or a benchmark switches the trace on. Off, a probe
// costs one test of a global flag.
//
// A probe is one line at the top of a function or block:
//   CF_STAGE(Lookup);     // the rest of the block counts as the stage (nested stages are subtracted)
//   CF_STATEMENT();       // the rest of the block is a host statement of the stage that runs it
//   CF_MARK(Queued);      // the moment something happened (first time per carcass)
// A benchmark takes the records of one carcass with trace::take().

#include <array>
#include <cstdint>
#include <vector>

namespace cf::trace {

enum class Stage : std::uint8_t {
    None,
    Reader,         // serial bytes read and framed into a packet
    Lookup,         // the carcass record by its badge
    Sequence,       // the sequence check
    SaveLock,       // the lot's save lock and the carcass's row check
    Weighing,       // the weighing choice before the record is posted
    Save,           // the rest of the save (the update statement, the record's bookkeeping)
    Begin,          // the host transaction's BEGIN
    Commit,         // the host transaction's COMMIT
    ClassifiedList, // the classified list after the save
    JournalWrite,   // the station journal's writes (pending labels, events)
    JournalRead,    // the station journal's reads (recent events, pending labels)
    Labels,         // the label job: layout choice and the rest of its bookkeeping
    LabelTemplate,  // the layout's row and the printer's resolution
    LabelData,      // the label data statement and its rows
    LabelLayout,    // the label's text filled from the template
    PortWrite,      // the label bytes written to the printer port
    LayoutStamp,    // the layout's usage stamp
    Panel,          // the record figures and the last carcass panel
    Events,         // the recent events panel and the list's marks
    List,           // the classified list's view
    EventTimer,     // event loop: timers (the input queue, ...)
    EventQueued,    // event loop: queued calls
    EventSocket,    // event loop: socket and device notifiers
    EventPaint,     // event loop: layout, update and paint requests
    EventDeferred,  // event loop: deferred deletes
    EventOther,     // event loop: any other event
    Count
};

enum class Mark : std::uint8_t {
    Queued, // a serial badge joined the input queue
    Taken,  // the badge left the queue and became the carcass in hand
    Count
};

const char *stageName(Stage stage);

namespace detail {
extern bool g_enabled;
void begin(Stage stage) noexcept;
void end() noexcept;
void beginStatement() noexcept;
void endStatement() noexcept;
void mark(Mark m) noexcept;
} // namespace detail

inline bool enabled() noexcept { return detail::g_enabled; }
void setEnabled(bool on);

// Nanoseconds of the monotonic clock (the steady clock, as std::chrono gives it).
std::int64_t nowNs() noexcept;

// The stage whose probe runs innermost now (None outside every probe).
Stage current() noexcept;

class Scope {
public:
    explicit Scope(Stage stage) noexcept : m_on(enabled())
    {
        if (m_on) detail::begin(stage);
    }
    ~Scope()
    {
        if (m_on) detail::end();
    }
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;

private:
    bool m_on;
};

class StatementScope {
public:
    StatementScope() noexcept : m_on(enabled())
    {
        if (m_on) detail::beginStatement();
    }
    ~StatementScope()
    {
        if (m_on) detail::endStatement();
    }
    StatementScope(const StatementScope &) = delete;
    StatementScope &operator=(const StatementScope &) = delete;

private:
    bool m_on;
};

inline void mark(Mark m) noexcept
{
    if (enabled()) detail::mark(m);
}

// One probe's run: its stage, start and end, its own time (without nested probes) and the time of
// the host statements it ran itself.
struct Record {
    Stage stage = Stage::None;
    std::int64_t startNs = 0, endNs = 0, selfNs = 0, statementNs = 0;
};

struct Taken {
    std::vector<Record> records;
    std::array<std::int64_t, std::size_t(Mark::Count)> marks{}; // 0: not reached
};

// The records and marks since the last take (probes still running are not included).
Taken take();

// The stage an event of this type counts as while it is dispatched.
Stage eventStage(int eventType);

} // namespace cf::trace

#define CF_TRACE_CAT2(a, b) a##b
#define CF_TRACE_CAT(a, b) CF_TRACE_CAT2(a, b)
#define CF_STAGE(name) const ::cf::trace::Scope CF_TRACE_CAT(cfStageProbe, __LINE__)(::cf::trace::Stage::name)
#define CF_STATEMENT() const ::cf::trace::StatementScope CF_TRACE_CAT(cfStatementProbe, __LINE__)
#define CF_MARK(name) ::cf::trace::mark(::cf::trace::Mark::name)
