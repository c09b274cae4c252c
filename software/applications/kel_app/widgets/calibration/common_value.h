#pragma once
// What several edited panels have in common for one quantity: nothing yet, one value, or
// mixed values. Controls show one value as it is, mixed as an empty control and nothing as
// the quantity's default.
#include <utility>

template <class T>
class CommonValue
{
public:
    enum class State { None, One, Mixed };

    void fold(const T& value)
    {
        if (m_state == State::None) {
            m_state = State::One;
            m_value = value;
        } else if (m_state == State::One && !(m_value == value)) {
            m_state = State::Mixed;
        }
    }

    State state() const { return m_state; }
    bool isOne() const { return m_state == State::One; }
    bool isMixed() const { return m_state == State::Mixed; }
    // The value when there is one, else `fallback`.
    T valueOr(const T& fallback) const { return m_state == State::One ? m_value : fallback; }

    bool operator==(const CommonValue& o) const
    {
        return m_state == o.m_state && (m_state != State::One || m_value == o.m_value);
    }
    bool operator!=(const CommonValue& o) const { return !(*this == o); }

private:
    State m_state = State::None;
    T m_value{};
};
