// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The parameter grid: the current format's parameters in two sections that fold, with an in-place
// list that stores a choice straight into the format. It shares ProfileSettings with the profile
// settings window and shows what that window's controls show.

#include "profiles/parameters.h"

#include <QTableWidget>

class QComboBox;

namespace wavelorn {

class Catalogue;

class ParamGrid : public QTableWidget {
    Q_OBJECT
public:
    ParamGrid(Catalogue& catalogue, const ProfileSettings& settings, QWidget* parent = nullptr);

    // The rows and their texts again, from the current format and the settings window's controls.
    void refresh();
    // Stores the in-place list's choice while it is shown, and hides it.
    void closeParams();

    const ParameterGrid& state() const { return m_state; }
    const QList<GridRow>& gridRows() const { return m_rows; }
    QComboBox* params() const { return cmbParams; }
    // Places the in-place list over a parameter row, as selecting its cell does.
    void openParams(int row);

signals:
    // A choice of the in-place list went into the current format.
    void parameterStored();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void storeParams();
    void setColumnWidths();

    Catalogue& m_catalogue;
    const ProfileSettings& m_settings;
    ParameterGrid m_state;
    QList<GridRow> m_rows;
    QComboBox* cmbParams = nullptr;
    int m_paramsRow = -1;
};

} // namespace wavelorn
