/*
 * Turns a stack of open ranges into one position and total for a callback. Pushing, moving and
 * popping act on the innermost range and go through report(), which folds the stack from the
 * outermost range inward. Both positions and texts wait while heldBack() says the outermost range
 * is too young, and a text held that way goes out with a later report.
 */
#include "pylon_core/progress/progress_reporter.h"

#include "pylon_core/platform/os_platform.h"

#include <algorithm>

namespace Pylon {

ProgressReporter::ProgressReporter(ProgressCallback progress, TextCallback text, void *context)
    : m_progress(progress), m_text(text), m_context(context), m_clock(&Platform::monotonicNs)
{
}

ProgressReporter::~ProgressReporter()
{
    // Ranges left open are closed for the receiver with a full 1 of 1, even if the hold had kept
    // earlier reports back.
    if (m_progress && !m_ranges.empty())
        m_progress(1, 1, m_context);
}

bool ProgressReporter::heldBack() const
{
    // The clock counts nanoseconds: a minimum of 500 ms holds until 500,000,000 ns have passed
    // since the outermost push.
    return !m_ranges.empty() && m_minimumMs > 0
           && m_clock() - m_startNs < m_minimumMs * 1000000;
}

void ProgressReporter::deliverTexts()
{
    if (!m_text || m_textSuppressed)
        return;
    if (heldBack()) {
        // Nothing is queued: report() later sends whatever the two texts are by then.
        m_textPending = true;
        return;
    }
    m_textPending = false;
    m_text(m_firstText, m_secondText, m_context);
}

void ProgressReporter::report()
{
    if (heldBack())
        return;
    if (m_textPending && !m_textSuppressed && m_text) {
        m_textPending = false;
        m_text(m_firstText, m_secondText, m_context);
    }

    // Example: an outer range at 1 of 4 with an inner one at 5 of 10 gives 1 of 4 first, then 1 *
    // 10 + 5 = 15 of 4 * 10 = 40.
    uint64_t position = 0;
    uint64_t total = 1;
    for (const Range &range : m_ranges) {
        if (range.depth > 0) {
            // An unknown length cannot be scaled into its parents, so its bare value replaces what
            // was folded so far.
            position = range.value;
            total = 0;
            break;
        }
        position *= range.scale;
        total *= range.scale;
        if (range.value == range.maximum) {
            position += range.scale;
            break;
        }
        position += range.value;
    }

    // Starts and ends of nested ranges are reported only at the outermost level.
    if ((position != 0 && position != total) || m_ranges.size() <= 1)
        m_progress(position, total, m_context);
}

void ProgressReporter::push(const Range &range, int64_t minimumMs)
{
    if (!m_ranges.empty() && m_ranges.back().depth > 0) {
        // Whatever is opened inside an indeterminate range, sized or not, is just counted here, so
        // that its popRange() is matched without a record of its own.
        ++m_ranges.back().depth;
        return;
    }
    m_ranges.push_back(range);
    if (m_ranges.size() == 1) {
        m_minimumMs = minimumMs;
        m_startNs = m_clock();
        report();
        deliverTexts();
    }
}

void ProgressReporter::pushRange(uint64_t steps, int64_t minimumMs)
{
    if (!m_progress)
        return;
    push(Range{0, steps, steps, 0}, minimumMs);
}

void ProgressReporter::pushIndeterminateRange(int64_t minimumMs)
{
    if (!m_progress)
        return;
    push(Range{0, 0, 0, 1}, minimumMs);
}

void ProgressReporter::setValue(uint64_t value)
{
    if (!m_progress || value == 0 || m_ranges.empty())
        return;
    Range &range = m_ranges.back();
    // A sized range reaches its maximum through popRange() alone.
    if (range.depth == 0 && value >= range.maximum)
        return;
    range.value = value;
    report();
}

void ProgressReporter::advance(uint64_t steps)
{
    if (!m_progress || steps == 0 || m_ranges.empty())
        return;
    Range &range = m_ranges.back();
    // In a range of 10 steps at 8, advancing by 5 stops at 9; a further advance changes nothing
    // and is not reported.
    uint64_t value = range.value + steps;
    if (range.depth == 0) {
        // Advancing never completes a sized range; popping does.
        value = range.scale == 0 ? 0 : std::min(value, range.scale - 1);
    }
    if (value == range.value)
        return;
    range.value = value;
    report();
}

void ProgressReporter::popRange()
{
    if (!m_progress || m_ranges.empty())
        return;
    Range &range = m_ranges.back();
    if (range.depth > 0) {
        if (--range.depth != 0)
            return;
        // With depth now 0, report() treats the range as sized and full: an outermost one that
        // reached 7 ends as 7 of 7.
        range.maximum = range.value;
        range.scale = range.value;
    } else {
        range.value = range.maximum;
    }
    // Reported before the removal, because report() reads the finished range from the stack.
    report();
    m_ranges.pop_back();
}

void ProgressReporter::setFirstText(const QString &text)
{
    if (!m_progress)
        return;
    m_firstText = text;
    deliverTexts();
}

void ProgressReporter::setSecondText(const QString &text)
{
    if (!m_progress)
        return;
    m_secondText = text;
    deliverTexts();
}

} // namespace Pylon
