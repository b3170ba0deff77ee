/*
 * Gates the page's questions: admit and answered share the last-activity time, so an answer also
 * extends a row, and answered stores the declines that admit ages out and counts.
 */
#include "dialogs/QuestionRow.h"

#include "foundation/m_system.h"

#include <algorithm>
#include <utility>

namespace tessal {
namespace qt {

QuestionRow::QuestionRow(std::function<qint64()> clock) : now(std::move(clock))
{
    if (!now)
        now = [] { return static_cast<qint64>(monotonicMs()); };
}

bool QuestionRow::admit(const std::function<void()>& refused)
{
    const qint64 t = now();
    const bool continues = seen && t - last < kGapMs;
    seen = true;
    last = t;
    // Asks at 0, 400, 800 and 1200 ms give inRow 1 to 4, so the fourth is refused; the cap keeps a
    // flood from overflowing the count.
    inRow = continues ? std::min(inRow + 1, kMaxInRow + 2) : 1;
    while (!answers.empty() && t - answers.front() >= kAnsweredWindowMs)
        answers.pop_front();
    if (inRow <= kMaxInRow && static_cast<int>(answers.size()) < kMaxAnswered) {
        refusing = false;
        return true;
    }
    if (!refusing || t - recorded >= kRecordEveryMs) {
        recorded = t;
        refused();
    }
    refusing = true;
    return false;
}

void QuestionRow::answered(bool granted)
{
    const qint64 t = now();
    seen = true;
    last = t;
    if (granted)
        return;
    answers.push_back(t);
    // Only admit drops aged entries, so this bounds the deque between asks.
    while (static_cast<int>(answers.size()) > kMaxAnswered)
        answers.pop_front();
}

} // namespace qt
} // namespace tessal
