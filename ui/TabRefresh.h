// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

// Small helpers for the tabs' refresh functions: each puts one value into one
// widget with the widget's signals blocked, so showing the record never runs
// a slot, and touches the widget only when the value differs (a box the user
// is typing in keeps its text).

#include <QAbstractButton>
#include <QComboBox>
#include <QSignalBlocker>
#include <QSpinBox>

inline void showChecked(QAbstractButton *box, bool checked)
{
    const QSignalBlocker blocker(box);
    if (box->isChecked() != checked)
        box->setChecked(checked);
}

inline void showValue(QSpinBox *box, int value)
{
    const QSignalBlocker blocker(box);
    if (box->value() != value)
        box->setValue(value);
}

inline void showIndex(QComboBox *box, int index)
{
    const QSignalBlocker blocker(box);
    if (box->currentIndex() != index)
        box->setCurrentIndex(index);
}
