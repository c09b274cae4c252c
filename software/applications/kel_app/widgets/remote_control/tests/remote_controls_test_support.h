#pragma once
// Answers the next modal dialog of a type from inside its event loop.

#include "remote_control_show.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace RemoteControlTest {

template <typename Dialog>
void answerDialog(std::function<void(Dialog*)> answer)
{
    auto tries = std::make_shared<int>(0);
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [answer, tries, poll] {
        if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
            answer(dialog);
            return;
        }
        if (++*tries < 200)
            QTimer::singleShot(10, *poll);
    };
    QTimer::singleShot(0, *poll);
}

}  // namespace RemoteControlTest
