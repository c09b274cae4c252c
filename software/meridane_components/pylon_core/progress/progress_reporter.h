#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace Pylon {

// Folds nested units of work into one (position, total) pair for a progress bar. A total
// of 0 means "of unknown length". Used from one thread; no lock.
class ProgressReporter
{
public:
    using ProgressCallback = void (*)(uint64_t position, uint64_t total, void *context);
    using TextCallback = void (*)(const QString &first, const QString &second, void *context);
    // Monotonic time in nanoseconds; replaceable so tests can move time.
    using Clock = std::function<int64_t()>;

    // A null progress callback makes the reporter inert.
    ProgressReporter(ProgressCallback progress, TextCallback text, void *context);
    ~ProgressReporter();
    ProgressReporter(const ProgressReporter &) = delete;
    ProgressReporter &operator=(const ProgressReporter &) = delete;

    // Nothing is reported until the outermost range has been open for `minimumMs`.
    void pushRange(uint64_t steps, int64_t minimumMs);
    void pushIndeterminateRange(int64_t minimumMs);
    void setValue(uint64_t value);
    void advance(uint64_t steps);
    void popRange();

    void setFirstText(const QString &text);
    void setSecondText(const QString &text);
    // While set, no text is delivered.
    void setTextSuppressed(bool suppressed) { m_textSuppressed = suppressed; }

    void setClock(Clock clock) { m_clock = std::move(clock); }
    int rangeCount() const { return static_cast<int>(m_ranges.size()); }

private:
    struct Range {
        uint64_t value;
        uint64_t maximum;
        uint64_t scale;   // weight inside one step of the parent; 0 when indeterminate
        uint32_t depth;   // indeterminate openings folded into this record
    };

    void push(const Range &range, int64_t minimumMs);
    bool heldBack() const;
    void report();
    void deliverTexts();

    ProgressCallback m_progress;
    TextCallback m_text;
    void *m_context;
    std::vector<Range> m_ranges;
    QString m_firstText;
    QString m_secondText;
    bool m_textSuppressed = false;
    bool m_textPending = false;
    int64_t m_startNs = 0;
    int64_t m_minimumMs = 0;
    Clock m_clock;
};

// Closes the innermost range of a reporter when it ends (nothing for a null reporter).
class ProgressScope
{
public:
    explicit ProgressScope(ProgressReporter *reporter) : m_reporter(reporter) {}
    ~ProgressScope()
    {
        if (m_reporter)
            m_reporter->popRange();
    }
    ProgressScope(const ProgressScope &) = delete;
    ProgressScope &operator=(const ProgressScope &) = delete;

private:
    ProgressReporter *m_reporter;
};

} // namespace Pylon
