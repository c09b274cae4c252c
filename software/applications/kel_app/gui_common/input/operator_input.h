#pragma once
// What the operator does to a window (keys, clicks, the wheel, touch, drops, the window's close
// button), as against what the program does to it (timers, painting, focus, sockets).

class QEvent;

bool isOperatorInput(const QEvent *event);
