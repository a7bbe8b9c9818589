// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/events.h"

#include <QObject>

namespace wavelorn {

// Hands the engine's events to the Qt event loop of `receiver`'s thread. The receiver must outlive
// every encoder that posts through this dispatcher.
class QtDispatcher : public engine::Dispatcher {
public:
    explicit QtDispatcher(QObject* receiver);
    void post(std::function<void()> fn) override;

private:
    QObject* m_receiver;
};

} // namespace wavelorn
