// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/qt_dispatcher.h"

#include <QMetaObject>

namespace wavelorn {

QtDispatcher::QtDispatcher(QObject* receiver) : m_receiver(receiver) {}

void QtDispatcher::post(std::function<void()> fn)
{
    // Queued, so fn runs later in the receiver's thread, never directly on the posting thread.
    QMetaObject::invokeMethod(m_receiver, std::move(fn), Qt::QueuedConnection);
}

} // namespace wavelorn
