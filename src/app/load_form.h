// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "media/media_loader.h"

#include <QDialog>
#include <QElapsedTimer>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace wavelorn {

class DvdSession;

// The loading window: shows which file is being probed, a gauge and Cancel while a MediaLoader
// loads one batch. Modal over the main window; the loader reads the files on worker threads and adds
// them on the user-interface thread, letting events run between files and while it waits, so Cancel
// is seen before the next file.
class LoadForm : public QDialog, public LoadingView {
    Q_OBJECT
public:
    explicit LoadForm(QWidget* parent = nullptr);

    // Shows the window, loads `names` through `loader` and closes it again. `relativePaths` as
    // MediaLoader::load takes them.
    LoadResult loadFiles(MediaLoader& loader, const QStringList& names,
                         const QStringList& relativePaths = {});
    // The same for the titles of the DVD at `dvdPath`, of which the plug-in counted `titleCount`,
    // loaded for `session`, which keeps the DVD information text.
    LoadResult loadDvdTitles(DvdSession& session, MediaLoader& loader, const QString& dvdPath,
                             int titleCount);

    // The grid gets each new row as it is appended.
    void setOnItemAppended(std::function<void(int)> handler) { m_onItemAppended = std::move(handler); }

    void translateCaptions();
    bool IsShown = false;

    bool cancelRequested() override;
    void waiting() override;
    void showProgress(const QString& label, int gauge) override;
    void itemAppended(int index) override;
    void showLoadError(const QString& message) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    static constexpr qint64 kEventsIntervalMs = 30;

    bool eventsDue();
    void CancelButtonClick();
    void begin();
    void end();

    QLabel* m_videoTitleLabel = nullptr;
    QProgressBar* m_gauge = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QString m_labelText;
    bool m_cancel = false;
    bool m_loading = false;
    QElapsedTimer m_eventsRun; // when events last ran while loading
    QElapsedTimer m_painted;   // when the label and gauge were last drawn
    std::function<void(int)> m_onItemAppended;
};

} // namespace wavelorn
