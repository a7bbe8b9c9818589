// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class QSocketNotifier;

namespace wavelorn {

// Turns SIGTERM and SIGINT into a Qt signal on the user-interface thread (a self-pipe), so the
// program closes as File -> Exit does when the session ends.
class UnixSignalWatcher : public QObject {
    Q_OBJECT
public:
    // With EndsProcess, a second signal ends the process at once with the system's default action,
    // whatever the first one is still waiting for; with Delivered, every signal comes through.
    enum class SecondSignal { Delivered, EndsProcess };
    explicit UnixSignalWatcher(SecondSignal second = SecondSignal::Delivered, QObject* parent = nullptr);
    ~UnixSignalWatcher() override;

    // A signal that arrived but has not been delivered through terminationRequested yet (the event
    // loop may have ended first), taken now; 0 when there is none.
    int takePending();

signals:
    void terminationRequested(int signal);

private:
    void readSignal();
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace wavelorn
