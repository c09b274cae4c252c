#pragma once
// What the random command tests share: prompt answers drawn from the run's random numbers, and
// the run's seed (KEL_COMMAND_SEED repeats one).

#include "pylon_widgets/prompt/prompt.h"

#include <QByteArray>
#include <cstdint>
#include <random>

namespace CommandTest {

// Questions get a random answer, every other box its first button.
class RandomAnswers : public Pylon::PromptHandler
{
public:
    explicit RandomAnswers(std::mt19937 &random) : m_random(random) {}
    Pylon::PromptAnswer message(QWidget *, const Pylon::MessagePrompt &prompt) override
    {
        Pylon::PromptAnswer answer;
        if (prompt.buttons & QMessageBox::Yes)
            answer.button = std::bernoulli_distribution(0.5)(m_random) ? QMessageBox::Yes : QMessageBox::No;
        else
            answer.button = QMessageBox::Ok;
        return answer;
    }
    Pylon::FileAnswer file(QWidget *, const Pylon::FilePrompt &) override { return {}; }

private:
    std::mt19937 &m_random;
};

inline uint32_t chooseSeed()
{
    const QByteArray given = qgetenv("KEL_COMMAND_SEED");
    return given.isEmpty() ? std::random_device()() : given.toUInt();
}

} // namespace CommandTest
